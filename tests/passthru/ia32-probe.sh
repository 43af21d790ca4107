#!/usr/bin/env bash
# Probes once per test run whether this machine can run 32-bit programs (the
# kernel may run 64-bit programs only: IA-32 emulation off, any i386 binary
# fails with "Exec format error"), by running the 32-bit wine loader on a
# trivial command: ia32-probe.sh ANSWER-FILE LOADER.
# Writes "yes" or "no: <reason>" to the answer file (QALVO_IA32_ANSWER names
# another file). QALVO_ASSUME_NO_IA32=1 forces the answer "no", so that the
# test set-up can be tried as a machine without IA-32 would run it.
set -uo pipefail
answer="${QALVO_IA32_ANSWER:-$1}"
loader="${2:-/usr/lib/wine/wine}"
if [ "${QALVO_ASSUME_NO_IA32:-0}" = 1 ]; then
  result="no: QALVO_ASSUME_NO_IA32=1 says this machine cannot run 32-bit programs"
elif [ ! -x "$loader" ]; then
  result="no: there is no 32-bit wine loader ($loader; package wine32)"
elif out="$("$loader" --version 2>&1)"; then
  result="yes"
else
  status=$?
  result="no: the 32-bit wine loader $loader does not run (status $status: $(head -n1 <<<"$out"))"
fi
mkdir -p "$(dirname "$answer")"
printf '%s\n' "$result" >"$answer.tmp.$$" && mv -f "$answer.tmp.$$" "$answer"
echo "32-bit programs: $result"
