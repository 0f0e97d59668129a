#!/bin/sh
# The user's settings and files that the demo's web part (form_demo.txt)
# uses, made in a data folder: a printer that spools to PDF (win.ini of
# the settings), so that the report's Print button prints, and a short clip
# in the user's file folder for the movie field, made with GStreamer's
# gst-launch-1.0 (without it the movie field shows its placeholder and the
# script says so).
#
# Usage: demo_settings.sh DATA
# DATA is the folder the programs are given as VIMOX_DATA_DIR. A win.ini
# already there that is not the demo's is kept, and the script fails.
set -u
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: demo_settings.sh DATA (the folder given to the programs as VIMOX_DATA_DIR)" >&2
  exit 2
fi
data="$1"
mkdir -p "$data/settings" "$data/files" || exit 1
printers=$(cat <<'INI'
[windows]
device=Demo Printer,vxspool,SPOOL1
[PrinterPorts]
Demo Printer=vxspool,SPOOL1
[Printer Demo Printer]
Resolution=150
INI
)
ini="$data/settings/win.ini"
if [ -f "$ini" ] && [ "$(cat "$ini")" != "$printers" ]; then
  echo "demo_settings.sh: $ini exists and is not the demo's: it is kept; use an empty data folder" >&2
  exit 1
fi
printf '%s\n' "$printers" > "$ini" || exit 1
if command -v gst-launch-1.0 >/dev/null 2>&1; then
  gst-launch-1.0 -q videotestsrc num-buffers=75 pattern=ball \
    ! video/x-raw,width=320,height=180,framerate=25/1 ! jpegenc ! matroskamux \
    ! filesink location="$data/files/demo-clip.mkv" >/dev/null 2>&1 || true
fi
if [ ! -s "$data/files/demo-clip.mkv" ]; then
  echo "demo_settings.sh: no clip for the movie field (GStreamer's gst-launch-1.0 made none): it shows its placeholder" >&2
fi
exit 0
