#!/usr/bin/env bash
# A demo that is stopped half-way leaves nothing running, and runs again on the
# same machine root: killed with SIGKILL at its relay step (no clean-up runs),
# it is run again, which ends what the killed run left and gets its own relay
# relaying; stopped there with SIGTERM it exits 143; run again with its
# relay's address taken beforehand it stops at once, in netrelay's words, with
# a non-zero exit. After each run but the killed one no process of its machine
# roots (the demo's, the client's, the setup step's) is left, nor any other
# process it started.
# The demo's relay and machines use fixed loopback addresses: the test runs in
# a network namespace of its own (scripts/netns-run), where no other test and
# no other demo meets them; it is skipped (status 3) where the host refuses
# namespaces. The demo runs the build the tests belong to (build/default,
# already built): a `cmake` on PATH stands for its build step, which would
# otherwise build beside the builds scripts/test runs while the tests run.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [[ "${1:-}" != --inside ]]; then
  exec "$source_dir/scripts/netns-run" -- bash "$0" --inside
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/demo-stop-XXXXXX")
# The root's name holds a blank, a letter beyond ASCII and characters that
# mean something in a regular expression.
root="$work/demo máquina+(a[.b"
roots=("$root" "$root-client" "$root-setup")
machine="$source_dir/build/default/bin/machine"
demo_pid=""
holder_pid=""
# The time since boot in the clock ticks that a process's start time counts.
clock_ticks() {
  local seconds hundredths
  IFS=. read -r seconds hundredths _ </proc/uptime
  echo $(((seconds * 100 + 10#${hundredths%% *}) * $(getconf CLK_TCK) / 100))
}

# Reads a process's stat into stat_fields with builtins, right before a kill:
# field 3 (its state) at index 0, its parent at 1, its start time at 19.
read_stat() {  # PID
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a stat_fields <<<"${stat##*) }"
}

# A failed run leaves nothing either: the demo, the address holder, what the
# demo left (by its session or its roots) and every program of its roots go.
# An id may pass to another process once its own has ended: the demo and the
# holder are killed only while they are this shell's children, what was
# listed only when it started before the listing.
cleanup() {
  local each listed_at
  for each in $demo_pid $holder_pid; do
    if read_stat "$each" && ((stat_fields[1] == $$)); then
      kill -KILL "$each" 2>/dev/null || true
      wait "$each" 2>/dev/null || true
    fi
  done
  listed_at=$(clock_ticks)
  for each in $(left_running | cut -d' ' -f1); do
    if read_stat "$each" && ((stat_fields[19] < listed_at)); then kill -KILL "$each" 2>/dev/null || true; fi
  done
  for each in "${roots[@]}"; do
    if [[ -d "$each" ]]; then INKHOST_ROOT="$each" "$machine" power-off >/dev/null 2>&1 || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "demo_stop_test: $*" >&2
  exit 1
}

# The demo's build step: the two cmake calls it makes, which this build has
# already carried out; any other call fails, naming itself.
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
case "$*" in
  "--preset default" | "--build --preset default -j "*" --target inkhost_demo") exit 0 ;;
esac
echo "demo_stop_test: the demo runs 'cmake $*', which the test does not stand for" >&2
exit 1
EOF
chmod +x "$work/bin/cmake"

# Starts the demo on the root, in a session of its own so that whatever it
# starts can be found by its session; its output goes to the file given.
start_demo() {
  INKHOST_ROOT="$root" PATH="$work/bin:$PATH" setsid "$source_dir/scripts/demo" >"$1" 2>&1 &
  demo_pid=$!
  # setsid runs the demo in its own process: the demo leads its session.
  local stat session tenth
  for ((tenth = 0; tenth < 100; tenth++)); do
    read -r stat <"/proc/$demo_pid/stat" || break
    read -r _ _ _ session _ <<<"${stat##*) }"
    [[ "$session" == "$demo_pid" ]] && return 0
    sleep 0.1
  done
  fail "the demo does not lead a session of its own as process $demo_pid"
}

# Waits (bounded) until the demo printed a line that matches, and fails with
# its output when it ended first.
wait_for_line() {  # LOG PATTERN SECONDS
  local log=$1 pattern=$2 seconds=$3 tenth
  for ((tenth = 0; tenth < seconds * 10; tenth++)); do
    grep -q -e "$pattern" "$log" && return 0
    kill -0 "$demo_pid" 2>/dev/null || { cat "$log" >&2; fail "the demo ended before printing '$pattern'"; }
    sleep 0.1
  done
  cat "$log" >&2
  fail "the demo did not print '$pattern' within $seconds s"
}

# Waits (bounded) for the demo's end; sets demo_status.
wait_for_end() {  # SECONDS
  local tenth
  for ((tenth = 0; tenth < $1 * 10; tenth++)); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo_pid" 2>/dev/null && fail "the demo did not end within $1 s"
  demo_status=0
  wait "$demo_pid" || demo_status=$?
}

# Whether a process's environment names one of the demo's machine roots.
names_a_root() {  # ENVIRONMENT-VARIABLES...
  local variable each
  for variable in "$@"; do
    [[ "$variable" == INKHOST_ROOT=* ]] || continue
    for each in "${roots[@]}"; do
      [[ "$variable" == "INKHOST_ROOT=$each" ]] && return 0
    done
  done
  return 1
}

# Lists the processes (but zombies) of the demo's session, and those whose
# environment names one of its machine roots (read with builtins: a fork per
# process would take seconds).
left_running() {
  local entry stat state session variables arguments
  for entry in /proc/[0-9]*; do
    read -r stat 2>/dev/null <"$entry/stat" || continue
    read -r state _ _ session _ <<<"${stat##*) }"
    [[ "$state" == Z ]] && continue
    # Another user's process, or one gone meanwhile, is none of the demo's.
    mapfile -d '' -t variables 2>/dev/null <"$entry/environ" || continue
    if [[ "$session" == "$demo_pid" ]] || names_a_root "${variables[@]}"; then
      mapfile -d '' -t arguments 2>/dev/null <"$entry/cmdline" || true
      echo "${entry#/proc/} ${arguments[*]}"
    fi
  done
}

# Fails, naming them, when processes of the demo are left (those just killed get a few seconds to go).
expect_nothing_left() {  # WHAT
  local left tenth
  for ((tenth = 0; tenth < 100; tenth++)); do
    left=$(left_running)
    [[ -z "$left" ]] && return 0
    sleep 0.1
  done
  fail "$1 left these running: $left"
}

# Waits (bounded) until the demo's relay says it relays, and fails with the
# demo's output when the demo ended first.
wait_for_relay() {  # LOG
  local tenth
  for ((tenth = 0; tenth < 600; tenth++)); do
    grep -q '^relaying ' "$root/netrelay.log" 2>/dev/null && return 0
    kill -0 "$demo_pid" 2>/dev/null || { cat "$1" >&2; fail "the demo ended before its relay relayed"; }
    sleep 0.1
  done
  cat "$1" >&2
  fail "the demo's relay did not relay within 60 s of its relay step"
}

echo "== the demo, killed with SIGKILL at its relay step"
start_demo "$work/killed.log"
wait_for_line "$work/killed.log" '^== 50 requests through netrelay' 600
wait_for_relay "$work/killed.log"
kill -KILL "$demo_pid"
# Killed on purpose: bash's note of the job it reaps is left out.
{ wait "$demo_pid" || true; } 2>/dev/null
# Its relay, holding the relay's address, and its machines' services are
# left; the next run must end them.
[[ -n "$(left_running)" ]] || fail "the demo killed with SIGKILL left nothing running: the next run would show nothing"
rm -f "$root/netrelay.log"

echo "== the demo again on the same root, stopped with SIGTERM at its relay step once its relay relays"
start_demo "$work/stopped.log"
wait_for_line "$work/stopped.log" '^== 50 requests through netrelay' 600
wait_for_relay "$work/stopped.log"
kill -TERM "$demo_pid"
wait_for_end 120
if ((demo_status != 143)); then
  cat "$work/stopped.log" >&2
  fail "the demo stopped by SIGTERM exited with $demo_status, not 143"
fi
expect_nothing_left "the demo stopped by SIGTERM"

echo "== the demo again on the same root, its relay's address taken beforehand"
"$source_dir/build/default/bin/netrelay" --address 127.0.0.4 --between 127.0.0.8 127.0.0.9 \
  --mailslot 'QUARN\KLRR\WARDEX' >"$work/holder.log" &
holder_pid=$!
for ((tenth = 0; tenth < 300; tenth++)); do
  grep -q '^relaying ' "$work/holder.log" && break
  sleep 0.1
done
grep -q '^relaying ' "$work/holder.log" || fail "the relay address could not be taken for the test"
start_demo "$work/failed.log"
wait_for_line "$work/failed.log" '^== 50 requests through netrelay' 600
# Fifty requests without a relay take 150 s: the demo must end well before.
wait_for_end 100
if ((demo_status == 0)) || ! grep -q 'netrelay: cannot listen on 127\.0\.0\.4:' "$work/failed.log" ||
  grep -q 'No such process' "$work/failed.log"; then
  cat "$work/failed.log" >&2
  fail "the demo whose relay could not listen exited with $demo_status, not at once with netrelay's words"
fi
grep -e '^netrelay: ' -e '^demo: ' "$work/failed.log"
expect_nothing_left "the demo whose relay could not listen"
echo "the runs after the killed one left nothing running"
