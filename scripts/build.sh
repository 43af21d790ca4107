#!/usr/bin/env bash
# Builds the project: scripts/build.sh [normal|asan|fuzz] (default normal).
# fuzz builds the libFuzzer targets of tests/fuzz with clang in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
jobs="$(nproc)"
case "$kind" in
  normal) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DQALVO_SANITIZE=ON) ;;
  fuzz)   dir=build-fuzz; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQALVO_FUZZ=ON
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [normal|asan|fuzz]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
