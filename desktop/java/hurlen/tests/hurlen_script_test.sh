#!/bin/sh
# The JavaBeans external through the vxdesktop program: the bridge starts
# the machine, a search finds the test jar's beans, the library walk offers
# the jar, and a placed bean takes and answers a property.
# Arguments: the output folder, the machine's library, the test bean jar.
set -eu
bin="$1"
export VIMOXJVM="$2"
jar="$3"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}"
rm -rf "$work"
mkdir -p "$work/host/xcomp/java/jars"
cp "$jar" "$work/host/xcomp/java/jars/testbeans.jar"
export VIMOX_DATA_DIR="$work/data"
# The machine handles its own SIGSEGV and never gives its heap back.
export ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0
out="$work/script-output.txt"

"$bin/vxdesktop" --folder "$work/host/" > "$out" <<SCRIPT
load $bin/hurlen.so
java $bin/zimbrel.so $bin/java/zimbrel.jar:$bin/xcomp/java/classes -Xrs
send 0x90000
send 0x330000 0 0 "ENUMBEANS"
libraries
library 4096
create 1 50 20
message last 0x260000 1 101
set last 1 "scripted"
get last 1
SCRIPT

expect() {
    if ! grep -qxF "$1" "$out"; then
        echo "hurlen script test: missing line: $1" >&2
        cat "$out" >&2
        exit 1
    fi
}
expect "answer 16901"
expect "result 3"
expect "library 0 answer 1 next 1 JavaBean"
expect "library 1 answer 3 next 4096 $work/host/xcomp/java/jars/testbeans.jar|JavaBean:testbeans"
expect "library 4096 answer 0"
expect "result scripted"
echo "hurlen script test passed"
