#pragma once

#include "book.h"
#include "xhtml.h"

#include <QString>

#include <memory>
#include <vector>

namespace bindery::epub {

// Writes the XHTML document of a chapter into `out` (replacing what it held), its markup
// repaired; returns what the manifest must declare for it.
ContentProperties write_chapter_document(const ContentDocument& doc, QByteArray& out);

// Writes a book whose documents arrive one by one: each is repaired and compressed on
// worker threads as soon as it is added, and its markup freed, so that reading the next
// chapter overlaps with compressing the last. Nothing is written before write().
class BookWriter {
public:
    BookWriter();
    ~BookWriter();
    BookWriter(const BookWriter&) = delete;
    BookWriter& operator=(const BookWriter&) = delete;

    // Throws bindery::Error if an earlier document failed.
    void add_document(ContentDocument document);

    // Writes `book` to `path` with the documents added so far, followed by any that `book`
    // holds itself. Same guarantees as write_book().
    void write(Book book, const QString& path);

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
    std::vector<ContentDocument> documents_;  // without their markup
};

// Writes `book` as an EPUB 3 file at `path`, replacing a file of that name only once the new
// one is complete: on failure an earlier file stays as it was and no temporary file remains.
// The modification date comes from SOURCE_DATE_EPOCH when it is set, so that the same book
// gives the same bytes. The book is taken whole so that each chapter's markup can be freed
// as soon as it is compressed. Throws bindery::Error naming the path and the cause.
void write_book(Book book, const QString& path);

}  // namespace bindery::epub
