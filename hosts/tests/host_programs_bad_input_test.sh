#!/bin/sh
# Every host program given bad input as a person would: a missing file, a
# folder where a file belongs, the wrong number of arguments, an unknown
# option, a script with a broken line, a library that is not what the
# program loads. Each must answer with a message in words and the common
# exit status (1 the run failed, 2 a wrong command line), and never crash
# or hang.
set -u
bin="$1"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/bad-input"
rm -rf "$work"
mkdir -p "$work/folder"
export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR"
failures=0

# check NAME STATUS PATTERN PROGRAM ARGS... < input
# PATTERN is an extended regular expression the standard error must match.
check() {
    name="$1"; status="$2"; pattern="$3"; shift 3
    timeout 120 "$@" > "$work/out" 2> "$work/err"
    got=$?
    if [ "$got" -eq 124 ]; then
        echo "FAIL $name: no end within the time limit (a hang)"; failures=$((failures + 1)); return
    fi
    if [ "$got" -ge 128 ]; then
        echo "FAIL $name: ended by signal $((got - 128))"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    if [ "$got" -ne "$status" ]; then
        echo "FAIL $name: exit status $got, expected $status"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    if ! grep -Eq -- "$pattern" "$work/err"; then
        echo "FAIL $name: standard error does not match /$pattern/:"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    if grep -Eq "error [0-9]+|errno" "$work/err"; then
        echo "FAIL $name: a bare error number instead of words:"; cat "$work/err"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

printf 'Calculate L1 as 1\nCalculate L1 as (1 +\n' > "$work/broken.txt"
printf 'Calculate L1 as 1 +\n' > "$work/dangling.txt"
printf 'Calculate L1 as 2 * (3 + 4))\n' > "$work/extra.txt"
printf 'load %s/vxsample.so\ncreate 2000 160 60\nfrobnicate 1 2\n' "$bin" > "$work/desktop.txt"
printf 'load %s/vxsample.so\ncall 77 5002 21\n' "$bin" > "$work/noobject.txt"
printf 'frame 2 00\nframe 99999999 00\n' > "$work/server.txt"
printf 'frame 2 0g\n' > "$work/hex.txt"
printf 'info\ncall 1 "unterminated\n' > "$work/cmd.txt"
printf 'click 10 10\nfly away\n' > "$work/run.txt"
printf 'Name,Qty\nAnn,3,extra\n' > "$work/rows.csv"
printf 'Calculate L1 as 2 * (3 + 4)\n' > "$work/good.txt"
printf '[["Name", "Qty"], ["Ann", 3' > "$work/rows.json"
printf 'If L1 > 1\nCalculate L2 as 1\n' > "$work/if.txt"
printf 'For L1 from 1 to 3\nCalculate L2 as L1\n' > "$work/for.txt"
printf 'Calculate L2 as 1\nEnd for\n' > "$work/endfor.txt"
printf 'Switch L1\nCase 1\nEnd if\nEnd switch\n' > "$work/crossed.txt"
printf 'Calculate L1 as 1 2\n' > "$work/twovalues.txt"
printf 'call TCP.Close #99999\ncall TCP.DisposeSession #77\n' > "$work/fails.txt"
printf 'load quenrow.so\ncreate 3000\ncall last 99999\n' > "$work/method.txt"
printf 'load quenrow.so\ncreate 3000\nget last 12345\n' > "$work/property.txt"
printf 'click 80 115\nsnapshot form The form\n' > "$work/clickfirst.txt"
missing="$work/no-such-file"
notLibrary="$bin/msimg32.so"

# vxmethodasm
check "asm: no arguments" 2 "no method text file" "$bin/vxmethodasm"
check "asm: three arguments" 2 "too many arguments" "$bin/vxmethodasm" a b c
check "asm: unknown option" 2 "unknown option --bogus" "$bin/vxmethodasm" --bogus "$work/broken.txt"
check "asm: missing file" 1 "cannot read .*: No such file or directory \(2\)" "$bin/vxmethodasm" "$missing"
check "asm: a folder" 1 "cannot read .*folder: is a folder, not a file" "$bin/vxmethodasm" "$work/folder"
check "asm: calculation cut short" 1 "broken.txt:2: missing '\)'" "$bin/vxmethodasm" "$work/broken.txt"
check "asm: calculation ends in an operator" 1 "dangling.txt:1: the calculation ends where a value is expected" \
    "$bin/vxmethodasm" "$work/dangling.txt"
check "asm: a ')' too many" 1 "extra.txt:1: '\)' without '\('" "$bin/vxmethodasm" "$work/extra.txt"
check "asm: unwritable output" 1 "cannot write .*: Is a directory \(21\)" \
    "$bin/vxmethodasm" "$work/good.txt" "$work/folder"
cp "$work/good.txt" "$work/kept.txt"
ln -sf "$work/kept.txt" "$work/kept-link.txt"
for output in "$work/kept.txt" "$work/folder/../kept.txt" "$work/kept-link.txt"; do
    check "asm: the output is the input ($(basename "$output"))" 2 "the output .* is the method text .*kept.txt" \
        "$bin/vxmethodasm" "$work/kept.txt" "$output"
done
cmp -s "$work/good.txt" "$work/kept.txt" \
    || { echo "FAIL asm: the method text was overwritten"; failures=$((failures + 1)); }
check "asm: If without End if" 1 "if.txt:1: If without End if" "$bin/vxmethodasm" "$work/if.txt"
check "asm: For without End for" 1 "for.txt:1: For without End for" "$bin/vxmethodasm" "$work/for.txt"
check "asm: End for without For" 1 "endfor.txt:2: End for without For" "$bin/vxmethodasm" "$work/endfor.txt"
check "asm: End if inside a Switch" 1 "crossed.txt:3: End if without If" "$bin/vxmethodasm" "$work/crossed.txt"
check "asm: two values without an operator" 1 "twovalues.txt:1: two values without an operator between them" \
    "$bin/vxmethodasm" "$work/twovalues.txt"

# vxdesktop
check "desktop: unknown option" 2 "unknown option --bogus" "$bin/vxdesktop" --bogus
check "desktop: --folder without a value" 2 "--folder needs a value" "$bin/vxdesktop" --folder
check "desktop: two scripts" 2 "unexpected argument" "$bin/vxdesktop" a b
check "desktop: missing script" 1 "cannot read .*: No such file or directory \(2\)" "$bin/vxdesktop" "$missing"
check "desktop: script is a folder" 1 "is a folder, not a file" "$bin/vxdesktop" "$work/folder"
check "desktop: --folder missing" 1 "--folder .*: No such file or directory \(2\)" \
    "$bin/vxdesktop" --folder "$missing" "$work/desktop.txt"
check "desktop: --folder a file" 1 "is a file, not a folder" "$bin/vxdesktop" --folder "$work/broken.txt" "$work/desktop.txt"
check "desktop: broken script line" 1 "desktop.txt:3: unknown command or wrong arguments: frobnicate" \
    "$bin/vxdesktop" "$work/desktop.txt"
check "desktop: call on an unknown object" 1 "noobject.txt:2: no object 77" "$bin/vxdesktop" "$work/noobject.txt"
check "desktop: unknown method" 1 "method.txt:3: object last has no method 99999" "$bin/vxdesktop" "$work/method.txt"
check "desktop: unknown property" 1 "property.txt:3: object last has no property 12345" \
    "$bin/vxdesktop" "$work/property.txt"
printf 'java zimbrel.so %s/no-such.jar -Xrs\n' "$work" > "$work/java.txt"
check "desktop: a package path that is not there" 1 \
    "java.txt:1: the Java virtual machine did not start: the package path names .*no-such.jar: No such file or directory \(2\)" \
    env VIMOXJVM="${VIMOXJVM:-$(dirname "$(readlink -f "$(command -v java)")")/../lib/server/libjvm.so}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:handle_segv=0:allow_user_segv_handler=1:detect_leaks=0" \
    "$bin/vxdesktop" "$work/java.txt"
check "desktop: not an external" 1 "is not a desktop external" "$bin/vxdesktop" --list-objects "$notLibrary"
check "desktop: no such library" 1 "cannot load .*: The specified module could not be found \(126\)" \
    "$bin/vxdesktop" --list-methods "$missing.so"

# vxcmdhost
check "cmd: no arguments" 2 "no library given" "$bin/vxcmdhost"
check "cmd: nothing to do" 2 "nothing to do" "$bin/vxcmdhost" "$bin/Quillmonger.so"
check "cmd: unknown option" 2 "unknown option --bogus" "$bin/vxcmdhost" "$bin/Quillmonger.so" --bogus
check "cmd: --field without a value" 2 "--field needs a value" "$bin/vxcmdhost" "$bin/Quillmonger.so" --field
check "cmd: --field without a name" 2 "^vxcmdhost: --field: expected NAME=VALUE, got \"abc\"" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --field abc
check "cmd: call without an entry" 2 "call needs an entry" "$bin/vxcmdhost" "$bin/Quillmonger.so" call
check "cmd: an argument too many" 2 "unexpected argument extra" "$bin/vxcmdhost" "$bin/Quillmonger.so" --info extra
check "cmd: unknown entry" 1 "call: no entry NoSuchEntry" "$bin/vxcmdhost" "$bin/Quillmonger.so" call NoSuchEntry
check "cmd: a short call is made, warned of, and fails on its status" 1 \
    "call: 8 needs 1 argument, 0 given \(it names mhFld,dialog\?\).*" "$bin/vxcmdhost" "$bin/Postwright2.so" call 8
grep -qx "status number 101" "$work/out" && grep -q "call: 8 failed with status 101" "$work/err" \
    || { echo "FAIL cmd: the short call's own status is not shown:"; cat "$work/out" "$work/err"; failures=$((failures + 1)); }
check "cmd: a call past the last entry" 1 "call: no entry 36: the library has 35 entries" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" call 36
printf 'call 36\ncall MD5Digest abc\n' > "$work/goes-on.txt"
check "cmd: a script goes on after a failed call" 1 "goes-on.txt:1: call: no entry 36" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$work/goes-on.txt"
grep -q 900150983cd24fb0d6963f7d28e17f72 "$work/out" \
    || { echo "FAIL cmd: the line after the failed call did not run:"; cat "$work/out"; failures=$((failures + 1)); }
check "cmd: a call with an argument too many" 1 "call: MD5Digest did not use argument 2 \(def\)" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" call MD5Digest abc def
check "cmd: every call fails" 1 "fails.txt:2: call: TCP.DisposeSession failed with status 8" \
    "$bin/vxcmdhost" "$bin/SockmuseStudio.so" --script "$work/fails.txt"
check "cmd: missing library" 1 "cannot load .*: The specified module could not be found \(126\)" \
    "$bin/vxcmdhost" "$missing.so" --info
check "cmd: not a command external" 1 "is not a command external" "$bin/vxcmdhost" "$notLibrary" --info
check "cmd: script is a folder" 1 "is a folder, not a file" "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$work/folder"
check "cmd: broken script line" 1 "cmd.txt:2: unterminated quote" "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$work/cmd.txt"

# vxappserver
check "server: unknown option" 2 "unknown option --bogus" "$bin/vxappserver" --bogus
check "server: port is not a number" 2 "--http-port needs a port from 0 to 65535, got \"abc\"" \
    "$bin/vxappserver" --http-port abc
check "server: port too large" 2 "--loopback-port needs a port from 0 to 65535, got \"99999\"" \
    "$bin/vxappserver" --loopback-port 99999
check "server: port without a value" 2 "--http-port needs a value" "$bin/vxappserver" --http-port
check "server: missing script" 1 "cannot read .*: No such file or directory \(2\)" "$bin/vxappserver" --script "$missing"
check "server: script is a folder" 1 "is a folder, not a file" "$bin/vxappserver" --script "$work/folder"
check "server: message type out of range" 1 "server.txt:2: frame needs a message type from 0 to 65535" \
    "$bin/vxappserver" --script "$work/server.txt"
check "server: bad hex" 1 "hex.txt:1: the payload is not hex digits in pairs" "$bin/vxappserver" --script "$work/hex.txt"

# vxcomphost
check "comp: no object" 2 "--object is required" "$bin/vxcomphost"
check "comp: unknown option" 2 "unknown option --bogus" "$bin/vxcomphost" --bogus
check "comp: --size without a value" 2 "--size needs a value" "$bin/vxcomphost" --object List --size
check "comp: bad size" 2 "--size needs WIDTHxHEIGHT" "$bin/vxcomphost" --object List --size 10y10
# A number past its option's range names the range.
for given in "--size 99999x99999|--size 99999x99999: the width and the height are 1 to 4000 pixels each" \
    "--size 0x0|--size 0x0: the width and the height are 1 to 4000 pixels each" \
    "--size 120x99999999999999999999|the width and the height are 1 to 4000 pixels each" \
    "--property 99999999999=1|--property 99999999999=1: a property id is -32768 to 32767" \
    "--property-file -40000=x.report|--property-file -40000=x.report: a property id is -32768 to 32767"; do
    option="${given%%|*}"
    check "comp: out of range: $option" 2 "${given#*|}" "$bin/vxcomphost" --object List ${option}
done
check "comp: library as a path" 2 "--library takes a bare name" "$bin/vxcomphost" --library "$bin/wobrel.so" --object List
check "comp: no such library" 1 "cannot load the component library nosuch: The specified module could not be found \(126\)" \
    "$bin/vxcomphost" --library nosuch --object List
check "comp: not a component library" 1 "msimg32 is not a component library" "$bin/vxcomphost" --library msimg32 --object List
for external in quenrow ketterl ovrel; do
    check "comp: a desktop external ($external)" 1 "$external is not a component library of the web client" \
        "$bin/vxcomphost" --library "$external" --object Anything
done
check "comp: --primary-png of a file that is no PNG" 1 "good.txt is not a PNG file" \
    "$bin/vxcomphost" --library vessaly --object Vessaly --primary-png "$work/good.txt"
check "comp: --call without an id" 2 "--call needs ID\[=ARG,...\], got =1" "$bin/vxcomphost" --object List --call =1
check "comp: unknown object" 1 "wobrel has no object \"No Such Thing\"; its objects: .*\"Push Button\"" \
    "$bin/vxcomphost" --object "No Such Thing"
check "comp: missing rows file" 1 "cannot read .*: No such file or directory \(2\)" \
    "$bin/vxcomphost" --object List --rows "$missing"
check "comp: rows file is a folder" 1 "is a folder, not a file" "$bin/vxcomphost" --object List --rows "$work/folder"
check "comp: CSV row too long" 1 "rows.csv: row 1 has 3 cells for 2 columns" "$bin/vxcomphost" --object List --rows "$work/rows.csv"
check "comp: snapshot two folders down" 1 "cannot write the snapshot .*/no-such-file/shots/list.png: No such file or directory \(2\)" \
    "$bin/vxcomphost" --object List --snapshot "$missing/shots/list.png"
check "comp: broken JSON" 1 "rows.json: JSON: .* at byte" "$bin/vxcomphost" --object List --rows "$work/rows.json"

# vxbrowser
check "browser: no plug-in" 2 "no plug-in given" "$bin/vxbrowser" --headless
check "browser: unknown option" 2 "unknown option or missing value: --bogus" "$bin/vxbrowser" --bogus np_tulb.so
check "browser: --run-ms not a number" 2 "--run-ms needs a positive number" "$bin/vxbrowser" --run-ms soon np_tulb.so
check "browser: two plug-ins" 2 "more than one plug-in" "$bin/vxbrowser" a.so b.so
check "browser: missing page" 1 "cannot read the page" "$bin/vxbrowser" --headless --page "$missing" "$bin/np_tulb.so"
check "browser: broken run script" 1 "run.txt:2|line 2" \
    "$bin/vxbrowser" --headless --script "$work/run.txt" --out-dir "$work/shots" "$bin/np_tulb.so"
: > "$work/empty.txt"
printf 'snapshot first The first\nsnapshot first The second\n' > "$work/twice.txt"
check "browser: a folder as the script" 1 "cannot read .*folder: is a folder, not a file" \
    "$bin/vxbrowser" --headless --script "$work/folder" --out-dir "$work/shots" "$bin/np_tulb.so"
check "browser: an empty script" 1 "empty.txt: the script has no steps" \
    "$bin/vxbrowser" --headless --script "$work/empty.txt" --out-dir "$work/shots" "$bin/np_tulb.so"
check "browser: a snapshot name used twice" 1 "twice.txt: script line 2: the snapshot name first is taken by line 1" \
    "$bin/vxbrowser" --headless --script "$work/twice.txt" --out-dir "$work/shots" "$bin/np_tulb.so"
check "browser: no server named" 1 "the page gives no WebServerUrl .* no VimoxServer" \
    "$bin/vxbrowser" --headless --param VimoxClass=wDemo --stop-on-error --run-ms 60000 "$bin/np_tulb.so"
check "browser: a web server that is not there" 1 "the request to http://127.0.0.1:1/vimox/run got no answer: .*Connection refused \(111\)" \
    "$bin/vxbrowser" --headless --param WebServerUrl=127.0.0.1:1 --param WebServerScript=/vimox/run \
    --stop-on-error --run-ms 60000 "$bin/np_tulb.so"
check "browser: missing plug-in" 1 "cannot load the plug-in .*: The specified module could not be found \(126\)" \
    "$bin/vxbrowser" --headless --run-ms 0 "$missing.so"
# An output folder that cannot be made is said with its reason before the
# page runs: below a file, and in a read-only place (a folder without
# write permission; root writes there all the same, but not into /sys).
check "browser: an output folder below a file" 1 \
    "^vxbrowser: cannot make the output folder .*good.txt/out: Not a directory \(20\)" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$work/good.txt/out" "$bin/np_tulb.so"
mkdir -p "$work/locked"
chmod 555 "$work/locked"
readOnly="$work/locked/out"
[ "$(id -u)" -eq 0 ] && readOnly=/sys/vxbrowser-out
check "browser: a read-only output folder" 1 \
    "^vxbrowser: cannot make the output folder $readOnly: (Permission denied \(13\)|Operation not permitted \(1\)|Read-only file system \(30\))" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$readOnly" "$bin/np_tulb.so"
chmod 755 "$work/locked"
check "browser: a click before the page opened" 1 "script line 1: the page has not opened a form" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$work/shots" "$bin/np_tulb.so"
check "browser: not a plug-in" 1 "vxbrowser: .*msimg32" "$bin/vxbrowser" --headless --run-ms 0 "$notLibrary"

# vxupdate: the whole command line is checked before it waits for the
# browser or looks for its side folder.
check "update: unknown option" 2 "^vxupdate: unknown option --bogus" "$bin/vxupdate" --bogus
check "update: an unknown option after the browser" 2 "^vxupdate: unknown option --bogus" \
    "$bin/vxupdate" /bin/true --bogus vimoxnew/tulbmain.0.so
check "update: -u without a URL" 2 "^vxupdate: -u needs a URL" "$bin/vxupdate" /bin/true vimoxnew/tulbmain.0.so -u
check "update: no module" 2 "^vxupdate: no module given" "$bin/vxupdate" /bin/true -u http://127.0.0.1:1/page.html

# vxsmtppeer
check "smtp: --maildir without a value" 2 "--maildir needs a value" "$bin/vxsmtppeer" --maildir
check "smtp: not a Maildir" 1 "folder is no Maildir: it has no tmp folder" "$bin/vxsmtppeer" --maildir "$work/folder"
# A tmp/ nothing can be made in (the kernel's own folder: not even root
# writes there) is refused before the port is printed.
mkdir -p "$work/box/new"
ln -sfn /proc "$work/box/tmp"
check "smtp: a Maildir that cannot be written" 1 "cannot write into .*box/tmp" "$bin/vxsmtppeer" --maildir "$work/box"
[ ! -s "$work/out" ] || { echo "FAIL smtp: a port was printed for an unwritable Maildir"; failures=$((failures + 1)); }
mkdir -p "$work/box2/tmp"
ln -sfn /proc "$work/box2/new"
check "smtp: a Maildir whose new folder cannot be written" 1 "cannot move a message into .*box2/new" \
    "$bin/vxsmtppeer" --maildir "$work/box2"
[ -z "$(ls -A "$work/box2/tmp")" ] || { echo "FAIL smtp: the probe was left in tmp/"; failures=$((failures + 1)); }
"$bin/vxsmtppeer" --help > "$work/help" 2>&1
grep -q -- "--maildir DIR" "$work/help" && grep -q "Exit status" "$work/help" && grep -q "Example" "$work/help" \
    || { echo "FAIL smtp: --help is not a full help:"; cat "$work/help"; failures=$((failures + 1)); }

# Numbers past what the runtime keeps (32 bits) are refused with the range,
# not wrapped into another id or value.
for given in "--get 4294967296|--get 4294967296: a property id is -2147483648 to 2147483647" \
    "--get 2147483648|--get 2147483648: a property id is -2147483648 to 2147483647" \
    "--property -514=2147483648|--property -514=2147483648: a number is -2147483648 to 2147483647" \
    "--property -514=99999999999999999999999|a number is -2147483648 to 2147483647" \
    "--call 4294967296|--call 4294967296: a method id is -2147483647 to 2147483647" \
    "--call 1=7,99999999999|argument 2 99999999999: a number is -2147483648 to 2147483647" \
    "--column a=character,0,99999999999999999999|: a length is 0 to 2147483647" \
    "--column a=number,256|: a subtype is 0 to 255"; do
    option="${given%%|*}"
    check "comp: past what is kept: $option" 2 "${given#*|}" "$bin/vxcomphost" --object List ${option}
done
check "browser: --run-ms past what is kept" 2 "--run-ms needs a positive number up to 2147483647, got 4294967296" \
    "$bin/vxbrowser" --run-ms 4294967296 np_tulb.so

# An empty name names nothing: refused where a name is needed, never taken
# as the option left out, and shown as "".
check "comp: empty --snapshot" 2 '--snapshot needs a file name, got ""' "$bin/vxcomphost" --object List --snapshot ""
check "comp: empty --rows" 2 '--rows needs a file name, got ""' "$bin/vxcomphost" --object List --rows ""
check "comp: empty --primary-png" 2 '--primary-png needs a file name, got ""' \
    "$bin/vxcomphost" --object List --primary-png ""
check "comp: empty --library" 2 '--library needs a name, got ""' "$bin/vxcomphost" --library "" --object List
check "browser: empty --snapshot" 2 '--snapshot needs a file name, got ""' "$bin/vxbrowser" --snapshot "" np_tulb.so
check "browser: empty --page" 2 '--page needs a file name, got ""' "$bin/vxbrowser" --headless --page ""
check "browser: empty --out-dir" 2 '--out-dir needs a folder name, got ""' \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "" np_tulb.so
check "asm: empty method text" 2 'the method text needs a file name, got ""' "$bin/vxmethodasm" ""
check "asm: empty output" 2 'the output needs a file name, got ""' "$bin/vxmethodasm" "$work/good.txt" ""
check "server: empty --script" 2 '--script needs a file name, got ""' "$bin/vxappserver" --script ""
check "desktop: empty --folder" 2 '--folder needs a folder name, got ""' "$bin/vxdesktop" --folder "" "$work/desktop.txt"
check "cmd: empty --script" 2 '--script needs a file name, got ""' "$bin/vxcmdhost" "$bin/Quillmonger.so" --script ""
check "smtp: empty --maildir" 2 '--maildir needs a folder name, got ""' "$bin/vxsmtppeer" --maildir ""
check "desktop: empty script name" 2 'the script needs a file name, got ""' "$bin/vxdesktop" ""
printf 'load ""\n' > "$work/load-empty.txt"
check "desktop: an empty library name in a script" 1 'load-empty.txt:1: cannot load "": ' \
    "$bin/vxdesktop" "$work/load-empty.txt"
check "cmd: an empty library name in a script" 1 'load-empty.txt:1: cannot load "": ' \
    "$bin/vxcmdhost" --script "$work/load-empty.txt"
check "cmd: empty library" 2 'the library needs a name, got ""' "$bin/vxcmdhost" "" --info

# Every name and value a program prints of what it was given is escaped on
# one line: a bell, a clear-screen escape, a line break, the line separator
# U+2028 and the right-to-left override U+202E reach no terminal raw.
noisy="n$(printf '\033[2J\a\n\342\200\250\342\200\256')e"
escapedNoisy='n\\x1B\[2J\\x07\\x0A\\xE2\\x80\\xA8\\xE2\\x80\\xAEe'
# check_escaped NAME STATUS PATTERN PROGRAM ARGS...: as check, and nothing
# raw of the noisy name in standard error or output.
check_escaped() {
    check "$@"
    if LC_ALL=C grep -q "$(printf '\033\|\a\|\342\200\250\|\342\200\256\|\377')" "$work/err" "$work/out"; then
        echo "FAIL $1: a control character reached the terminal raw:"; cat -v "$work/err"; failures=$((failures + 1))
    fi
}
# An unknown option as every program shows it, also a byte that is no UTF-8
# and a backslash: "\x07" given as it stands reads apart from a bell.
noisier="$noisy$(printf '\377')\\x07"
escapedNoisier="$escapedNoisy\\\\xFF\\\\x5Cx07"
for program in vxappserver vxbrowser vxcmdhost vxcomphost vxdesktop vxmethodasm vxsmtppeer vxupdate obtestserver; do
    check_escaped "$program: an unknown option" 2 "unknown (option|argument).* --$escapedNoisier\$" "$bin/$program" "--$noisier"
done
check_escaped "comp: an object's name" 1 "has no object \"$escapedNoisy\"" "$bin/vxcomphost" --object "$noisy"
check_escaped "comp: a snapshot's name" 1 "cannot write the snapshot .*/$escapedNoisy/x.png" \
    "$bin/vxcomphost" --object List --snapshot "$work/$noisy/x.png"
check_escaped "comp: a size's value" 2 "--size needs WIDTHxHEIGHT, got $escapedNoisy" \
    "$bin/vxcomphost" --object List --size "$noisy"
check_escaped "asm: an output's name" 1 "cannot write .*/$escapedNoisy/out" "$bin/vxmethodasm" "$work/good.txt" "$work/$noisy/out"
check_escaped "desktop: a folder's name" 1 "--folder .*$escapedNoisy: No such file" \
    "$bin/vxdesktop" --folder "$work/$noisy" "$work/desktop.txt"
check_escaped "desktop: a library's name" 1 "cannot load .*$escapedNoisy.so" "$bin/vxdesktop" --list-objects "$work/$noisy.so"
check_escaped "cmd: a library's name" 1 "cannot load .*$escapedNoisy.so" "$bin/vxcmdhost" "$work/$noisy.so" --info
check_escaped "smtp: a Maildir's name" 1 "$escapedNoisy is no Maildir" "$bin/vxsmtppeer" --maildir "$work/$noisy"
check_escaped "browser: an output folder's name" 1 "cannot make the output folder .*good.txt/$escapedNoisy" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$work/good.txt/$noisy" "$bin/np_tulb.so"
# What a page's file gives, which its server writes: the local server's
# port and an applet's class.
printf '<html><embed type="application/vimox-plugin" VimoxServer="lib,%s" VimoxClass="wDemo" width=100 height=100>
<applet code="%s" codebase="."></applet></html>\n' "$noisy" "$noisy" > "$work/noisy.html"
check_escaped "browser: a page's values" 1 "VimoxServer=lib,$escapedNoisy names no port" \
    env ASAN_OPTIONS="${ASAN_OPTIONS:-}:handle_segv=0:allow_user_segv_handler=1:detect_leaks=0" \
    "$bin/vxbrowser" --headless --stop-on-error --run-ms 60000 --page "$work/noisy.html" "$bin/np_tulb.so"
grep -q "the page's Java class $escapedNoisy did not run" "$work/err" \
    || { echo "FAIL browser: the applet's class is not shown escaped:"; cat -v "$work/err"; failures=$((failures + 1)); }

# The path of the run's index, printed on standard output, is one line too.
check_escaped "browser: the index's path" 1 "script line 1: the page has not opened a form" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$work/$noisy" "$bin/np_tulb.so"
grep -q "/${escapedNoisy}/index.html\$" "$work/out" \
    || { echo "FAIL browser: the index's path is not shown escaped:"; cat -v "$work/out"; failures=$((failures + 1)); }

# An empty name is shown as "" wherever a message quotes it.
check "cmd: an empty entry" 1 'call: no entry ""$' "$bin/vxcmdhost" "$bin/Quillmonger.so" call ''
mkdir -p "$work/update-empty/vimoxnew"
check "update: an empty module name" 1 'refused: "" is not a file of' \
    env VIMOX_DATA_DIR="$work/update-empty" "$bin/vxupdate" /bin/true ''

# A number is quoted as it was given, never as the number it was clamped or
# wrapped to; one past what is kept is refused with its range.
printf 'load quenrow.so\ncreate 3000\nget last 99999999999999999999\ncall last 4294967296\n' > "$work/big.txt"
check "desktop: a property id past 64 bits" 1 \
    "big.txt:3: 99999999999999999999: a property id is -2147483648 to 2147483647" "$bin/vxdesktop" "$work/big.txt"
grep -q "big.txt:4: 4294967296: a method id is -2147483648 to 2147483647" "$work/err" \
    || { echo "FAIL desktop: a method id past 32 bits is not refused with its range:"; cat "$work/err"; failures=$((failures + 1)); }
# 2^32 + 1 would wrap to entry 1.
check "cmd: an entry number past 32 bits" 1 "call: no entry 4294967297: the library has 35 entries" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" call 4294967297
grep -q "^result" "$work/out" && { echo "FAIL cmd: an entry past 32 bits called another:"; cat "$work/out"; failures=$((failures + 1)); }
# A script's message and describe numbers are 16 bits: one past them, or
# no number at all, is refused as given, not cut (65537 would send 1).
while IFS='|' read -r line expected; do
    printf 'load Quillmonger.so\n%s\n' "$line" > "$work/cmd-number.txt"
    check "cmd: $line" 1 "cmd-number.txt:2: $expected" "$bin/vxcmdhost" --script "$work/cmd-number.txt"
    grep -q '^answer' "$work/out" && { echo "FAIL cmd: $line was sent:"; cat "$work/out"; failures=$((failures + 1)); }
done <<'ROWS'
message 65537|message: 65537 is past the range -32768 to 32767
message abc|message: a number was expected, got abc
describe 1 4294967301|describe: 4294967301 is past the range -32768 to 65535
describe 4294967297 5|describe: no entry 4294967297: the library has 35 entries
describe NoSuchEntry 5|describe: no entry NoSuchEntry: the library has 35 entries
ROWS
check "browser: a web server port past 65535" 1 \
    "the page's WebServerUrl=127.0.0.1:99999999999 names the port 99999999999, past 65535" \
    "$bin/vxbrowser" --headless --param WebServerUrl=127.0.0.1:99999999999 --param WebServerScript=/vimox/run \
    --param VimoxClass=wDemo --stop-on-error --run-ms 60000 "$bin/np_tulb.so"

# A system error in words, never as "errno N": the data folder that cannot
# be used (below a file) is said so, and the program goes on with another.
check "update: a data folder below a file" 1 "cannot use the data folder .*good.txt/data: Not a directory \(20\)" \
    env VIMOX_DATA_DIR="$work/good.txt/data" "$bin/vxupdate" /bin/true "$work/nothing"

# Why a library does not load: a folder is no library, a library it needs
# is missing (named), a symbol it needs is in none of its libraries, the
# file cannot be read; never "not a valid library" for those.
printf 'int gone(void) { return 1; }\n' > "$work/gone.c"
printf 'int gone(void);\nint needsGone(void) { return gone(); }\n' > "$work/needs.c"
printf 'int nowhere(void);\nint needsNowhere(void) { return nowhere(); }\n' > "$work/unresolved.c"
cc -shared -fPIC -o "$work/libgone.so" "$work/gone.c" \
    && cc -shared -fPIC -o "$work/needs.so" "$work/needs.c" -L"$work" -lgone \
    && cc -shared -fPIC -o "$work/unresolved.so" "$work/unresolved.c" && rm "$work/libgone.so" \
    || { echo "FAIL cannot compile the libraries with missing parts"; failures=$((failures + 1)); }
# /proc/self/mem is a file whose start no one reads, root neither.
ln -sfn /proc/self/mem "$work/unreadable.so"
# check_library NAME PATTERN PROGRAM ARGS...: as check with status 1, and
# without the wrong reason.
check_library() {
    check "$@"
    if grep -q "not a valid library" "$work/err"; then
        echo "FAIL $1: the wrong reason is given:"; cat "$work/err"; failures=$((failures + 1))
    fi
}
printf '#!/bin/sh\nexec "%s/vxdesktop" --list-objects "$1"\n' "$bin" > "$work/load-vxdesktop"
printf '#!/bin/sh\nexec "%s/vxcmdhost" "$1" --info\n' "$bin" > "$work/load-vxcmdhost"
chmod +x "$work/load-vxdesktop" "$work/load-vxcmdhost"
for program in vxdesktop vxcmdhost; do
    run="$work/load-$program"
    check_library "$program: a folder as the library" 1 "cannot load .*/folder: it is a folder, not a library" "$run" "$work/folder"
    check_library "$program: a library whose dependency is missing" 1 \
        "cannot load .*/needs.so: it needs libgone.so, which cannot be found" "$run" "$work/needs.so"
    grep -q "^vxplatform: cannot load .*needs.so: libgone.so: cannot open shared object file" "$work/err" \
        || { echo "FAIL $program: the loader's own line is missing:"; cat "$work/err"; failures=$((failures + 1)); }
    check_library "$program: a library with a symbol missing" 1 \
        "cannot load .*/unresolved.so: it needs the symbol nowhere, which none of its libraries has" "$run" "$work/unresolved.so"
    check_library "$program: an unreadable library" 1 \
        "cannot load .*/unreadable.so: the file cannot be read: " "$run" "$work/unreadable.so"
done
check_library "browser: a plug-in whose dependency is missing" 1 \
    "cannot load the plug-in \".*/needs.so\": it needs libgone.so, which cannot be found" \
    "$bin/vxbrowser" --headless --run-ms 0 "$work/needs.so"

# A package path whose jar holds none of the bridge's classes: the machine
# starts, and the classes are said to be missing.
mkdir -p "$work/jar-content"
printf 'nothing of the bridge\n' > "$work/jar-content/readme.txt"
javaHome="$(dirname "$(readlink -f "$(command -v java)")")/.."
"$javaHome/bin/jar" cf "$work/other.jar" -C "$work/jar-content" . \
    || { echo "FAIL cannot make a jar"; failures=$((failures + 1)); }
printf 'java zimbrel.so %s -Xrs\n' "$work/other.jar" > "$work/java-other.txt"
check "desktop: a jar without the bridge's classes" 1 \
    "java-other.txt:1: the Java virtual machine started, but the bridge's classes are missing: .*other.jar" \
    env VIMOXJVM="${VIMOXJVM:-$javaHome/lib/server/libjvm.so}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:handle_segv=0:allow_user_segv_handler=1:detect_leaks=0" \
    "$bin/vxdesktop" "$work/java-other.txt"

# Each refusal says what is wrong with what was given.
check "cmd: --field before the library" 2 "--field comes after the library: vxcmdhost LIB --field NAME=VALUE" \
    "$bin/vxcmdhost" --field a=1 "$bin/Quillmonger.so"
ln -sfn "$work/nowhere" "$work/dangling"
check "browser: an output folder that is a dangling link" 1 \
    "cannot make the output folder .*dangling: it is a link to .*nowhere\"?, which is not there" \
    "$bin/vxbrowser" --headless --script "$work/clickfirst.txt" --out-dir "$work/dangling" "$bin/np_tulb.so"
check "browser: a line break in WebServerUrl" 1 \
    "the page's WebServerUrl=127.0.0.1:1\\\\x0D\\\\x0A\\. holds a line break or another control character" \
    "$bin/vxbrowser" --headless --param "WebServerUrl=127.0.0.1:1$(printf '\r\n.')" --param WebServerScript=/vimox/run \
    --param VimoxClass=wDemo --stop-on-error --run-ms 60000 "$bin/np_tulb.so"
mkdir -p "$work/update-file" "$work/update-missing/vimoxnew"
: > "$work/update-file/vimoxnew"
check "update: a side folder that is a file" 1 "the side folder .*vimoxnew is a file, not a folder" \
    env VIMOX_DATA_DIR="$work/update-file" "$bin/vxupdate" /bin/true "$work/update-file/vimoxnew/tulbmain.so.00"
check "update: a module that is not there" 1 "refused: .*tulbmain.so.00: No such file or directory" \
    env VIMOX_DATA_DIR="$work/update-missing" "$bin/vxupdate" /bin/true "$work/update-missing/vimoxnew/tulbmain.so.00"

# A wrong command line gets the error and one line that points at --help,
# not the whole help.
for program in vxappserver vxbrowser vxcmdhost vxcomphost vxdesktop vxmethodasm vxsmtppeer; do
    "$bin/$program" --bogus-option > "$work/out" 2> "$work/err"
    got=$?
    if [ "$got" -ne 2 ] || [ "$(wc -l < "$work/err")" -ne 2 ] \
        || ! tail -1 "$work/err" | grep -qx "Try '$program --help' for the options and examples."; then
        echo "FAIL $program: a wrong command line (status $got) should print the error and a pointer at --help:"
        cat "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $program: a wrong command line points at --help"
    fi
done

# A run ended by a signal with its output in a file keeps the output of
# the lines that ran before the signal.
for program in vxdesktop vxcmdhost; do
    rm -f "$work/lines"
    mkfifo "$work/lines"
    case "$program" in
        vxdesktop) "$bin/vxdesktop" - < "$work/lines" > "$work/out" 2> "$work/err" & ;;
        vxcmdhost) "$bin/vxcmdhost" "$bin/Quillmonger.so" --script - < "$work/lines" > "$work/out" 2> "$work/err" & ;;
    esac
    running=$!
    exec 4> "$work/lines"
    if [ "$program" = vxdesktop ]; then
        printf 'load quenrow.so\ncreate 3000\n' >&4
        wanted="loaded quenrow.so"
    else
        printf 'call MD5Digest abc\n' >&4
        wanted='result text "900150983cd24fb0d6963f7d28e17f72"'
    fi
    # The lines have run once their output is there; the program then
    # waits for more.
    for wait in $(seq 1 600); do
        grep -qxF "$wanted" "$work/out" 2> /dev/null && break
        sleep 0.1
    done
    kill -TERM "$running"
    wait "$running"
    got=$?
    exec 4>&-
    if [ "$got" -ne 143 ] || ! grep -qxF "$wanted" "$work/out"; then
        echo "FAIL $program: ended by SIGTERM (status $got) with the output of its lines lost:"; cat "$work/out" "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $program: ended by SIGTERM keeps what its lines printed"
    fi
