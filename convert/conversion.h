// A folder of text files to a book: the options, the conversion, and the pre-flight
// listing. The window and the command line need only this header.
#pragma once

#include "error.h"  // bindery::Error, which every call here may throw
#include "headings.h"
#include "paragraphs.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace bindery::convert {

enum class SortOrder {
    Listing,  // as the file system lists the folder
    Name,     // by file name
    Natural,  // as file managers show a folder: runs of digits by value, "Chapter 2" before "Chapter 10"
};

// What a conversion may change; the defaults are the window's.
struct Options {
    QString output;  // empty: "output.epub" in the folder; a folder: "output.epub" in it; "-": standard output
    QString title = QStringLiteral("Merged Text Files");
    QString identifier;  // empty: the book's own, made from the folder's name and the title (book_identifier)
    QString language = QStringLiteral("en");
    QStringList authors;  // none by default
    // What the book may say besides (empty: not said): see epub::BookMetadata.
    QString subtitle;
    QString description;
    QString publisher;
    QString date;
    QString rights;
    QStringList subjects;
    QString series;
    QString series_index;
    SortOrder sort = SortOrder::Natural;
    TextStyle style;  // how each text is read: its paragraphs, and whether '<' and '&' are markup
    // Where set, a chapter begins at each heading inside a file, too.
    std::optional<HeadingPattern> headings;
    // A chapter whose document is longer than this many KB (of 1024 bytes) is written as
    // several, cut between paragraphs; 0: each chapter one document.
    qsizetype split_kb = 0;
    // The cover: an image file in the folder, relative to it, or "generate"; empty: none.
    QString cover;
    // Where the settings file named the cover ("line 3: cover-image"), told with what is wrong
    // with it; empty where it did not.
    QString cover_setting;
    // How the user may put the book elsewhere ("give -o"), told where the folder's own path
    // for it cannot take it; empty where there is no such way (the window).
    QString elsewhere;
    // What reading these options said ("book.yaml: line 4: unknown key 'titel'..."): the
    // conversion's warnings begin with them.
    QStringList warnings;
};

// A --split-size as given, "260": a whole number of KB, 0 for none; nothing when it is not one.
std::optional<qsizetype> split_size_named(const QString& text);
inline constexpr char split_size_expected[] = "a whole number of KB such as 260, or 0 for no split";

inline constexpr char16_t success_message[] = u"EPUB created successfully!";

// One chapter as a pre-flight listing shows it.
struct ChapterReport {
    QString filename;
    qsizetype line = 1;  // where in the file it begins: past 1 for a chapter found at a heading
    QString title;       // as the reader sees it
    qint64 size = 0;     // bytes
    QStringList notes;   // what the conversion will do to it
    QString error;       // why the conversion would fail on it; empty when it would not
};

// What a conversion of the folder would do.
struct FolderReport {
    std::vector<ChapterReport> chapters;  // in the order the book would have them
    qint64 bytes = 0;                     // of all chapters
    QString output;                       // where the book would be written
    QStringList subfolders;               // passed over: sub-folders are never searched
    QStringList other_case;               // passed over: "A.TXT", the suffix is case-sensitive
    QString identifier;                   // the book's unique identifier, as book_identifier() makes it
};

// Reads and repairs every chapter of `folder` as the conversion does, in the order the book
// would have them, and reports on each; writes nothing. Throws bindery::Error when the
// folder cannot be listed.
FolderReport inspect_folder(const QString& folder, const Options& options = {});

// The book's unique identifier: the one `options` give, else a urn:uuid: of its own, made
// (as a name-based UUID) from the folder's own name and the book's title. Readers' libraries
// tell books apart by it: rebuilding a folder, its chapters edited or added, or moving it
// elsewhere, keeps it; a folder of another name, or another title, gets another.
QString book_identifier(const QString& folder, const Options& options);

// What a finished conversion did.
struct Outcome {
    qsizetype chapters = 0;
    QString output;        // where the book went ("-": standard output)
    QStringList warnings;  // what the book may not show as meant: "a.txt: <i> opened at line 3 is never closed: ..."
};

// How far a conversion is: its files read so far, of all.
struct Progress {
    qsizetype files_done = 0;
    qsizetype files = 0;
    qint64 bytes_done = 0;
    qint64 bytes = 0;
};

// Who watches a conversion: told its progress after each file is read (on the converting
// thread), and able to call it off, which it heeds between files and inside a long one (its
// headings searched, its markup repaired, the pictures packed).
struct Watch {
    std::function<void(const Progress&)> progress;
    const std::atomic<bool>* cancelled = nullptr;
};

inline constexpr char16_t cancelled_reason[] = u"conversion called off";

// The whole conversion: reads every chapter, then writes the book. Throws bindery::Error
// naming the file and the cause (the folder and cancelled_reason when `watch` called it off);
// on failure nothing is written and an earlier book stays as it was. The output may not be
// one of the folder's chapters, nor a .txt name inside it.
Outcome convert_folder(const QString& folder, const Options& options = {}, const Watch& watch = {});

// A name or path as a terminal or a label can show it: control characters (and the
// backslash) escaped as ls escapes them, "a\nb" for a name with a line feed.
QString printable_name(const QString& name);

// A message, a title or a value as a terminal or a label can show it: its control characters
// escaped as printable_name() escapes them, so that nothing a folder holds (a picture's name,
// a settings file's key) can move a terminal's cursor or retitle it. A backslash stays: the
// names in a message are escaped already, and escaping again is harmless.
QString printable_text(const QString& text);

// The error as one line that can be printed: its object and its reason made printable.
QString printable_message(const Error& error);

}  // namespace bindery::convert
