// Pictures of the folder's, checked by decoding them with Qt and made fit for readers; an
// SVG file is held to the model of a chapter's drawings, or drawn as PNG.
#include "pictures.h"

#include "chapter_engine.h"
#include "error.h"
#include "image_data.h"
#include "svg_outside.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>

#include <cerrno>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bindery::convert {

namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QString pixels(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The size within `most` pixels, its sides in the same ratio.
QSize within(QSize size, qint64 most)
{
    const double area = double(size.width()) * size.height();
    if (area <= double(most))
        return size;
    const double scale = std::sqrt(double(most) / area);
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

// Whether `image` (32 bits a pixel) holds no more colours than a palette does: a drawing, a
// map, a scan of print, which JPEG would blur at every edge.
bool of_few_colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((x > 0 && line[x] == line[x - 1]) || seen.contains(line[x]))
                continue;
            seen.insert(line[x]);
            if (seen.size() > 256)
                return false;
        }
    }
    return true;
}

}  // namespace

QByteArray read_image_file(const QString& path, const QString& name, const QString& what)
{
    QFile file;
#ifdef Q_OS_UNIX
    // `path` is real, found to be a regular file: what is opened must be that file still, never
    // a pipe or a link put in its place since, which would make the open wait or lead out.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        throw Error(name, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        throw Error(name, QStringLiteral("not a regular file"));
    open_checked(file, name, native, st, false);
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(name, file.errorString());
#endif
    if (file.size() > 16 * ImageLimits::file_bytes)
        throw Error(name, QStringLiteral("%1 MB: too large for %2").arg(file.size() >> 20).arg(what));
    return file.readAll();
}

