#!/bin/sh
# scripts/demo end to end on the programs already built (VX_DEMO_BIN_DIR),
# headless: it must succeed, and its page must be self-contained: every
# image a PNG and every link a file in the page's folder (PDF or text),
# no address leaving it; it shows the desktop part's eleven steps, and it
# lists at least ten component libraries and eight desktop externals that
# the run loaded. Headless chromium, when
# installed, opens the page and must find every image.
set -u
source_dir="$1"
bin="$2"
work="${VIMOX_DATA_DIR:-$(mktemp -d)}/demo-page"
rm -rf "$work"
mkdir -p "$work"
unset DISPLAY
failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
if ! VX_DEMO_BIN_DIR="$bin" sh "$source_dir/scripts/demo" "$work/page" > "$work/out" 2> "$work/err"; then
  fail "scripts/demo failed"
  cat "$work/err"
fi
page="$work/page/index.html"
[ -f "$page" ] || { fail "no index.html"; exit 1; }
images=$(grep -o '<img src="[^"]*"' "$page" | sed 's/<img src="//; s/"$//')
links=$(grep -o '<a href="[^"]*"' "$page" | sed 's/<a href="//; s/"$//')
[ "$(echo "$images" | wc -w)" -ge 20 ] || fail "only $(echo "$images" | wc -w) images on the page"
for image in $images; do
  case "$image" in
    */*|*:*) fail "image $image leaves the page's folder" ;;
  esac
  if [ "$(head -c 8 "$work/page/$image" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    fail "image $image is not a PNG"
  fi
done
for link in $links; do
  case "$link" in
    */*|*:*) fail "link $link leaves the page's folder" ; continue ;;
  esac
  [ -s "$work/page/$link" ] || fail "link $link names no file"
  case "$link" in
    *.pdf) [ "$(head -c 5 "$work/page/$link")" = "%PDF-" ] || fail "link $link is not a PDF" ;;
  esac
done
echo "$links" | grep -qx 'report.pdf' || fail "the printed report is not linked"
components=$(sed -n 's/.*Component libraries of the web client (\([0-9]*\)).*/\1/p' "$page")
externals=$(sed -n 's/.*Desktop externals (\([0-9]*\)).*/\1/p' "$page")
[ "${components:-0}" -ge 10 ] || fail "the page lists ${components:-no} component libraries"
[ "${externals:-0}" -ge 8 ] || fail "the page lists ${externals:-no} desktop externals"
desktopSteps=$(grep -c '<figure id="desktop' "$page")
[ "$desktopSteps" -ge 11 ] || fail "the page shows $desktopSteps of the desktop part's 11 steps"
if grep -q 'failed, status' "$page"; then
  fail "a step failed:"
  grep 'failed, status' "$page"
fi
# A real browser opens the page from its folder and finds every image: a
# copy of the page reports, once loaded, the images that did not load.
if command -v chromium >/dev/null 2>&1; then
  check="$work/page/check-images.html"
  sed 's#</body></html>#<script>window.addEventListener("load",()=>{const bad=[...document.images].filter(i=>!i.complete||i.naturalWidth===0).map(i=>i.getAttribute("src"));document.body.setAttribute("data-images",document.images.length);document.body.setAttribute("data-broken",bad.join(" ")||"none");});</script></body></html>#' \
    "$page" > "$check"
  body=$(HOME="$work" timeout 120 chromium --headless --no-sandbox --disable-gpu --virtual-time-budget=5000 \
    --user-data-dir="$work/chromium" --dump-dom "file://$check" 2>/dev/null | grep -o '<body[^>]*>')
  case "$body" in
    *"data-images=\"$(echo "$images" | wc -w)\" data-broken=\"none\""*) echo "chromium: every image of the page loads" ;;
    *) fail "chromium did not load every image: ${body:-no page}" ;;
  esac
  rm -f "$check"
else
  echo "chromium is not installed: the page was checked without a browser"
fi
[ "$failures" -eq 0 ] && echo "demo page: $(echo "$images" | wc -w) images, $(echo "$links" | wc -w) links, $components component libraries, $externals externals"
[ "$failures" -eq 0 ]
