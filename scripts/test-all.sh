#!/usr/bin/env bash
# Installs what is needed, builds the normal and the sanitizer build, and runs
# every test in both. Exits non-zero when anything fails. Ends with one line
# per skipped test and its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/test-env.sh
jobs="$(nproc)"
outputs="$(mktemp -d)"
trap 'rm -rf "$outputs"' EXIT
status=0
run_tests() {  # run_tests KIND DIR
  echo "=== tests: $1 build ==="
  (cd "$2" && ctest --output-on-failure -j "$jobs" | tee "$outputs/$1") || status=1
}
for kind in normal asan; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  run_tests "$kind" "$dir"
done
# Every reader of outside input under libFuzzer for a short fixed time, over
# its seeds and the inputs kept from earlier faults (scripts/fuzz.sh runs
# them longer).
if command -v clang++ >/dev/null 2>&1; then
  scripts/build.sh fuzz
  run_tests fuzz build-fuzz
else
  echo "=== fuzz build skipped: clang++ is not installed ==="
  echo "fuzz: every fuzz test: clang++ is not installed" >"$outputs/skipped"
fi
echo "=== skipped tests ==="
for kind in normal asan fuzz; do
  case "$kind" in normal) dir=build ;; asan) dir=build-asan ;; fuzz) dir=build-fuzz ;; esac
  if [ -f "$outputs/$kind" ]; then
    scripts/skipped-tests.sh "$dir" "$outputs/$kind" "$kind: " >>"$outputs/skipped"
  fi
done
if [ -s "$outputs/skipped" ]; then cat "$outputs/skipped"; else echo "none"; fi
exit $status
