#!/usr/bin/env bash
# Runs both programs of two builds on the same inputs and compares, byte for
# byte, the output files, standard output (progress lines and messages),
# standard error and the exit status of every run.
#
#   tools/compare_runs/compare_runs.sh <reference build> <candidate build> [count]
#
# Each build is a build folder holding bin/quillon, bin/quillon_given and the
# data/ folder the programs search; the programs run inside it. The inputs are
# the two bundled samples, <count> synthetic occultations (default 24) made by
# tools/synth/synth_occultation.py in each program's record layout (setting and
# rising, estimated and supplied navigation bits, several lags, rates and
# lengths), and a few inputs the programs refuse. Prints one line per
# difference and ends with status 1 when there is any.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 <reference build> <candidate build> [count]" >&2
  exit 2
fi
ref=$(cd "$1" && pwd)
cand=$(cd "$2" && pwd)
count=${3:-24}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_runs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# Inputs: name<TAB>layout
cp "$root/data/sample_quillon_given.txt" "$work/in/sample_given.txt"
cp "$root/data/sample_quillon.txt" "$work/in/sample_quillon.txt"
list=("sample_given given" "sample_quillon quillon")
directions=(setting rising)
bits=(estimated supplied)
lags=(0 4 -6 9)
rates=(50 100 50 25)
lengths=(60 45 90 120)
for ((k = 0; k < count; ++k)); do
  layout=given
  ((k % 2 == 1)) && layout=quillon
  d=${directions[$(((k / 2) % 2))]}
  b=${bits[$(((k / 4) % 2))]}
  lag=${lags[$((k % 4))]}
  rate=${rates[$(((k / 3) % 4))]}
  length=${lengths[$(((k / 5) % 4))]}
  month=$((k % 12 + 1))
  name=synth_$k
  args=(--direction "$d" --bits "$b" --layout "$layout" --rate "$rate" --length "$length"
    --month "$month" --output "$work/in/$name.txt" --truth "$work/in/$name.truth")
  [ "$b" = supplied ] && args+=(--lag "$lag")
  # The tool refuses a seed whose samples fall too close to a bit boundary:
  # the next seed is taken then.
  seed=$((100 + 10 * k))
  until "$python" "$root/tools/synth/synth_occultation.py" --seed "$seed" "${args[@]}" >/dev/null 2>&1; do
    seed=$((seed + 1))
    if [ "$seed" -ge $((110 + 10 * k)) ]; then
      echo "synthetic occultation $k: no usable seed" >&2
      exit 2
    fi
  done
  list+=("$name $layout")
done
# Inputs the programs refuse or warn about: a short file, a bad field, a bad header.
head -c 2000 "$root/data/sample_quillon_given.txt" >"$work/in/short_given.txt"
list+=("short_given given")
sed '3s/^\(.\{20\}\)./\1x/' "$root/data/sample_quillon_given.txt" >"$work/in/badfield_given.txt"
list+=("badfield_given given")
sed '1s/^.*$/1 3 0 -5/' "$root/data/sample_quillon.txt" >"$work/in/badheader_quillon.txt"
list+=("badheader_quillon quillon")

run() {  # build name layout -> files in $work/<tag>
  local build=$1 tag=$2 name=$3 layout=$4 prog=quillon_given
  [ "$layout" = quillon ] && prog=quillon
  mkdir -p "$work/$tag"
  local status=0
  (cd "$build" && "./bin/$prog" "$work/in/$name.txt" -o "$work/$tag/$name.out" \
    >"$work/$tag/$name.stdout" 2>"$work/$tag/$name.stderr") || status=$?
  echo "$status" >"$work/$tag/$name.status"
}

differences=0
for entry in "${list[@]}"; do
  read -r name layout <<<"$entry"
  run "$ref" ref "$name" "$layout"
  run "$cand" cand "$name" "$layout"
  for ext in out stdout stderr status; do
    a="$work/ref/$name.$ext"
    b="$work/cand/$name.$ext"
    if [ -e "$a" ] || [ -e "$b" ]; then
      if ! cmp -s "$a" "$b"; then
        echo "DIFFERENT: $name.$ext"
        differences=$((differences + 1))
      fi
    fi
  done
done
echo "compared ${#list[@]} inputs (output file, standard output, standard error, exit status): $differences difference(s)"
[ "$differences" -eq 0 ]
