#!/bin/sh
# scripts/demo interrupted by a signal: the script is sent SIGTERM (what
# `kill` sends), SIGHUP and SIGINT once the application server runs, and
# must end with the signal's status and leave no application server behind.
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
for signal in TERM:15 HUP:1 INT:2; do
  name="${signal%:*}"
  number="${signal#*:}"
  mkfifo "$work/out.$name"
  VX_DEMO_BIN_DIR="$bin" $default_int sh "$source_dir/scripts/demo" "$work/page.$name" \
    > "$work/out.$name" 2> "$work/err.$name" &
  demo=$!
  exec 3< "$work/out.$name"
  server=""
  while IFS= read -r line <&3; do
    case "$line" in
      "demo: the application server runs as process "*)
        server="${line#demo: the application server runs as process }"
        server="${server%% *}"
        break ;;
    esac
  done
  if [ -z "$server" ]; then
    echo "FAIL $name: the demo never said that its server runs"; cat "$work/err.$name"
    failures=$((failures + 1))
    wait "$demo"
    exec 3<&-
    continue
  fi
  kill -s "$name" "$demo"
  wait "$demo"
  status=$?
  exec 3<&-
  if [ "$status" -ne $((128 + number)) ]; then
    echo "FAIL $name: the demo ended with status $status, not $((128 + number))"; cat "$work/err.$name"
    failures=$((failures + 1))
  fi
  if kill -0 "$server" 2>/dev/null; then
    echo "FAIL $name: the application server (process $server) still runs"
    kill "$server" 2>/dev/null
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done
[ "$failures" -eq 0 ]
