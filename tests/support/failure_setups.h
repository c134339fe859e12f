// The failure-table setup shared by the window and end-to-end tests.
#pragma once

#include <QString>

namespace bindery::test {

// Prepares `folder` for one row of a failure table: a good chapter "a.txt", an earlier
// book "output.epub" (unless the output itself is the fault), and the fault named by
// `setup`: "empty" (b.txt), "folder" (a folder x.txt), "latin1" (bad.txt; "long-latin1" the
// same fault after 40 MB of text that compresses to about half), "dangling"
// (a link gone.txt to nowhere), "fifo" (a named pipe pipe.txt), "undecodable-name" (a
// file whose name is not UTF-8) or "output-folder" (a folder output.epub). Any other
// setup adds no fault. Faults a downloaded folder may hold point at `outside`, a folder
// beside it, where they make the user's own files first: "victim.txt" and "outside.yaml" (see
// makeOutside): "output-link" (output.epub a link to victim.txt), "output-dangling" (to
// new.epub, not there), "output-null" (to /dev/null), "output-fifo" (output.epub a named
// pipe), "chapter-link-out" (notes.txt a link to victim.txt), "settings-link-out" (book.yaml
// a link to outside.yaml) and "settings-fifo" (book.yaml a named pipe). Returns false if the
// file system refused.
bool setUpFailure(const QString& folder, const QString& setup, const QString& outside = {});

// Fills `outside` with the user's own files that a folder's links may point at: victim.txt
// (whose text is private_text) and outside.yaml.
void makeOutside(const QString& outside);
inline constexpr char private_text[] = "the user's private text, never in a book";

// Removes what Qt cannot remove itself (the file whose name it cannot decode), so that
// the temporary folder goes.
void tearDownFailure(const QString& folder);

}  // namespace bindery::test
