#!/usr/bin/env bash
# The real window under a real X server: it starts, shows "Text to EPUB Converter", takes a
# folder through the real folder chooser (typed in, as a user would), converts it, and shows
# the success message, then a warning under it. Screenshots of each state are saved for people
# to look at.
#   window_smoke.sh BINDERY SHOTS_DIR FIXTURE_DIR
# SMOKE_LISTEN_TCP=1: the X server listens on TCP as well (for a program in a chroot).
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
  wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
    local until=$((SECONDS + $1)); shift
    until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.2; done
  }
  # The window's own windows (the chooser among them), not the server's: a tooltip that
  # comes or goes elsewhere changes nothing.
  app_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null || true; }
  chooser() { app_windows | grep -vx "$win" | head -n 1; }
  chooser_open() { [ -n "$(chooser)" ]; }
  chooser_closed() { [ -z "$(chooser)" ]; }
  # What the screen held when a step failed: for the person reading the log.
  describe() {
    echo "  $1"
    kill -0 "$app" 2>/dev/null && echo "  the window's process is running" || echo "  the window's process has ended"
    local w
    for w in $(app_windows); do echo "  window $w: $(xdotool getwindowname "$w" 2>/dev/null)"; done
    echo "  load: $(cut -d' ' -f1-3 /proc/loadavg)"
    import -window root "$shots/window-failure.png" 2>/dev/null || true
  }
  # Choose the folder and convert; keystrokes can be lost on a loaded machine while a
  # dialog opens, so the whole exchange is tried again when no book appears.
  choose_and_convert() {
    # A chooser the last attempt left open is closed first: it holds the window's input.
    if chooser_open; then
      xdotool windowfocus --sync "$(chooser)"
      xdotool key Escape
      wait_for 60 chooser_closed || { describe "the last attempt's chooser did not close"; return 1; }
    fi
    xdotool windowfocus --sync "$win"
    xdotool key space
    # A press lost while the machine is loaded is made again, once the first had a
    # minute to open the chooser.
    wait_for 60 chooser_open || { xdotool windowfocus --sync "$win"; xdotool key space; wait_for 60 chooser_open; } \
      || { describe "the folder chooser did not open"; return 1; }
    sleep 1
    # Typed into the chooser itself, over whatever its name field held (a late second
    # press leaves a space there).
    xdotool windowfocus --sync "$(chooser)"
    xdotool key ctrl+a
    xdotool type --delay 20 "$work/My Novel"
    sleep 0.3
    xdotool key Return
    wait_for 60 chooser_closed || { xdotool key Escape; describe "the folder chooser did not close"; return 1; }
    # Tab to "Convert to EPUB" and press it.
    xdotool windowfocus --sync "$win"
    xdotool key Tab space
    wait_for 120 test -f "$work/My Novel/output.epub" || { describe "no book after the press"; return 1; }
  }
  local attempt
  for attempt in 1 2 3; do
    choose_and_convert && break
    echo "attempt $attempt: no book; trying again"
    sleep 1
  done
  sleep 0.5
  import -window "$win" "$shots/window-after-conversion.png"
  [ -f "$work/My Novel/output.epub" ] || { echo "no output.epub written"; cat "$work/stderr"; exit 1; }

  # A second press while a long conversion holds the window is dropped, not replayed:
  # the book is replaced once (a new file each time), not twice.
  # (numbers, which compress slowly enough that the conversion outlasts the second press)
  { echo "Long chapter"; seq 1 7000000; } > "$work/My Novel/long.txt"
  inode() { stat -c %i:%.9Y "$work/My Novel/output.epub" 2>/dev/null || echo none; }
  local seen first
  first=$(inode)
  seen=$first
  xdotool windowfocus --sync "$win"
  local start=$SECONDS
  xdotool key space
  sleep 0.2
  xdotool key space
  # Watched until the book has been replaced, then for half as long again as that took
  # and a few seconds more, long enough for a replayed press to replace it a second time
  # (a sanitized build converts many times slower).
  local until=$((SECONDS + 150)) now
  while [ $SECONDS -lt $until ]; do
    now=$(inode)
    case " $seen " in
      *" $now "*) ;;
      *) seen="$seen $now"
         until=$((SECONDS + (SECONDS - start) * 3 / 2 + 4)) ;;
    esac
    sleep 0.05
  done
  set -- $seen
  [ $# -eq 2 ] || { echo "expected one more conversion, saw the book replaced $(($# - 1)) times"; exit 1; }
  rm "$work/My Novel/long.txt"

  # A warning is shown under the success, as a person reads it (read off the screen by OCR,
  # the window enlarged for it): a typo in the settings file, which the command line warns of.
  printf 'titel: A Typo\n' > "$work/My Novel/book.yaml"
  first=$(inode)
  xdotool windowfocus --sync "$win"
  xdotool key space
  replaced() { [ "$(inode)" != "$first" ]; }
  wait_for 120 replaced || { describe "no book after the press with a settings file"; exit 1; }
  sleep 0.5
  import -window "$win" "$shots/window-warning.png"
  convert "$shots/window-warning.png" -resize 400% -colorspace Gray "$work/warning-large.png"
  tesseract "$work/warning-large.png" "$work/warning" >/dev/null 2>&1
  local seen_text
  seen_text=$(tr '\n' ' ' < "$work/warning.txt")
  for words in "EPUB created successfully" "1 warning" "unknown key" "titel"; do
    case "$seen_text" in
      *"$words"*) ;;
      *) echo "the window does not show '$words' after a conversion that warned; it reads: $seen_text"; exit 1 ;;
    esac
  done
  rm "$work/My Novel/book.yaml"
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
if [ -n "${SMOKE_LISTEN_TCP:-}" ]; then
  xvfb-run -a -l -s "-screen 0 640x360x24 -listen tcp" "$0" --inner "$bindery" "$(realpath "$shots")" "$work"
else
  xvfb-run -a -s "-screen 0 640x360x24" "$0" --inner "$bindery" "$(realpath "$shots")" "$work"
fi
java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar "$work/My Novel/output.epub" >/dev/null 2>&1 || { echo "EPUBCheck found errors"; exit 1; }
echo "window smoke test passed; screenshots in $shots"
