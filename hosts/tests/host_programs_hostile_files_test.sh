#!/bin/sh
# The host programs given files and texts as an attacker, or a careless
# hand, gives them: devices, pipes and files of many megabytes; script lines
# of control bytes and megabytes; an output that is one of the inputs;
# texts beyond ASCII; and runs that fail in ways that once ended with
# status 0 or without a reason. Each must end with its status and a short,
# printable error line that says why, and leave its inputs as they were.
set -u
bin="$1"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/hostile-files"
rm -rf "$work"
mkdir -p "$work"
export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR"
failures=0
fail() {
    echo "FAIL $1"; shift
    for file in "$@"; do cat "$file"; done
    failures=$((failures + 1))
}

# run NAME STATUS PATTERN PROGRAM ARGS...: the status, and one line of
# standard error that matches PATTERN (an extended regular expression).
# Every line of standard error is short and free of control bytes.
run() {
    name="$1"; status="$2"; pattern="$3"; shift 3
    timeout 60 "$@" > "$work/out" 2> "$work/err" < /dev/null
    got=$?
    if [ "$got" -eq 124 ]; then
        fail "$name: no end within the time limit (a hang)"; return 1
    fi
    if [ "$got" -ne "$status" ]; then
        fail "$name: exit status $got, expected $status" "$work/err"; return 1
    fi
    if [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/err"; then
        fail "$name: standard error does not match /$pattern/:" "$work/err"; return 1
    fi
    if [ "$(wc -L < "$work/err")" -gt 600 ] || LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$work/err" \
        || [ "$(tr -d '\000' < "$work/err" | wc -c)" -ne "$(wc -c < "$work/err")" ]; then
        fail "$name: an error line is long or holds control bytes ($(wc -c < "$work/err") bytes)"; return 1
    fi
    echo "ok   $name"
}

# --- Files the user names are read within bounds -------------------------
# A sparse file past the 16 MB limit (no disk is used for its holes).
large="$work/large.txt"
printf 'load quenrow.so\n' > "$large"
truncate -s 17M "$large"
mkfifo "$work/fifo"
run "asm: a device" 1 "cannot read /dev/zero: is not a regular file" "$bin/vxmethodasm" /dev/zero
run "asm: a file past the limit" 1 "large.txt: is larger than 16 MB, the limit for a script" \
    "$bin/vxmethodasm" "$large"
run "desktop: a pipe without a writer" 1 "cannot read .*fifo: is not a regular file" "$bin/vxdesktop" "$work/fifo"
run "desktop: a file past the limit" 1 "the limit for a script" "$bin/vxdesktop" "$large"
run "cmd: a device as the script" 1 "cannot read /dev/zero: is not a regular file" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --script /dev/zero
run "appserver: a script past the limit" 1 "the limit for a script" "$bin/vxappserver" --script "$large"
run "browser: a device as the page" 1 "cannot read the page /dev/zero: is not a regular file" \
    "$bin/vxbrowser" --headless --page /dev/zero
run "browser: a page past the limit" 1 "cannot read the page .*large.txt: is larger than 16 MB, the limit for a page" \
    "$bin/vxbrowser" --headless --page "$large"
run "browser: a pipe as the run script" 1 "cannot read .*fifo: is not a regular file" \
    "$bin/vxbrowser" --headless --param VimoxClass=wDemo --script "$work/fifo" --out-dir "$work/run" "$bin/np_tulb.so"
run "comphost: memory of a process as primary data" 1 "cannot read /proc/self/mem: Input/output error \(5\)" \
    "$bin/vxcomphost" --object "Push Button" --primary-file /proc/self/mem
run "comphost: rows past the limit" 1 "the limit for a rows file" \
    "$bin/vxcomphost" --library pallisk --object "Data Grid" --rows "$large"

# --- Error lines quote short ---------------------------------------------
# A line of escape codes, a megabyte of text and zero bytes.
{ printf '\033[31m\033]0;title\007'; head -c 1048576 /dev/zero | tr '\000' 'A'; head -c 1024 /dev/zero; printf '\n'; } \
    > "$work/noise.txt"
run "desktop: a line of noise" 1 'noise.txt:1: unknown command or wrong arguments: \\x1B\[31m\\x1B\]0;title\\x07A+\.\.\.' \
    "$bin/vxdesktop" "$work/noise.txt"
run "cmd: a line of noise" 1 'noise.txt:1: unknown command or wrong arguments: \\x1B\[31m' \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$work/noise.txt"
run "appserver: a line of noise" 1 'noise.txt:1: unknown command "\\x1B\[31m\\x1B\]0;titl' \
    "$bin/vxappserver" --script "$work/noise.txt"
run "browser: a line of noise" 1 'script line 1: unknown step "\\x1B\[31m' \
    "$bin/vxbrowser" --headless --param VimoxClass=wDemo --script "$work/noise.txt" --out-dir "$work/run" \
    "$bin/np_tulb.so"
{ printf 'x\001'; head -c 300000 /dev/urandom | tr -d '\n"'; printf '\n'; } > "$work/random.txt"
run "cmd: a line of random bytes" 1 'random.txt:1: unknown command or wrong arguments: x\\x01' \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$work/random.txt"

# --- A file name in an error is quoted as script lines are ---------------
# A name given on the command line with a bell, a clear-screen escape and a
# line break: every reader says it cannot read it on one line, the control
# bytes written as \xHH.
noisy="$work/bell$(printf '\007')-$(printf '\033')[2J-two
lines.txt"
quoted='bell\\x07-\\x1B\[2J-two\\x0Alines\.txt'
# one NAME STATUS PATTERN PROGRAM ARGS...: run, and standard error is one line.
one() {
    run "$@" && { [ "$(wc -l < "$work/err")" -eq 1 ] || fail "$1: the error is not one line" "$work/err"; }
}
one "asm: a noisy name" 1 "cannot read .*$quoted: No such file" "$bin/vxmethodasm" "$noisy"
one "desktop: a noisy name" 1 "cannot read .*$quoted: No such file" "$bin/vxdesktop" "$noisy"
one "cmd: a noisy script name" 1 "cannot read .*$quoted: No such file" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" --script "$noisy"
one "appserver: a noisy script name" 1 "cannot read .*$quoted: No such file" "$bin/vxappserver" --script "$noisy"
one "browser: a noisy page name" 1 "cannot read the page .*$quoted: No such file" \
    "$bin/vxbrowser" --headless --page "$noisy"
one "browser: a noisy run script name" 1 "cannot read .*$quoted: No such file" \
    "$bin/vxbrowser" --headless --param VimoxClass=wDemo --script "$noisy" --out-dir "$work/run" "$bin/np_tulb.so"
one "comphost: a noisy primary file name" 1 "cannot read .*$quoted: No such file" \
    "$bin/vxcomphost" --object "Push Button" --primary-file "$noisy"
one "comphost: a noisy rows file name" 1 "cannot read .*$quoted: No such file" \
    "$bin/vxcomphost" --library pallisk --object "Data Grid" --rows "$noisy"
one "comphost: a noisy property file name" 1 "cannot read .*$quoted: No such file" \
    "$bin/vxcomphost" --library plintor --object "Printing Control" --property-file "3002=$noisy"
mkdir -p "$VIMOX_DATA_DIR/vimoxnew"
one "update: a noisy module name" 1 "refused: .*$quoted is not a file of " "$bin/vxupdate" /bin/true "$noisy"
rmdir "$VIMOX_DATA_DIR/vimoxnew"
printf 'no picture\n' > "$noisy"
one "comphost: a noisy name of no PNG" 1 "$quoted is not a PNG file" \
    "$bin/vxcomphost" --library vessaly --object Vessaly --primary-png "$noisy"
rm -f "$noisy"

# --- A failed read of standard input is no end of the script --------------
# Standard input that cannot be read (here a folder: each read fails with
# EISDIR), and a line past the 16 MB a script may hold, end the run with
# status 1 and the reason; they once ended it as the end of the script,
# with status 0 and nothing said.
for program in vxdesktop vxcmdhost; do
    if [ "$program" = vxdesktop ]; then set -- "$bin/vxdesktop" -; else set -- "$bin/vxcmdhost" "$bin/Quillmonger.so" --script -; fi
    timeout 60 "$@" < "$work" > "$work/out" 2> "$work/err"
    got=$?
    if [ "$got" -eq 1 ] && grep -q '<stdin>:1: cannot read the script: Is a directory (21)' "$work/err"; then
        echo "ok   $program: standard input that cannot be read"
    else
        fail "$program: standard input that cannot be read: status $got" "$work/err"
    fi
    { printf '# a comment\n'; head -c 17000000 /dev/zero | tr '\000' '#'; printf '\n'; } \
        | timeout 60 "$@" > "$work/out" 2> "$work/err"
    got=$?
    if [ "$got" -eq 1 ] && grep -q '<stdin>:2: cannot read the script: a line is longer than 16 MB, the limit for a script' \
        "$work/err"; then
        echo "ok   $program: a line of standard input past the limit"
    else
        fail "$program: a line of standard input past the limit: status $got" "$work/err"
    fi
done

# --- No output over an input ---------------------------------------------
printf 'Customer,Qty\nAnn,3\n' > "$work/o.csv"
cp "$work/o.csv" "$work/o.kept"
ln -s "$work/o.csv" "$work/o-link.png"
for output in "$work/o.csv" "$work/./o.csv" "$work/o-link.png"; do
    run "comphost: the snapshot is the rows file ($(basename "$output"))" 2 "the snapshot .* is the input .*o.csv" \
        "$bin/vxcomphost" --library pallisk --object "Data Grid" --rows "$work/o.csv" --snapshot "$output"
done
cmp -s "$work/o.csv" "$work/o.kept" || fail "comphost: the rows file was overwritten"
printf '<embed type="application/vimox-plugin" VimoxClass="wDemo">\n' > "$work/p.html"
cp "$work/p.html" "$work/p.kept"
run "browser: the snapshot is the page" 2 "the output .*p.html is the page" \
    "$bin/vxbrowser" --headless --page "$work/p.html" --snapshot "$work/p.html"
mkdir -p "$work/pages"
cp "$work/p.html" "$work/pages/index.html"
printf 'snapshot first First\n' > "$work/pages/first.png"
run "browser: the run's index is the page" 2 "the output .*index.html is the page" \
    "$bin/vxbrowser" --headless --page "$work/pages/index.html" --script "$work/pages/first.png" --out-dir "$work/pages"
cmp -s "$work/p.html" "$work/p.kept" && cmp -s "$work/pages/index.html" "$work/p.kept" \
    || fail "browser: the page was overwritten"
grep -qx "snapshot first First" "$work/pages/first.png" || fail "browser: the run script was overwritten"
printf 'load vxsample.so\ncreate 2000 160 60\nsnapshot last %s\n' "$work/self.txt" > "$work/self.txt"
cp "$work/self.txt" "$work/self.kept"
run "desktop: a script that snapshots over itself" 1 "self.txt:3: snapshot: the output .*self.txt is this script" \
    "$bin/vxdesktop" "$work/self.txt"
cmp -s "$work/self.txt" "$work/self.kept" || fail "desktop: the script was overwritten"

# --- An output that is a device or a FIFO is written as it is ------------
# Renamed over, /dev/null became a regular file (as root), and so did a
# FIFO. A character device the test makes, as /dev/null is made, where it
# may (else /dev/null itself), and a FIFO of its own that it reads while
# the program writes: each stays what it was and gets the bytes. A FIFO
# without a reader fails at once instead of waiting for one.
device="$work/null"
if ! { mknod "$device" c 1 3 && : > "$device"; } 2> /dev/null; then
    rm -f "$device"
    device=/dev/null
fi
pipe="$work/out-pipe"
mkfifo "$pipe"
printf 'Calculate L1 as 2 * (3 + 4)\n' > "$work/sum.txt"
for output in "$device" "$pipe"; do
    printf 'load vxsample.so\ncreate 2000 160 60\nsnapshot last %s\n' "$output" > "$work/desk-out.txt"
    for writer in comphost desktop asm; do
        case $writer in
        comphost) set -- "$bin/vxcomphost" --object "Push Button" --snapshot "$output" ;;
        desktop) set -- "$bin/vxdesktop" "$work/desk-out.txt" ;;
        asm) set -- "$bin/vxmethodasm" --hex "$work/sum.txt" "$output" ;;
        esac
        if [ "$output" = "$device" ]; then
            run "$writer: the output is a character device" 0 "" "$@"
            [ -c "$device" ] || fail "$writer: $device is no longer a device"
            continue
        fi
        # The shell holds both ends while cat takes the reading end alone,
        # so the program finds a reader and cat its end once the shell and
        # the program have closed theirs.
        exec 5<> "$pipe" 6< "$pipe"
        cat <&6 5>&- 6<&- > "$work/pipe.got" &
        reader=$!
        exec 6<&-
        run "$writer: the output is a FIFO with a reader" 0 "" "$@"
        exec 5>&-
        wait "$reader"
        [ -p "$pipe" ] || fail "$writer: the FIFO is no longer a FIFO"
        case $writer in
        asm) grep -qx "[0-9A-F]*" "$work/pipe.got" && [ -s "$work/pipe.got" ] ;;
        *) head -c 4 "$work/pipe.got" | grep -q PNG ;;
        esac || fail "$writer: the reader of the FIFO did not get the output" "$work/pipe.got"
    done
