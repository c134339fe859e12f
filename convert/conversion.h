#pragma once

#include "book.h"
#include "writer.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bindery::convert {

enum class SortOrder {
    Listing,  // as the file system lists the folder
    Name,     // by file name
    Natural,  // by file name, runs of digits by value: "Chapter 2" before "Chapter 10"
};

// What a conversion may change; the defaults are the window's.
struct Options {
    QString output;  // empty: "output.epub" in the folder
    QString title = QStringLiteral("Merged Text Files");
    QString identifier = QStringLiteral("id123456");
    QString language = QStringLiteral("en");
    QString author;  // empty: none
    SortOrder sort = SortOrder::Listing;
};

inline constexpr char16_t success_message[] = u"EPUB created successfully!";

// Where the book of `folder` is written.
QString output_path(const QString& folder, const Options& options = {});

// The folder's entry names, in the file system's order. Throws bindery::Error when the
// folder cannot be listed.
QStringList list_folder(const QString& folder);

// Orders names by `order` (Listing leaves them as they are).
void sort_names(QStringList& names, SortOrder order);

// Reads every chapter of `folder`, handing each to `writer` as it is read, and returns the
// rest of the book: metadata, table of contents, reading order. Nothing is written.
epub::Book build_book(const QString& folder, const Options& options, epub::BookWriter& writer);

// One chapter as a pre-flight listing shows it.
struct ChapterReport {
    QString filename;
    QString title;      // as the reader sees it
    qint64 size = 0;    // bytes
    QStringList notes;  // what the conversion will do to it
    QString error;      // why the conversion would fail on it; empty when it would not
};

// Reads and repairs every chapter of `folder` as the conversion does, in the order the book
// would have them, and reports on each; writes nothing. Throws bindery::Error when the
// folder cannot be listed.
std::vector<ChapterReport> inspect_folder(const QString& folder, const Options& options = {});

// The whole conversion: builds the book, then writes it. Throws bindery::Error naming the
// file and the cause; on failure nothing is written and an earlier book stays as it was.
void convert_folder(const QString& folder, const Options& options = {});

}  // namespace bindery::convert
