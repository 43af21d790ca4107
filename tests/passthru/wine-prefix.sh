#!/usr/bin/env bash
# Makes a fresh wine prefix for the QALVO32.dll tests: wine-prefix.sh PREFIX.
# The logger is registered as a present device of the Ports setup class with
# the maker's name and a friendly name on COM5, so that discovery finds it;
# the tests point $PREFIX/dosdevices/com5 at the simulator's pseudo-terminal.
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
key='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\USB\VID_1D50&PID_6099\QALVO0001'
reg="$prefix/logger.reg"
printf 'REGEDIT4\r\n\r\n[%s]\r\n"ClassGUID"="{4D36E978-E325-11CE-BFC1-08002BE10318}"\r\n"Class"="Ports"\r\n"Mfg"="Qalvo LLC"\r\n"FriendlyName"="Qalvo Data Logger (COM5)"\r\n"DeviceDesc"="Qalvo Data Logger"\r\n\r\n[%s\\Control]\r\n\r\n' \
  "$key" "$key" >"$reg"
wine regedit /S "$(winepath -w "$reg")"
wineserver -w
test -d "$prefix/dosdevices"
