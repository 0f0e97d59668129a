#!/bin/sh
# scripts/demo interrupted by a signal must end with the signal's status and
# leave none of the programs it started running. One row per run:
#   TERM, HUP, INT  the test sends the signal (SIGTERM is what `kill` sends)
#                   once the script says that its application server runs;
#   server          the script sends itself SIGTERM just after it started
#                   the server, before it has noted the server's process id
#                   (the server may not even have opened its output yet);
#   watchdog        the same just after it started the server's watchdog.
# The programs a run started are found by a mark in their environment
# (which every one of them inherits) once the script ended; any left is
# reported and stopped.
set -u
source_dir="$1"
bin="$2"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/demo-signals"
rm -rf "$work"
mkdir -p "$work"
unset DISPLAY
failures=0
# A script started in the background by a shell ignores SIGINT unless the
# signal is set back to its default first.
default_int=""
if env --default-signal=INT true 2>/dev/null; then
  default_int="env --default-signal=INT"
fi

# left_with MARK: the process ids of the programs whose environment holds
# DEMO_SIGNALS_RUN=MARK.
left_with() {
  for proc in /proc/[0-9]*; do
    grep -qzx "DEMO_SIGNALS_RUN=$1" "$proc/environ" 2>/dev/null && echo "${proc#/proc/}"
  done
}

for row in TERM:15: HUP:1: INT:2: TERM:15:server TERM:15:watchdog; do
  name="${row%%:*}"
  number="${row#*:}"
  number="${number%%:*}"
  at="${row##*:}"
  run="${at:-$name}"
  mark="$$-$run"
  mkfifo "$work/out.$run"
  DEMO_SIGNALS_RUN="$mark" VX_DEMO_TERM_AT="$at" VX_DEMO_BIN_DIR="$bin" $default_int \
    sh "$source_dir/scripts/demo" "$work/page.$run" > "$work/out.$run" 2> "$work/err.$run" &
  demo=$!
  exec 3< "$work/out.$run"
  if [ -z "$at" ]; then
    server=""
    while IFS= read -r line <&3; do
      case "$line" in
        "demo: the application server runs as process "*)
          server="${line#demo: the application server runs as process }"
          break ;;
      esac
    done
    if [ -z "$server" ]; then
      echo "FAIL $run: the demo never said that its server runs"; cat "$work/err.$run"
      failures=$((failures + 1))
    fi
    kill -s "$name" "$demo"
  fi
  wait "$demo"
  status=$?
  exec 3<&-
  left=$(left_with "$mark")
  for pid in $left; do
    echo "FAIL $run: process $pid ($(ps -o args= -p "$pid")) still runs"
    kill -s KILL "$pid" 2>/dev/null
  done
  [ -z "$left" ] || failures=$((failures + 1))
  if [ "$status" -ne $((128 + number)) ]; then
    echo "FAIL $run: the demo ended with status $status, not $((128 + number))"; cat "$work/err.$run"
    failures=$((failures + 1))
  elif [ -z "$left" ]; then
    echo "ok   $run"
  fi
done
[ "$failures" -eq 0 ]
