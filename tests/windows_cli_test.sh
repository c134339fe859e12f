#!/usr/bin/env bash
# The Windows bindery-cli under wine, on the fixture folders and on generated books of
# random markup: each book has exactly the bytes of this machine's build (same time
# stamp, same order), passes EPUBCheck and opens in the reading engine. Also: a book
# written to NUL, and a folder name with non-ASCII letters.
#   windows_cli_test.sh WINDOWS_BUILD_DIR CLI
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
cli=$(realpath "$2")
wine_run=$build/wine-run
exe=$build/bin/bindery-cli.exe
work=$(mktemp -d -t bindery-windows.XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

folders=("$here/fixtures/novel" "$here/fixtures/hostile" "$here/fixtures/validity")
python3 "$here/validity/generate.py" --matrix "$work/matrix"
folders+=("$work/matrix")
for seed in 1 2 3; do
  # The build under wine packs no pictures (it has no Qt Gui to decode them).
  python3 "$here/validity/generate.py" "$work/random-$seed" "$seed" 20 --no-pictures
  folders+=("$work/random-$seed")
done
# Non-ASCII in the folder's name and in a chapter's: passed to Windows as UTF-16.
mkdir -p "$work/Bücher für Zoë"
cp "$here/fixtures/novel"/*.txt "$work/Bücher für Zoë/"
printf 'Chapitre été\nLe texte.\n' > "$work/Bücher für Zoë/chapitre été.txt"
folders+=("$work/Bücher für Zoë")

books=()
for folder in "${folders[@]}"; do
  name=$(basename "$folder")
  "$cli" --sort name -o "$work/$name.linux.epub" "$folder" > "$work/linux.log" 2>&1
  "$wine_run" "$exe" --sort name -o "$work/$name.epub" "$folder" > "$work/wine.log" 2>&1 ||
    { echo "$name: bindery-cli.exe failed: $(cat "$work/wine.log")"; exit 1; }
  # The same words as this build's (its warnings too), under the program's own name.
  [ "$(tr -d '\r' < "$work/wine.log" | sed 's/^bindery-cli\.exe: /bindery-cli: /')" = "$(cat "$work/linux.log")" ] &&
    [ "$(tail -n 1 "$work/linux.log")" = "EPUB created successfully!" ] ||
    { echo "$name: printed $(cat "$work/wine.log"), where this build printed $(cat "$work/linux.log")"; exit 1; }
  cmp "$work/$name.linux.epub" "$work/$name.epub" || { echo "$name: the Windows book differs"; exit 1; }
  books+=("$work/$name.epub")
done
echo "${#books[@]} books from bindery-cli.exe, each byte for byte this build's"

java -cp /usr/share/java/epubcheck.jar "$here/validity/BatchCheck.java" "${books[@]}" > "$work/report" ||
  { cat "$work/report"; exit 1; }
"$here/reader/rendered.sh" "${books[@]}" > /dev/null
echo "all valid in EPUBCheck and rendered in the reading engine"

# A device is written into, not replaced.
"$wine_run" "$exe" -o NUL "$here/fixtures/novel" > "$work/wine.log" 2>&1 ||
  { echo "-o NUL failed: $(cat "$work/wine.log")"; exit 1; }
echo "-o NUL: $(tr -d '\r' < "$work/wine.log")"

# Messages name paths as Windows writes them, and non-ASCII names in UTF-8.
expect_failure() {  # expect_failure MESSAGE ARGS...
  local expected=$1; shift
  if "$wine_run" "$exe" "$@" > "$work/wine.log" 2>&1; then echo "succeeded: $*"; exit 1; fi
  [ "$(tr -d '\r' < "$work/wine.log")" = "bindery-cli.exe: error: $expected" ] ||
    { echo "expected 'bindery-cli.exe: error: $expected', got: $(cat "$work/wine.log")"; exit 1; }
}
expect_failure 'C:\no\such: no such folder' 'C:\no\such'
mkdir -p "$work/empty chapter"
: > "$work/empty chapter/leer é.txt"
expect_failure 'leer é.txt: the file is empty' "$work/empty chapter"
echo "failures named as Windows names them"

# A folder that cannot be listed fails, named, instead of giving an empty book (Qt answers
# "readable" for every folder on Windows). Permissions bind only other users: where the
# tests run as root, the program runs as nobody, with its DLLs beside it and a prefix of
# its own.
if [ "$(id -u)" -eq 0 ]; then
  other=$work/as-nobody
  mkdir -p "$other/home" "$work/locked"
  printf 'Title\nbody\n' > "$work/locked/a.txt"
  chmod 000 "$work/locked"
  cp "$exe" "$other/"
  IFS=';' read -ra dirs <<< "$(sed -n 's/^export WINEPATH="\(.*\)"$/\1/p' "$wine_run")"
  for dll in Qt6Core.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    for dir in "${dirs[@]}"; do
      if [ -f "${dir#Z:}/$dll" ]; then cp "${dir#Z:}/$dll" "$other/"; break; fi
    done
  done
  chmod 755 "$work"
  chmod -R a+rX "$other"
  chown nobody "$other/home"
  status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$other/home" \
    WINEPREFIX="$other/home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$other/bindery-cli.exe" "$work/locked" > "$work/wine.log" 2>&1 || status=$?
  chmod 755 "$work/locked"
  [ "$status" -eq 1 ] && [ "$(tr -d '\r' < "$work/wine.log" | tail -n 1)" = "bindery-cli.exe: error: $work/locked: permission denied" ] ||
    { echo "unlistable folder: exit $status, $(cat "$work/wine.log")"; exit 1; }
  echo "an unlistable folder: permission denied"
fi
