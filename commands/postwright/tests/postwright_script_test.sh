#!/bin/sh
# Postwright2 through vxcmdhost from a shell: the session commands, describe
# and an outgoing message without recipients, from a script on standard
# input; the printed results are compared.
set -eu
bin="$1"
data="$VIMOX_DATA_DIR"
mkdir -p "$data/settings/mail/work/Maildir/new" "$data/settings/mail/work/Maildir/cur" "$data/settings/mail/work/Maildir/tmp"
printf 'from=me@example.test\nsmtp_host=127.0.0.1\nsmtp_port=1\n' > "$data/settings/mail/work/profile"
printf 'Ann Archer\tann@example.test\n' > "$data/settings/mail/work/addressbook"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

status=0
"$bin/vxcmdhost" "$bin/Postwright2.so" --script - > "$out" 2> "$err" <<'SCRIPT' || status=$?
call 12 Ann
describe 14 5
describe 13 5
describe 8 6
field user=work
call 14 @user secret
field long=
call 12 Ann long
print long
field mh=#0
call 11 @mh IPM "" body
call 11 @mh IPM Hello body
call 8 @mh
call 15
call 13
call 12 Ann
SCRIPT
expected='status number 101
answer "(userNameFld,passwordFld,DA?,promptStringFld)"
answer "()"
answer "Return Code :"
status number 0
field user text "work"
status number 0
field long text "SMTP:ann@example.test"
field long text "SMTP:ann@example.test"
status number 103
status number 0
field mh number *
status number 14
field mh number 0
status number 0
status number 101'
# The calls that fail (an unknown name, a message without a subject, one
# without recipients, an entry past the last, a name after the log-off) are
# named with their lines; the script runs to its end and the run fails.
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1 for the failed calls"; cat "$err"; exit 1
fi
expectedErrors='<stdin>:1: call: 12 failed with status 101: no mail session, not logged on or the mail library could not be loaded (it names nameFld [,'"'"'longnameFld'"'"'])
<stdin>:11: call: 11 failed with status 103: a parameter is missing (it names mhFld,typeFld,subjectFld,bodyFld,retReceipt?)
<stdin>:13: call: 8 failed with status 14: an unknown recipient (it names mhFld,dialog?)
<stdin>:14: call: no entry 15: the library has 14 entries
<stdin>:16: call: 12 failed with status 101: no mail session, not logged on or the mail library could not be loaded (it names nameFld [,'"'"'longnameFld'"'"'])'
if [ "$(cat "$err")" != "$expectedErrors" ]; then
  echo "unexpected errors:"; cat "$err"; exit 1
fi
# The message handle is an id of the handle table: any number.
if [ "$(sed 's/^field mh number -*[1-9][0-9]*$/field mh number */' "$out")" != "$expected" ]; then
  echo "unexpected output:"; cat "$out"; exit 1
fi
echo ok
