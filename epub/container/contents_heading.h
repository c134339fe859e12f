// The heading of a book's table of contents, in the book's language where it is one that
// people write books in most.
#pragma once

#include <QString>

namespace bindery::epub {

struct ContentsHeading {
    QString text;
    bool english = false;  // the book's language has none of its own here: the heading is English
};

// "Inhaltsverzeichnis" for "de" or "de-CH", "目錄" for "zh-TW"; "Table of Contents" for
// English and for a language without an entry.
ContentsHeading contents_heading(const QString& language);

}  // namespace bindery::epub