done

# Listings name every object a library makes: ovrel's statement (no name;
# its session's $newstatement makes it) with its error properties.
"$bin/vxdesktop" --list-methods "$bin/ovrel.so" > "$work/listing" 2>&1
if grep -qx "object 20 (no name)" "$work/listing" && grep -qF 'property 10008 $errorcode' "$work/listing"; then
    echo "ok   desktop: --list-methods lists the statement object"
else
    echo "FAIL desktop: --list-methods leaves out the statement object:"; cat "$work/listing"
    failures=$((failures + 1))
fi

# Output that cannot be written fails the run with the reason, never ends 0
# with the output lost: standard output on a full device, closed (>&-), or
# a pipe whose reader has gone (SIGPIPE ignored, as a program started by
# such a parent inherits it; by default the signal ends the program). A
# peer whose port line cannot be written stops instead of serving.
# unwritable NAME HOW PROGRAM ARGS...
unwritable() {
    name="$1"; how="$2"; shift 2
    case "$how" in
        full)
            timeout 120 "$@" > /dev/full 2> "$work/err" < /dev/null
            got=$?; reason="No space left on device \(28\)" ;;
        closed)
            timeout 120 "$@" >&- 2> "$work/err" < /dev/null
            got=$?; reason="Bad file descriptor \(9\)" ;;
        pipe)
            timeout 120 perl -e '$SIG{PIPE} = "IGNORE"; pipe(my $r, my $w) or die; close $r;
                open(STDOUT, ">&", $w) or die; close $w; exec { $ARGV[0] } @ARGV or die' "$@" 2> "$work/err" < /dev/null
            got=$?; reason="Broken pipe \(32\)" ;;
    esac
    if [ "$got" -ne 1 ] || ! grep -Eq "cannot write (to standard output|the ports? to standard output): $reason" "$work/err"; then
        echo "FAIL $name ($how): exit status $got, expected 1 with the reason $reason:"; cat "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $name ($how)"
    fi
}
mkdir -p "$work/outbox/tmp" "$work/outbox/new" "$work/outbox/cur"
for how in full closed pipe; do
    unwritable "asm: assembled bytes" $how "$bin/vxmethodasm" --hex "$work/good.txt"
    unwritable "cmd: a call's result" $how "$bin/vxcmdhost" "$bin/Quillmonger.so" call MD5Digest abc
    unwritable "comp: a field's state" $how "$bin/vxcomphost" --object List
    unwritable "desktop: a listing" $how "$bin/vxdesktop" --list-objects "$bin/quenrow.so"
    unwritable "server: the port lines" $how "$bin/vxappserver"
    unwritable "smtp: the port line" $how "$bin/vxsmtppeer" --maildir "$work/outbox"
    unwritable "openbase: the port line" $how "$bin/obtestserver"
    for program in vxbrowser vxupdate; do
        unwritable "$program: --help" $how "$bin/$program" --help
    done
