# Sourced by the test scripts: the sanitizers' settings every test run uses,
# and the summary of what a run skipped.
# shellcheck shell=bash
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
