# Pieces the conversion bench scripts share; sourced from the project's folder.

# Sets `program` and `bench` to the builds' programs in folder $1 and stops
# when one is missing.
findPrograms() {
  program="$1/qalvosuite"
  bench="$1/tests/conversion/conversion_bench"
  local f
  for f in "$program" "$bench"; do
    [ -x "$f" ] || { echo "$f is not built (cmake --build $1 --target qalvosuite conversion_bench)" >&2; exit 1; }
  done
  program="$(realpath "$program")"
}
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# How much of a file the page cache holds.
cached() { fincore --noheadings --bytes --output RES,SIZE "$1" | awk '{ printf "%.0f%%", $2 ? 100 * $1 / $2 : 100 }'; }
