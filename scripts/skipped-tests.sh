#!/usr/bin/env bash
# Prints one line per test that a CTest run skipped, with its reason, from
# the run's console output and its log (BUILD-DIR/Testing/Temporary/LastTest.log):
# the tests CTest reports skipped, and the single cases that GoogleTest skipped
# inside a test that ran.
#   scripts/skipped-tests.sh BUILD-DIR CTEST-OUTPUT-FILE [PREFIX]
set -euo pipefail
dir="$1"
output="$2"
prefix="${3:-}"
log="$dir/Testing/Temporary/LastTest.log"
[ -r "$log" ] || { echo "${prefix}no test log in $dir"; exit 0; }
awk -v prefix="$prefix" '
  # The console output: "  31 - name (Skipped)" under "did not run".
  FNR == NR {
    if ($0 ~ /^[ \t]*[0-9]+ - .* \(Skipped\)$/) {
      name = $0
      sub(/^[ \t]*[0-9]+ - /, "", name)
      sub(/ \(Skipped\)$/, "", name)
      skipped[name] = 1
    }
    next
  }
  /^[0-9]+\/[0-9]+ Testing: / { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); inside = 0; next }
  /^Output:$/ { inside = 1; reason = ""; why = ""; last = ""; getline; next }
  /^<end of output>$/ {
    if (inside && (test in skipped) && !(test in told)) {
      told[test] = 1
      if (why == "") why = last
      order[++n] = test
      line[test] = test ": " why
    }
    inside = 0
    next
  }
  !inside { next }
  {
    if ($0 != "") last = $0
    if ($0 ~ /^SKIPPED: /) { if (why == "") why = substr($0, 10); next }
    if ($0 ~ /: Skipped$/) { collecting = 1; reason = ""; next }
    if ($0 ~ /^\[  SKIPPED \] .* \([0-9]+ ms\)$/) {
      name = $0
      sub(/^\[  SKIPPED \] /, "", name)
      sub(/ \([0-9]+ ms\)$/, "", name)
      collecting = 0
      if (reason == "") reason = "no reason given"
      if (test in skipped) { if (why == "") why = reason; next }
      key = test " (" name ")"
      if (!(key in told)) { told[key] = 1; order[++n] = key; line[key] = key ": " reason }
      next
    }
    if (collecting && $0 != "") reason = (reason == "" ? $0 : reason " " $0)
  }
  END {
    for (i = 1; i <= n; ++i) print prefix line[order[i]]
    for (t in skipped) if (!(t in told)) print prefix t ": (no output in the log)"
  }
' "$output" "$log"
