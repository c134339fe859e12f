#pragma once

#include "book.h"

#include <QString>

namespace bindery::epub {

// Writes `book` as an EPUB 3 file at `path`, replacing a file of that name only once the new
// one is complete: on failure an earlier file stays as it was and no temporary file remains.
// The modification date comes from SOURCE_DATE_EPOCH when it is set, so that the same book
// gives the same bytes. Throws bindery::Error naming the path and the cause.
void write_book(const Book& book, const QString& path);

}  // namespace bindery::epub
