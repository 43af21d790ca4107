#!/usr/bin/env bash
# Runs the whole suite of the normal and the sanitizer build on a busy
# machine: a CPU hog on every core and twice as many tests at once as there
# are cores, ROUNDS times (default 3). A test that only passes on an idle
# machine fails here. Exits non-zero when any round had a failure.
#   scripts/stress-tests.sh [ROUNDS [CTEST-ARGUMENTS...]]
# The CTest arguments choose tests (-R, -L, -E ...) or repeat them
# (--repeat until-fail:N). QALVO_STRESS_HOGS sets the number of hogs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-env.sh
rounds="${1:-3}"
shift || true
cores="$(nproc)"
hogs="${QALVO_STRESS_HOGS:-$cores}"
jobs=$((2 * cores))

for kind in normal asan; do scripts/build.sh "$kind"; done

pids=()
log="$(mktemp -d)"
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$log"
}
trap finish EXIT
for ((i = 0; i < hogs; i++)); do
  bash -c 'while :; do :; done' &
  pids+=($!)
done

failed=0
for ((round = 1; round <= rounds; round++)); do
  for dir in build build-asan; do
    echo "=== round $round of $rounds: $dir, ctest -j $jobs, $hogs hogs, load $(cut -d' ' -f1-3 /proc/loadavg) ==="
    if (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") >"$log/out" 2>&1; then
      grep -E '^[0-9]+% tests passed' "$log/out" || true
    else
      failed=1
      cat "$log/out"
      sed -n '/The following tests FAILED/,$p' "$log/out" | sed "s|^|round $round $dir: |" >>"$log/failures"
    fi
  done
done
echo "=== load at the end: $(cut -d' ' -f1-3 /proc/loadavg) ==="
if [ "$failed" -ne 0 ]; then
  echo "=== failures ==="
  cat "$log/failures" 2>/dev/null || true
fi
exit "$failed"
