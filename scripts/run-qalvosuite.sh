#!/usr/bin/env bash
# Installs what is needed, builds, creates the settings when missing, and runs
# QalvoSuite. Without a logger attached, a simulated logger is started and
# its port is offered to the program: "Connect to Device" in the tray menu
# lists it (through QALVO_EXTRA_PORTS) after the system's own ports.
# The tray program runs until "Quit" is chosen from its menu (on a desktop
# without a notification area the menu is a small window of its own, and
# closing it quits too).
# Without a display (and without arguments) nobody could see the tray: the
# simulated logger records a sample drive instead, the batch conversion
# turns it into CSV, and the script shows the result and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what this runs: the tray program (with its tables and images) and the
# simulated logger; scripts/test-all.sh builds the rest.
scripts/build.sh normal qalvosuite qalvo-logger-sim
build/qalvosuite-setup
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): converting a sample recording of the simulated logger instead of starting the tray program."
  exec scripts/sample-drive.sh
fi
sim_pid=""
sim=build/tools/logger-sim/qalvo-logger-sim
if [ -x "$sim" ] && ! ls /dev/ttyACM* /dev/ttyUSB* >/dev/null 2>&1; then
  "$sim" > build/logger-sim.out 2>&1 &
  sim_pid=$!
  # The simulator prints its port's path as its first line.
  sim_port=""
  for _ in $(seq 50); do
    sim_port="$(head -n 1 build/logger-sim.out 2>/dev/null || true)"
    [ -n "$sim_port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$sim_port" ] && [ "${sim_port#/}" != "$sim_port" ]; then
    echo "simulated logger on $sim_port"
    export QALVO_EXTRA_PORTS="$sim_port${QALVO_EXTRA_PORTS:+:$QALVO_EXTRA_PORTS}"
  else
    echo "the simulated logger did not start (see build/logger-sim.out)" >&2
  fi
fi
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
echo "QalvoSuite runs in the notification area (without one, in a small window of its own); choose Quit from its menu to end it."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then build/qalvosuite "$@"; else xvfb-run -a build/qalvosuite "$@"; fi
