#!/usr/bin/env bash
# scripts/netns-run: the command sees lo with exactly the addresses asked for;
# a bad address is refused before anything runs; a host that refuses
# namespaces gets status 3 and the cause in words.
set -uo pipefail
script=$(realpath "$(dirname "$0")/../netns-run")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
  if ! eval "$2"; then
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

if unshare -rn true 2>/dev/null; then
  out=$("$script" --address 192.0.2.7/24 -- ip -4 -o addr 2>&1)
  expect "lo carries 127.0.0.1 and the address asked for, nothing else" \
    '[ "$(echo "$out" | grep -c inet)" = 2 ] && echo "$out" | grep -q "127.0.0.1/8" && echo "$out" | grep -q "192.0.2.7/24"'
  "$script" -- sh -c 'exit 7'
  expect "the command's status comes back" '[ $? = 7 ]'
else
  echo "netns-run test: namespaces are refused here; only the refusal is checked"
fi

"$script" --address '192.0.2.7/24;touch '"$work"'/ran' -- true 2>"$work/err"
expect "a bad address is refused with status 2" '[ $? = 2 ] && grep -q "invalid address" "$work/err" && [ ! -e "$work/ran" ]'

# A host without user namespaces, through a stand-in unshare that fails.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
PATH="$work/bin:$PATH" "$script" -- true 2>"$work/err"
expect "refused namespaces give status 3 and the cause" '[ $? = 3 ] && grep -q "cannot make a network namespace" "$work/err"'

[ $failures = 0 ] && echo "netns-run: all checks passed"
exit $failures
