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
worst=0
for program in quillon_given quillon; do
  status=0
  "./bin/$program" "$root/data/sample_$program.txt" -o "$root/out/sample_$program.out" || status=$?
  echo "$program exit status: $status; output: out/sample_$program.out"
  if [ "$status" -gt "$worst" ]; then worst=$status; fi
done
# The worst of the two statuses (0 clean, 1 warning, 2 error, 3 fatal).
exit "$worst"
