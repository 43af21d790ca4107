#!/usr/bin/env bash
# Installs what is needed, builds the normal and the sanitizer build, and runs
# every test in both. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for kind in normal asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "=== tests: $kind build ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
done
# Every reader of outside input under libFuzzer for a short fixed time, over
# its seeds and the inputs kept from earlier faults (scripts/fuzz.sh runs
# them longer).
if command -v clang++ >/dev/null 2>&1; then
  scripts/build.sh fuzz
  echo "=== tests: fuzz build ==="
  (cd build-fuzz && ctest --output-on-failure -j "$jobs") || status=1
else
  echo "=== fuzz build skipped: clang++ is not installed ==="
fi
exit $status
