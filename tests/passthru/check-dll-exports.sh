#!/usr/bin/env bash
# Checks the export table of QALVO32.dll: the 14 plain names at ordinals 1 to
# 14, the decorated names at 15 to 28, and each pair on the same address.
# check-dll-exports.sh DLL [64]: the 64-bit test variant has no decoration
# (x64 has one calling convention), so only the 14 plain names at 1 to 14.
set -euo pipefail
dll="$1"
bits="${2:-32}"
if [ "$bits" = 64 ]; then
  dump="$(x86_64-w64-mingw32-objdump -p "$dll")"
else
  dump="$(i686-w64-mingw32-objdump -p "$dll")"
fi
# Ordinal -> address, from the export address table.
declare -A rva
while read -r ord addr; do rva[$ord]=$addr; done < <(
  sed -n 's/^\s*\[ *[0-9]*\] +base\[ *\([0-9]*\)\] \([0-9a-f]*\) Export RVA$/\1 \2/p' <<<"$dump")
# Name -> ordinal, from the name table (its index is the ordinal less one).
declare -A ordinal
while read -r index name; do ordinal[$name]=$((index + 1)); done < <(
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *\([0-9]*\)\] \(\S*\)$/\1 \2/p' <<<"$dump")
fail=0
check() { # name ordinal
  if [ "${ordinal[$1]:-}" != "$2" ]; then echo "FAIL: $1 at ordinal ${ordinal[$1]:-none}, want $2"; fail=1; fi
}
n=0
for entry in Open:8:1:20 Close:4:2:15 Connect:20:3:16 Disconnect:4:4:17 ReadMsgs:16:5:21 WriteMsgs:16:6:28 \
    StartPeriodicMsg:16:7:25 StopPeriodicMsg:8:8:27 StartMsgFilter:24:9:24 StopMsgFilter:8:10:26 \
    SetProgrammingVoltage:12:11:23 ReadVersion:16:12:22 GetLastError:4:13:18 Ioctl:16:14:19; do
  IFS=: read -r name bytes plain decorated <<<"$entry"
  check "PassThru$name" "$plain"
  if [ "$bits" = 64 ]; then
    [ -n "${rva[$plain]:-}" ] || { echo "FAIL: PassThru$name: no address at ordinal $plain"; fail=1; }
    n=$((n + 1))
    continue
  fi
  check "_PassThru$name@$bytes" "$decorated"
  if [ -z "${rva[$plain]:-}" ] || [ "${rva[$plain]}" != "${rva[$decorated]:-}" ]; then
    echo "FAIL: PassThru$name: ordinal $plain at ${rva[$plain]:-none}, ordinal $decorated at ${rva[$decorated]:-none}"
    fail=1
  fi
  n=$((n + 2))
done
want=28; [ "$bits" = 64 ] && want=14
if [ "${#ordinal[@]}" -ne $want ] || [ "${#rva[@]}" -ne $want ]; then
  echo "FAIL: ${#ordinal[@]} names and ${#rva[@]} ordinals exported, want $want"; fail=1
fi
[ $fail -eq 0 ] && echo "export table ok ($n names)"
exit $fail
