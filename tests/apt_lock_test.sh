#!/usr/bin/env bash
# scripts/apt-get-waiting waits while another process holds apt's locks, then does its work.
# Holds each lock the way apt does (fcntl) for a few seconds while an apt-get runs that
# needs it.   apt_lock_test.sh SCRIPTS_DIR
set -euo pipefail
scripts=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root, to take apt's locks"; exit 1; }
hold() {  # hold LOCKFILE SECONDS: in the background, until the time is up
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(float(sys.argv[2]))' "$1" "$2" &
}
# The dpkg lock, as an install takes it; the package is installed already, so nothing
# is downloaded.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hold /var/lib/dpkg/lock-frontend 6
sleep 1
start=$SECONDS
LOCK_WAIT=60 "$scripts/apt-get-waiting" install -y -q --no-install-recommends bc > "$out" 2>&1 || { cat "$out"; echo "apt-get did not wait for the dpkg lock"; exit 1; }
[ $((SECONDS - start)) -ge 3 ] || { cat "$out"; echo "apt-get did not wait"; exit 1; }
grep -qiE 'waiting' "$out" || { cat "$out"; echo "no message while waiting"; exit 1; }
echo "apt lock test passed"