done

# Script numbers past what they stand for are a script error naming the
# line and the range, never cut to their low 32 bits (4294967456 is 160 so,
# 4294970296 is 3000, 4294971296 is 4000).
for given in "create 2000 4294967456 60|4294967456: a width is -2147483648 to 2147483647" \
    "create 4294970296|4294970296: a class id is -2147483648 to 2147483647" \
    "create 2000 160 99999999999999999999|a height is -2147483648 to 2147483647" \
    "set last 4294971296 0|4294971296: a property id is -2147483648 to 2147483647" \
    "get last 4294971296|a property id is -2147483648 to 2147483647" \
    "call last 4294972296|a method id is -2147483648 to 2147483647" \
    "call last 5002 4294967296|4294967296: a number is -2147483648 to 2147483647" \
    "move last 0 0 4294967456 60|a width is -2147483648 to 2147483647" \
    "click last 4294967306 10|a coordinate is -32768 to 32767" \
    "click last -2147483648 2147483647|-2147483648: a coordinate is -32768 to 32767" \
    "get 4294967296 4000|an object key is -2147483648 to 2147483647" \
    "variable n integer 4294967296|a number is -2147483648 to 2147483647" \
    "library 4294967296|a library id is -2147483648 to 2147483647" \
    "send 0x100010000|a message is -2147483648 to 4294967295"; do
    printf 'load %s/vxsample.so\ncreate 2000 160 60\n%s\n' "$bin" "${given%%|*}" > "$work/range.txt"
    check "desktop: past its range: ${given%%|*}" 1 "range.txt:3: .*${given#*|}" "$bin/vxdesktop" "$work/range.txt"
    if [ "$(grep -c '^object' "$work/out")" -gt 1 ]; then
        echo "FAIL desktop: ${given%%|*} made an object:"; cat "$work/out"; failures=$((failures + 1))
    fi
