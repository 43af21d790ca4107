#!/usr/bin/env bash
# run-target.sh PROGRAM KEPT WORK SECONDS [libFuzzer options...]
# Runs one fuzz target for SECONDS over its seeds (written by the program into
# WORK/seeds), its kept inputs (KEPT, the inputs that once found a fault) and
# what it finds (WORK/found). A crash or a failed property leaves the input in
# WORK and fails.
set -euo pipefail
program=$1 kept=$2 work=$3 seconds=$4
shift 4
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/found" "$kept"
export QALVO_FUZZ_SEED_DIR="$work/seeds"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Files the readers write (outputs, logs) stay under WORK.
cd "$work"
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/" "$@" "$work/found" "$work/seeds" "$kept"