done
run "comphost: a FIFO without a reader" 1 "cannot write the snapshot .*out-pipe: No such device or address" \
    "$bin/vxcomphost" --object "Push Button" --snapshot "$pipe"
run "asm: a FIFO without a reader" 1 "cannot write .*out-pipe: No such device or address" \
    "$bin/vxmethodasm" "$work/sum.txt" "$pipe"
[ -p "$pipe" ] || fail "the FIFO without a reader is no longer a FIFO"
# A reader that goes after 10 bytes: the write fails with EPIPE, and the
# program says so (SIGPIPE once ended it with status 141 and no word). The
# output is far larger than a pipe holds, so the program still writes when
# the reader goes; the shell holds the reading end for head and closes it
# once head has its bytes.
i=0
: > "$work/pipe-long.txt"
while [ "$i" -lt 6000 ]; do
    printf 'Calculate L%s as %s * (3 + 4)\n' "$((i % 9 + 1))" "$i" >> "$work/pipe-long.txt"
    i=$((i + 1))
done
exec 5<> "$pipe" 6< "$pipe"
"$bin/vxmethodasm" --hex "$work/pipe-long.txt" "$pipe" 5>&- 6<&- > /dev/null 2> "$work/pipe-err" &
writer=$!
head -c 10 <&6 > /dev/null
exec 5>&- 6<&-
wait "$writer"
got=$?
if [ "$got" -ne 1 ] || ! grep -Eq "cannot write .*out-pipe: Broken pipe" "$work/pipe-err"; then
    fail "asm: a FIFO whose reader goes: exit status $got, expected 1 and the reason" "$work/pipe-err"
