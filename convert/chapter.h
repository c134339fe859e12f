#pragma once

#include "book.h"

#include <QByteArray>
#include <QString>

namespace bindery::convert {

// Whether a folder entry becomes a chapter: its name ends in ".txt", case-sensitively.
bool is_chapter_name(const QString& name);

// One text file as a chapter.
struct Chapter {
    QString filename;   // the entry's name in the folder
    QString title;      // the first line, trimmed, as written (it may hold markup)
    QByteArray markup;  // "<h1>{title}</h1><p>{body, each line end as <br/>}</p>", UTF-8
};

// The chapter rules applied to a file's bytes. Throws bindery::Error when the file is empty
// or is not valid UTF-8.
Chapter make_chapter(const QString& filename, QByteArray bytes);

// A chapter as the book holds it.
struct BookChapter {
    epub::ContentDocument document;  // file name `filename`.xhtml, title as the reader sees it
    epub::TocEntry entry;            // label the title, identifier `filename`
};
BookChapter to_book(Chapter chapter, const QString& language);

struct ExistingBook;

// Reads folder/filename whole and applies make_chapter(). Throws bindery::Error when the
// entry is a folder or cannot be read, or, before reading it, when it is `book`.
Chapter read_chapter(const QString& folder, const QString& filename, const ExistingBook* book = nullptr);

}  // namespace bindery::convert
