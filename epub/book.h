#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace bindery::epub {

// One XHTML content document of the book.
struct ContentDocument {
    QString title;       // plain text; an empty title falls back to the file name
    QString file_name;   // name inside the book, as references to it are written
    QString language;    // BCP 47 tag
    QByteArray markup;   // HTML fragment (UTF-8), repaired into XHTML when written
};

struct TocEntry {
    QString target;      // a document's file_name
    QString label;       // plain text; empty falls back to the target's file name
    QString identifier;  // made into a valid, unique XML ID where it is written
};

// The name by which the reading order refers to the navigation document.
inline constexpr char16_t nav_item_id[] = u"nav";

// A book as plain data, written in one step by write_book().
struct Book {
    QString identifier;
    QString title;
    QString language;
    QStringList creators;

    std::vector<ContentDocument> documents;
    std::vector<TocEntry> toc;
    QStringList spine;   // nav_item_id or a document's file_name, in reading order
    bool has_ncx = false;  // the navigation document is always written; the NCX on request
};

}  // namespace bindery::epub
