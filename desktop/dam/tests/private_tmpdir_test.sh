#!/bin/sh
# Runs a test program with TMPDIR naming a fresh private folder (mode 700),
# as root's own temporary folder may be, and removes the folder afterwards.
# Usage: private_tmpdir_test.sh PROGRAM [ARGUMENTS...]
folder=$(mktemp -d) || exit 1
chmod 700 "$folder"
TMPDIR="$folder" "$@"
status=$?
rm -rf "$folder"
exit "$status"
