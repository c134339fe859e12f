// The package documents of a book: the container file, the package document (metadata,
// manifest, reading order), the navigation document and the NCX.
#pragma once

#include "book.h"
#include "content_properties.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace bindery::epub {

// Where the package lives in the container, and its documents' names there.
inline const QString package_dir = QStringLiteral("EPUB/");
inline const QString opf_name = QStringLiteral("content.opf");
inline const QString nav_name = QStringLiteral("nav.xhtml");
inline const QString ncx_name = QStringLiteral("toc.ncx");
// A cover's page, and its image: "cover." and the image's extension.
inline const QString cover_page_name = QStringLiteral("cover.xhtml");
QString cover_image_name(const CoverImage& cover);

// One of the documents a split chapter is written as.
struct ChapterDocument {
    QString name;  // container name inside package_dir
    bool svg = false;
    bool mathml = false;
};

// One chapter as the package documents name it; the manifest names the chapter at
// position k (from 0) "chapter-<k + 1>", and the documents after the first of a split one
// "chapter-<k + 1>-2" and so on.
struct PackageChapter {
    QString name;   // container name inside package_dir
    QString title;  // as the reader sees it named (never empty)
    TocEntry entry;
    ContentProperties properties;
    std::vector<ChapterDocument> documents;  // a chapter written as several: each, the first named `name`
};

// A picture the chapters show, as the manifest lists it.
struct PackagePicture {
    QString name;  // inside package_dir: "images/valley.png"
    QString media_type;
};

// Everything the package documents say, worked out once. Text is clean of characters a
// book cannot hold, and the language is never empty.
struct Package {
    BookMetadata metadata;
    std::vector<PackageChapter> chapters;  // in reading order
    std::vector<PackagePicture> pictures;
    QDateTime modified;
};

// A line of the table of contents, as both the navigation document and the NCX list it:
// worked out once for both, in UTF-8.
struct TocLine {
    QByteArray id;
    QByteArray href;
    QByteArray label;
};
std::vector<TocLine> toc_lines(const Package& package);

QByteArray container_document();
QByteArray package_document(const Package& package);
QByteArray nav_document(const Package& package, const std::vector<TocLine>& toc);
QByteArray nav_document(const Package& package);
QByteArray ncx_document(const Package& package, const std::vector<TocLine>& toc);
QByteArray ncx_document(const Package& package);
// The page that shows the cover, its alternative text the title.
QByteArray cover_document(const Package& package);

}  // namespace bindery::epub