done

# A dialog's answer it cannot take is refused on the command line, not
# left out while the dialog's line shows it as given.
for copies in 4294967298 abc -1 2147483648 0 1000; do
    check "comp: --answer with copies=$copies" 2 "--answer job-setup=OK:copies=$copies: the copies are 1 to 999" \
        "$bin/vxcomphost" --object List --answer "job-setup=OK:copies=$copies"
done
check "comp: --answer with a tray that is no number" 2 "first=x;other=15: a tray id \(first\) is 0 to 32767" \
    "$bin/vxcomphost" --object List --answer "job-setup=OK:first=x;other=15"

# A scripted run whose page never reached its server (no local server
# runs) failed, whatever its steps did.
printf 'wait\n' > "$work/wait.txt"
check "browser: a scripted run whose page never reached its server" 1 "the page could not reach its server" \
    "$bin/vxbrowser" --headless --script "$work/wait.txt" --out-dir "$work/unreached" "$bin/np_tulb.so"

# A closed terminal (SIGHUP) ends a scripted run as SIGTERM does: with its
# status and the index.html of what was made.
printf 'wait\npause 600000\nsnapshot late The step after the pause\n' > "$work/hup.txt"
rm -rf "$work/hup"
"$bin/vxbrowser" --headless --script "$work/hup.txt" --out-dir "$work/hup" "$bin/np_tulb.so" > "$work/out" 2> "$work/err" &
running=$!
# The plug-in's box about its server shows that the page runs.
for wait in $(seq 1 600); do
    grep -q "message box" "$work/err" && break
    sleep 0.1
