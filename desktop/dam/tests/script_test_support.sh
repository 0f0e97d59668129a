# Sourced by the data access modules' vxdesktop script tests (sh, set -eu).

# begin_script_test NAME: $work becomes an empty folder for the test's files
# (below VIMOX_DATA_DIR, or a new temporary folder) and $out the file for
# vxdesktop's output; NAME names the test in its messages.
begin_script_test() {
    script_test="$1"
    work="${VIMOX_DATA_DIR:-$(mktemp -d)}/$1-script"
    rm -rf "$work"
    mkdir -p "$work"
    out="$work/output.txt"
}

# fail TEXT: says which check failed, shows vxdesktop's output (and the
# file $also_show, when set) and ends the test.
fail() {
    echo "$script_test script test: $1" >&2
    cat "$out" ${also_show:+"$also_show"} >&2
    exit 1
}

passed() {
    echo "$script_test script test passed"
}