else
    echo "ok   asm: a FIFO whose reader goes"
fi

# Another user's FIFO or link in a shared sticky folder is refused, saying
# so: written, the FIFO handed the output to that user's reader (or hung
# the writer); the link's refusal once read "Too many levels of symbolic
# links". Only root can make them as another user.
if [ "$(id -u)" -ne 0 ]; then
    echo "skip asm: another user's FIFO or link (only root can make one as another user)"
else
    mkdir -m 1777 "$work/shared"
    mkfifo "$work/shared/fifo.bin"
    ln -s /dev/null "$work/shared/link.bin"
    chown -h 65534:65534 "$work/shared/fifo.bin" "$work/shared/link.bin"
    for name in fifo.bin link.bin; do
        run "asm: another user's $name in a shared folder" 1 \
            "cannot write .*$name: is a link, device or FIFO another user made" \
            "$bin/vxmethodasm" --hex "$work/sum.txt" "$work/shared/$name"
    done
    [ -p "$work/shared/fifo.bin" ] && [ -L "$work/shared/link.bin" ] || fail "asm: another user's name was changed"
    # Root writing into a folder another user owns does not follow that
    # user's link to a device (a terminal, a disk): it once did, as the
    # folder's owner had made it.
    mkdir -m 755 "$work/theirs"
    ln -s /dev/null "$work/theirs/out.png"
    chown -h 65534:65534 "$work/theirs" "$work/theirs/out.png"
    printf 'load vxsample.so\ncreate 2000 160 60\nsnapshot last %s\n' "$work/theirs/out.png" > "$work/desk-theirs.txt"
    run "asm: the folder owner's link to a device" 1 "cannot write .*out.png: is a link, device or FIFO another user made" \
        "$bin/vxmethodasm" --hex "$work/sum.txt" "$work/theirs/out.png"
    run "comphost: the folder owner's link to a device" 1 "out.png: is a link, device or FIFO another user made" \
        "$bin/vxcomphost" --object "Push Button" --snapshot "$work/theirs/out.png"
    run "desktop: the folder owner's link to a device" 1 "is a link, device or FIFO another user made" \
        "$bin/vxdesktop" "$work/desk-theirs.txt"
    [ -L "$work/theirs/out.png" ] && [ -c /dev/null ] || fail "the folder owner's link or /dev/null was changed"
    # A block device (a disk) is never written, not even root's own: one
    # of a number no driver has, so nothing is written where this fails.
    if mknod "$work/disk" b 240 0 2> /dev/null; then
        run "asm: a block device" 1 "cannot write .*disk: is a block device \\(a disk\\), which is never written" \
            "$bin/vxmethodasm" --hex "$work/sum.txt" "$work/disk"
        run "comphost: a block device" 1 "disk: is a block device \\(a disk\\), which is never written" \
            "$bin/vxcomphost" --object "Push Button" --snapshot "$work/disk"
        [ -b "$work/disk" ] || fail "the block device is no longer one"
    fi
