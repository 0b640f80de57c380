#!/usr/bin/env bash
# Measures 'machine print' of a large file to a file port against 'cp' of the
# same file, in the same run, in a temporary machine root: wall time (median
# of the rounds) and the print's largest resident memory.
#   tools/machine/bench/print_vs_copy.sh [BUILD-DIR] [MEGABYTES] [ROUNDS] [CPU]
set -euo pipefail
build=${1:-build/default}
megabytes=${2:-300}
rounds=${3:-5}
cpu=${4:-}
machine=$(realpath "$build/bin/machine")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INKHOST_ROOT=$work/root
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")

"$machine" create >/dev/null
"$machine" add-printer Bench FILE: >/dev/null
head -c "$((megabytes << 20))" /dev/urandom >"$work/input.bin"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
copy_times=()
print_times=()
print_rss=()
for round in $(seq "$rounds"); do
  rm -f "$work/copy.bin" "$work/root/drive_c/print.bin"
  sync
  /usr/bin/time -f '%e %M' -o "$work/t" "${pin[@]}" cp "$work/input.bin" "$work/copy.bin"
  copy_times+=("$(cut -d' ' -f1 "$work/t")")
  /usr/bin/time -f '%e %M' -o "$work/t" "${pin[@]}" "$machine" print Bench "$work/input.bin" 'C:\print.bin' >/dev/null
  print_times+=("$(cut -d' ' -f1 "$work/t")")
  print_rss+=("$(cut -d' ' -f2 "$work/t")")
  cmp -s "$work/input.bin" "$work/root/drive_c/print.bin" || { echo "round $round: the printed file differs" >&2; exit 1; }
done
copy=$(printf '%s\n' "${copy_times[@]}" | median)
print=$(printf '%s\n' "${print_times[@]}" | median)
rss=$(printf '%s\n' "${print_rss[@]}" | sort -n | tail -1)
echo "file ${megabytes} MiB, ${rounds} rounds${cpu:+, pinned to CPU $cpu}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cp            median ${copy} s   (rounds: ${copy_times[*]})"
echo "machine print median ${print} s   (rounds: ${print_times[*]})"
echo "ratio print/cp $(awk -v p="$print" -v c="$copy" 'BEGIN { printf "%.2f", (c > 0 ? p / c : 0) }')"
echo "machine print max RSS $((rss / 1024)) MiB (largest of the rounds)"
