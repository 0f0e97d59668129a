#!/bin/sh
# scripts/demo and the long runs (scripts/long-session, scripts/long-desktop)
# interrupted by a signal must end with the signal's status, leave none of
# the programs they started running and remove their scratch folders. One
# row per run: the script, the signal and its number, and where it lands:
#   -        the test sends the signal (SIGTERM is what `kill` sends) once
#            the demo says that its application server runs;
#   a name   the script sends itself the signal just after it started that
#            job, before it has noted the job's process id (the job may not
#            even have opened its output yet): the application server, its
#            watchdog, the copier of its output, the browser, the demo's
#            desktop part, the long session's pause between two looks at
#            the browser, the desktop host of the long desktop run.
# The long runs are given their smallest counts, which the signal cuts
# short. The programs a run started are found by a mark in their
# environment (which every one of them inherits) once the script ended;
# any left is reported and stopped. The demo's desktop part starts only
# after the web client's run, which is no part of what its row checks:
# that row's programs folder has a browser that writes a page of one step
# and ends, so that the row neither takes the web demo's time (minutes on
# a loaded machine) nor fails with a run of it.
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
# DEMO_SIGNALS_RUN=MARK. One grep reads every process's environment: a
# grep started for each process of a busy machine takes many seconds.
left_with() {
  grep -lzx "DEMO_SIGNALS_RUN=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||'
}

# A programs folder like the build's, with the stand-in browser.
quick_bin="$work/bin.quick-browser"
mkdir -p "$quick_bin"
for program in "$bin"/*; do
  ln -s "$program" "$quick_bin/"
done
rm -f "$quick_bin/vxbrowser"
cat > "$quick_bin/vxbrowser" <<'EOF'
#!/bin/sh
out=.
while [ $# -gt 0 ]; do
  [ "$1" != --out-dir ] || { out="$2"; shift; }
  shift
done
mkdir -p "$out"
printf '<html><body><figure id="step1">one step</figure>\n</body></html>\n' > "$out/index.html"
echo "$out/index.html"
EOF
chmod +x "$quick_bin/vxbrowser"

for row in "demo TERM 15 -" "demo HUP 1 -" "demo INT 2 -" "demo TERM 15 server" "demo TERM 15 watchdog" \
  "demo TERM 15 copier" "demo TERM 15 browser" "demo TERM 15 desktop" "long-session TERM 15 server" \
  "long-session TERM 15 watchdog" "long-session TERM 15 copier" "long-session TERM 15 browser" \
  "long-session TERM 15 pause" "long-desktop TERM 15 vxdesktop"; do
  # shellcheck disable=SC2086
  set -- $row
  script="$1"
  name="$2"
  number="$3"
  at="$4"
  [ "$at" != - ] || at=""
  run="$script.${at:-$name}"
  mark="$$-$run"
  mkfifo "$work/out.$run"
  mkdir -p "$work/tmp.$run"
  case "$script" in
    demo) arguments="$work/page.$run" ;;
    long-session) arguments=2000 ;;
    long-desktop) arguments=200 ;;
  esac
  programs="$bin"
  [ "$run" != demo.desktop ] || programs="$quick_bin"
  DEMO_SIGNALS_RUN="$mark" VX_DEMO_TERM_AT="$at" VX_DEMO_BIN_DIR="$programs" VX_BIN_DIR="$bin" \
    TMPDIR="$work/tmp.$run" $default_int sh "$source_dir/scripts/$script" $arguments \
    > "$work/out.$run" 2> "$work/err.$run" &
  started=$!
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
    kill -s "$name" "$started"
  fi
  wait "$started"
  status=$?
  exec 3<&-
  # A process sent SIGKILL is gone only once the kernel has run it to its
  # end, which on a busy machine can come a moment after the script's own
  # end: one that is still there is looked at again, for at most 10 s.
  left=$(left_with "$mark")
  tries=0
  while [ -n "$left" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
    left=$(left_with "$mark")
  done
  for pid in $left; do
    echo "FAIL $run: process $pid ($(ps -o args= -p "$pid")) still runs"
    kill -s KILL "$pid" 2>/dev/null
  done
  [ -z "$left" ] || failures=$((failures + 1))
  scratch=$(ls -A "$work/tmp.$run")
  if [ -n "$scratch" ]; then
    echo "FAIL $run: the scratch folder is left: $scratch"
    failures=$((failures + 1))
  fi
  if [ "$status" -ne $((128 + number)) ]; then
    echo "FAIL $run: the script ended with status $status, not $((128 + number))"; cat "$work/err.$run"
    failures=$((failures + 1))
  elif [ -z "$left" ] && [ -z "$scratch" ]; then
    echo "ok   $run"
  fi
done
[ "$failures" -eq 0 ]
