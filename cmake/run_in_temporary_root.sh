#!/usr/bin/env bash
# Runs a program (a fuzz target) in a fresh temporary machine root with a
# temporary HOME and TMPDIR, removed afterwards, so that it never touches the
# user's own and leaves nothing in the system's temporary folder (a fuzz
# target ends by exit, past its own clean-up).
# Libraries it loads stay mapped once freed (INKHOST_KEEP_LIBRARIES_MAPPED):
# libFuzzer reads the coverage counters of every library it saw after each
# input. A fuzz target run by hand needs the same setting. The address
# sanitizer reports only definitions of one name that differ in size: a static
# library linked into the target and into a module it loads is defined twice.
#   run_in_temporary_root.sh PROGRAM [ARGS...]
set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/inkhost-fuzz-XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/root" "$folder/home" "$folder/tmp"
INKHOST_ROOT="$folder/root" HOME="$folder/home" TMPDIR="$folder/tmp" INKHOST_KEEP_LIBRARIES_MAPPED=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=1}" "$@"
