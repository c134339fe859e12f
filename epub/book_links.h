// Links to places in the book: written as the text has them while the chapters are made,
// pointed at the document and id that hold their target once every chapter is known.
#pragma once

#include "content_properties.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bindery::epub {

// The ids of a document's elements, in order.
std::vector<std::string> document_ids(QByteArrayView xhtml);

// Each link of `xhtml` to a place in the book (<a href> that is not to the web or mail, an
// SVG <a xlink:href> alike) made what `resolve` makes of it, or left without its href, and
// so its text only, where `resolve` gives nothing. Returns how many were left so.
qsizetype resolve_links(QByteArray& xhtml, const std::function<std::optional<std::string>(std::string_view)>& resolve);

// Each picture of `xhtml` that the folder may hold (<img src>, as book_src() writes it) made
// to show what `resolve` makes of its source, or, where it gives nothing, replaced by its alt
// text. Returns how many were replaced so.
qsizetype resolve_images(QByteArray& xhtml, const std::function<std::optional<std::string>(std::string_view)>& resolve);

// Every place of the book a link may point at: the chapters, by their text files' names,
// and the ids in their documents.
class BookPlaces {
public:
    // The next chapter: its text file's name, the names of the documents it is written as
    // (none for a listing, which writes none), and its places.
    void add(const QString& file_name, std::vector<QString> documents, const Anchors& anchors);
    // What `href` (as book_href() writes it) in document `document` of chapter `from` points
    // at, as that document refers to it; nothing where the book does not hold it.
    std::optional<std::string> resolve(size_t from, size_t document, std::string_view href) const;
    // How many of the links of chapter `from` point at nothing.
    qsizetype missing(size_t from, const Anchors& anchors) const;

private:
    struct Chapter {
        QString file_name;
        std::vector<QString> documents;
        std::unordered_map<std::string, size_t> ids;  // as written: the document it is in
        std::unordered_map<std::string, std::string> renamed;
    };
    std::vector<Chapter> chapters_;
    QHash<QString, std::vector<size_t>> by_file_;  // a file's chapters, in order
};

}  // namespace bindery::epub
