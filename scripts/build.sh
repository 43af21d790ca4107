#!/usr/bin/env bash
# Builds the project: scripts/build.sh [normal|asan|fuzz] [TARGET...]
# (default normal, every target). fuzz builds the libFuzzer targets of
# tests/fuzz with clang in build-fuzz. Named targets build only those and what
# they need (scripts/run-qalvosuite.sh builds the programs it runs).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-normal}"
shift || true
jobs="$(nproc)"
case "$kind" in
  normal) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DQALVO_SANITIZE=ON) ;;
  fuzz)   dir=build-fuzz; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQALVO_FUZZ=ON
                                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [normal|asan|fuzz] [TARGET...]" >&2; exit 2 ;;
esac
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
