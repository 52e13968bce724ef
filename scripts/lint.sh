#!/usr/bin/env bash
# Checks the C++ sources of the repository: clang-format in check mode over
# every tracked .cpp and .hpp (the style of .clang-format), then clang-tidy
# over every tracked .cpp (the checks of .clang-tidy, which also cover the
# project headers they include), with the compile commands of a build folder
# of its own (default: build-lint; the benchmarks are included when Google
# Benchmark is installed). Any finding of either fails the run. Extra
# arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${TARN_LINT_DIR:-$root/build-lint}

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
mapfile -t units < <(git ls-files '*.cpp')
failed=0

echo "=== clang-format (${#sources[@]} files)"
if ! format_log=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
  # One line (file:line) per source line the style would change; the whole
  # report when it holds none (clang-format itself failed).
  changed=$(printf '%s\n' "$format_log" | sed -n -E 's/^([^ :]+:[0-9]+):[0-9]+: error: .*/\1/p' | uniq)
  printf '%s\n' "${changed:-$format_log}"
  echo "clang-format: the lines above differ from the style; clang-format -i <file> rewrites a file"
  failed=1
fi

echo "=== clang-tidy (${#units[@]} files)"
if ! configure_log=$(cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" 2>&1); then
  echo "$configure_log"
  exit 1
fi
# run-clang-tidy takes regular expressions: each file name is matched whole,
# its dots escaped.
patterns=()
for f in "${units[@]}"; do
  patterns+=("^$(printf '%s' "$root/$f" | sed 's/[.[\*^$+?(){}|]/\\&/g')\$")
done
# Its per-file command lines, counts of the warnings it suppressed (outside
# the project) and colour codes are left out of the log.
if ! run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${patterns[@]}" 2>&1 |
  sed -u -E 's/\x1b\[[0-9;]*m//g; /^([^ ]*\/)?clang-tidy(-[0-9]+)? /d; /^[0-9]+ warnings? generated\.$/d'; then
  echo "clang-tidy: findings above"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "lint: FAILED"
  exit 1
fi
echo "lint: clean"
