#!/bin/sh
# Installs the build into a temporary prefix, moves the installed tree
# elsewhere, and runs from there with the build and source folders out of
# reach, as a new user would with only the README and each program's
# --help: every installed header compiles alone from include/, the demo's
# web part plays its run script with the settings demo_settings.sh makes
# (the application server peer, the browser stand-in and the plug-in, the
# run script from share/), the demo's desktop part runs from share/, every
# example of the README's "Using the host programs", of the READMEs of
# hosts/browser/ and hosts/components/ and of a program's --help runs with
# bin/ on the path, and a desktop external
# (quenrow) reads an XML document in the desktop stand-in.
#
# Arguments: the source folder, the build folder.
#
# The folders are put out of reach in a mount namespace of the test's own
# (unshare, an empty folder mounted over each). Where that is not allowed
# the runs go ahead with the folders in place, and the loader's record
# (LD_DEBUG=files) must then name no file under them.
set -u
source="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxinstall.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL $*"
    exit 1
}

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
status=0
fail() {
    echo "FAIL $*"
    status=1
}
export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR/settings"
unset DISPLAY

# Each header of the two SDKs compiles on its own.
for header in $(cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort); do
    printf '#include "%s"\n' "$header" > "$work/header.cpp"
    c++ -std=c++20 -fsyntax-only -I"$prefix/include" "$work/header.cpp" 2> "$work/header.err" \
        || { fail "include/$header does not compile alone:"; cat "$work/header.err"; }
done

# The demo's web part, with the printer and clip its script uses, made as
# the README says.
sh "$prefix/share/vimox/demo/demo_settings.sh" "$VIMOX_DATA_DIR" || fail "demo_settings.sh"
mkfifo "$work/server.out"
"$prefix/bin/vxappserver" --demo > "$work/server.out" 2> "$work/server.err" &
server=$!
exec 3< "$work/server.out"
read -r kind port <&3
cat <&3 > /dev/null &
if [ "$kind" != http ]; then
    fail "the application server did not start:"; cat "$work/server.err"
else
    if ! timeout 600 "$prefix/bin/vxbrowser" --headless --param "WebServerUrl=127.0.0.1:$port" \
        --param WebServerScript=/vimox/run --param VimoxClass=wDemo --param VodirEdirideRedude=1 \
        --script "$prefix/share/vimox/demo/form_demo.txt" --out-dir "$work/page" np_tulb.so \
        > "$work/browser.out" 2> "$work/browser.err"; then
        fail "the demo's web part:"; cat "$work/browser.err"
    elif [ "$(ls "$work/page" | grep -c '\.png$')" -lt 5 ]; then
        fail "the demo's web part wrote few snapshots: $(ls "$work/page")"
    fi
    # The printed report beside the page, as the README puts it there.
    cp "$(ls -v "$VIMOX_DATA_DIR"/spool/*/job.pdf | tail -n 1)" "$work/page/report.pdf" || fail "the demo printed no report into the spool folder"
    [ "$(head -c 4 "$work/page/report.pdf")" = "%PDF" ] || fail "the demo's report.pdf is no PDF"
fi
kill "$server" 2> /dev/null
wait "$server" 2> /dev/null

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

# The demo's desktop part, as the README runs it from the tree.
if ! timeout 600 sh "$prefix/share/vimox/demo/desktop_demo.sh" "$prefix/bin" "$work/desktop-work" "$work/desktop-out" \
    > "$work/desktop-demo.html" 2> "$work/desktop-demo.err"; then
    fail "the demo's desktop part from share/vimox/demo:"; cat "$work/desktop-demo.err"
    grep -il "fail" "$work/desktop-out"/*.txt 2> /dev/null | head -3
fi

# Every README example and every --help example, with bin/ on the path.
VIMOX_DATA_DIR="$work/readme" sh "$work/readme_examples_test.sh" "$work/README.md" "$prefix/bin" \
    "$work/browser/README.md" "$work/components/README.md" \
    || fail "the README's examples from the installed tree"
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
        && exec sh '$work/run.sh' '$prefix' '$work'"
    status=$?
else
    echo "no mount namespace here: the loader's record must name no file of the build or source folder"
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" sh "$work/run.sh" "$prefix" "$work"
    status=$?
    if grep -h "file=" "$work"/ld.* | grep -E "file=($build|$source)/" | head -5 | grep .; then
        fail "a program loaded a file of the build or source folder"
    fi
fi
[ "$status" -eq 0 ] || exit 1
echo "the installed tree runs"
