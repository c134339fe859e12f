// Pictures of the folder's that chapters show (<img src="maps/valley.png">), and the checks
// every image of the folder goes through, a cover's too: never a path out of the folder,
// decoded to be believed, held to what readers take.
#pragma once

#include "book.h"
#include "folder.h"

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace bindery::convert {

// The limits an image is held to: a larger one is scaled down; one whose pixels would take
// more than decoding_pixels is refused without being decoded.
struct ImageLimits {
    static constexpr qint64 file_bytes = 5 << 20;
    static constexpr qint64 pixels = 4'000'000;
    static constexpr qint64 decoding_pixels = 100'000'000;
};


// An image's bytes as a book holds them: JPEG, PNG or GIF as they are, or scaled down
// within ImageLimits (then `warning` says so): a photograph as JPEG, one with transparency or
// of few colours (a palette's, or no more than 256) as PNG. Its format from its bytes, never
// its name. A GIF is made PNG unless `gif_kept` (readers take no GIF cover). A drawing (SVG)
// is drawn at `drawing_size`, or at its own size within the limits, as PNG: that takes a
// QGuiApplication. Throws bindery::Error naming `name` when it is no such image,
// or too large to decode; `what` is what it is meant to be ("a cover").
struct CheckedImage {
    epub::CoverImage image;
    QString warning;
    bool drawing = false;  // the bytes were SVG
};
CheckedImage checked_image(const QString& name, const QByteArray& bytes, const QString& what,
                           std::optional<QSize> drawing_size = {}, bool gif_kept = true);

// The file's bytes, read with a margin past ImageLimits::file_bytes (a larger one is scaled
// down); a file far larger than any picture is refused.
QByteArray read_image_file(const QString& path, const QString& name, const QString& what);

// Throws bindery::Error naming `name` when it holds a NUL character: it names no file.
void refuse_name_with_nul(const QString& name);

// The pictures of a folder, as the book's writer asks for them: each file checked once, the
// same file under two names (two spellings, hard links) packed once. A picture that cannot be
// had is left out with a warning (the chapter shows its alt text); one scaled down is told of.
// A file's bytes are given the first time it is asked for only: the book holds them from then
// on, and its other names are given its identity and name with no bytes.
class FolderPictures {
public:
    explicit FolderPictures(QString folder);
    std::optional<epub::Picture> operator()(const QString& path);
    const QStringList& warnings() const { return warnings_; }

private:
    QString folder_;
    QHash<QString, std::optional<epub::Picture>> seen_;  // by file identity, without bytes
    QStringList warnings_;
};

}  // namespace bindery::convert
