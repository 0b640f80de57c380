#!/usr/bin/env bash
# The README's two commands asked for their usage show it and exit 0, before
# they install, build or run anything; the demo refuses any other argument.
set -uo pipefail
scripts=$(realpath "$(dirname "$0")/..")
# Should a command run after all, it runs on a machine root of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INKHOST_ROOT="$work/root"
failures=0

# command line | exit status | words the output must hold
cases=(
  "demo --help|0|usage: scripts/demo"
  "demo -h|0|beside it (ROOT-client and ROOT-setup)"
  "demo --root x|2|scripts/demo: it takes no arguments"
  "test --help|0|usage: scripts/test [STAGE...]"
  "test -h|0|inkhost-side-build-*"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r words want holds <<<"$entry"
  read -ra argv <<<"$words"
  output=$(timeout 20 "$scripts/${argv[0]}" "${argv[@]:1}" 2>&1 </dev/null)
  status=$?
  if [[ $status -ne $want ]]; then
    echo "FAIL: scripts/$words: exit $status, not $want"; echo "$output"; failures=$((failures + 1))
  elif [[ "$output" != *"$holds"* ]]; then
    echo "FAIL: scripts/$words: output lacks '$holds'"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: scripts/$words"
  fi
done
((failures == 0))
