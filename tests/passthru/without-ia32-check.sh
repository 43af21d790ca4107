#!/usr/bin/env bash
# A test of the test set-up: runs the wine tests of BUILD-DIR as a machine
# that cannot run 32-bit programs runs them (the probe's answer forced with
# QALVO_ASSUME_NO_IA32=1) and checks that every 32-bit wine test is reported
# skipped with the reason (neither failed nor passed) while the 64-bit ones
# run and pass: without-ia32-check.sh BUILD-DIR.
# The tests run from a folder of their own, so this run's CTest records do
# not mix with those of the run around it.
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'subdirs("%s/tests")\n' "$build" >"$work/CTestTestfile.cmake"
tests32=(passthru_wine_prefix passthru_wine_scenario passthru_wine_host)
tests64=(passthru_wine64_prefix passthru_wine64_scenario passthru_wine64_host)
pattern="^($(IFS='|'; echo "${tests32[*]}|${tests64[*]}"))\$"
(cd "$work" && QALVO_ASSUME_NO_IA32=1 QALVO_IA32_ANSWER="$work/ia32-answer.txt" ctest -V -R "$pattern") \
  >"$work/out.txt" 2>&1
status=$?
fail=0
summary() { grep -E "Test +#[0-9]+: $1 " "$work/out.txt" | tail -n1; }
for t in ia32_probe "${tests32[@]}"; do
  line="$(summary "$t")"
  echo "$line"
  case "$t" in
    ia32_probe) [[ "$line" == *" Passed "* ]] || { echo "FAIL: the probe did not run"; fail=1; } ;;
    *) [[ "$line" == *"***Skipped "* ]] || { echo "FAIL: $t is not reported skipped"; fail=1; } ;;
  esac
done
for t in "${tests64[@]}"; do
  line="$(summary "$t")"
  echo "$line"
  [[ "$line" == *" Passed "* ]] || { echo "FAIL: $t did not pass"; fail=1; }
done
reason="SKIPPED: this machine cannot run 32-bit programs (QALVO_ASSUME_NO_IA32=1"
n="$(grep -c "$reason" "$work/out.txt")"
if [ "$n" -ne ${#tests32[@]} ]; then
  echo "FAIL: the reason is given $n times, want ${#tests32[@]}"; fail=1
fi
if [ $status -ne 0 ] || [ $fail -ne 0 ]; then
  echo "--- ctest (status $status) ---"
  cat "$work/out.txt"
  exit 1
fi
echo "32-bit wine tests skipped with the reason; 64-bit wine tests passed"
