#!/bin/sh
# testdam in a vxdesktop script: a logon to a server script, a query
# executed with a bind variable, an update that commits by itself, and the
# module's log of what the framework asked of it.
set -eu
bin="$1"
. "$(dirname "$0")/../../tests/script_test_support.sh"
begin_script_test testdam
cat > "$work/server.txt" <<'SERVER'
version Script server 2
query SELECT n FROM t WHERE n > ?
column n integer
rows 3
end
query UPDATE t SET n = 0
affected 5
end
SERVER

"$bin/vxdesktop" > "$out" <<SCRIPT
load $bin/testdam.so
send 0x90000
calculation sys(1) = 4.3
calculation x = 17
create 90
call last 6000 "$work/server.txt" "user" "secret"
get last 7021
call last 6002
call 102 9111 "SELECT n FROM t WHERE n > @[x]"
get 102 10006
call 102 9111 "UPDATE t SET n = 0"
get 102 10004
get 102 10002
events
SCRIPT

grep -q "^result Script server 2$" "$out" || fail "no server version"
grep -q "^result 3$" "$out" || fail "no row count"
grep -q "^result 5$" "$out" || fail "no rows affected"
grep -q "^result NO$" "$out" || fail "results still pending"
grep -q "^event trace 0 testdam execdirect SELECT n FROM t WHERE n > ?$" "$out" || fail "the query was not logged"
grep -q "^event trace 0 testdam bind 1 17$" "$out" || fail "the bind variable was not logged"
test "$(grep -c "^event trace 0 testdam commit$" "$out")" = 1 || fail "not exactly one commit"
grep -q "secret" "$out" && fail "the password was shown"
passed
