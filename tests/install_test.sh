#!/usr/bin/env bash
# Installs into a temporary prefix and checks what landed: the programs run, the desktop
# entry and the man pages pass their validators, the icon is there.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d -t bindery-prefix.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
version=$("$prefix/bin/bindery-cli" --version)
[[ $version == "bindery-cli "* ]] || { echo "installed bindery-cli --version printed: $version"; exit 1; }
[ -x "$prefix/bin/bindery" ] || { echo "bindery not installed"; exit 1; }
desktop-file-validate "$prefix/share/applications/bindery.desktop"
grep -q '^Icon=bindery$' "$prefix/share/applications/bindery.desktop"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/bindery.svg"
for page in bindery bindery-cli; do
  # Compressed as Debian wants them, and read as man reads them.
  gzip -t "$prefix/share/man/man1/$page.1.gz"
  warnings=$(man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1 warnings:"; echo "$warnings"; exit 1; }
done
[ -f "$prefix/share/doc/bindery/copyright" ] || { echo "no copyright file"; exit 1; }
zcat "$prefix/share/doc/bindery/changelog.gz" | head -n 1 | grep -q "^bindery (${version#bindery-cli }) "
echo "installed $version into a temporary prefix; desktop entry, man pages and changelog check out"
