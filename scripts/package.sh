#!/usr/bin/env bash
# Builds the Debian package of the programs from the install rules into
# build-package/package/ (the package installs below /usr; see README: Install)
# and checks it with lintian. Needs only what the package holds: no tests, no
# Windows DLL, no wine. The programs are built as the tests build them and
# stripped in the package.
set -euo pipefail
cd "$(dirname "$0")/.."
# The packages that building and checking the package needs.
scripts/install-deps.sh build-essential dpkg-dev cmake pkg-config python3 libwxgtk3.2-dev file lintian
dir=build-package
jobs="${JOBS:-$(nproc)}"
# The distribution's compiler and linker flags, hardening included, as a
# Debian package is built with (dpkg-buildflags; CMake reads no CPPFLAGS).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DQALVO_WITH_TESTS=OFF \
  -DQALVO_WINDOWS_DLL=OFF -DQALVO_WINDOWS_DLL64=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j "$jobs"
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB)
deb="$(ls -1 "$dir"/package/*.deb)"
echo "$deb"
# Errors fail the script; warnings are shown.
lintian --fail-on error "$deb"
