#!/bin/sh
# Installs the build into a temporary prefix, moves the installed tree
# elsewhere, and runs from there with the build and source folders out of
# reach, as a new user would with only the README and each program's
# --help.
#
# Arguments: the source folder, the build folder, then what to run:
#   (nothing)  every installed header compiles alone from include/, the
#              example of every program's --help runs with bin/ on the
#              path, and a desktop external (quenrow) reads an XML
#              document in the desktop stand-in;
#   examples   every example of the README (among them those of "The
#              installed tree": the demo's web and desktop parts) and of
#              the READMEs of hosts/browser/ and hosts/components/, first
#              with the build's bin/ on the path, then with the moved
#              tree's.
#
# The folders are put out of reach in a mount namespace of the test's own
# (unshare, an empty folder mounted over each). Where that is not allowed
# the runs go ahead with the folders in place, and the loader's record
# (LD_DEBUG=files) must then name no file under them.
set -u
source="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
mode="${3:-tree}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxinstall.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL $*"
    exit 1
}

# The README examples run from the build first, as a reader of the
# repository runs them.
buildExamples=0
if [ "$mode" = examples ]; then
    VIMOX_DATA_DIR="$work/build-readme" sh "$source/hosts/tests/readme_examples_test.sh" "$source/README.md" \
        "$build/bin" "$source/hosts/browser/README.md" "$source/hosts/components/README.md"
    buildExamples=$?
    [ "$buildExamples" -eq 0 ] || echo "FAIL the README's examples from the build"
fi

if ! cmake --install "$build" --prefix "$work/installed" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
fi
# Nothing may point back at where the tree was installed.
mv "$work/installed" "$work/tree"
prefix="$work/tree"
for program in vxappserver vxbrowser vxcmdhost vxcomphost vxdesktop vxmethodasm vxsmtppeer obtestserver; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program was not installed"
done
libraries=$(ls "$prefix/lib" | grep -c '\.so$')
echo "installed: $(ls "$prefix/bin" | wc -l) programs, $libraries libraries, $(find "$prefix/include" -name '*.h' | wc -l) headers"

# The runs, as a script of their own: it is started in the namespace where
# the build and source folders are empty.
cat > "$work/run.sh" <<'EOF'
set -u
prefix="$1"
work="$2"
mode="$3"
status=0
fail() {
    echo "FAIL $*"
    status=1
}
export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR/settings"
unset DISPLAY

if [ "$mode" = examples ]; then
    # Every README example, with bin/ on the path.
    VIMOX_DATA_DIR="$work/readme" sh "$work/readme_examples_test.sh" "$work/README.md" "$prefix/bin" \
        "$work/browser/README.md" "$work/components/README.md" \
        || fail "the README's examples from the installed tree"
    exit $status
fi

# Each header of the two SDKs compiles on its own.
for header in $(cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort); do
    printf '#include "%s"\n' "$header" > "$work/header.cpp"
    c++ -std=c++20 -fsyntax-only -I"$prefix/include" "$work/header.cpp" 2> "$work/header.err" \
        || { fail "include/$header does not compile alone:"; cat "$work/header.err"; }
done

# A desktop external, found by its bare name in lib/.
cd "$work"
printf '<?xml version="1.0"?>\n<order id="17"><item>tea</item></order>\n' > order.xml
"$prefix/bin/vxdesktop" > desktop.out 2> desktop.err <<'SCRIPT'
load quenrow.so
create 3000
set last 4000 0
call last 4109 "order.xml" ""
call last 4114
call last 4900 "id" ""
SCRIPT
grep -qx 'result 17' desktop.out || { fail "quenrow from the installed tree:"; cat desktop.out desktop.err; }

# Every --help example, with bin/ on the path.
sh "$work/help_examples_test.sh" "$prefix/bin" "$work/help" || fail "the --help examples from the installed tree"
exit $status
EOF
# The README and the runners of its examples, read from the test's own
# folder once the source folder is out of reach.
cp "$source/README.md" "$source/hosts/tests/readme_examples_test.sh" "$source/hosts/tests/help_examples_test.sh" "$work/"
for folder in browser components; do
    mkdir -p "$work/$folder"
    cp "$source/hosts/$folder/README.md" "$work/$folder/"
done

mkdir -p "$work/empty"
if unshare --mount sh -c "mount --bind '$work/empty' '$build' && mount --bind '$work/empty' '$source'" \
    2> /dev/null; then
    echo "the build and source folders are out of reach"
    unshare --mount sh -c "mount --bind '$work/empty' '$build' && mount --bind '$work/empty' '$source' \
        && exec sh '$work/run.sh' '$prefix' '$work' '$mode'"
    status=$?
else
    echo "no mount namespace here: the loader's record must name no file of the build or source folder"
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" sh "$work/run.sh" "$prefix" "$work" "$mode"
    status=$?
    if grep -h "file=" "$work"/ld.* | grep -E "file=($build|$source)/" | head -5 | grep .; then
        fail "a program loaded a file of the build or source folder"
    fi
fi
[ "$status" -eq 0 ] && [ "$buildExamples" -eq 0 ] || exit 1
echo "the installed tree runs"
