#!/usr/bin/env bash
# Builds the Debian package of the programs from the install rules into
# build-package/package/ (the package installs below /usr; see README: Install).
# Built as the tests build it; the package gets the programs stripped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build-package
jobs="${JOBS:-$(nproc)}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DQALVO_WITH_TESTS=OFF \
  -DQALVO_WINDOWS_DLL=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB)
ls -1 "$dir"/package/*.deb
