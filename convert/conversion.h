// A folder of text files to a book: the options, the conversion, and the pre-flight
// listing. The window and the command line need only this header.
#pragma once

#include "error.h"  // bindery::Error, which every call here may throw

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

// The whole conversion: reads every chapter, then writes the book. Throws bindery::Error
// naming the file and the cause; on failure nothing is written and an earlier book stays
// as it was.
void convert_folder(const QString& folder, const Options& options = {});

}  // namespace bindery::convert
