#!/usr/bin/env bash
# The read benchmark keeps its scratch folder under $TMPDIR and removes it:
# a short run leaves the TMPDIR it was given empty and nothing new in /tmp.
#   bench-scratch-check.sh BENCH
set -euo pipefail
bench="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
before="$(ls -d /tmp/qalvo-bench-* 2>/dev/null | sort || true)"
TMPDIR="$tmp" "$bench" 0.2 1 > "$tmp.out" 2>&1 || { cat "$tmp.out"; rm -f "$tmp.out"; echo "the benchmark failed"; exit 1; }
rm -f "$tmp.out"
after="$(ls -d /tmp/qalvo-bench-* 2>/dev/null | sort || true)"
left="$(ls -A "$tmp")"
[ -z "$left" ] || { echo "left in TMPDIR: $left"; exit 1; }
new="$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')"
[ -z "$new" ] || { echo "made outside TMPDIR: $new"; exit 1; }
# A TMPDIR it cannot write to is named, and nothing is left anywhere.
TMPDIR="$tmp/missing" "$bench" 0.2 1 > /dev/null 2> "$tmp/err" && { echo "ran without a scratch folder"; exit 1; }
grep -q "cannot make a folder" "$tmp/err" || { cat "$tmp/err"; exit 1; }
echo ok
