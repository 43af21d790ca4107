#!/usr/bin/env bash
# Installs every package that building, running and testing the project needs
# (Debian 12). Runs as root, or through sudo when it is there.
#   scripts/install-deps.sh            everything
#   scripts/install-deps.sh NAME...    only these packages (a script's own step)
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
  build-essential cmake pkg-config git python3
  libwxgtk3.2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool
  # the GUI tests answer dialogs with real keys and window-manager requests
  libx11-dev
  # a window manager for the tests of where windows open
  openbox
  # libFuzzer targets of the readers (clang with its sanitizer run-times)
  clang libclang-rt-14-dev
  # the trouble-code descriptions the live scan tool reads at run time
  scantool
  # checks of the installed desktop entries and udev rule, and the .deb
  desktop-file-utils udev file
  # the Windows builds of the pass-through library and their tests under wine:
  # the shipped 32-bit DLL (wine32 runs it where the kernel runs 32-bit
  # programs) and a 64-bit test variant that runs under wine64 everywhere
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine32 wine64
)

only=$#
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$only" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  missing+=(wine32)
fi
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$only" -eq 0 ] || exit 0

# A decimal-comma locale for the tests that check numbers are written and
# read independently of the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q 'install ok installed' || {
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends locales
  }
  as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  as_root locale-gen
fi
