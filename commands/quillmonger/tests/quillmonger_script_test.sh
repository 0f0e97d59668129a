#!/bin/sh
# Quillmonger through vxcmdhost from a shell: a script on standard input and
# one call on the command line; the printed results are compared.
set -eu
bin="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$bin/vxcmdhost" "$bin/Quillmonger.so" --script - > "$out" <<'SCRIPT'
# fields by reference and literals
field f=a,b,c
call splitstring f ,
call MD5Digest abc
call blowfishContext abcdefghijklmnopqrstuvwxyz
call blowfishEncryptToText BLOWFISH
call crc16 "\x16123456789"
SCRIPT
expected='result text "a"
field f text "b,c"
result text "900150983cd24fb0d6963f7d28e17f72"
result number 0
result text "%32%4E%D0%FE%F4%13%A2%03"
result number 12739'
if [ "$(cat "$out")" != "$expected" ]; then
  echo "unexpected output:"; cat "$out"; exit 1
fi

line=$("$bin/vxcmdhost" "$bin/Quillmonger.so" --info | head -1)
[ "$line" = "kind 7FNC first 12061 entries 35 export Quillmonger" ] || { echo "info: $line"; exit 1; }
echo ok
