# Sourced by the stress drivers: the workers' Wine prefixes, copied from one
# set up once, and the workers run side by side with busy loops beside them.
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
