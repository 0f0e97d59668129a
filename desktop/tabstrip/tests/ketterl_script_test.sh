#!/bin/sh
# The tab strip through the vxdesktop program: three tabs with empty
# captions (24 pixels each, centred in 300 from x = 114), a press and a
# release on tab 2, the state text, and a PNG of the strip.
set -eu
bin="$1"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}"
mkdir -p "$work"
png="$work/ketterl-script.png"
rm -f "$png"
out="$work/ketterl-script-output.txt"

"$bin/vxdesktop" > "$out" <<SCRIPT
load $bin/ketterl.so
send 0x90000
create 1001 300 100
set last 2000 ",,"
set last 2001 2
set last 2004 "x"
get last 2004
message last 0x0201 1 0x000A0096
message last 0x0202 0 0x000A0096
snapshot last $png
events
SCRIPT

fail() {
    echo "ketterl script test: $1" >&2
    cat "$out" >&2
    exit 1
}
grep -q "^result ;;;$" "$out" || fail "state text not read back"
grep -q "^event event 5000 2$" "$out" || fail "no TabClick with 2"
[ -s "$png" ] || fail "no snapshot"
