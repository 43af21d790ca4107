#!/usr/bin/env bash
# Makes a fresh wine prefix for the QALVO32.dll tests: wine-prefix.sh PREFIX [LOADER]
# (LOADER: the wine loader; "wine" for the 32-bit DLL, the 64-bit loader
# /usr/lib/wine/wine64 with WINEARCH=win64 for the 64-bit test variant).
# The logger is registered as a present device of the Ports setup class with
# the maker's name and a friendly name on COM5, so that discovery finds it;
# the tests point $PREFIX/dosdevices/com5 at the simulator's pseudo-terminal.
set -euo pipefail
prefix="$1"
loader="${2:-wine}"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix"
"$loader" wineboot -i >/dev/null 2>&1
key='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\USB\VID_1D50&PID_6099\QALVO0001'
reg="$prefix/logger.reg"
printf 'REGEDIT4\r\n\r\n[%s]\r\n"ClassGUID"="{4D36E978-E325-11CE-BFC1-08002BE10318}"\r\n"Class"="Ports"\r\n"Mfg"="Qalvo LLC"\r\n"FriendlyName"="Qalvo Data Logger (COM5)"\r\n"DeviceDesc"="Qalvo Data Logger"\r\n\r\n[%s\\Control]\r\n\r\n' \
  "$key" "$key" >"$reg"
"$loader" regedit /S "$("$loader" winepath -w "$reg" 2>/dev/null)"
wineserver -w
test -d "$prefix/dosdevices"
