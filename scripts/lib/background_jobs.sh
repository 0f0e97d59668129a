# The programs a shell script starts in the background, stopped by their
# process ids wherever the script ends: normally, on an error, or on any
# signal that can be caught (SIGINT, SIGTERM, SIGHUP, ...). Sourced by the
# scripts that start programs (scripts/demo, scripts/long-session,
# scripts/long-desktop, hosts/desktop/demo/desktop_demo.sh), which call
# stop_jobs_on_exit once and then start every background program through
# start_job or start_piped. Variables and functions of its own begin with
# jobs_ (besides the functions below and `job`, the last job's id).
#
# Why it is shaped as it is:
# - A signal's trap stops the jobs itself before it ends the script. When
#   the signal comes while the shell is already leaving on an error (dash
#   leaves through its error path when a signal interrupts an `exec 3<
#   fifo`), the shell runs the signal's trap and never the EXIT trap.
# - A signal can land between a job's start and the line that notes its
#   process id; the stop then takes the id from $!.
# - The stop sends SIGKILL, not SIGTERM: a child forked a moment ago still
#   runs the shell's own handler until it resets its signals, and drops a
#   SIGTERM that comes then. The jobs have nothing to save. It goes to the
#   job's process group as well, for a job that leads its own group (the
#   watchdog, with its sleep).
# - Signals are ignored once the stop has begun, so that a second one does
#   not cut it short.
# - Opening one end of a fifo waits until the other end is opened, and a
#   signal in that wait fails the open; start_piped never waits there.
# - A command is given as one line of shell, evaluated with `&` after it:
#   a shell gives a background job /dev/null as its input unless the job's
#   own command line says otherwise, so redirections must be part of it.

jobs_signals="HUP INT QUIT USR1 USR2 PIPE ALRM TERM"
# The process ids of the jobs that may still run.
jobs_running=""
# Set while a job is being started, with $! as it was before the start.
jobs_starting=""
jobs_before=""
# What the script does after its jobs are stopped (removing its scratch
# folder); a line of shell.
jobs_cleanup=""

# stop_jobs_on_exit [CLEANUP]: from here on the jobs are stopped when the
# script ends, then CLEANUP (a line of shell) runs. A signal ends the script
# with 128 plus the signal's number, as the shell killed by it would.
stop_jobs_on_exit() {
  jobs_cleanup="${1:-}"
  trap stop_jobs EXIT
  # shellcheck disable=SC2064
  for jobs_signal in HUP:1 INT:2 QUIT:3 USR1:10 USR2:12 PIPE:13 ALRM:14 TERM:15; do
    trap "stop_jobs; exit $((128 + ${jobs_signal#*:}))" "${jobs_signal%:*}"
  done
}

# stop_jobs: stops every job and waits for it, then runs the cleanup. Safe
# to run twice (a signal's exit runs the EXIT trap as well).
stop_jobs() {
  # shellcheck disable=SC2086
  trap '' $jobs_signals
  if [ -n "$jobs_starting" ] && [ "${!:-}" != "$jobs_before" ]; then
    jobs_running="$jobs_running $!"
  fi
  jobs_starting=""
  for jobs_pid in $jobs_running; do
    kill -s KILL "$jobs_pid" 2>/dev/null || :
    kill -s KILL -- "-$jobs_pid" 2>/dev/null || :
  done
  for jobs_pid in $jobs_running; do
    wait "$jobs_pid" 2>/dev/null || :
  done
  jobs_running=""
  eval "$jobs_cleanup"
}

# checkpoint NAME: a test names a point in VX_DEMO_TERM_AT, and the script
# sends itself SIGTERM there, so that a signal lands exactly at that point.
# Every job's start is one such point, named by start_job's NAME.
checkpoint() {
  [ "${VX_DEMO_TERM_AT:-}" != "$1" ] || kill -s TERM $$
}

# start_job NAME COMMAND: starts COMMAND (one line of shell) in the
# background and notes it; `job` holds its process id. NAME is the
# checkpoint just after the start, before the id is noted.
start_job() {
  jobs_before="${!:-}"
  jobs_starting=yes
  eval "$2 &"
  checkpoint "$1"
  job=$!
  jobs_running="$jobs_running $job"
  jobs_starting=""
}

# start_piped NAME FIFO FD COMMAND: makes the fifo FIFO anew, starts
# COMMAND as start_job does with its standard output into the fifo, and
# opens descriptor FD for reading what it prints. Descriptor 9 holds both
# ends of the fifo (which opens at once) while the job starts and FD is
# opened, and is then closed: FD still reads the end of the output when the
# job ends at once.
start_piped() {
  jobs_fifo="$2"
  rm -f "$jobs_fifo"
  mkfifo "$jobs_fifo"
  exec 9<>"$jobs_fifo"
# shellcheck disable=SC2016
  start_job "$1" "$4"' >"$jobs_fifo" 9<&-'
  eval "exec $3<\"\$jobs_fifo\""
  exec 9<&-
}

# start_watchdog SECONDS PID: a job that stops the process PID when SECONDS
# pass before the watchdog is itself stopped (a failure bound, not a wait);
# `watchdog` holds its process id. It leads its own process group, so that
# stopping it stops its sleep as well.
start_watchdog() {
  # shellcheck disable=SC2016
  start_job watchdog "setsid sh -c 'sleep \"\$1\" && kill \"\$2\"' watchdog $1 $2 </dev/null >/dev/null 2>&1"
  watchdog=$job
}

# forget_job PID: PID is no longer one of the jobs (it has been waited for).
forget_job() {
  jobs_left=""
  for jobs_pid in $jobs_running; do
    [ "$jobs_pid" = "$1" ] || jobs_left="$jobs_left $jobs_pid"
  done
  jobs_running="$jobs_left"
}

# stop_job PID: stops one job, as stop_jobs does, and waits for it.
stop_job() {
  kill -s KILL "$1" 2>/dev/null || :
  kill -s KILL -- "-$1" 2>/dev/null || :
  wait "$1" 2>/dev/null || :
  forget_job "$1"
}

# wait_job PID: waits for the job to end; the status is the job's. A signal
# that ends the wait reaches the traps at once.
wait_job() {
  jobs_status=0
  wait "$1" || jobs_status=$?
  forget_job "$1"
  return "$jobs_status"
}