CheckedImage checked_image(const QString& name, const QByteArray& bytes, const QString& what,
                           std::optional<QSize> drawing_size, bool gif_kept)
{
    CheckedImage checked;
    const QString not_an_image = QStringLiteral("not a JPEG, PNG, GIF or SVG image");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format from the bytes, never from the name.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    buffer.seek(0);
    // A build without Qt's SVG plugin (the Windows one) reads no drawing: it says so.
    if (format.isEmpty() && bytes.left(4096).contains("<svg") && !QImageReader::supportedImageFormats().contains("svg"))
        throw Error(name, QStringLiteral("an SVG drawing, which this build of bindery cannot draw: give it as PNG or JPEG"));
    if (format != "jpeg" && format != "png" && format != "gif" && format != "svg")
        throw Error(name, not_an_image);
    checked.drawing = format == "svg";
    if (checked.drawing && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(name, QStringLiteral("a drawing is drawn only where a QGuiApplication runs"));
    // A cut or damaged file is not believed for what its decoder makes of it.
    if (const std::optional<QString> broken = broken_image_data(format, bytes))
        throw Error(name, *broken);
    // Qt SVG draws into the drawing what its <image>s name, anywhere: they go first.
    const QByteArray drawn = checked.drawing ? svg_without_outside_references(name, bytes) : QByteArray();
    if (checked.drawing) {
        buffer.close();
        buffer.setData(drawn);
        buffer.open(QIODevice::ReadOnly);
    }
    // Qt's own bound on a decoded image (128 MB) would refuse a camera's 50 million pixels as
    // not a picture: the bound is bindery's, decoding_pixels at 8 bytes a pixel (16 bits a
    // channel), the widest Qt decodes to.
    QImageReader::setAllocationLimit(int((ImageLimits::decoding_pixels * 8) >> 20) + 1);
    const QuietDecoding quiet;
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > ImageLimits::decoding_pixels)
        throw Error(name, QStringLiteral("%1 pixels: refused as %2 without decoding it").arg(pixels(size), what));
    if (checked.drawing) {
        const QSize natural = size.isValid() && !size.isEmpty() ? size : QSize(800, 600);
        reader.setScaledSize(drawing_size ? natural.scaled(*drawing_size, Qt::KeepAspectRatio)
                                          : within(natural, ImageLimits::pixels));
    }
    // A JPEG over the limit is decoded at the size it is scaled to, which libjpeg does as it
    // decodes, at a fraction of the time and memory.
    const bool scaled_in_decoding = !checked.drawing && format == "jpeg" && size.isValid()
        && within(size, ImageLimits::pixels) != size;
    if (scaled_in_decoding)
        reader.setScaledSize(within(size, ImageLimits::pixels));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(name, not_an_image + QStringLiteral(": ") + reader.errorString());
    if (checked.drawing) {
        checked.image = {encoded(image, "png"), QStringLiteral("image/png"), QStringLiteral("png")};
        return checked;
    }
    const QSize original = scaled_in_decoding ? size : image.size();
    const bool large = bytes.size() > ImageLimits::file_bytes;
    const QSize fit = within(image.size(), ImageLimits::pixels);
    const bool gif_refused = format == "gif" && !gif_kept;
    if (!large && !scaled_in_decoding && fit == image.size() && !gif_refused) {
        // As it is: a picture that keeps to the limits is not decoded and encoded again.
        if (format == "jpeg")
            checked.image = {bytes, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
        else if (format == "png")
            checked.image = {bytes, QStringLiteral("image/png"), QStringLiteral("png")};
        else
            checked.image = {bytes, QStringLiteral("image/gif"), QStringLiteral("gif")};
        return checked;
    }
    // Scaled in colour, never as a palette's indexes (which would be noise), and in 8 bits a
    // channel, as JPEG and readers take it.
    const bool indexed = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB;
    const QImage coloured =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A photograph stays a JPEG; a picture with transparency or few colours becomes a PNG.
    const bool few_colours = format != "jpeg" && (indexed || of_few_colours(coloured));
    const QImage smaller = fit == image.size() ? (indexed && few_colours ? image : coloured)
                                               : coloured.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (format == "jpeg" || (!few_colours && !smaller.hasAlphaChannel())) {
        checked.image = {encoded(smaller.convertToFormat(QImage::Format_RGB32), "jpeg", 90),
                         QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    } else {
        checked.image = {encoded(smaller, "png"), QStringLiteral("image/png"), QStringLiteral("png")};
        // Smoothed edges give a scaled picture more colours than a palette: where that makes
        // it larger than readers take, it is given a palette again.
        if (checked.image.bytes.size() > ImageLimits::file_bytes && few_colours)
            checked.image.bytes = encoded(smaller.convertToFormat(QImage::Format_Indexed8), "png");
    }
    if (!large && !scaled_in_decoding && fit == image.size())
        return checked;  // a GIF cover as PNG, its pixels as they were
    checked.warning = QStringLiteral("%1: %2 pixels, %3 KB: scaled down to %4, %5 KB, for readers that take %6 "
                                     "of at most 4 million pixels and 5 MB")
                          .arg(name, pixels(original))
                          .arg(bytes.size() >> 10)
                          .arg(pixels(smaller.size()))
                          .arg(checked.image.bytes.size() >> 10)
                          .arg(what);
    return checked;
}

FolderPictures::FolderPictures(QString folder) : folder_(std::move(folder)) {}

std::optional<epub::Picture> FolderPictures::operator()(const QString& path)
{
    QString real;
    std::optional<FileIdentity> identity;
    try {
        refuse_name_with_nul(path);
        real = file_in_folder(folder_, path, QStringLiteral("a picture"));
        identity = file_identity(real);
        if (!identity)
            throw Error(path, QStringLiteral("no such file in the folder"));
    } catch (const Error& e) {
        warnings_ << QStringLiteral("%1: %2: left out, its alt text shown").arg(e.object(), e.reason());
        return std::nullopt;
    }
    // One file however many names it has (hard links, spellings of a path): by its identity.
    const QString key = identity->canonical_path.isEmpty()
        ? QStringLiteral("%1:%2").arg(identity->device).arg(identity->inode)
        : identity->canonical_path;
    if (const auto known = seen_.constFind(key); known != seen_.constEnd())
        return *known;
    std::optional<epub::Picture> picture;
    try {
        const QString what = QStringLiteral("a picture");
        const QByteArray bytes = read_image_file(real, path, what);
        epub::Picture made;
        made.identity = key;
        made.base_name = QFileInfo(path).completeBaseName();
        // A drawing kept to what a chapter's drawings may hold stays a drawing; another is
        // drawn as a picture.
        if (const std::optional<QByteArray> svg = epub::svg_document(bytes)) {
            made.image = {*svg, QStringLiteral("image/svg+xml"), QStringLiteral("svg")};
        } else {
            CheckedImage checked = checked_image(path, bytes, what);
            if (!checked.warning.isEmpty())
                warnings_ << checked.warning;
            made.image = std::move(checked.image);
        }
        picture = std::move(made);
    } catch (const Error& e) {
        warnings_ << QStringLiteral("%1: %2: left out, its alt text shown").arg(e.object(), e.reason());
    }
    // What is kept for the file's other names is all but its bytes, which the book holds.
    std::optional<epub::Picture>& kept = seen_[key];
    kept = picture;
    if (kept)
        kept->image.bytes = QByteArray();
    return picture;
}

void refuse_name_with_nul(const QString& name)
{
    // No file's name holds one; Qt, asked for such a file, warns on the terminal.
    if (name.contains(QChar(0)))
        throw Error(name, QStringLiteral("no such file in the folder"));
}

}  // namespace bindery::convert
