#!/usr/bin/env bash
# QalvoSuite's main job without a display: the simulated logger records its
# scripted drive as the logger writes it to its card, the batch conversion
# turns the recording into CSV (one row per second), and both files stay in
# the "SavePath" folder. Prints their paths, the CSV's size and first rows.
# Needs a build and the settings file (scripts/run-qalvosuite.sh makes both);
# QALVO_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QALVO_BUILD_DIR:-build}"
config="${QALVO_SUITE_CONFIG:-${XDG_CONFIG_HOME:-$HOME/.config}/qalvo-suite/settings.ini}"

save="$(/usr/bin/python3 - "$config" <<'EOF'
import configparser, sys
settings = configparser.RawConfigParser(strict=False)
settings.optionxform = str
settings.read(sys.argv[1], encoding="latin-1")
print(settings.get("Qalvo Suite", "SavePath", fallback=""))
EOF
)"
if [ -z "$save" ] || [ ! -d "$save" ]; then
  echo "no SavePath folder in $config ($build/qalvosuite-setup creates one)" >&2
  exit 1
fi

recording="$save/sample-drive.qrd"
csv="$save/sample-drive.csv"
"$build/tools/logger-sim/qalvo-logger-sim" --record "$recording"
QALVO_DIALOGS=stderr "$build/qalvosuite" -r1000 "$recording"
if [ ! -s "$csv" ]; then
  echo "the conversion wrote no $csv" >&2
  exit 1
fi

echo "recording: $recording ($(stat -c %s "$recording") bytes)"
/usr/bin/python3 - "$csv" <<'EOF'
import csv, sys
path = sys.argv[1]
with open(path, newline="", encoding="latin-1") as f:
    text = f.read()
records = list(csv.reader(text.splitlines(keepends=True)))
header = next(i for i, cells in enumerate(records) if cells and cells[0] == "Time (s)")
# Every cell ends with a comma, so each line has an empty field at its end.
names = [c for c in records[header] if c]
rows = len(records) - header - 1
print(f"CSV:       {path} ({rows} rows, {len(names)} columns)")
print("first rows:")
for line in text.split("\r\n")[:header + 1 + min(rows, 10)]:
    print("  " + line)
EOF
