// A book's cover: an image of the folder's, checked by decoding it and made fit for readers,
// or one drawn from the book's title and authors.
#pragma once

#include "book.h"

#include <QString>
#include <QStringList>

namespace bindery::convert {

struct Options;

// What a cover-image setting names besides a file: a cover drawn for the book.
inline constexpr char16_t generated_cover[] = u"generate";

struct Cover {
    epub::CoverImage image;
    QStringList warnings;  // "cover.png: 6000x8000 pixels, over 4 million: scaled down to 1732x2309"
};

// The cover `options` ask for (their cover setting: a file in `folder`, relative to it, or
// generated_cover), or none, held to pictures.h's ImageLimits. Throws bindery::Error naming the file when it leaves the folder,
// cannot be read, or is not a JPEG, PNG, GIF or SVG image. Needs a QGuiApplication: text and
// drawings are drawn with the system's fonts.
Cover make_cover(const QString& folder, const Options& options);

// The cover drawn from the title, subtitle, authors and series, 1600x2560, as PNG: the same
// texts give the same picture.
QByteArray draw_cover(const Options& options);

// Whether converting `folder` may draw (its settings file names a cover, or it holds an SVG
// file a chapter may show), so that a program without a window makes a QGuiApplication for it.
bool folder_may_draw(const QString& folder);

}  // namespace bindery::convert
