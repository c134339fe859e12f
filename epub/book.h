// The book as plain data. There is one way in: a BookWriter (writer.h) takes each chapter,
// its content document with its table-of-contents entry, in reading order, then writes the
// book with its metadata. The reading order is the navigation document followed by the
// chapters in the order they were added, and the table of contents (in the navigation
// document and the NCX) lists them in that order.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bindery::epub {

// One XHTML content document of the book.
struct ContentDocument {
    QString title;      // plain text; an empty title falls back to the file name
    QString file_name;  // name inside the book, as references to it are written
    QString text_file;  // the text file it is made from, by which links of the text name it
    QString language;   // BCP 47 tag; empty: "und"
    QByteArray markup;  // HTML fragment (UTF-8), repaired into XHTML when written
    // A document longer than this many bytes is written as several, cut between paragraphs
    // (see split_document()); 0: always one.
    qsizetype split_bytes = 0;
};

// A chapter's line in the table of contents; it points at its chapter's document.
struct TocEntry {
    QString label;       // plain text; empty falls back to the document's title
    QString identifier;  // made into a valid, unique XML ID where it is written
};

// The book's cover: an image the package declares as its cover, shown on a page of its own
// before the contents.
struct CoverImage {
    QByteArray bytes;    // none: the book has no cover
    QString media_type;  // image/jpeg, image/png or image/gif
    QString extension;   // jpg, png or gif
};

// A picture of the folder's that a chapter shows (<img src="maps/valley.png">), as the book
// holds it.
struct Picture {
    CoverImage image;
    // The same for every source that names the same file: packed once, with the bytes given
    // the first time (later ones need none).
    QString identity;
    QString base_name;  // its name in the book, before its extension: "valley"
};
// The picture a chapter's source names, a path relative to the folder, as the book holds it;
// nothing where it is left out (the chapter then shows its alt text).
using PictureSource = std::function<std::optional<Picture>(const QString& path)>;

// What the package says of the book. Text is cleaned of characters a book cannot hold
// when the book is written.
struct BookMetadata {
    QString identifier;
    QString title;
    QString language;  // BCP 47 tag
    QStringList creators;
    // What a book may say besides; empty: not said.
    QString subtitle;
    QString description;
    QString publisher;
    QString date;  // ISO 8601: 2024, 2024-05, 2024-05-17
    QString rights;
    QStringList subjects;
    QString series;
    QString series_index;  // the book's place in its series: 1, 2.5
    CoverImage cover;
};

// The chapter as the reader sees it named: its title, or its file name without extension.
QString shown_title(const QString& title, const QString& file_name);

// An empty language tag is written as "und" (undetermined).
QString language_or_und(const QString& language);

// The navigation document's manifest id, the first entry of every reading order but one
// with a cover, whose page comes first.
inline constexpr char16_t nav_item_id[] = u"nav";

}  // namespace bindery::epub
