#!/bin/sh
# The demo's desktop part (hosts/desktop/demo/desktop_demo.sh) sent SIGTERM
# while its local echo peer runs: it must end with the signal's status and
# leave none of the programs it started running.
set -u
source_dir="$1"
bin="$2"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/desktop-demo-signals"
rm -rf "$work"
mkdir -p "$work"
unset DISPLAY
mkfifo "$work/figures"
sh "$source_dir/hosts/desktop/demo/desktop_demo.sh" "$bin" "$work/run" "$work/out" 1 \
  > "$work/figures" 2> "$work/err" &
script=$!
exec 3< "$work/figures"
# The sockets step's figure is printed once the step ran, so its echo peer
# runs from then on.
reached=""
while IFS= read -r line <&3; do
  case "$line" in
    *"SockmuseStudio (sockets)"*) reached=yes; break ;;
  esac
done
if [ -z "$reached" ]; then
  echo "FAIL the desktop part never reached its sockets step"
  cat "$work/err"
  wait "$script"
  exit 1
fi
children=$(ps -o pid= --ppid "$script")
kill -s TERM "$script"
cat <&3 > /dev/null
wait "$script"
status=$?
exec 3<&-
failures=0
if [ "$status" -ne 143 ]; then
  echo "FAIL the desktop part ended with status $status, not 143"
  failures=1
fi
for pid in $children; do
  # A child that already ended may show as a zombie until it is reaped.
  state=$(ps -o stat= -p "$pid")
  if [ -n "$state" ] && [ "${state#Z}" = "$state" ]; then
    echo "FAIL process $pid ($(ps -o args= -p "$pid")) still runs"
    kill "$pid" 2>/dev/null
    failures=1
  fi
done
[ "$failures" -eq 0 ] && echo "ok   TERM stopped the desktop part and $(echo "$children" | wc -w) programs it started"
[ "$failures" -eq 0 ]