fi

# --- vxmethodasm writes its output whole, never through a link -----------
# A link planted at the output's name in a shared folder made it write
# another user's file; a full disk (here a limit on the size of files the
# program may write) left a torn output in place of the old one.
mkdir -p "$work/asm-outside"
printf 'not yours\n' > "$work/asm-outside/theirs.txt"
ln -s "$work/asm-outside/theirs.txt" "$work/asm-link.bin"
run "asm: a link planted at the output" 0 "" "$bin/vxmethodasm" "$work/sum.txt" "$work/asm-link.bin"
grep -qx "not yours" "$work/asm-outside/theirs.txt" || fail "asm: the file the link names was written"
{ [ -f "$work/asm-link.bin" ] && [ ! -L "$work/asm-link.bin" ]; } || fail "asm: the output is not a file of its own"
i=0
: > "$work/long.txt"
while [ "$i" -lt 200 ]; do
    printf 'Calculate L%s as %s * (3 + 4)\n' "$((i % 9 + 1))" "$i" >> "$work/long.txt"
    i=$((i + 1))
done
printf 'the old output\n' > "$work/asm-full.bin"
run "asm: an output the disk has no room for" 1 "cannot write .*asm-full.bin: File too large" \
    sh -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' sh "$bin/vxmethodasm" --hex "$work/long.txt" "$work/asm-full.bin"
