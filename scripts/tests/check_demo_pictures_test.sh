#!/usr/bin/env bash
# scripts/check-demo-pictures passes a folder that holds every promised
# picture, and fails, naming the file, when one is missing, empty or not a PNG.
set -uo pipefail
script=$(realpath "$(dirname "$0")/../check-demo-pictures")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Every name the script promises, each a small PNG signature and header.
fill() {
  local folder=$1 name
  mkdir -p "$folder"
  for name in $(grep -oE '^  "[^|]+\.png\|' "$script" | tr -d ' "|'); do
    printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >"$folder/$name"
  done
}

expect() {
  local what=$1 want=$2 pattern=$3 output status
  shift 3
  output=$("$script" "$@" 2>&1)
  status=$?
  if [[ ( $want == pass && $status -ne 0 ) || ( $want == fail && $status -eq 0 ) ]]; then
    echo "FAIL: $what: exit $status"; echo "$output"; failures=$((failures + 1))
  elif ! grep -q -- "$pattern" <<<"$output"; then
    echo "FAIL: $what: output lacks '$pattern'"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

fill "$work/all"
expect "every picture there" pass "all 28 pictures are there" "$work/all"

fill "$work/missing"
rm "$work/missing/queue.png"
expect "one picture missing" fail "queue.png is missing" "$work/missing"

fill "$work/empty"
: >"$work/empty/preview.png"
expect "an empty picture" fail "preview.png is missing" "$work/empty"

fill "$work/text"
echo "not a picture" >"$work/text/photo-on-1.png"
expect "a file that is not a PNG" fail "photo-on-1.png is not a PNG" "$work/text"

expect "no such folder" fail "is not a folder" "$work/none"
expect "no argument" fail "usage"

exit $((failures > 0))
