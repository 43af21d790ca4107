#!/usr/bin/env bash
# Installs what is needed, builds, creates the settings when missing, and runs
# QalvoSuite. Without a logger attached, a simulated logger is started and
# its port is offered to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh normal
scripts/ensure-settings.sh
if [ -x build/qalvosuite ]; then
  sim_pid=""
  if [ -x build/tools/logger-sim/qalvo-logger-sim ] && ! ls /dev/ttyACM* /dev/ttyUSB* >/dev/null 2>&1; then
    build/tools/logger-sim/qalvo-logger-sim > build/logger-sim.out 2>&1 &
    sim_pid=$!
    sleep 1
    echo "simulated logger on $(head -n 1 build/logger-sim.out)"
  fi
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
  if [ -n "${DISPLAY:-}" ]; then build/qalvosuite "$@"; else xvfb-run -a build/qalvosuite "$@"; fi
else
  # The tray program is not built yet: show that the GUI stack works.
  (cd build && xvfb-run -a ctest -L gui --output-on-failure)
fi
