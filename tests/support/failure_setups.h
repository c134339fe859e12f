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
// setup adds no fault. Returns false if the file system refused.
bool setUpFailure(const QString& folder, const QString& setup);

// Removes what Qt cannot remove itself (the file whose name it cannot decode), so that
// the temporary folder goes.
void tearDownFailure(const QString& folder);

}  // namespace bindery::test
