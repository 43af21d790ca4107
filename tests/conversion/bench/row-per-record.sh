#!/usr/bin/env bash
# Peak memory and wall time of a conversion that writes a row per record
# (rate 0, the command line's and the window's default), on 1, 2 and all
# processors:
#   tests/conversion/bench/row-per-record.sh [--size MB[,MB...]] [--runs N] [--build DIR] [--out DIR]
# For each size (default 10 and 100 MB) conversion_bench makes the pure CAN
# recording (every signal of its generated 143-message database, each
# message at its own cycle time) and the database; then
#   taskset -c CPUS /usr/bin/time -f '%e %M' qalvosuite -r0 -d1 bench.dbc can.qrd}OUT
# runs --runs times (default 3) on processor 0, processors 0-1 and all of
# them in turn, and the median wall time, the largest peak resident memory
# and the median of each run's ratio to the same run on one processor are
# printed. The CSV is about 290 times the input (29 GB for 100 MB): --out
# names the folder it is written to (default the work folder), which needs
# that much free space and 10 GB more (else the size is skipped); each CSV
# is removed after its run. The program runs on as many threads as the
# processors it may use, at most five (the threads column). The input is in
# the page cache (just written; fincore shows it), the output goes through
# the page cache to the disk and is synced, as every conversion's is. The
# load average is printed before and after each size: on a shared machine
# quote it with the figures. Works in a folder under $TMPDIR (default /tmp)
# that it removes at the end.
set -euo pipefail

sizes=10,100
runs=3
build=build
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) sed -n '4p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/../../.."
. tests/conversion/bench/common.sh
findPrograms "$build"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qalvo-row-per-record.XXXXXX")"
trap 'rm -rf "$work"' EXIT
[ -n "$out" ] || out="$work"
mkdir -p "$out"
csv="$(realpath "$out")/row-per-record.$$.csv"
trap 'rm -rf "$work"; rm -f "$csv"' EXIT
printf '[Qalvo Suite]\nSavePath=%s\nPath=%s\n' "$work" "$work" > "$work/settings.ini"
export QALVO_SUITE_CONFIG="$work/settings.ini" QALVO_DIALOGS=stderr

last=$(( $(nproc) - 1 ))

IFS=, read -r -a sizeList <<< "$sizes"
for size in "${sizeList[@]}"; do
  TMPDIR="$work" "$bench" --size "$size" --runs 1 --only can --keep "$work" >/dev/null
  input="$work/can.qrd"
  # The CSV, and 10 GB left for others on a shared disk.
  need=$(( $(stat -c %s "$input") * 300 / 1024 + 10 * 1048576 ))
  free=$(df --output=avail -k "$out" | tail -1)
  if [ "$free" -lt "$need" ]; then
    echo "$size MB: $((need / 1048576)) GB needed in $out, $((free / 1048576)) GB free; skipped" >&2
    continue
  fi
  echo "== $size MB of pure CAN at -r0, $runs runs each; input $(cached "$input") in the page cache;" \
       "load average $(loadavg)"
  printf '%-9s %-10s %9s %10s %9s %9s\n' processors threads "wall s" "peak MiB" "CSV GB" "vs one"
  # The processor sets take turns within each run, and "vs one" is the
  # median of each run's own ratio: a machine whose speed drifts moves both.
  sets=(0 0-1 "0-$last")
  declare -A walls=() ratios=() peaks=()
  for _ in $(seq "$runs"); do
    for cpus in "${sets[@]}"; do
      rm -f "$csv"
      if ! taskset -c "$cpus" /usr/bin/time -o "$work/time" -f '%e %M' \
             "$program" -r0 -d1 "$work/bench.dbc" "$input}$csv" >/dev/null 2>"$work/error"; then
        echo "processors $cpus: the conversion failed: $(head -c 300 "$work/error")"; rm -f "$work/can.qrd"; continue 3
      fi
      read -r wall kb < "$work/time"
      [ "$cpus" = 0 ] && one=$wall
      walls[$cpus]+="$wall"$'\n'
      ratios[$cpus]+="$(awk -v a="$wall" -v b="$one" 'BEGIN { print a / b }')"$'\n'
      [ "$kb" -gt "${peaks[$cpus]:-0}" ] && peaks[$cpus]=$kb
      bytes=$(stat -c %s "$csv")
      rm -f "$csv"
    done
  done
  for cpus in "${sets[@]}"; do
    count=$(taskset -c "$cpus" nproc)
    printf '%-9s %-10s %9.2f %10.1f %9.2f %8.2fx\n' "$cpus" "$(( count < 5 ? count : 5 ))" \
      "$(printf '%s' "${walls[$cpus]}" | median)" "$(awk -v k="${peaks[$cpus]}" 'BEGIN { print k / 1024 }')" \
      "$(awk -v b="$bytes" 'BEGIN { print b / 1e9 }')" "$(printf '%s' "${ratios[$cpus]}" | median)"
  done
  echo "load average at the end: $(loadavg)"
  rm -f "$work/can.qrd"
  echo
done
