#!/bin/sh
# ovrel in a vxdesktop script: log on to a SQLite database through the ODBC
# driver manager, make a table, insert with a bind variable, read the
# versions, and fail a logon to an unknown data source with the driver
# manager's error.
set -eu
bin="$1"
. "$(dirname "$0")/script_test_support.sh"
begin_script_test ovrel
mkdir -p "$work/system"
printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' > "$work/system/odbcinst.ini"
printf '[testdb]\nDriver=SQLite3\nDatabase=%s/script.db\n\n[second]\nDriver=SQLite3\nDatabase=%s/second.db\n' \
    "$work" "$work" > "$work/odbc.ini"
export ODBCSYSINI="$work/system" ODBCINI="$work/odbc.ini"
# The driver manager keeps caches in its globals that it never frees once
# unloaded; leaks are checked by the in-process tests instead.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

"$bin/vxdesktop" > "$out" <<SCRIPT
load $bin/ovrel.so
send 0x90000
calculation sys(1) = 4.3.1.0
calculation x = 17
create 19
call last 6000 "testdb" "user" "secret"
get last 7021
get last 7022
get last 7002
call last 6002
call 102 9111 "CREATE TABLE s (n INTEGER)"
call 102 9111 "INSERT INTO s VALUES (@[x])"
get 102 10001
create 19
call last 6000 "nosuchsource" "user" "secret"
get last 7010
get last 7012
SCRIPT

grep -q "^result SQLite 3\." "$out" || fail "no server version"
grep -q "^result DB2 CLI 8.1$" "$out" || fail "no API version"
grep -q "^result INSERT INTO s VALUES (?)$" "$out" || fail "the bind reference was not replaced"
grep -q "^result -30$" "$out" || fail "no logon failure"
grep -q "^result IM002:" "$out" || fail "no native error text"
grep -q "secret" "$out" && fail "the password was shown"
passed
