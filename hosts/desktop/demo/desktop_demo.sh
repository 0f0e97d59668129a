#!/bin/sh
# The desktop externals of the demo, each driven the way the README's
# examples drive it: vxdesktop for the XML objects, the data access module,
# the Java bridge, the JavaBeans and the tab strip; vxcmdhost for the
# command externals (sockets and DNS, codecs and ciphers, mail). Local
# peers stand in for the network: an echo peer and an SMTP peer on
# loopback (Python's standard library), SQLite through unixODBC.
#
# Usage: desktop_demo.sh BIN WORK OUT [FIRST-STEP-NUMBER]
# Writes OUT/desktop-NN.txt (each step's whole output), the pictures of the
# JavaBean and the tab strip, and OUT/desktop.html, the page that shows
# each step with its result lines, picture and output; prints each step as
# a person reads it (its number and caption, the lines that show its
# result, where its whole output is) and the page's path at the end.
# The exit status is 1 when a step failed (its line and figure say so).
set -u
bin="$1"
work="$2"
out="$3"
number="${4:-1}"
mkdir -p "$work" "$out"
# The steps run in WORK, so folders given relative to the caller's folder
# are made absolute first.
bin="$(cd "$bin" && pwd)"
work="$(cd "$work" && pwd)"
out="$(cd "$out" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# The libraries and the Java classes: beside the programs in a build, in
# lib/ and share/vimox/ of an installed tree (cmake --install).
lib="$bin"
share="$bin"
if [ -f "$bin/../lib/vxplatform.so" ] && [ -d "$bin/../share/vimox" ]; then
  lib="$(cd "$bin/../lib" && pwd)"
  share="$(cd "$bin/../share/vimox" && pwd)"
fi
cd "$work" || exit 1
export VIMOX_DATA_DIR="$work/data"
mkdir -p "$VIMOX_DATA_DIR"
# The Java machine handles its own SIGSEGV and keeps its heap to the end
# (these matter only in a sanitizer build).
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
failed=0
# Every peer is stopped when the script ends, however it ends, so that
# none is left (nor holds the script's output open).
# The helper lies beside the script in an installed tree (share/vimox/demo/),
# under scripts/lib/ of the source tree.
if [ -f "$here/background_jobs.sh" ]; then
  . "$here/background_jobs.sh"
else
  . "$here/../../../scripts/lib/background_jobs.sh"
fi
# An unfinished page goes with them.
# shellcheck disable=SC2016
stop_jobs_on_exit 'rm -f "${pageDraft:-}"'

# start_peer NAME FD COMMAND: starts COMMAND (one line of shell) in the
# background with its standard output into the fifo NAME.out, opens
# descriptor FD for reading what it prints, and reads its first line (the
# port it listens on) into `port` (empty when the peer ended without one).
# The descriptor stays open, so that the peer can go on writing.
start_peer() {
  start_piped "$1" "$1.out" "$2" "$3"
  port=""
  eval "read -r port <&$2"
}

html() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# The page is written under a fresh name and put in place whole at the end,
# so that OUT/desktop.html is never half a page. mktemp makes the draft
# (a name no one can guess, never through a link planted there), with the
# mode a new file would have.
page="$out/desktop.html"
pageDraft=$(mktemp "$out/.desktop.html.XXXXXX") || exit 1
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$pageDraft"
cat > "$pageDraft" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>The desktop externals</title>
<style>body{font-family:sans-serif;margin:2em}figure{margin:0 0 2em 0}img{border:1px solid #888}figcaption{margin:.4em 0}.message{color:#a40}</style>
</head><body>
<h1>The desktop externals</h1>
EOF

# step CAPTION EXPECTED-PATTERN COMMAND...: runs the command with its input
# from step.in, keeps its output, prints the step (the caption, the lines
# that show the result, where the whole output is) and adds its figure to
# the page. When `require` holds patterns (one a line), the step fails
# unless each matches a line of the output.
step() {
  caption="$1"
  pattern="$2"
  shift 2
  name=$(printf 'desktop-%02d' "$number")
  "$@" < step.in > "$out/$name.txt" 2>&1
  status=$?
  missing=""
  if [ -n "${require:-}" ]; then
    missing=$(printf '%s\n' "$require" | while IFS= read -r wanted; do
      grep -Eq -- "$wanted" "$out/$name.txt" || echo "$wanted"
    done)
  fi
  require=""
  if [ "$status" -eq 0 ] && [ -z "$missing" ] && grep -Eq -- "$pattern" "$out/$name.txt"; then
    verdict=""
  else
    verdict="failed, status $status$(printf '%s' "${missing:+; no line matches $missing}" | tr '\n' ' ')"
    failed=1
  fi
  shown=$(grep -E -- "$pattern" "$out/$name.txt" | head -n 12)
  printf '%d. %s%s\n' "$number" "$caption" "${verdict:+ ($verdict)}"
  [ -z "$shown" ] || printf '%s\n' "$shown" | sed 's/^/   /'
  [ -z "${image:-}" ] || [ ! -f "$out/$image" ] || printf '   picture: %s\n' "$out/$image"
  printf '   the whole output: %s\n' "$out/$name.txt"
  {
    printf '<figure id="desktop%d">\n<figcaption><b>%d.</b> %s' "$number" "$number" "$(printf '%s' "$caption" | html)"
    [ -z "$verdict" ] || printf ' <b class="message">(%s)</b>' "$(printf '%s' "$verdict" | html)"
    printf '</figcaption>\n<pre>'
    [ -z "$shown" ] || printf '%s\n' "$shown" | html
    printf '</pre>\n'
    if [ -n "${image:-}" ] && [ -f "$out/$image" ]; then
      printf '<img src="%s" alt="%s">\n' "$image" "$image"
    fi
    printf '<a href="%s.txt">the whole output</a>\n</figure>\n' "$name"
  } >> "$pageDraft"
  image=""
  number=$((number + 1))
}

# --- XML: a document with a DTD is validated as it loads, changed, saved,
# reloaded; a document that breaks the DTD is refused.
cat > order.xml <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE order [
<!ELEMENT order (item+)>
<!ATTLIST order id CDATA #REQUIRED status CDATA #IMPLIED>
<!ELEMENT item (#PCDATA)>
]>
<order id="17"><item>tea</item><item>scones</item></order>
EOF
cat > broken.xml <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE order [
<!ELEMENT order (item+)>
<!ATTLIST order id CDATA #REQUIRED>
<!ELEMENT item (#PCDATA)>
]>
<order><note>no id, no items</note></order>
EOF
cat > step.in <<'EOF'
load quenrow.so
create 3000
call 101 4109 "order.xml" ""
call 101 4114
call last 4901 "status" "paid" ""
call 101 4111 "saved.xml" ""
create 3000
call last 4109 "saved.xml" ""
call last 4114
call last 4900 "status" ""
create 3000
call last 4109 "broken.xml" ""
EOF
image=""
require='^result paid$
^Error: '
step "quenrow (XML): order.xml validated against its DTD as it loads, its order element given status=\"paid\", saved as saved.xml and loaded again (status reads back \"paid\"); broken.xml is refused by the DTD" \
  '^loaded|^result paid|^Error:' "$bin/vxdesktop"
cp saved.xml "$out/saved.xml" 2>/dev/null

# --- XML built node by node: an order made with the quick-append methods
# and saved holds no DTD of its own, so shop.xml takes it in as an external
# entity under a DTD that requires order ids and items; loading shop.xml
# validates the built order, and the checked document is saved and loaded
# back. An order built without items is refused the same way.
cat > shop.dtd <<'EOF'
<!ELEMENT shop (order+)>
<!ELEMENT order (item+)>
<!ATTLIST order id CDATA #REQUIRED>
<!ELEMENT item (#PCDATA)>
<!ATTLIST item qty CDATA #REQUIRED>
EOF
printf '<?xml version="1.0"?>\n<!DOCTYPE shop SYSTEM "shop.dtd" [\n<!ENTITY built SYSTEM "%s">\n]>\n<shop>&built;</shop>\n' \
  built.xml > shop.xml
printf '<?xml version="1.0"?>\n<!DOCTYPE shop SYSTEM "shop.dtd" [\n<!ENTITY built SYSTEM "%s">\n]>\n<shop>&built;</shop>\n' \
  empty-order.xml > empty-shop.xml
cat > step.in <<'EOF'
load quenrow.so
create 3000
call last 4118 0 "order" "" "id" "18"
call last 4118 1 "item" "" "qty" "3"
call last 4119 2 "tea" ""
call last 4118 1 "item" "" "qty" "12"
call last 4119 4 "scones" ""
call last 4111 "built.xml" ""
create 3000
call last 4109 "shop.xml" ""
call last 4111 "built-checked.xml" ""
create 3000
call last 4109 "built-checked.xml" ""
call last 4114
call last 3906
get last 3801
call last 4900 "id" ""
create 3000
call last 4118 0 "order" "" "id" "19"
call last 4111 "empty-order.xml" ""
create 3000
call last 4109 "empty-shop.xml" ""
EOF
require='^result order$
^result 18$
^Error: element .order. is not allowed'
step "quenrow (XML): an order built node by node (two items), saved, validated against shop.dtd inside shop.xml, saved as built-checked.xml and loaded back (its order reads id 18); an order built without items is refused by the DTD" \
  '^loaded|^result order|^result 18|^Error:' "$bin/vxdesktop"
cp built-checked.xml "$out/built-checked.xml" 2>/dev/null

# --- Data access: a table created and queried through ovrel, over
# unixODBC and the SQLite ODBC driver.
mkdir -p odbc
printf '[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n' > odbc/odbcinst.ini
printf '[shop]\nDriver=SQLite3\nDatabase=%s/shop.db\n' "$work" > odbc/odbc.ini
rm -f shop.db
cat > step.in <<'EOF'
load ovrel.so
create 19
call last 6000 "shop" "" ""
call last 6002
call last 9111 "CREATE TABLE orders (item VARCHAR(20), qty INTEGER)"
call last 9111 "INSERT INTO orders VALUES ('Tea', 3), ('Scones', 12), ('Jam', 2)"
call last 9111 "SELECT item, qty FROM orders WHERE qty > 2 ORDER BY qty DESC"
call last 9004 "" ""
call last 9004 "" ""
EOF
require='^changed 1 Scones$
^changed 2 12$
^changed 1 Tea$
^changed 2 3$'
step "ovrel (data access over ODBC, SQLite): a table created, three rows inserted, the rows with qty > 2 fetched in order" \
  '^loaded|^changed [12] ' env ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" "$bin/vxdesktop"

# --- Java: a method of a Java class through the bridge (zimbrel) and
# nasset; a JavaBean through hurlen.
jvm="${VIMOXJVM:-}"
if [ -z "$jvm" ] && command -v java >/dev/null 2>&1; then
  jvm="$(dirname "$(readlink -f "$(command -v java)")")/../lib/server/libjvm.so"
fi
cat > step.in <<EOF
java zimbrel.so $share/java/zimbrel.jar -Xrs
load nasset.so
send 0x90000
create 4096
call last 4096
call last 4100 "stressed"
call last 4152
call last 4158
EOF
require='^result desserts$'
step "zimbrel and nasset (Java bridge): a java.lang.StringBuilder made in the Java machine, \"stressed\" appended, reverse() and toString() called" \
  '^object|^result desserts' env VIMOXJVM="$jvm" "$bin/vxdesktop" --folder .
# The demo's own bean (beans/demobeans), a label whose text the script
# sets, so that the snapshot shows what the script did.
mkdir -p host/xcomp/java/jars beans
javac -nowarn -d beans "$here"/beans/demobeans/*.java &&
  jar cfm host/xcomp/java/jars/demobeans.jar "$here/beans/demobeans.mf" -C beans .
cat > step.in <<EOF
load $lib/hurlen.so
java $lib/zimbrel.so $share/java/zimbrel.jar:$share/xcomp/java/classes -Xrs
send 0x90000
send 0x330000 0 0 "ENUMBEANS"
libraries
library 4096
create 1 160 30
message last 0x260000 1 101
set last 1 "Hello from Java"
get last 1
move last 0 0 160 30
snapshot last $out/javabean.png
EOF
image=javabean.png
require='JavaBean:demobeans$
^result Hello from Java$'
step "hurlen (JavaBeans): the demo bean's jar found on the bean path, the bean (a label) placed on a window, its text set and read back (javabean.png)" \
  '^library|^result Hello from Java' env VIMOXJVM="$jvm" "$bin/vxdesktop" --folder "$work/host/"

# --- Sockmuse: a TCP session to a local echo peer, and a name resolved.
cat > echo.py <<'EOF'
import socket, sys
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    with connection:
        while True:
            data = connection.recv(4096)
            if not data:
                break
            connection.sendall(data)
EOF
start_peer echo 3 "python3 echo.py"
echoport="$port"
cat > step.in <<EOF
field sess=#0
field conn=#0
field lp=#0
field ip=#0
field err=#0
field line=
field "request=Tea at four?\r\n"
field local=#0
field name=
call TCP.NewSession @sess "err"
call TCP.IPStringToNum 127.0.0.1 @ip
call TCP.OpenClient @sess @conn "lp" @ip #$echoport
call TCP.SendData @conn @request
call TCP.ReadLine @conn @line
call TCP.Close @conn
call TCP.NameToIPNum localhost @local
call TCP.IPNumToName @ip @name
EOF
require='^field line text "Tea at four\?"$
^field local number 16777343$'
step "SockmuseStudio (sockets): a TCP session to a local echo peer sends a line and reads it back; \"localhost\" resolved to its address and 127.0.0.1 back to a name" \
  '^field (line|local|name) ' "$bin/vxcmdhost" SockmuseStudio.so --script -

# --- Sockmuse's own DNS client: TCP.DNSQuery asks the name server of the
# settings, here a local DNS peer that knows one name.
cat > dns.py <<'EOF'
import socket, struct
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(('127.0.0.1', 0))
print(server.getsockname()[1], flush=True)
while True:
    query, peer = server.recvfrom(512)
    ident = struct.unpack('>H', query[:2])[0]
    labels, pos = [], 12
    while query[pos] != 0:
        labels.append(query[pos + 1:pos + 1 + query[pos]].decode('ascii', 'replace').lower())
        pos += 1 + query[pos]
    qtype = struct.unpack('>H', query[pos + 1:pos + 3])[0]
    question = query[12:pos + 5]
    answer = b''
    if '.'.join(labels) == 'shop.example.test' and qtype == 1:
        answer = struct.pack('>HHHIH', 0xc00c, 1, 1, 3600, 4) + socket.inet_aton('192.0.2.17')
    flags = 0x8180 if answer else 0x8183
    server.sendto(struct.pack('>HHHHHH', ident, flags, 1, 1 if answer else 0, 0, 0) + question + answer, peer)
EOF
start_peer dns 5 "python3 dns.py"
dnsport="$port"
mkdir -p "$VIMOX_DATA_DIR/settings"
printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n"DhcpNameServer"="127.0.0.1"\n"VxDnsPort"=dword:%08x\n' \
  "$dnsport" >> "$VIMOX_DATA_DIR/settings/registry.txt"
cat > step.in <<'EOF'
field rows=list:sec,nm,ttl,cls,typ,dat,prf
field sec=
field nm=
field ttl=
field cls=
field typ=
field dat=
field prf=
call TCP.DNSQuery shop.example.test a @rows sec nm ttl cls typ dat prf
EOF
step "SockmuseStudio (DNS): its own DNS client asks the name server of the settings (a local DNS peer) for the address of shop.example.test: 192.0.2.17" \
  '^field rows .*,A,192\.0\.2\.17,' "$bin/vxcmdhost" SockmuseStudio.so --script -

# --- Quillmonger: MD5, base64 and Blowfish.
cat > step.in <<'EOF'
call MD5Digest "Tea at four"
call base64Encode "Tea at four"
call base64Decode "VGVhIGF0IGZvdXI="
call blowfishContext "demo key"
call blowfishEncryptToText "Tea at four"
EOF
require='^result text "70af234e541a8888dc642ea278773c90"$
^result text "VGVhIGF0IGZvdXI="$
^result binary 54656120617420666f7572$'
step "Quillmonger (codecs and ciphers): the MD5 digest and base64 of \"Tea at four\", base64 decoded, and the text encrypted with Blowfish under the key \"demo key\"" \
  '^result (text|binary)' "$bin/vxcmdhost" Quillmonger.so --script -
secret=$(sed -n '$s/^result text "\(.*\)"$/\1/p' "$out/$(printf 'desktop-%02d' $((number - 1))).txt")
printf 'call blowfishContext "demo key"\ncall blowfishDecryptText "%s"\n' "$secret" > step.in
require='^result text "Tea at four"$'
step "Quillmonger: the Blowfish text decrypted again with the same key" \
  '^result text' "$bin/vxcmdhost" Quillmonger.so --script -

# --- Mail: sent through the mail stand-in to a local SMTP peer (vxsmtppeer,
# which delivers into the profile's Maildir) and read back from there.
mail="$VIMOX_DATA_DIR/settings/mail/work"
mkdir -p "$mail/Maildir/new" "$mail/Maildir/cur" "$mail/Maildir/tmp"
# shellcheck disable=SC2016
start_peer smtp 4 '"$bin/vxsmtppeer" --maildir "$mail/Maildir"'
smtpport="$port"
printf 'from=me@example.test\nsmtp_host=127.0.0.1\nsmtp_port=%s\n' "$smtpport" > "$mail/profile"
cat > step.in <<'EOF'
field user=work
call 14 @user ""
field mh=#0
call 11 @mh IPM Hello "Tea at four?"
field rcpts=list:rname,rclass,raddr
line rcpts Me #1 SMTP:me@example.test
call 10 @mh rcpts rname rclass #0 raddr
call 8 @mh
field msgs=list:typ,id,dat,tim,snd,sub,unr,enc
field typ=
field id=
field dat=
field tim=
field snd=
field sub=
field unr=
field enc=
call 7 msgs typ id dat tim snd sub unr enc ""
print msgs
EOF
require='me@example.test,Hello'
step "Postwright2 and mapi32 (mail): \"Hello\" sent to me@example.test through a local SMTP peer, then the inbox read back from the Maildir" \
  'me@example.test' "$bin/vxcmdhost" Postwright2.so --script -

# --- The tab strip: a window object with three tabs, the second clicked.
cat > step.in <<EOF
load ketterl.so
create 1001 300 40
set last 2000 "Orders,Stock,Mail"
click last 155 12
events
get last 2001
snapshot last $out/tabstrip.png
EOF
image=tabstrip.png
require='^event event 5000 2$'
step "ketterl (tab strip): a tab strip with the tabs Orders, Stock and Mail; a click on Stock sends TabClick (5000) with its number, 2 (tabstrip.png)" \
  '^loaded|^event event 5000' "$bin/vxdesktop"

echo '</body></html>' >> "$pageDraft"
mv "$pageDraft" "$page"
echo "The page of these steps: $page"
exit "$failed"