grep -qx "the old output" "$work/asm-full.bin" || fail "asm: the old output was torn"
ls "$work"/asm-full.bin.partial-* > /dev/null 2>&1 && fail "asm: an unfinished file is left"

# --- Geometry past what a window keeps -----------------------------------
# A move to the ends of the int range once overflowed in the window layer
# (the sanitizer build stopped there); it is kept within the window
# layer's range and the run goes on.
printf 'load vxsample.so\ncreate 2000 160 60\nmove last 5 5 2147483647 2147483647\nmove last -2147483648 -2147483648 -2147483648 -2147483648\nmove last 2147483647 2147483647 1 1\nsnapshot last %s\n' \
    "$work/moved.png" > "$work/move.txt"
run "desktop: moves to the ends of the int range" 0 "" "$bin/vxdesktop" "$work/move.txt"

# --- No output follows a link planted at its unfinished name -------------
# A writer that wrote OUTPUT.partial with O_TRUNC and renamed it followed a
# link planted there: the file it named (an input of the run, or a file
# outside the output's folder, another user's in a shared folder) was
# truncated and filled. Each writer runs with such a link, pointing at an
# input and then at a file outside; the file keeps its bytes, the output
# is a file of its own and no unfinished file is left.
mkdir -p "$work/planted/out" "$work/outside"
printf 'not yours\n' > "$work/outside/secret.txt"
rm -f "$work/ports"; mkfifo "$work/ports"
"$bin/vxappserver" --demo > "$work/ports" 2> "$work/planted.err" &
planted=$!
exec 3< "$work/ports"
read -r kind port <&3
printf '<embed type="application/vimox-plugin" WebServerUrl="127.0.0.1:%s" WebServerScript="/vimox/run" VimoxClass="wDemo">\n' \
    "$port" > "$work/planted/page.html"
printf 'wait\nsnapshot first First\n' > "$work/planted/run.txt"
printf 'load vxsample.so\ncreate 2000 160 60\nsnapshot last %s\n' "$work/planted/out/desk.png" > "$work/planted/desk.txt"

