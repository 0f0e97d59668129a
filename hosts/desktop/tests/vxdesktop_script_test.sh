#!/bin/sh
# Drives the sample external through the vxdesktop program with a script on
# standard input: load it, create an object on a window, set and read a
# property, click it, and write a PNG of its window.
set -eu
bin="$1"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}"
mkdir -p "$work"
png="$work/script-gadget.png"
rm -f "$png"
out="$work/script-output.txt"

"$bin/vxdesktop" --folder "$work/" > "$out" <<SCRIPT
load $bin/vxsample.so
send 0x10000
create 2000 160 60
set last 4000 "Scripted text"
get last 4000
call last 5002 21
click last 20 20
move last 0 0 200 90
message last 0x0201 0 0x00140014
call last 5014
snapshot last $png
events
SCRIPT

fail() {
    echo "vxdesktop script test: $1" >&2
    cat "$out" >&2
    exit 1
}
grep -q "^result Sample External$" "$out" || fail "no library name"
grep -q "^object [0-9]" "$out" || fail "no object"
grep -q "^result Scripted text$" "$out" || fail "property not read back"
grep -q "^changed 1 42$" "$out" || fail "no copied-back parameter"
grep -q "^event event 7000" "$out" || fail "no click event"
grep -q "^result 2$" "$out" || fail "the click and the window message were not both taken"
grep -q "^moved 200 90$" "$out" || fail "the window was not moved"
[ -s "$png" ] || fail "no snapshot"
head -c 4 "$png" | od -An -c | grep -q "P   N   G" || fail "snapshot is not a PNG"

# A bad line is reported and the program answers 1.
if printf 'load %s/vxsample.so\nbogus\n' "$bin" | "$bin/vxdesktop" > /dev/null 2>&1; then
    fail "a bad line did not fail"
fi
# A DOM method that takes an object: the script names the objects it made
# and passes one as object:NAME; an unknown name fails the line.
printf '<?xml version="1.0"?>\n<order id="17"><item>tea</item></order>\n' > "$work/order.xml"
"$bin/vxdesktop" > "$out" 2> "$work/dom.err" <<SCRIPT && fail "an argument naming no object did not fail"
load quenrow.so
create 3000
name doc
set doc 4000 0
call doc 4109 "$work/order.xml" ""
call doc 4114
name root
call doc 4100 "note" ""
name note
call root 3903 object:note ""
call root 3907
get last 3801
call root 3903 object:nothing ""
SCRIPT
grep -q "^result note$" "$out" || fail "the element passed as an object was not appended"
grep -q "<stdin>:13: no object nothing for the argument object:nothing" "$work/dom.err" \
    || fail "an argument naming no object is not reported: $(cat "$work/dom.err")"
# Every command of the language with the words it takes, and lines whose
# words do not fit their command, each failing on its own line.
"$bin/vxdesktop" > "$out" 2> "$work/commands.err" <<SCRIPT && fail "lines with wrong arguments did not fail"
load $bin/vxsample.so
folder $work/
separator 1 ;
calculation 1+1 = 2
variable who text Ann
variable nothing null
library 0
libraries
design on
design off
create 2000 160 60
name gadget
get gadget 4000
destroy gadget
get gadget 4000
resident
objects
methods
unload
calculation 1+1 2
variable who text
destroy
snapshot last
SCRIPT
for line in "^loaded .*vxsample.so$" "^library 0 answer [0-9]* next 0 Sample External" "^object [0-9]" "^resident [0-9]" \
    "^library Sample External" "^  method 5002 "; do
    grep -q "$line" "$out" || fail "no output line /$line/"
done
for line in "<stdin>:15: no object gadget" "<stdin>:20: unknown command or wrong arguments: calculation" \
    "<stdin>:21: unknown command or wrong arguments: variable" "<stdin>:22: unknown command or wrong arguments: destroy" \
    "<stdin>:23: unknown command or wrong arguments: snapshot"; do
    grep -q "$line" "$work/commands.err" || fail "no error /$line/: $(cat "$work/commands.err")"
done
[ "$(wc -l < "$work/commands.err")" -eq 5 ] || fail "other lines failed: $(cat "$work/commands.err")"
"$bin/vxdesktop" --help | grep -q "usage" || fail "no help"
echo "vxdesktop script test passed"
