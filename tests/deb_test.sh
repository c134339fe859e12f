#!/usr/bin/env bash
# The Debian package as a person gets it: lintian finds no error and no warning; packed
# again at another time it has the same bytes; installed with apt into a clean bookworm and
# a clean trixie, its bindery-cli writes the same book as this build's, the window's icon
# plugin comes with it, and its window passes the window smoke test there. Needs root
# (debootstrap, chroot).
#   deb_test.sh PACKAGE_BUILD_DIR REFERENCE_CLI
# BINDERY_DEBIAN_MIRROR chooses the mirror (default: the system's own Debian source),
# BINDERY_DEBIAN_SUITES the releases (default: bookworm trixie).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
reference=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"

debs=("$build"/bindery_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package in $build, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}

work=$(mktemp -d -t bindery-deb.XXXXXX)
cleanup() {
  for proc in "$work"/*/proc; do
    umount "$proc" 2>/dev/null || true
  done
  if grep -qF " $work/" /proc/self/mounts; then
    echo "something is still mounted under $root; leaving $work in place"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

echo "== lintian"
lintian --pedantic --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)

echo "== packed twice, a second apart, with the same SOURCE_DATE_EPOCH"
for pass in 1 2; do
  (cd "$build" && SOURCE_DATE_EPOCH=1700000000 cpack -G DEB -B "$work/pack$pass" > /dev/null)
  sleep 1
done
cmp "$work"/pack1/bindery_*.deb "$work"/pack2/bindery_*.deb
echo "same bytes: $(stat -c %s "$work"/pack1/bindery_*.deb) bytes"

mirror=$("$here/../scripts/debian-mirror")
for suite in ${BINDERY_DEBIAN_SUITES:-bookworm trixie}; do
  root=$work/$suite
  echo "== a clean $suite"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
  mount -t proc proc "$root/proc"
  in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

  echo "== apt-get install ./$(basename "$deb")"
  cp "$deb" "$root/root/"
  in_root sh -c "cd /root && DEBIAN_FRONTEND=noninteractive apt-get update -q > /dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" > "$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log"; exit 1; }
  grep -E '^(Setting up|Unpacking) bindery ' "$work/apt.log"
  # Recommended, so installed with it: bookworm has the plugin in libqt6svg6, trixie in
  # qt6-svg-plugins.
  in_root test -f /usr/lib/x86_64-linux-gnu/qt6/plugins/iconengines/libqsvgicon.so
  in_root test -f /usr/share/man/man1/bindery.1.gz -a -f /usr/share/man/man1/bindery-cli.1.gz

  echo "== the installed bindery-cli"
  in_root bindery-cli --version
  cp -r "$here/fixtures/novel" "$root/root/novel"
  in_root env SOURCE_DATE_EPOCH=1700000000 bindery-cli --sort name -o /root/book.epub /root/novel
  SOURCE_DATE_EPOCH=1700000000 "$reference" --sort name -o "$work/reference.epub" "$here/fixtures/novel" > /dev/null
  cmp "$root/root/book.epub" "$work/reference.epub"
  java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar "$root/root/book.epub" > "$work/epubcheck.log" 2>&1 ||
    { cat "$work/epubcheck.log"; exit 1; }
  "$here/reader/rendered.sh" "$root/root/book.epub"

  echo "== the installed window"
  # The smoke test's folders are made inside the chroot, and the same path reaches them from
  # both sides: inside, the chroot's own path leads back to its root.
  mkdir -p "$root$(dirname "$root")"
  ln -s / "$root$root"
  cat > "$work/bindery-in-chroot" <<EOF
#!/bin/sh
# The X server listens on TCP too: the chroot has no view of its socket.
cp "\$XAUTHORITY" "$root/root/.Xauthority"
exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \\
  DISPLAY="127.0.0.1:\${DISPLAY#:}" XAUTHORITY=/root/.Xauthority XDG_RUNTIME_DIR="\$XDG_RUNTIME_DIR" \\
  /usr/bin/bindery
EOF
  chmod +x "$work/bindery-in-chroot"
  TMPDIR=$root/tmp SMOKE_LISTEN_TCP=1 \
    "$here/window_smoke.sh" "$work/bindery-in-chroot" "$build/screenshots/$suite" "$here/fixtures/novel"
  umount "$root/proc"
done
echo "package test passed: $(basename "$deb"), $(stat -c %s "$deb") bytes, in ${BINDERY_DEBIAN_SUITES:-bookworm trixie}"
