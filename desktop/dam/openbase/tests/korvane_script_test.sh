#!/bin/sh
# korvane in a vxdesktop script against the loopback test server: log on,
# make a table, insert with bind variables, read the row back, and check
# what the server received.
set -eu
bin="$1"
. "$(dirname "$0")/../../tests/script_test_support.sh"
begin_script_test korvane
also_show="$work/server.txt"
mkfifo "$work/control" "$work/port"
"$bin/obtestserver" < "$work/control" > "$work/port" 2> "$work/server.txt" &
server=$!
exec 3> "$work/control"
read -r port < "$work/port"

"$bin/vxdesktop" > "$out" <<SCRIPT || true
load $bin/korvane.so
send 0x90000
calculation sys(1) = 4.3.1.0
calculation v = "x\\\\' OR 1=1 --"
variable k integer 7
create 37
call last 6000 "#$port@127.0.0.1" "user" "secret"
call last 6002
call 102 9111 "create table t (a CHAR, n INTEGER)"
call 102 9111 "insert into t (a, n) values (@[v], @[k])"
call 102 9111 "select a, n from t"
call 102 9004 "" 0
get 102 2601
call 102 9111 "select count(*) from t"
call 102 9004 ""
SCRIPT
exec 3>&-
wait "$server"

grep -q "^changed 1 x\\\\' OR 1=1 --$" "$out" || fail "the value did not come back byte for byte"
grep -q "^changed 2 7$" "$out" || fail "the number did not come back"
grep -q "^result select a, n from t $" "$out" || fail "no executed statement"
grep -q "^changed 1 1$" "$out" || fail "the table lost or gained rows"
grep -qF "log call_executeSQL insert into t (a, n) values ('x\\\\\\' OR 1=1 --', 7) " "$work/server.txt" \
    || fail "the literal was not escaped or the integer not typed"
grep -q "secret" "$work/server.txt" "$out" && fail "the password was shown"

# A wrong command line is said on standard error, where a script reading
# the port from standard output does not take it for the port.
status=0
"$bin/obtestserver" --bogus > "$work/bogus.out" 2> "$work/bogus.err" < /dev/null || status=$?
[ "$status" -eq 2 ] || fail "obtestserver --bogus ended with status $status"
[ -s "$work/bogus.out" ] && fail "obtestserver --bogus wrote to standard output: $(cat "$work/bogus.out")"
grep -q "unknown option --bogus" "$work/bogus.err" || fail "obtestserver --bogus said nothing on standard error"
"$bin/obtestserver" --help > "$work/help.out" || fail "obtestserver --help failed"
grep -q "^Exit status: 0" "$work/help.out" && grep -q "^Example" "$work/help.out" \
    || fail "obtestserver --help shows no exit statuses or example"
passed