# planted NAME INPUT OUTPUTS PROGRAM ARGS...: runs the program twice, with a
# link at OUTPUT.partial for each of the OUTPUTS pointing at INPUT, then at
# a file outside the folder.
planted() {
    what="$1"; input="$2"; outputs="$3"; shift 3
    for target in "$input" "$work/outside/secret.txt"; do
        cp "$target" "$work/target.kept"
        for output in $outputs; do
            rm -f "$output" "$output".partial*
            ln -s "$target" "$output.partial"
        done
        run "$what, a link to $(basename "$target") at the unfinished name" 0 "" "$@" || continue
        cmp -s "$target" "$work/target.kept" || fail "$what: $target was written through the link"
        for output in $outputs; do
            { [ -f "$output" ] && [ ! -L "$output" ]; } || fail "$what: no file $output"
            case "$output" in
            *.png) head -c 4 "$output" | grep -q PNG || fail "$what: $output is not a PNG" ;;
            esac
            ls "$output".partial-* > /dev/null 2>&1 && fail "$what: an unfinished file is left beside $output"
        done
    done
}
out="$work/planted/out"
planted "comphost: --snapshot" "$work/o.csv" "$out/grid.png" \
    "$bin/vxcomphost" --library pallisk --object "Data Grid" --rows "$work/o.csv" --snapshot "$out/grid.png"
planted "desktop: snapshot" "$work/planted/desk.txt" "$out/desk.png" "$bin/vxdesktop" "$work/planted/desk.txt"
planted "browser: --snapshot" "$work/planted/page.html" "$out/page.png" \
    "$bin/vxbrowser" --headless --page "$work/planted/page.html" --snapshot "$out/page.png"
planted "browser: a step's picture and the index" "$work/planted/run.txt" "$out/first.png $out/index.html" \
    "$bin/vxbrowser" --headless --page "$work/planted/page.html" --script "$work/planted/run.txt" --out-dir "$out"
# The index was written in place: a link at its own name was followed.
rm -f "$out/index.html"
ln -s "$work/outside/secret.txt" "$out/index.html"
cp "$work/outside/secret.txt" "$work/target.kept"
run "browser: a link at index.html to a file outside" 0 "" \
    "$bin/vxbrowser" --headless --page "$work/planted/page.html" --script "$work/planted/run.txt" --out-dir "$out"
cmp -s "$work/outside/secret.txt" "$work/target.kept" || fail "browser: index.html was written through its link"
{ [ -f "$out/index.html" ] && [ ! -L "$out/index.html" ]; } || fail "browser: index.html is not a file of its own"
kill "$planted"; wait "$planted"; exec 3<&-
rm -f "$work/ports"

# --- Text arguments are UTF-8 --------------------------------------------
run "comphost: a text property beyond ASCII" 0 "" \
    "$bin/vxcomphost" --object "Push Button" --property "-444=Café ☕" --get -444
grep -q "$(printf 'property\t-444\t"Café ☕"')" "$work/out" && grep -q "$(printf 'get\t-444\tCafé ☕')" "$work/out" \
    || fail "comphost: the property did not keep its text:" "$work/out"
# (The host's fields keep 8-bit text, as a form of a server that is not a
# Unicode server: typed characters of the 8-bit set are kept as typed.)
run "comphost: typed text beyond ASCII" 0 "" \
    "$bin/vxcomphost" --object "Single Line Edit" --focus --type "Zoë €"
grep -q "$(printf 'data change\t2\tZoë €')" "$work/out" || fail "comphost: the typed text was garbled:" "$work/out"

# --- Failures end non-zero, with their reason ----------------------------
run "cmd: a call with a field that is not there" 1 "call: no field nosuch for the argument @nosuch" \
    "$bin/vxcmdhost" "$bin/Quillmonger.so" call MD5Digest @nosuch
run "comphost: a snapshot into a folder that is not there" 1 \
    "cannot write the snapshot .*missing/b.png: No such file or directory \(2\)" \
    "$bin/vxcomphost" --object "Push Button" --snapshot "$work/missing/b.png"
[ ! -e "$work/missing" ] || fail "comphost: the snapshot's folder was made"
run "browser: a snapshot into a folder that is not there" 1 \
    "cannot write the snapshot .*missing/page.png: No such file or directory \(2\)" \
    "$bin/vxbrowser" --headless --run-ms 200 --param WebServerUrl=127.0.0.1:9 --param VimoxClass=wDemo \
    --snapshot "$work/missing/page.png" "$bin/np_tulb.so"
