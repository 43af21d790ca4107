#!/usr/bin/env bash
# Creates the program's settings file (the stand-in for its registry key) with
# "SavePath" and "Path" when it is missing. The programs never create it.
set -euo pipefail
config="${QALVO_SUITE_CONFIG:-${XDG_CONFIG_HOME:-$HOME/.config}/qalvo-suite/settings.ini}"
if [ ! -f "$config" ]; then
  save="${QALVO_SAVE_PATH:-$HOME/QalvoSuite}"
  mkdir -p "$(dirname "$config")" "$save"
  printf '[Qalvo Suite]\nSavePath=%s\nPath=%s\n' "$save" "${TMPDIR:-/tmp}" > "$config"
  echo "created $config"
fi
