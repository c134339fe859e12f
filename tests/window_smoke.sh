#!/usr/bin/env bash
# The real window under a real X server: it starts, shows "Text to EPUB Converter", takes a
# folder through the real folder chooser (typed in, as a user would), converts it, and shows
# the success message. Screenshots of both states are saved for people to look at.
#   window_smoke.sh BINDERY SHOTS_DIR FIXTURE_DIR
set -euo pipefail

# Runs inside the X server started below.
inner() {
  local bindery=$1 shots=$2 work=$3
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  "$bindery" 2>"$work/stderr" &
  app=$!
  trap 'kill $app 2>/dev/null || true' EXIT
  win=$(timeout 20 xdotool search --sync --name '^Text to EPUB Converter$' | head -n 1)
  [ -n "$win" ] || { echo "no window titled 'Text to EPUB Converter'"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$WIDTH" = 400 ] && [ "$HEIGHT" = 200 ] || { echo "window is ${WIDTH}x$HEIGHT, not 400x200"; exit 1; }
  sleep 0.5
  import -window root "$shots/window-start.png"

  # "Select Folder" has the focus: open the chooser, type the path, accept. Waits poll
  # rather than sleep, so that a slow (sanitized, loaded) build still passes.
  windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l; }
  wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
    local until=$((SECONDS + $1)); shift
    until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.2; done
  }
  local before
  before=$(windows)
  chooser_open() { [ "$(windows)" -gt "$before" ]; }
  chooser_closed() { [ "$(windows)" -le "$before" ]; }
  xdotool windowfocus --sync "$win"
  xdotool key space
  wait_for 30 chooser_open || { echo "the folder chooser did not open"; exit 1; }
  sleep 0.5
  xdotool type --delay 5 "$work/My Novel"
  xdotool key Return
  wait_for 30 chooser_closed || { echo "the folder chooser did not close"; exit 1; }
  # Tab to "Convert to EPUB" and press it.
  xdotool windowfocus --sync "$win"
  xdotool key Tab space
  wait_for 60 test -f "$work/My Novel/output.epub" || true
  sleep 0.5
  import -window "$win" "$shots/window-after-conversion.png"
  [ -f "$work/My Novel/output.epub" ] || { echo "no output.epub written"; cat "$work/stderr"; exit 1; }
  [ ! -s "$work/stderr" ] || { echo "the window wrote to stderr:"; cat "$work/stderr"; exit 1; }
}
if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
  exit
fi

bindery=$(realpath "$1") shots=$2 fixture=$3
mkdir -p "$shots"
work=$(mktemp -d -t bindery.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$fixture" "$work/My Novel"
xvfb-run -a -s "-screen 0 640x360x24" "$0" --inner "$bindery" "$(realpath "$shots")" "$work"
java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar "$work/My Novel/output.epub" >/dev/null 2>&1 || { echo "EPUBCheck found errors"; exit 1; }
echo "window smoke test passed; screenshots in $shots"
