#!/usr/bin/env bash
# scripts/install-deps as a user who is not root, against stand-ins for id,
# dpkg-query, sudo and apt-get: it never waits at a password prompt, installs
# through a sudo that needs no password, and without one names the missing
# packages and the command, and fails.
set -uo pipefail
script=$(realpath "$(dirname "$0")/../install-deps")
timeout=$(command -v timeout)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A folder of commands the script may find: the stand-ins and the few real tools it uses.
make_bin() {
  local bin=$1 sudo_kind=$2
  mkdir -p "$bin"
  for tool in grep cat sleep true; do ln -s "$(type -P "$tool")" "$bin/$tool"; done
  printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo user\n' >"$bin/id"
  # Every package installed but ninja-build.
  printf '#!/bin/sh\nfor last; do :; done\n[ "$last" = ninja-build ] && exit 1\nprintf "install ok installed"\n' >"$bin/dpkg-query"
  printf '#!/bin/sh\necho "$@" >>"%s/apt.log"\n' "$bin" >"$bin/apt-get"
  case $sudo_kind in
    none) ;;
    password)  # asks for a password unless -n: a prompt nobody answers
      printf '#!/bin/sh\nif [ "$1" = -n ]; then echo "sudo: a password is required" >&2; exit 1; fi\nsleep 60\n' >"$bin/sudo" ;;
    free)
      printf '#!/bin/sh\n[ "$1" = -n ] && shift\nexec "$@"\n' >"$bin/sudo" ;;
  esac
  chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get
  [ -e "$bin/sudo" ] && chmod +x "$bin/sudo"
}

expect() {
  local what=$1 condition=$2
  if ! eval "$condition"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

run_case() {
  local kind=$1
  local bin=$work/$kind
  make_bin "$bin" "$kind"
  output=$(PATH=$bin "$timeout" 20 /bin/bash "$script" 2>&1 </dev/null)
  status=$?
}

run_case none
expect "without sudo: fails" '[ $status -ne 0 ] && [ $status -ne 124 ]'
expect "without sudo: names the missing package" '[[ $output == *"missing: ninja-build"* ]]'
expect "without sudo: gives the command" '[[ $output == *"su -c '"'"'apt-get update && apt-get install -y --no-install-recommends ninja-build'"'"'"* ]]'
expect "without sudo: installs nothing" '[ ! -e "$work/none/apt.log" ]'

run_case password
expect "sudo with a password: does not wait at the prompt" '[ $status -ne 124 ]'
expect "sudo with a password: fails" '[ $status -ne 0 ]'
expect "sudo with a password: says so and gives the command" '[[ $output == *"sudo needs a password"* && $output == *"sudo sh -c"*ninja-build* ]]'
expect "sudo with a password: installs nothing" '[ ! -e "$work/password/apt.log" ]'

run_case free
expect "sudo without a password: succeeds" '[ $status -eq 0 ]'
expect "sudo without a password: installs the missing package" 'grep -q "install -y -qq --no-install-recommends ninja-build" "$work/free/apt.log"'

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed; last output:"
  echo "$output"
  exit 1
fi
echo "install-deps: all checks passed"