done
kill -HUP "$running"
wait "$running"
got=$?
if [ "$got" -ne 129 ] || [ ! -f "$work/hup/index.html" ] || ! grep -q "stopped by a signal" "$work/err"; then
    echo "FAIL browser: SIGHUP (status $got) ended the run without its index.html:"; cat "$work/err"
    failures=$((failures + 1))
else
    echo "ok   browser: SIGHUP ends the run keeping its index.html"
fi

# A snapshot over the script read from standard input (redirected from
# the file) is refused; the script stays as it was.
printf 'load %s/vxsample.so\ncreate 2000 160 60\nsnapshot last %s\n' "$bin" "$work/stdin-script.txt" > "$work/stdin-script.txt"
cp "$work/stdin-script.txt" "$work/stdin-script.kept"
check "desktop: a snapshot over the script on standard input" 1 \
    "<stdin>:3: snapshot: the output .*stdin-script.txt is this script \(standard input\)" \
    "$bin/vxdesktop" < "$work/stdin-script.txt"
cmp -s "$work/stdin-script.txt" "$work/stdin-script.kept" \
    || { echo "FAIL desktop: the script on standard input was overwritten"; failures=$((failures + 1)); }

# A window too large for its picture is no missing file: the reason is not
# the stale one of looking for the script's own name.
printf 'load %s/vxsample.so\ncreate 2000 2147483647 2147483647\nsnapshot last %s\n' "$bin" "$work/huge.png" \
    > "$work/huge.txt"
