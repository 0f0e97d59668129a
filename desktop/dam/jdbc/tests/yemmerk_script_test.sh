#!/bin/sh
# yemmerk through the vxdesktop program: the bridge starts the machine with
# HSQLDB on its class path; $setdriver, $logon to a database in memory,
# $version and $apiversion, a table filled through typed bind variables
# (a hostile text among them, stored as data), the row read back and
# compared, $logoff.
# Arguments: the output folder, the machine's library, HSQLDB's jar.
set -eu
bin="$1"
export VIMOXJVM="$2"
hsqldb="$3"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}"
rm -rf "$work"
mkdir -p "$work"
export VIMOX_DATA_DIR="$work/data"
# The machine handles its own SIGSEGV and never gives its heap back.
export ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0
out="$work/script-output.txt"

"$bin/vxdesktop" --folder "$bin/" > "$out" <<SCRIPT
load $bin/yemmerk.so
java $bin/zimbrel.so $bin/java/zimbrel.jar:$hsqldb -Xrs
send 0x90000
calculation sys(1) = 4.3
create 15
call last 2300 "org.hsqldb.jdbc.JDBCDriver"
call last 6000 "jdbc:hsqldb:mem:script" "SA" ""
get last 7021
get last 7022
call last 6002
variable i integer -42
variable s text "'; drop table t; --"
variable n number 12.5
variable d date "2024-02-29 13:45:10"
variable b boolean true
call 102 9111 "create table t (i integer, s varchar(40), n decimal(10,2), d timestamp, b boolean)"
call 102 9111 "insert into t values (@[i], @[s], @[n], @[d], @[b])"
call 102 9111 "select i, s, n, d, b from t"
call 102 9004 "" "" "" "" ""
call 102 9111 "select count(*) from t where i = @[i] and s = @[s] and n = @[n] and d = @[d] and b = @[b]"
call 102 9004 0
call 101 6001
get 101 7003
SCRIPT

expect() {
    if ! grep -qxF "$1" "$out"; then
        echo "yemmerk script test: missing line: $1" >&2
        cat "$out" >&2
        exit 1
    fi
}
expect "result JDK 1.4.2"
grep -q "^result HSQL Database Engine 2\." "$out" || expect "result HSQL Database Engine 2.<version>"
# The row read back, each value as it was bound.
expect "changed 1 -42"
expect "changed 2 '; drop table t; --"
expect "changed 3 12.50"
expect "changed 4 Feb 29 24  13:45:10"
expect "changed 5 YES"
# One row equals every bound value: the table is still there.
expect "changed 1 1"
# The logoff answered 1 and the session's state is 0.
[ "$(tail -n 4 "$out" | tr '\n' ' ')" = "answer 1 result 1 answer 1 result 0 " ] || expect "logoff 1, state 0"
echo "yemmerk script test passed"
