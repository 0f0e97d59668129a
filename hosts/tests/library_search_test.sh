#!/bin/sh
# Code is loaded only from where the system was installed, in the build
# folder and in an installed tree moved elsewhere:
# - no program or library carries an empty or relative run path entry
#   other than one based on $ORIGIN (an empty entry is the current folder,
#   from which a missing library would be loaded wherever a program
#   starts), and a library planted in the current folder under the name of
#   one the programs link is not loaded;
# - a library named without a folder (vxcmdhost LIB, vxdesktop's load,
#   vxcomphost --library) is never taken from the current folder;
# - the desktop host README's example loads vxsample.so by its bare name.
#
# Argument: the build folder.
set -u
build="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxsearch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
status=0

fail() {
    echo "FAIL $*"
    status=1
}

# A library whose loading leaves a mark in the folder the program started in.
cat > "$work/planted.c" <<'EOF'
#include <stdio.h>
__attribute__((constructor)) static void planted(void)
{
    FILE* mark = fopen("planted-code-ran", "a");
    if (mark) {
        fputs("ran\n", mark);
        fclose(mark);
    }
}
EOF
cc -shared -fPIC -o "$work/planted.so" "$work/planted.c" || { echo "FAIL cannot compile the planted library"; exit 1; }

is_elf() {
    [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = "177ELF" ]
}

# The run path of an ELF file, as the loader reads it ("" when none).
run_path() {
    readelf -d "$1" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*path: \[\(.*\)\]$/\1/p' | head -n 1
}

# Every ELF file in the folders: each run path entry is based on $ORIGIN or
# absolute, none empty.
check_run_paths() {
    where="$1"
    shift
    checked=0
    for folder in "$@"; do
        for file in "$folder"/*; do
            is_elf "$file" || continue
            checked=$((checked + 1))
            path="$(run_path "$file")"
            [ -n "$path" ] || continue
            rest="$path:"
            while [ -n "$rest" ]; do
                entry="${rest%%:*}"
                rest="${rest#*:}"
                case "$entry" in
                '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'* | /*) continue ;;
                '') fail "$where: ${file##*/} has an empty run path entry (the current folder): [$path]" ;;
                *) fail "$where: ${file##*/} has a relative run path entry $entry: [$path]" ;;
                esac
                break
            done
        done
    done
    [ "$checked" -gt 10 ] || fail "$where: only $checked ELF files found"
}

# The names of the libraries a file links.
needed() {
    readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# A program started in a folder that holds the planted library under the
# name of each library the programs and the platform layer link (a
# library that does not start the program) runs as anywhere else.
check_linked_names() {
    where="$1"
    bin="$2"
    lib="$3"
    start="$work/linked-$where"
    mkdir -p "$start"
    for file in "$bin/vxcmdhost" "$bin/vxdesktop" "$bin/vxcomphost" "$lib/vxplatform.so" "$lib/tulbmain.so"; do
        for name in $(needed "$file"); do
            [ -e "$lib/$name" ] || cp "$work/planted.so" "$start/$name"
        done
    done
    out="$(cd "$start" && "$bin/vxcmdhost" --help 2>&1)" \
        || fail "$where: vxcmdhost --help does not run from a folder holding libraries of the names it links: $out"
    out="$(cd "$start" && "$bin/vxcomphost" --object "Push Button" 2>&1)" \
        || fail "$where: vxcomphost does not run from a folder holding libraries of the names it links: $out"
    [ -e "$start/planted-code-ran" ] && fail "$where: a library of the current folder was loaded"
    return 0
}

# Runs from a fresh folder holding the planted library under the bare
# names the programs are given.
check_bare_names() {
    where="$1"
    bin="$2"
    start="$work/start-$where"
    mkdir -p "$start"
    cp "$work/planted.so" "$start/evilmark.so"
    (
        cd "$start" || exit 1
        "$bin/vxcmdhost" evilmark.so --info > cmdhost.out 2>&1 && echo 0 > cmdhost.status
        printf 'load evilmark.so\n' | "$bin/vxdesktop" > desktop.out 2>&1 && echo 0 > desktop.status
        "$bin/vxcomphost" --library evilmark --list-objects > comphost.out 2>&1 && echo 0 > comphost.status
    )
    [ -e "$start/planted-code-ran" ] && fail "$where: a library of the current folder was loaded by a bare name"
    for program in cmdhost desktop comphost; do
        [ -e "$start/$program.status" ] && fail "$where: vx$program ended 0 for a library that is not there: $(cat "$start/$program.out")"
    done
    grep -q "evilmark" "$start/cmdhost.out" || fail "$where: vxcmdhost does not name the library it could not load: $(cat "$start/cmdhost.out")"
    return 0
}

# The desktop host README's example, by the bare name of its sample.
check_sample_example() {
    where="$1"
    bin="$2"
    mkdir -p "$work/sample-$where"
    out="$(cd "$work/sample-$where" && printf 'load vxsample.so\ncreate 2000 160 60\nset last 4000 "Hello"\nget last 4000\nsnapshot last gadget.png\n' | "$bin/vxdesktop" 2>&1)" \
        || fail "$where: the vxsample.so example failed: $out"
    case "$out" in
    *Hello*) ;;
    *) fail "$where: the vxsample.so example did not read back its text: $out" ;;
    esac
    [ -s "$work/sample-$where/gadget.png" ] || fail "$where: the vxsample.so example wrote no snapshot"
}

export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR"
unset DISPLAY

check_run_paths build "$build/bin"
check_linked_names build "$build/bin" "$build/bin"
check_bare_names build "$build/bin"
check_sample_example build "$build/bin"

if ! cmake --install "$build" --prefix "$work/installed" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL cmake --install"
    exit 1
fi
mv "$work/installed" "$work/tree"
check_run_paths installed "$work/tree/bin" "$work/tree/lib"
check_linked_names installed "$work/tree/bin" "$work/tree/lib"
check_bare_names installed "$work/tree/bin"
check_sample_example installed "$work/tree/bin"

[ "$status" = 0 ] && echo "library search: run paths and bare names load only installed code"
exit "$status"
