#!/usr/bin/env bash
# Runs a 32-bit wine test when the probe (ia32-probe.sh) found that this
# machine runs 32-bit programs; otherwise reports it skipped with the reason
# (exit status 77, the tests' SKIP_RETURN_CODE): ia32-guard.sh ANSWER-FILE COMMAND...
set -uo pipefail
answer="${QALVO_IA32_ANSWER:-$1}"
shift
if [ ! -r "$answer" ]; then
  echo "SKIPPED: no answer of the 32-bit probe in $answer"
  exit 77
fi
result="$(head -n1 "$answer")"
if [ "$result" != yes ]; then
  echo "SKIPPED: this machine cannot run 32-bit programs (${result#no: })"
  exit 77
fi
exec "$@"
