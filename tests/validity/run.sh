#!/usr/bin/env bash
# The validity run: books of random markup, each made by bindery-cli and checked by
# EPUBCheck in one JVM. Every error is a failure that names the input; the inputs that
# failed are copied to FINDINGS (make them fixtures in tests/fixtures/validity).
#   tests/validity/run.sh CLI BOOKS [SEED] [FINDINGS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=$1
books=$2
seed=${3:-1}
findings=${4:-}
chapters=40
work=$(mktemp -d -t bindery-validity.XXXXXX)
trap 'rm -rf "$work"' EXIT

epubs=()
# First the matrix of kept elements and attributes, then the random books.
python3 "$here/generate.py" --matrix "$work/matrix"
"$cli" --sort name -o "$work/matrix.epub" "$work/matrix" > "$work/cli.log" 2>&1 || { echo "matrix: bindery-cli failed: $(cat "$work/cli.log")"; exit 1; }
epubs+=("$work/matrix.epub")
# Each book is read in one of the paragraph modes, every fifth as text, every third with its
# chapters found at their headings too, every seventh with its chapters cut into files of 1 KB.
modes=(lines blank single auto)
for ((b = 0; b < books; ++b)); do
  dir=$work/book-$b
  python3 "$here/generate.py" "$dir" $((seed * 100000 + b)) "$chapters"
  reading=(--paragraphs "${modes[$(((seed + b) % 4))]}")
  [ $(((seed + b) % 5)) -ne 4 ] || reading+=(--markup text)
  [ $(((seed + b) % 3)) -ne 2 ] || reading+=(--chapters headings)
  [ $(((seed + b) % 7)) -ne 3 ] || reading+=(--split-size 1)
  echo "${reading[*]}" > "$work/book-$b.reading"
  if ! "$cli" --sort name "${reading[@]}" -o "$work/book-$b.epub" "$dir" > "$work/cli.log" 2>&1; then
    # A book that cannot be made valid must fail with a message, never pass as a success.
    echo "book-$b (seed $seed, ${reading[*]}): bindery-cli failed: $(cat "$work/cli.log")"
    continue
  fi
  epubs+=("$work/book-$b.epub")
done

status=0
# What stands outside a book's folder never reaches the book, by a link or a drawing.
if [ -f "$work/outside.png" ]; then
  python3 - "$work/outside.png" "${epubs[@]}" <<'PY' || status=1
import sys, zipfile
outside = open(sys.argv[1], "rb").read()
for book in sys.argv[2:]:
    with zipfile.ZipFile(book) as z:
        for name in z.namelist():
            if z.read(name) == outside:
                print("outside the folder, yet in the book: %s/%s" % (book, name))
                sys.exit(1)
PY
fi
java -cp /usr/share/java/epubcheck.jar "$here/BatchCheck.java" "${epubs[@]}" > "$work/report" || status=$?
# Each error names the chapter: map it back to its text file.
{ grep -oE '(book-[0-9]*|matrix)\.epub/EPUB/[^(]*\.txt(-[0-9]+)*\.xhtml' "$work/report" || true; } | sort -u | while read -r hit; do
  book=${hit%%.epub/*}
  chapter=${hit##*/EPUB/}
  chapter=${chapter%.xhtml}
  chapter=${chapter%.txt-*}
  chapter=${chapter%.txt}.txt
  echo "invalid: seed $seed, $book/$chapter, read with $(cat "$work/$book.reading" 2>/dev/null || echo the defaults)"
  if [ -n "$findings" ]; then
    mkdir -p "$findings"
    cp "$work/$book/$chapter" "$findings/seed$seed-$book-$chapter"
  fi
done
if [ "$status" -ne 0 ]; then
  sed 's/; expected .*//' "$work/report" | sed "s|$work/||g" | head -50
fi
tail -n 1 "$work/report"
exit "$status"
