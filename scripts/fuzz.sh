#!/usr/bin/env bash
# Builds the fuzz targets and runs them longer than CI does:
#   scripts/fuzz.sh SECONDS [TARGET...]   (targets by name: decoders, lmx_file, ...)
# Each runs SECONDS over its seeds, its kept inputs and what earlier runs of
# this folder found (build-fuzz/tests/fuzz/work/NAME). A crashing input is left
# there as crash-*; copy it into tests/fuzz/corpus/NAME once its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shift || true
scripts/build.sh fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do n=$(basename "$f" .cpp); names+=("${n%_fuzz}"); done
fi
status=0
for n in "${names[@]}"; do
  echo "=== fuzz_$n: $seconds s ==="
  log="build-fuzz/tests/fuzz/fuzz_$n.log"
  rc=0
  bash tests/fuzz/run-target.sh "$PWD/build-fuzz/tests/fuzz/fuzz_$n" "$PWD/tests/fuzz/corpus/$n" \
    "$PWD/build-fuzz/tests/fuzz/work/$n" "$seconds" >"$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+ +DONE|SUMMARY|property failed|artifact_prefix|stat::number_of_executed_units)|Test unit written' "$log" || true
  [ $rc -eq 0 ] || { echo "fuzz_$n FAILED (status $rc, log $log)"; status=1; }
done
exit $status
