#!/usr/bin/env bash
# Installed as qalvosuite-setup. Creates QalvoSuite's settings file (the stand-in
# for the registry key an installer writes on Windows) with its defaults when
# there is none, and never changes one that exists; then starts the program
# named after it, if any. The menu and autostart entries start the tray
# program through it, so that a user's first start finds its settings.
set -uo pipefail

usage() {
  cat <<'EOF'
usage: qalvosuite-setup [PROGRAM [ARGUMENT...]]

Creates the settings file of QalvoSuite when there is none:
  $QALVO_SUITE_CONFIG, else $XDG_CONFIG_HOME/qalvo-suite/settings.ini
  (default ~/.config/qalvo-suite/settings.ini)
with SavePath, the folder of the logs ($QALVO_SAVE_PATH, default ~/QalvoSuite,
created too), and Path, the folder for temporary files ($TMPDIR, default /tmp).
A settings file that exists is left as it is. Then runs PROGRAM with its
arguments, if one is named (the menu entry: qalvosuite-setup qalvosuite).
EOF
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
esac

config="${QALVO_SUITE_CONFIG:-${XDG_CONFIG_HOME:-$HOME/.config}/qalvo-suite/settings.ini}"
status=0
if [ ! -e "$config" ]; then
  save="${QALVO_SAVE_PATH:-$HOME/QalvoSuite}"
  mkdir -p -- "$(dirname -- "$config")" "$save"
  # noclobber creates the file only if it is still missing: two starts at
  # once (menu and autostart) keep the first one's file.
  if (set -C; printf '[Qalvo Suite]\nSavePath=%s\nPath=%s\n' "$save" "${TMPDIR:-/tmp}" > "$config") 2>/dev/null; then
    echo "created $config"
  elif [ ! -e "$config" ]; then
    echo "qalvosuite-setup: could not create $config" >&2
    status=1
  fi
fi
# The program reports what is still missing in its own message.
if [ $# -gt 0 ]; then
  exec "$@"
fi
exit $status
