#!/usr/bin/env bash
# Sets up, builds and runs both programs on the bundled sample occultations;
# the corrected phases go to out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${TARN_BUILD_DIR:-$root/build}
mkdir -p "$root/out"
# The programs look for their data files (geoid, coefficient file) under data/
# of the folder they run in: the build folder holds links to them.
cd "$build"
status=0
./bin/quillon_given "$root/data/sample_quillon_given.txt" -o "$root/out/sample_quillon_given.out" || status=$?
echo "quillon_given exit status: $status; output: out/sample_quillon_given.out"
if [ -x ./bin/quillon ]; then
  status=0
  ./bin/quillon "$root/data/sample_quillon.txt" -o "$root/out/sample_quillon.out" || status=$?
  echo "quillon exit status: $status; output: out/sample_quillon.out"
fi
