// One text file as one chapter: the file read, its first line the title, its lines the body.
#pragma once

#include "chapter_engine.h"
#include "headings.h"
#include "paragraphs.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace bindery::convert {

// Whether a folder entry becomes a chapter: its name ends in ".txt", case-sensitively.
bool is_chapter_name(const QString& name);

// One text file as a chapter.
struct Chapter {
    QString filename;   // the entry's name in the folder
    QString title;      // the first line, trimmed, as written (it may hold markup)
    QByteArray markup;  // "<h1>{title}</h1><p>{body, each line end as <br/>}</p>", UTF-8, or its paragraphs
    BodyShape shape;    // what the body was taken as
    // Or, for a long file, the same markup read from the file as it is repaired: the file
    // is never held whole. It tells of bytes that are not UTF-8 as it comes to them.
    std::unique_ptr<epub::MarkupSource> source;
    // Of the chapters found in the file at its headings, which this is (the file's own is 1),
    // and the line of the file where it begins.
    int part = 1;
    qsizetype line = 1;
    qsizetype body_line = 2;   // the line of the file where its text begins
    qsizetype text_bytes = 0;  // of the text it was made from, its heading's line and the body
};

// The chapter rules applied to a file's bytes, its body read in `style`. Throws
// bindery::Error when the file is empty or is not valid UTF-8.
Chapter make_chapter(const QString& filename, QByteArray bytes, const TextStyle& style = {});

// The chapters of a file's bytes: the file's own, titled by its first line, then one at each
// heading that `headings` finds inside it, titled by the heading. Throws as make_chapter().
std::vector<Chapter> make_chapters(const QString& filename, QByteArray bytes, const TextStyle& style,
                                   const HeadingPattern& headings);

// A chapter as the book holds it.
struct BookChapter {
    epub::ContentDocument document;              // file name `filename`.xhtml, title as the reader sees it
    epub::TocEntry entry;                        // label the title, identifier `filename`
    std::unique_ptr<epub::MarkupSource> markup;  // the chapter's `source`, if it has one
};
BookChapter to_book(Chapter chapter, const QString& language);

struct ExistingBook;

// How read_chapter() reads a file.
struct Reading {
    bool streamed = false;                                 // a long file gets a source instead of its markup
    qint64 long_file = epub::ChapterSizes::streamed_file;  // from this size on
    qsizetype read_bytes = 4 << 20;                        // what the source reads at a time
    TextStyle style;                                       // how the body is read
    // Where set, chapters are also found inside the file at its headings: it is then read
    // whole, never streamed.
    std::optional<HeadingPattern> headings;
};

// Reads folder/filename whole and applies make_chapter(), or, for a long file when reading
// is streamed, reads its first line only and leaves the rest to the chapter's source. Throws
// bindery::Error when the entry is a folder or cannot be read, or, before reading it, when it
// is `book`.
Chapter read_chapter(const QString& folder, const QString& filename, const ExistingBook* book = nullptr,
                     const Reading& reading = {});
// The same, for the chapters of the file: one, or where `reading` finds chapters at the
// headings, those make_chapters() makes.
std::vector<Chapter> read_chapters(const QString& folder, const QString& filename, const ExistingBook* book,
                                   const Reading& reading);

}  // namespace bindery::convert