check "desktop: a snapshot of a window too large" 1 "huge.txt:3: cannot write the snapshot .*huge.png: Input/output error" \
    "$bin/vxdesktop" "$work/huge.txt"
# Nor is the library the script loaded replaced by a snapshot.
cp "$bin/vxsample.so" "$work/own-library.so"
printf 'load %s\ncreate 2000 160 60\nsnapshot last %s\n' "$work/own-library.so" "$work/own-library.so" \
    > "$work/over-library.txt"
check "desktop: a snapshot over the library loaded" 1 \
    "over-library.txt:3: snapshot: the output .*own-library.so is the library loaded" \
    "$bin/vxdesktop" "$work/over-library.txt"
cmp -s "$bin/vxsample.so" "$work/own-library.so" \
    || { echo "FAIL desktop: the library loaded was overwritten"; failures=$((failures + 1)); }

# The data folder the user names keeps its mode: one of mode 755 is used
# as it is, one its owner may not write (555) is refused with the reason
# and nothing is written into it (also as root, whom the mode does not stop).
mkdir -p "$work/named-data" "$work/read-only-data"
chmod 755 "$work/named-data"
chmod 555 "$work/read-only-data"
VIMOX_DATA_DIR="$work/named-data" "$bin/vxcomphost" --object List > "$work/out" 2> "$work/err"
got=$?
if [ "$got" -ne 0 ] || [ "$(stat -c %a "$work/named-data")" != 755 ] || [ ! -d "$work/named-data/settings" ]; then
    echo "FAIL comp: the named data folder's mode changed ($(stat -c %a "$work/named-data")) or it was not used:"
    cat "$work/err"; failures=$((failures + 1))
else
    echo "ok   comp: a named data folder keeps its mode"
fi
check "comp: a data folder that cannot be written" 0 "the data folder .*read-only-data cannot be written .*mode 555.*not used" \
    env VIMOX_DATA_DIR="$work/read-only-data" "$bin/vxcomphost" --object List
[ "$(stat -c %a "$work/read-only-data")" = 555 ] && [ -z "$(ls -A "$work/read-only-data")" ] \
    || { echo "FAIL comp: the read-only data folder was changed or written"; ls -la "$work/read-only-data"
        failures=$((failures + 1)); }
chmod 755 "$work/read-only-data"

if [ "$failures" -ne 0 ]; then
    echo "$failures bad-input cases failed"
    exit 1
fi
echo "every bad-input case passed"
