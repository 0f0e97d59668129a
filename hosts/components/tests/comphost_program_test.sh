#!/bin/sh
# vxcomphost end to end, as a person runs it: methods called by the ids
# --list-properties lists, an id the object lacks and too many arguments
# refused, a binary property from a file (the printing control's report
# data) printed to the spooler, events with their parameters, and the job
# setup dialog answered from the command line.
#
# Arguments: the folder of the programs, the example report.
set -u
bin="$1"
report="$2"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/comphost-program"
rm -rf "$work"
mkdir -p "$work/data/settings"
export VIMOX_DATA_DIR="$work/data"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
printf '[windows]\ndevice=Desk Printer,vxspool,SPOOL1\n[PrinterPorts]\nDesk Printer=vxspool,SPOOL1\n' \
    > "$VIMOX_DATA_DIR/settings/win.ini"
failures=0

fail() {
    echo "FAIL $1"
    sed 's/^/  > /' "$work/out" "$work/err"
    failures=$((failures + 1))
}

# run STATUS ARGS...: runs vxcomphost, fails unless it ends with STATUS.
run() {
    expected="$1"; shift
    timeout 120 "$bin/vxcomphost" "$@" > "$work/out" 2> "$work/err"
    got=$?
    [ "$got" -eq "$expected" ] && return 0
    fail "vxcomphost $*: exit status $got, expected $expected"
    return 1
}

# has NAME LINE: the output holds the line (tabs shown as spaces).
has() {
    tr '\t' ' ' < "$work/out" | grep -qxF -- "$2" || fail "$1: no output line: $2"
}

# A method by the id it is listed with: $writefile (3202) writes the file
# in the user's file folder.
run 0 --library cabrold --object Cabrold --list-properties && has "list" "method 3202 \$writefile"
run 0 --library cabrold --object Cabrold --call 3202=note.txt,hello && has "write" "call 3202 0"
[ "$(cat "$VIMOX_DATA_DIR/files/note.txt" 2>/dev/null)" = hello ] || fail "\$writefile wrote no note.txt"
# An id the object lacks, or a method as a negative number, is refused and
# nothing runs.
run 1 --library cabrold --object Cabrold --call -3202=other.txt,hello \
    && grep -q 'has no method -3202; its methods: 3200 .*3202 \$writefile' "$work/err" \
    || fail "an unknown method id: no message naming the methods"
[ -e "$VIMOX_DATA_DIR/files/other.txt" ] && fail "a refused call wrote its file"
# A call numbers its arguments in one byte: 255 arguments are taken, 256
# refused.
many=$(awk 'BEGIN { for (i = 1; i <= 255; i++) printf "%s%d", (i > 1 ? "," : ""), i }')
run 0 --library cabrold --object Cabrold --call "3210=$many" && has "255 arguments" "call 3210 1"
run 2 --library cabrold --object Cabrold --call "3210=$many,256" \
    && grep -q 'has 256 arguments; a method takes at most 255' "$work/err" \
    || fail "256 arguments: no message"

# The report data from a file, printed: the job setup answered with two
# copies, the job in the spool folder.
run 0 --library plintor --object "Printing Control" --property-file "3002=$report" --property 3007=Orders \
    --answer job-setup=OK:copies=2 --property 3001=1
has "print" "event 2001 evPrintComplete"
has "print" "dialog job-setup Job Setup OK copies=2"
grep -q '^document Orders' "$VIMOX_DATA_DIR"/spool/*/job.txt 2>/dev/null || fail "the report reached no spool job"
# Cancelled: the print error with its code and text.
run 0 --library plintor --object "Printing Control" --property-file "3002=$report" \
    --answer job-setup=Cancel --property 3001=1
has "cancel" "event 2002 evPrintError pErrorCode=23 pErrorText=Printing aborted by user."
# Bytes that are no report: the reader's code and text.
printf 'not a report' > "$work/bad.report"
run 0 --library plintor --object "Printing Control" --property-file "3002=$work/bad.report" --property 3009=1 \
    --property 3001=1
tr '\t' ' ' < "$work/out" | grep -q '^event 2002 evPrintError pErrorCode=[0-9]* pErrorText=.' \
    || fail "bad report data: no print error with its code and text"
# An answer no dialog took fails the run; a missing file is refused.
run 1 --library plintor --object "Printing Control" --property-file "3002=$report" --property 3009=1 \
    --answer job-setup=OK --property 3001=1 \
    && grep -q 'answer for a job-setup dialog was not taken' "$work/err" || fail "an unused answer: no message"
run 1 --object List --answer open=OK:orders.csv && grep -q '1 answer for an open dialog was not taken' "$work/err" \
    || fail "an unused answer of an open dialog: no message"
run 1 --library plintor --object "Printing Control" --property-file "3002=$work/no-such.report" \
    && grep -q 'no-such.report' "$work/err" || fail "a missing property file: no message naming it"
run 2 --library plintor --object "Printing Control" --answer job-setup=Maybe \
    && grep -q -- '--answer needs yes, no or KIND=OK|Cancel' "$work/err" || fail "a wrong answer: no message"

# The field's state as the options set it: the primary text typed over
# with the focus; disabled, it takes neither the focus nor the keys.
run 0 --object "Single Line Edit" --primary abc --focus --type x \
    && has "enabled" "data change 2 x" && has "enabled" "property -514 1" && has "enabled" "caret 7 1"
run 0 --object "Single Line Edit" --primary abc --disabled --focus --type x \
    && has "disabled" "property -514 0" && has "disabled" "caret none"
run 0 -h && grep -q '^usage: vxcomphost --object NAME' "$work/out" || fail "-h: no usage"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks of vxcomphost failed"
    exit 1
fi
echo "vxcomphost: every check passed"
