#!/bin/sh
# The demo's desktop part (hosts/desktop/demo/desktop_demo.sh) sent SIGTERM
# must end with the signal's status and leave none of the programs it
# started running, wherever the signal lands. Each run is one row:
#   sockets  the test sends the signal once the sockets step is printed,
#            so while the echo peer runs;
#   echo     the script sends it to itself just after it started the echo
#            peer, before it has noted the peer's process id (the peer may
#            not even have opened its output yet);
#   dns      the same for the DNS peer, with the echo peer running.
# A program left behind is found by its working folder (the script's work
# folder, which every program it starts inherits) once the script ended; it
# is reported and stopped, so a failure does not hang the test.
set -u
source_dir="$1"
bin="$2"
top="${VIMOX_DATA_DIR:-$(mktemp -d)}/desktop-demo-signals"
rm -rf "$top"
mkdir -p "$top"
unset DISPLAY
failures=0

# left_in FOLDER: the process ids of the programs whose working folder is
# FOLDER.
left_in() {
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$1" ] && echo "${proc#/proc/}"
  done
}

for point in sockets echo dns; do
  work="$top/$point"
  mkdir -p "$work/run"
  mkfifo "$work/steps"
  at=""
  [ "$point" = sockets ] || at="$point"
  VX_DEMO_TERM_AT="$at" sh "$source_dir/hosts/desktop/demo/desktop_demo.sh" "$bin" "$work/run" "$work/out" 1 \
    > "$work/steps" 2> "$work/err" &
  script=$!
  exec 3< "$work/steps"
  if [ "$point" = sockets ]; then
    reached=""
    while IFS= read -r line <&3; do
      case "$line" in
        *"SockmuseStudio (sockets)"*) reached=yes; break ;;
      esac
    done
    if [ -z "$reached" ]; then
      echo "FAIL $point: the desktop part never reached its sockets step"
      cat "$work/err"
      failures=$((failures + 1))
    fi
    kill -s TERM "$script"
  fi
  # The rest of the output is read in the background: a program left behind
  # keeps the fifo open, and is stopped below.
  cat <&3 > /dev/null &
  reader=$!
  exec 3<&-
  wait "$script"
  status=$?
  left=$(left_in "$(cd "$work/run" && pwd -P)")
  for pid in $left; do
    echo "FAIL $point: process $pid ($(ps -o args= -p "$pid")) still runs"
    kill -s KILL "$pid" 2>/dev/null
  done
  [ -z "$left" ] || failures=$((failures + 1))
  wait "$reader"
  if [ "$status" -ne 143 ]; then
    echo "FAIL $point: the desktop part ended with status $status, not 143"
    cat "$work/err"
    failures=$((failures + 1))
  elif [ -z "$left" ]; then
    echo "ok   $point: TERM stopped the desktop part and all it started"
  fi
done
# The page's draft once had the name OUT/.desktop.html.PID, written with
# `cat >`: a link planted there (the script's process id is easy to guess)
# made it write the file the link names. Here the link is planted under the
# very process id the script then runs as (exec keeps it); the file it
# names keeps its bytes.
work="$top/planted"
mkdir -p "$work/run" "$work/out"
printf 'not the page\n' > "$work/victim"
sh -c 'ln -s "$1" "$2/.desktop.html.$$" && exec env VX_DEMO_TERM_AT=echo sh "$3" "$4" "$5" "$2" 1' sh \
  "$work/victim" "$work/out" "$source_dir/hosts/desktop/demo/desktop_demo.sh" "$bin" "$work/run" \
  > /dev/null 2> "$work/err"
if grep -qx "not the page" "$work/victim"; then
  echo "ok   planted: a link at the draft's old name is not written through"
else
  echo "FAIL planted: the file a link planted at the draft's name names was written"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
