# Sourced by scripts/demo and its IPX step: the demo's own helpers (the relay,
# the status programs it starts in the background, the IPX step's network) are
# recorded in the machine root, each by its process id and start time, so that
# a later run ends those that a run killed outright (SIGKILL, after which no
# clean-up runs) left, and never another process that took a freed id.

# The start time of a process (field 22 of /proc/PID/stat, in clock ticks
# since boot); nothing, and status 1, when there is no such process or it has
# ended and waits to be reaped.
process_start_time() {  # PID
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  [[ "${fields[0]}" != Z ]] || return 1
  echo "${fields[19]}"
}

# Records a helper just started; one that has already ended needs no record.
record_helper() {  # MACHINE-ROOT PID
  local started
  started=$(process_start_time "$2") || return 0
  echo "$2 $started" >>"$1/demo-helpers"
}

# Ends every recorded helper that still runs (its id with the same start
# time), waits (at most 5 s) until they are gone, and clears the record.
end_recorded_helpers() {  # MACHINE-ROOT
  local record="$1/demo-helpers" pid started tenth left=() still
  [[ -f "$record" ]] || return 0
  while read -r pid started; do
    [[ "$pid" =~ ^[0-9]+$ && "$(process_start_time "$pid")" == "$started" ]] || continue
    if kill -KILL "$pid" 2>/dev/null; then left+=("$pid:$started"); fi
  done <"$record"
  for ((tenth = 0; tenth < 50 && ${#left[@]} > 0; tenth++)); do
    sleep 0.1
    still=()
    for pid in "${left[@]}"; do
      [[ "$(process_start_time "${pid%:*}")" != "${pid#*:}" ]] || still+=("$pid")
    done
    left=("${still[@]}")
  done
  rm -f "$record"
}
