#!/usr/bin/env bash
# Measures 'machine print' of a large file to a file port against 'cp' of the
# same file (an in-kernel copy) and 'dd bs=4M' (a copy through a user buffer,
# as the print's writes are), in the same run, in a temporary machine root:
# wall time (median of the rounds) and the print's largest resident memory.
#   tools/machine/bench/print_vs_copy.sh [BUILD-DIR] [MEGABYTES] [ROUNDS] [CPU]
set -euo pipefail
build=${1:-build/default}
megabytes=${2:-300}
rounds=${3:-9}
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
dd_times=()
print_times=()
print_rss=()
# Each measurement starts with its output removed and every file written back.
settle() {
  rm -f "$work/copy.bin" "$work/dd.bin" "$work/root/drive_c/print.bin"
  sync
  sleep 1
}
measure_copy() {
  settle
  /usr/bin/time -f '%e %M' -o "$work/t" "${pin[@]}" cp "$work/input.bin" "$work/copy.bin"
  copy_times+=("$(cut -d' ' -f1 "$work/t")")
}
measure_dd() {
  settle
  /usr/bin/time -f '%e %M' -o "$work/t" "${pin[@]}" dd if="$work/input.bin" of="$work/dd.bin" bs=4M status=none
  dd_times+=("$(cut -d' ' -f1 "$work/t")")
}
measure_print() {
  settle
  /usr/bin/time -f '%e %M' -o "$work/t" "${pin[@]}" "$machine" print Bench "$work/input.bin" 'C:\print.bin' >/dev/null
  print_times+=("$(cut -d' ' -f1 "$work/t")")
  print_rss+=("$(cut -d' ' -f2 "$work/t")")
  cmp -s "$work/input.bin" "$work/root/drive_c/print.bin" || { echo "the printed file differs" >&2; exit 1; }
}
# The order alternates so that neither side always runs first.
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    measure_print
    measure_copy
    measure_dd
  else
    measure_dd
    measure_copy
    measure_print
  fi
done
copy=$(printf '%s\n' "${copy_times[@]}" | median)
dd_median=$(printf '%s\n' "${dd_times[@]}" | median)
print=$(printf '%s\n' "${print_times[@]}" | median)
rss=$(printf '%s\n' "${print_rss[@]}" | sort -n | tail -1)
echo "file ${megabytes} MiB, ${rounds} rounds${cpu:+, pinned to CPU $cpu}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cp            median ${copy} s   (rounds: ${copy_times[*]})"
echo "dd bs=4M      median ${dd_median} s   (rounds: ${dd_times[*]})"
echo "machine print median ${print} s   (rounds: ${print_times[*]})"
echo "ratio print/cp $(awk -v p="$print" -v c="$copy" 'BEGIN { printf "%.2f", (c > 0 ? p / c : 0) }'), print/dd $(awk -v p="$print" -v c="$dd_median" 'BEGIN { printf "%.2f", (c > 0 ? p / c : 0) }')"
echo "machine print max RSS $((rss / 1024)) MiB (largest of the rounds)"
