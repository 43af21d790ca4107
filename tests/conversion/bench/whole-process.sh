#!/usr/bin/env bash
# Conversion figures of the whole program beside the in-process ones.
#   tests/conversion/bench/whole-process.sh [--size MB[,MB...]] [--runs N] [--cpu N]
#                                           [--only drive,can,packed,acc,log] [--cold] [--build DIR]
# For each size (default 100 and 1000 MB) conversion_bench makes the inputs
# (the shapes its header describes, with its generated database) and prints
# its in-process figures, unpinned and pinned to processor N (default the
# last one). Then each input is converted as a user converts it,
#   qalvosuite -r100 -d1 bench.dbc INPUT}OUTPUT     (start-up included),
# unpinned and under `taskset -c N`, each run paired with the yardstick
#   sh -c 'cat INPUT >/dev/null; cat CSV > OUT2'
# and the ratio is the median of the runs' own ratios. Input and CSV are in
# the page cache (a warm-up run puts them there; fincore shows it) unless
# --cold drops both before every run. The load average is printed before and
# after each size: on a shared machine quote it with the figures.
# Works in a folder under $TMPDIR (default /tmp) that it removes at the end.
set -euo pipefail

sizes=100,1000
runs=5
cpu=$(( $(nproc) - 1 ))
only=drive,can,packed,acc,log
cold=0
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --cold) cold=1; shift ;;
    --build) build="$2"; shift 2 ;;
    *) sed -n '2,3p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/../../.."
. tests/conversion/bench/common.sh
findPrograms "$build"

work="$(mktemp -d "${TMPDIR:-/tmp}/qalvo-whole-process.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
# The program's settings for this run only.
printf '[Qalvo Suite]\nSavePath=%s\nPath=%s\n' "$work" "$work" > "$work/settings.ini"
export QALVO_SUITE_CONFIG="$work/settings.ini" QALVO_DIALOGS=stderr

# Microseconds that "$@" takes, its output discarded; fails with the command.
took() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/last-error" || return 1
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
dropCache() { for f in "$@"; do dd if="$f" iflag=nocache count=0 status=none; done; }

# Paired runs of one input: prints "median-seconds median-yardstick-seconds median-ratio".
paired() {
  local input="$1" csv="$2" pin="$3" a b ratios="" as="" bs=""
  for _ in $(seq "$runs"); do
    [ "$cold" = 1 ] && dropCache "$input" "$csv"
    a=$(took $pin "$program" -r100 -d1 "$work/bench.dbc" "$input}$csv") || { echo failed; return; }
    [ "$cold" = 1 ] && dropCache "$input" "$csv"
    b=$(took sh -c 'cat "$1" >/dev/null; cat "$2" > "$3"' sh "$input" "$csv" "$work/out2")
    as+="$a"$'\n'; bs+="$b"$'\n'; ratios+="$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"$'\n'
  done
  echo "$(printf '%s' "$as" | median) $(printf '%s' "$bs" | median) $(printf '%s' "$ratios" | median)"
}

declare -A file=([drive]=drive.qrd [can]=can.qrd [packed]=packed.qrd [acc]=drive.ACC [log]=drive.LOG)
IFS=, read -r -a sizeList <<< "$sizes"
IFS=, read -r -a inputList <<< "$only"
for size in "${sizeList[@]}"; do
  echo "== $size MB, $runs runs each, pinned to processor $cpu; load average $(loadavg)"
  # Its scratch files go under the work folder too, so that an interrupted run leaves nothing.
  TMPDIR="$work" "$bench" --size "$size" --runs "$runs" --cpu "$cpu" --only "$only" --keep "$work" |
    tee "$work/in-process.txt"
  echo
  echo "whole process: $(basename "$program") -r100 -d1 bench.dbc INPUT, against cat INPUT >/dev/null; cat CSV > OUT2"
  printf '%-7s %-6s %8s %8s %12s | %9s %9s %9s %7s | %8s %8s\n' input threads "in MB" "csv MB" "in-proc MB/s" \
    "whole s" "MB/s" "cat+wr s" ratio "cached" "csv"
  for name in "${inputList[@]}"; do
    input="$work/${file[$name]}" csv="$work/out/$name.csv"
    [ -f "$input" ] || continue
    mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1e6 }')
    # Warm-up: makes the CSV and puts both files in the page cache.
    if ! "$program" -r100 -d1 "$work/bench.dbc" "$input}$csv" >/dev/null 2>"$work/last-error"; then
      echo "$name: the conversion failed: $(head -c 300 "$work/last-error")"; continue
    fi
    cat "$input" >/dev/null; cat "$csv" > "$work/out2"
    csvMb=$(awk -v b="$(stat -c %s "$csv")" 'BEGIN { printf "%.1f", b / 1e6 }')
    for mode in free pinned; do
      pin="" threads=free
      [ "$mode" = pinned ] && pin="taskset -c $cpu" threads="cpu$cpu"
      inProc=$(awk -v n="$name" -v t="$threads" '$1 == n && $2 == t { print $5 }' "$work/in-process.txt")
      # The page-cache state the runs start from.
      if [ "$cold" = 1 ]; then
        dropCache "$input" "$csv"; state=cold
      else
        state=warm
      fi
      inCache=$(cached "$input") csvCache=$(cached "$csv")
      read -r a b ratio <<< "$(paired "$input" "$csv" "$pin")"
      if [ "$a" = failed ]; then
        echo "$name: a conversion failed: $(head -c 300 "$work/last-error")"; continue
      fi
      printf '%-7s %-6s %8s %8s %12s | %9.3f %9.1f %9.3f %6.1fx | %8s %8s  (%s)\n' "$name" "$threads" "$mb" "$csvMb" \
        "${inProc:--}" "$(awk -v a="$a" 'BEGIN { print a / 1e6 }')" \
        "$(awk -v a="$a" -v m="$(stat -c %s "$input")" 'BEGIN { print m / a }')" \
        "$(awk -v b="$b" 'BEGIN { print b / 1e6 }')" "$ratio" "$inCache" "$csvCache" "$state"
    done
    rm -f "$csv" "$work/out2"
  done
  echo "load average at the end: $(loadavg)"
  rm -f "$work"/*.qrd "$work"/*.ACC "$work"/*.LOG
  echo
done
