#!/usr/bin/env bash
# Checks that two builds write the same CSV, byte for byte, for the bench's
# recordings (a drive, a whole CAN bus, the drive bit-packed, an .ACC and a
# .LOG file), at the rates 100 and 1000 ms and, on 3 MB inputs, 0 (every
# record a row). Keep a build of the commit before a change to compare with:
#   tests/conversion/bench/same-output.sh --base OLD_BUILD [--build DIR] [--size MB]
# Each input is converted as a user converts it (qalvosuite -rN -d1 bench.dbc
# INPUT}OUTPUT) by both builds' programs. Prints one line per file and rate;
# the status is 0 only when every pair is identical. Works in a folder under
# $TMPDIR (default /tmp) that it removes at the end.
set -euo pipefail

size=30
base=""
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    *) sed -n '6p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
  esac
done
[ -n "$base" ] || { sed -n '6p' "$0" | sed 's/^# *//' >&2; exit 2; }
cd "$(dirname "$0")/../../.."
new="$(realpath "$build/qalvosuite")" old="$(realpath "$base/qalvosuite")"
bench="$build/tests/conversion/conversion_bench"
for f in "$new" "$old" "$bench"; do
  [ -x "$f" ] || { echo "$f is not built" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/qalvo-same-output.XXXXXX")"
trap 'rm -rf "$work"' EXIT
printf '[Qalvo Suite]\nSavePath=%s\nPath=%s\n' "$work" "$work" > "$work/settings.ini"
export QALVO_SUITE_CONFIG="$work/settings.ini" QALVO_DIALOGS=stderr

status=0
# compare FOLDER RATE INPUTS...: both programs convert each input of the folder.
compare() {
  local folder="$1" rate="$2" input name a b
  shift 2
  for input in "$@"; do
    name="$(basename "$input")" a="$work/new.csv" b="$work/old.csv"
    "$new" "-r$rate" -d1 "$folder/bench.dbc" "$input}$a" >/dev/null 2>"$work/new.err" || true
    "$old" "-r$rate" -d1 "$folder/bench.dbc" "$input}$b" >/dev/null 2>"$work/old.err" || true
    if [ ! -f "$a" ] || [ ! -f "$b" ]; then
      echo "$name -r$rate: no output ($(head -c 200 "$work/new.err") / $(head -c 200 "$work/old.err"))"
      status=1
    elif cmp -s "$a" "$b"; then
      printf '%-12s -r%-5s same (%s bytes)\n' "$name" "$rate" "$(stat -c %s "$a")"
    else
      echo "$name -r$rate: DIFFERENT: $(cmp "$a" "$b" 2>&1 | head -1)"
      status=1
    fi
    rm -f "$a" "$b"
  done
}

# The inputs as the bench makes them: --size MB for the rates that give a
# row now and then, a small size for a row per record.
for spec in "$size:100,1000" "3:0"; do
  mb="${spec%%:*}" rates="${spec#*:}"
  folder="$work/$mb"
  mkdir -p "$folder"
  TMPDIR="$work" "$bench" --size "$mb" --runs 1 --keep "$folder" >/dev/null
  IFS=, read -r -a rateList <<< "$rates"
  for rate in "${rateList[@]}"; do
    compare "$folder" "$rate" "$folder"/*.qrd
  done
  # The rate is no matter to these.
  compare "$folder" "${rateList[0]}" "$folder"/*.ACC "$folder"/*.LOG
  rm -rf "$folder"
done
exit $status
