#!/bin/sh
# Runs every example of the README's "Using the host programs" section, the
# commands its folder table shows, the examples of its "The installed tree"
# section when the output folder is bin/ of an installed tree, and every
# example of the folder READMEs named after the output folder, as it is
# written there: each ```sh block (and each table command) in an empty
# folder of its own with the output folder on the path. The ```text block
# that follows an example lists lines its standard output must hold, each
# as many times as it is shown there. A change that breaks an example
# fails here, and so does a command line written as an indented block,
# which no one runs.
#
# Arguments: the README, the output folder, then the READMEs of folders.
set -u
readme="$1"
bin="$(cd "$2" && pwd)"
shift 2
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/readme-examples"
rm -rf "$work"
mkdir -p "$work"
# The examples show the programs' use; leaks are the in-process tests'
# concern (the ODBC driver manager and the Java machine keep memory until
# exit), and the machine handles its own SIGSEGV.
export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
PATH="$bin:$PATH"
export PATH

# A newcomer meets the host programs right after the commands and the
# demo, before the text on CI, fuzzing and benchmarks.
order=$(grep '^## ' "$readme" | head -n 3 | tr '\n' '|')
using=$(grep -n '^## Using the host programs$' "$readme" | cut -d: -f1)
ci=$(grep -n '^CI runs ' "$readme" | head -n 1 | cut -d: -f1)
if [ "$order" != "## Commands|## The demo|## Using the host programs|" ] || [ "${ci:-0}" -lt "${using:-0}" ]; then
    echo "the README does not start with Commands, The demo and Using the host programs, before the CI text: $order"
    exit 1
fi

# Splits the section into ex<N>.sh and ex<N>.expected, and each folder
# README whole into FOLDER-ex<N>.sh and FOLDER-ex<N>.expected.
examplesOf() {
    awk -v dir="$work" -v prefix="$2" -v section="$3" '
        BEGIN { inside = (section == "") }
        section != "" && /^## / { inside = ($0 == section) ; next }
        !inside { next }
        /^```sh$/ { n++; file = dir "/" prefix n ".sh"; printf "" > file; mode = "sh"; last = n; next }
        /^```text$/ { file = dir "/" prefix last ".expected"; printf "" > file; mode = "text"; next }
        /^```$/ { mode = ""; next }
        mode != "" { print >> file }
    ' "$1"
}
examplesOf "$readme" ex "## Using the host programs"
if [ -d "$bin/../share/vimox" ]; then
    examplesOf "$readme" tree-ex "## The installed tree"
else
    echo "not an installed tree: the examples of \"The installed tree\" are left to a run from one"
fi
for folderReadme in "$@"; do
    examplesOf "$folderReadme" "$(basename "$(dirname "$folderReadme")")-ex" ""
done
# The commands the folder table shows in parentheses, one example each
# (a usage line, with its optional parts in brackets, is no command).
# shellcheck disable=SC2016
awk '/^## /{ inside = ($0 == "## Folders") ; next } inside' "$readme" \
    | grep -o '(`vx[a-z]* [^`[]*`)' | sed 's/^(`//; s/`)$//' | awk -v dir="$work" '{ print > (dir "/table-ex" NR ".sh") }'

# A command line written as an indented block, or in a fenced block that
# is not marked sh, is an example no one runs.
unrun=$(grep -nE '^    (DIR/|vx[a-z]+ )' "$readme" "$@"
    for file in "$readme" "$@"; do
        awk -v file="$file" '
            /^```/ { if (open) { open = 0 } else { open = 1; plain = ($0 == "```") } ; next }
            open && plain && /^(DIR\/|vx[a-z]+ )/ { print file ":" FNR ": " $0 }
        ' "$file"
    done)
if [ -n "$unrun" ]; then
    echo "FAIL examples written as indented or unmarked blocks, which this runner cannot run (write them as \`\`\`sh blocks):"
    echo "$unrun" | sed 's/^/  /'
    exit 1
fi

count=$(ls "$work"/*ex*.sh 2>/dev/null | wc -l)
if [ "$count" -eq 0 ]; then
    echo "no examples found in $readme"
    exit 1
fi
failures=0
for example in "$work"/*ex*.sh; do
    name=$(basename "$example" .sh)
    folder="$work/$name"
    mkdir -p "$folder/data"
    # What it prints is kept beside its folder, which is the example's own.
    (cd "$folder" && VIMOX_DATA_DIR="$folder/data" timeout 600 sh -eu "$example" > "$folder.out" 2> "$folder.err")
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL $name: exit status $status"
        sed 's/^/  | /' "$example"
        echo "  standard output:"; sed 's/^/  > /' "$folder.out"
        echo "  standard error:"; sed 's/^/  > /' "$folder.err"
        failures=$((failures + 1))
        continue
    fi
    missing=0
    if [ -f "$work/$name.expected" ]; then
        # Each line shown is printed as many times as it is shown.
        while IFS= read -r line; do
            shown=$(grep -cxF -- "$line" "$work/$name.expected")
            printed=$(grep -cxF -- "$line" "$folder.out")
            if [ "$printed" -eq 0 ]; then
                echo "FAIL $name: no output line: $line"
                missing=1
            elif [ "$printed" -ne "$shown" ]; then
                echo "FAIL $name: the output line is printed $printed times, shown $shown: $line"
                missing=1
            fi
        done < "$work/$name.expected"
    fi
    if [ "$missing" -ne 0 ]; then
        echo "  standard output:"; sed 's/^/  > /' "$folder.out"
        failures=$((failures + 1))
        continue
    fi
    echo "ok   $name"
done
if [ "$failures" -ne 0 ]; then
    echo "$failures of $count README examples failed"
    exit 1
fi
echo "all $count README examples ran"
