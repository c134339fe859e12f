#!/usr/bin/env bash
# Opens each book in the reading engine (read.mjs) and fails unless it shows no error and
# every chapter, at least one, shows text. Prints a line a book.
#   rendered.sh BOOK.epub...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for book in "$@"; do
  node "$here/read.mjs" "$book" | python3 -c '
import json, sys
name = sys.argv[1]
book = json.load(sys.stdin)
assert not book["errors"], (name, book["errors"])
assert book["chapters"] and all(c["text"].strip() for c in book["chapters"]), (name, "a chapter rendered empty")
print("%s: %d chapters rendered in the reading engine" % (name, len(book["chapters"])))
' "$(basename "$book")"
done
