#!/bin/sh
# Runs the examples that each host program's --help shows, as written
# there: the lines after the "Example" heading, each block in an empty
# folder of its own with BIN on the path. An example that fails, or that
# names a file or library the tree does not hold, fails here.
#
# Arguments: the folder of the programs (build/bin, or bin/ of an
# installed tree), a scratch folder.
set -u
bin="$(cd "$1" && pwd)"
work="$2"
rm -rf "$work"
mkdir -p "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
PATH="$bin:$PATH"
export PATH
failures=0
count=0
for program in vxappserver vxbrowser vxcmdhost vxcomphost vxdesktop vxmethodasm vxsmtppeer obtestserver; do
    if [ ! -x "$bin/$program" ]; then
        echo "FAIL $program: not in $bin"
        failures=$((failures + 1))
        continue
    fi
    folder="$work/$program"
    mkdir -p "$folder/data"
    "$bin/$program" --help > "$folder/help" 2>&1
    # The example lines: after the heading, indented by two blanks.
    awk '/^Example/ { inside = 1; next } inside && /^  / { print substr($0, 3); next } inside && /^$/ { next } inside { exit }' \
        "$folder/help" > "$folder/example.sh"
    if [ ! -s "$folder/example.sh" ]; then
        echo "FAIL $program: --help shows no example"
        failures=$((failures + 1))
        continue
    fi
    count=$((count + 1))
    (cd "$folder" && VIMOX_DATA_DIR="$folder/data" timeout 300 sh -eu example.sh > out 2> err)
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL $program: its --help example ended with status $status"
        sed 's/^/  | /' "$folder/example.sh"
        echo "  standard output:"; sed 's/^/  > /' "$folder/out"
        echo "  standard error:"; sed 's/^/  > /' "$folder/err"
        failures=$((failures + 1))
        continue
    fi
    echo "ok   $program --help example"
done
if [ "$failures" -ne 0 ]; then
    echo "$failures of the --help examples failed"
    exit 1
fi
echo "all $count --help examples ran"
