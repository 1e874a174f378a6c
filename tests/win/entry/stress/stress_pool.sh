# Sourced by the stress drivers: the workers' Wine prefixes, copied from one
# set up once, the workers run side by side with busy loops beside them and
# ended with their Wine servers, and the processes a run left.
# The driver sets base, workers and load, keeps the arrays busy_pids and
# worker_pids (its clean-up ends what they hold) and defines `worker ID
# SHARE`, which does SHARE of the runs and notes each in $base/results.

# A prefix for each worker in $base/prefix-N, copied from
# $QVL_STRESS_PREFIX or from one made here; the results start empty.
stress_prefixes() {
  local template="${QVL_STRESS_PREFIX:-}" w
  if [ -z "$template" ]; then
    template="$base/template"
    wine_prefix_create "$template"
  fi
  for ((w = 0; w < workers; ++w)); do cp -a "$template" "$base/prefix-$w"; done
  : >"$base/results"
}

# Shares $1 runs among the workers, with $load busy loops beside them, and
# waits for the workers to finish.
stress_run_workers() {
  local runs_in_all="$1" i w share pid
  for ((i = 0; i < load; ++i)); do
    (while :; do :; done) &
    busy_pids+=($!)
  done
  for ((w = 0; w < workers; ++w)); do
    share=$((runs_in_all / workers + (w < runs_in_all % workers ? 1 : 0)))
    worker "$w" "$share" &
    worker_pids+=($!)
  done
  for pid in "${worker_pids[@]}"; do wait "$pid"; done
  worker_pids=()
}

# Ends the busy loops and the workers, and the Wine servers of the workers'
# prefixes with all their processes.
stress_end_workers() {
  local pid prefix
  for pid in "${busy_pids[@]}" "${worker_pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for prefix in "$base"/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  done
}

# Linux processes whose command line holds $1 (a run's own folder).
pids_holding() {
  local pid name
  # The search itself holds $1 in its command line, and is gone by now.
  for pid in $(grep -l -a -F "$1" /proc/[0-9]*/cmdline 2>/dev/null | sed -e 's|/proc/||' -e 's|/cmdline||'); do
    name="$(cat "/proc/$pid/comm" 2>/dev/null)"
    [ -n "$name" ] && [ "$name" != grep ] && echo "$pid"
  done
}
