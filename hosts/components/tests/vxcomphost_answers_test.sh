#!/bin/sh
# vxcomphost never answers a field's question for the person: the
# open-file question of cabrold's $osoperation is printed with the answer
# --answer gives it, No by default, and only a Yes hands the file to its
# program (here a stand-in xdg-open on the path that notes what it opened).
#
# Argument: the output folder holding vxcomphost and the libraries.
set -u
bin="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxanswers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
status=0
fail() {
    echo "FAIL $*"
    status=1
}

export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR/files" "$work/path"
printf 'hello\n' > "$VIMOX_DATA_DIR/files/report.txt"
printf '#!/bin/sh\necho "$@" >> "%s/opened"\n' "$work" > "$work/path/xdg-open"
chmod +x "$work/path/xdg-open"
export PATH="$work/path:$PATH"
unset DISPLAY

id="$("$bin/vxcomphost" --library cabrold --object Cabrold --list-properties | awk -F '\t' '$3 == "$osoperation" { print $2 }')"
[ -n "$id" ] || { echo "FAIL cabrold lists no \$osoperation"; exit 1; }
# --call takes the id as --list-properties lists it.
call="$id"
question='box	message box "Open file": Open the file report.txt with its program?'

# Unasked and told no: the question is printed with No, nothing is opened.
for answer in "" "--answer no"; do
    # shellcheck disable=SC2086 # the answer is two words or none
    out="$("$bin/vxcomphost" --library cabrold --object Cabrold --call "$call=report.txt,open,0" $answer 2>&1)" \
        || fail "vxcomphost ${answer:-without --answer} failed: $out"
    printf '%s\n' "$out" | grep -qxF "$question	No" || fail "${answer:-no --answer}: the question was not printed with No: $out"
    printf '%s\n' "$out" | grep -qx "call	$call	NO" || fail "${answer:-no --answer}: the call did not answer NO: $out"
done

# Told yes: the file goes to its program, once.
out="$("$bin/vxcomphost" --library cabrold --object Cabrold --call "$call=report.txt,open,0" --answer yes 2>&1)" \
    || fail "vxcomphost --answer yes failed: $out"
printf '%s\n' "$out" | grep -qxF "$question	Yes" || fail "--answer yes: the question was not printed with Yes: $out"
waited=0
while [ ! -s "$work/opened" ] && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
[ "$(cat "$work/opened" 2> /dev/null)" = "$VIMOX_DATA_DIR/files/report.txt" ] \
    || fail "the program was not given the file once after yes: $(cat "$work/opened" 2> /dev/null)"

# Anything but yes or no is a wrong command line.
"$bin/vxcomphost" --object List --answer maybe > "$work/maybe.out" 2>&1
[ $? = 2 ] || fail "--answer maybe did not end with status 2"
grep -q -- "--answer needs yes, no or KIND=OK|Cancel\[:TEXT\] with KIND open, save, folder, job-setup or printer, got maybe" "$work/maybe.out" || fail "--answer maybe: $(cat "$work/maybe.out")"

[ "$status" = 0 ] && echo "vxcomphost answers: questions printed, answered as told, No by default"
exit "$status"