# A plug-in file that is there but cannot be read says so (root reads
# anything: the case runs as nobody then, in a folder nobody can reach).
if [ "$(id -u)" -ne 0 ]; then
    cp "$bin/np_tulb.so" "$work/unreadable.so"
    chmod 000 "$work/unreadable.so"
    run "browser: an unreadable plug-in" 1 'cannot load the plug-in ".*unreadable.so": Permission denied \(13\)' \
        "$bin/vxbrowser" --headless --run-ms 100 --param VimoxClass=wDemo "$work/unreadable.so"
elif command -v setpriv > /dev/null \
    && ! setpriv --reuid=65534 --regid=65534 --clear-groups "$bin/vxbrowser" --help > /dev/null 2>&1; then
    # A build in a folder only its owner may enter (a checkout made in a
    # mktemp -d folder) cannot be run by nobody at all.
    echo "skip browser: an unreadable plug-in (nobody cannot run the programs of $bin)"
elif command -v setpriv > /dev/null; then
    reachable=$(mktemp -d)
    chmod 755 "$reachable"
    mkdir -m 777 "$reachable/data"
    cp "$bin/np_tulb.so" "$reachable/unreadable.so"
    chmod 000 "$reachable/unreadable.so"
    run "browser: an unreadable plug-in" 1 'cannot load the plug-in ".*unreadable.so": Permission denied \(13\)' \
        env VIMOX_DATA_DIR="$reachable/data" setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$bin/vxbrowser" --headless --run-ms 100 --param VimoxClass=wDemo "$reachable/unreadable.so"
    rm -rf "$reachable"
else
    echo "skip browser: an unreadable plug-in (root, and no setpriv to run as another user)"
fi
printf 'create 3000\n' > "$work/nothing-loaded.txt"
run "desktop: create with nothing loaded" 1 "nothing-loaded.txt:1: create: no library loaded" \
    "$bin/vxdesktop" "$work/nothing-loaded.txt"
printf 'load quenrow.so\ncreate 3999\n' > "$work/no-class.txt"
run "desktop: create of a class the library lacks" 1 "no-class.txt:2: create: the library has no class 3999" \
    "$bin/vxdesktop" "$work/no-class.txt"

run "desktop: a listing of no objects" 1 "hurlen.so lists no objects" "$bin/vxdesktop" --list-objects hurlen.so
run "comphost: a listing of no objects" 1 "tulbexec lists no objects" "$bin/vxcomphost" --library tulbexec --list-objects

# An HTTP port in use.
mkfifo "$work/ports"
"$bin/vxappserver" > "$work/ports" 2> "$work/first.err" &
first=$!
exec 3< "$work/ports"
read -r kind port <&3
run "appserver: an HTTP port in use" 1 "HTTP port $port cannot be bound: in use by another program" \
    "$bin/vxappserver" --http-port "$port"
kill "$first"; wait "$first"; exec 3<&-

# The demo serves wDemo; another class is answered with an error, which the
# browser shows and fails on.
rm -f "$work/ports"; mkfifo "$work/ports"
"$bin/vxappserver" --demo > "$work/ports" 2> "$work/demo.err" &
demo=$!
exec 3< "$work/ports"
read -r kind port <&3
run "appserver: a class the demo does not serve" 1 'message box.*The class wDemx is not served here' \
    "$bin/vxbrowser" --headless --param "WebServerUrl=127.0.0.1:$port" --param WebServerScript=/vimox/run \
    --param VimoxClass=wDemx "$bin/np_tulb.so"
kill "$demo"; wait "$demo"; exec 3<&-

# The mail external's status in words: no mail server listens.
mail="$VIMOX_DATA_DIR/settings/mail/work"
mkdir -p "$mail/Maildir/new" "$mail/Maildir/cur" "$mail/Maildir/tmp"
printf 'from=me@example.test\nsmtp_host=127.0.0.1\nsmtp_port=9\ntimeout_ms=2000\n' > "$mail/profile"
cat > "$work/send.txt" <<'EOF'
field user=work
call 14 @user ""
field mh=#0
call 11 @mh IPM Hello "Tea at four?"
field rcpts=list:rname,rclass,raddr
line rcpts Me #1 SMTP:me@example.test
call 10 @mh rcpts rname rclass #0 raddr
call 8 @mh
EOF
run "cmd: a mail that cannot be sent" 1 "send.txt:8: call: 8 failed with status 23: a network failure" \
    "$bin/vxcmdhost" "$bin/Postwright2.so" --script "$work/send.txt"

if [ "$failures" -ne 0 ]; then
    echo "$failures hostile-file cases failed"
    exit 1
fi
echo "every hostile-file case passed"
