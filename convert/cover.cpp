// A book's cover: an image of the folder's, checked by decoding it with Qt and made fit for
// readers, or one drawn with Qt from the book's texts.
#include "cover.h"

#include "conversion.h"
#include "error.h"
#include "settings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextOption>

#include <cmath>

namespace bindery::convert {

namespace {

constexpr int cover_width = 1600;
constexpr int cover_height = 2560;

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

// The file the setting names, inside the folder: never a path that leaves it, by `..`, an
// absolute path or a link that points out.
QString cover_path(const QString& folder, const QString& name)
{
    if (QDir::isAbsolutePath(name) || name.startsWith(u'~'))
        throw Error(name, QStringLiteral("a cover is a file in the folder, named relative to it"));
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(name, QStringLiteral("no such file in the folder"));
    const QString inside = QFileInfo(folder).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    if (inside.isEmpty() || real.isEmpty() || !real.startsWith(inside + u'/'))
        throw Error(name, QStringLiteral("is outside the folder: a cover is a file in it"));
    if (!info.isFile())
        throw Error(name, QStringLiteral("not a regular file"));
    return real;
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

}  // namespace

Cover make_cover(const QString& folder, const Options& options)
{
    Cover cover;
    if (options.cover.isEmpty())
        return cover;
    // Decoding a drawing and drawing text take the fonts that only a QGuiApplication has.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(options.cover, QStringLiteral("a cover is drawn only where a QGuiApplication runs"));
    if (options.cover == QStringView(generated_cover)) {
        cover.image = {draw_cover(options), QStringLiteral("image/png"), QStringLiteral("png")};
        return cover;
    }
    const QString& name = options.cover;
    QFile file(cover_path(folder, name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(name, file.errorString());
    // Read with a margin past the limit, which is told of, not refused; a file far larger
    // than any cover is not one.
    if (file.size() > 16 * CoverLimits::file_bytes)
        throw Error(name, QStringLiteral("%1 MB: too large for a cover").arg(file.size() >> 20));
    const QByteArray bytes = file.readAll();
    const QString not_an_image = QStringLiteral("not a JPEG, PNG, GIF or SVG image");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format from the bytes, never from the name.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    buffer.seek(0);
    if (format != "jpeg" && format != "png" && format != "gif" && format != "svg")
        throw Error(name, not_an_image);
    // What the image plugins say of a broken file is told as one failure, not as theirs.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > CoverLimits::decoding_pixels)
        throw Error(name, QStringLiteral("%1 pixels: refused as a cover without decoding it").arg(pixels(size)));
    const bool drawing = format == "svg";
    if (drawing) {
        // A drawing becomes a picture of the cover's size, its sides in its own ratio: readers
        // draw few SVG covers in their libraries.
        const QSize natural = size.isValid() && !size.isEmpty() ? size : QSize(cover_width, cover_height);
        reader.setScaledSize(natural.scaled(cover_width, cover_height, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        throw Error(name, not_an_image + QStringLiteral(": ") + reader.errorString());
    if (drawing) {
        cover.image = {encoded(image, "png"), QStringLiteral("image/png"), QStringLiteral("png")};
        return cover;
    }
    const bool large = bytes.size() > CoverLimits::file_bytes;
    const QSize fit = within(image.size(), CoverLimits::pixels);
    if (!large && fit == image.size()) {
        // As it is: a picture that keeps to the limits is not decoded and encoded again.
        if (format == "jpeg")
            cover.image = {bytes, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
        else if (format == "png")
            cover.image = {bytes, QStringLiteral("image/png"), QStringLiteral("png")};
        else
            cover.image = {bytes, QStringLiteral("image/gif"), QStringLiteral("gif")};
        return cover;
    }
    QImage smaller = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A photograph stays a JPEG; a picture with transparency or few colours a PNG.
    if (format == "jpeg" || !smaller.hasAlphaChannel()) {
        cover.image = {encoded(smaller.convertToFormat(QImage::Format_RGB32), "jpeg", 90), QStringLiteral("image/jpeg"),
                       QStringLiteral("jpg")};
    } else {
        cover.image = {encoded(smaller, "png"), QStringLiteral("image/png"), QStringLiteral("png")};
    }
    cover.warnings << QStringLiteral("%1: %2 pixels, %3 KB: scaled down to %4, %5 KB, for readers that take a cover "
                                     "of at most 4 million pixels and 5 MB")
                          .arg(name, pixels(image.size()))
                          .arg(bytes.size() >> 10)
                          .arg(pixels(smaller.size()))
                          .arg(cover.image.bytes.size() >> 10);
    return cover;
}

QByteArray draw_cover(const Options& options)
{
    QImage image(cover_width, cover_height, QImage::Format_RGB32);
    // A ground of its own for each title, the same for the same one: a hue from its digest.
    const QByteArray digest = QCryptographicHash::hash(options.title.toUtf8(), QCryptographicHash::Sha256);
    const int hue = (static_cast<unsigned char>(digest[0]) * 256 + static_cast<unsigned char>(digest[1])) % 360;
    const QColor ground = QColor::fromHsv(hue, 90, 70);
    const QColor ink = QColor(250, 248, 240);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(ink);
    const int margin = 160;
    const int width = cover_width - 2 * margin;
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WordWrap);
    // Each text in the largest size up to `points` in which it fits its height.
    auto draw = [&](const QString& text, int top, int height, int points, bool bold) {
        if (text.isEmpty())
            return;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(bold);
        for (; points > 24; points -= 8) {
            font.setPixelSize(points);
            const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6),
                                                                   int(Qt::AlignHCenter | Qt::TextWordWrap), text);
            if (needed.height() <= height)
                break;
        }
        painter.setFont(font);
        painter.drawText(QRectF(margin, top, width, height), text, centred);
    };
    QString series = options.series;
    if (!series.isEmpty() && !options.series_index.isEmpty())
        series += QStringLiteral(" \u00B7 ") + options.series_index;
    draw(series, 220, 160, 72, false);
    draw(options.title, 620, 900, 180, true);
    draw(options.subtitle, 1560, 300, 90, false);
    draw(options.authors.join(QStringLiteral(", ")), 2120, 280, 96, false);
    painter.setPen(QPen(ink, 6));
    painter.drawLine(QPointF(margin + width / 3.0, 520), QPointF(margin + 2 * width / 3.0, 520));
    painter.end();
    return encoded(image, "png");
}

bool folder_may_draw(const QString& folder)
{
    QFile file(QDir(folder).filePath(QString::fromUtf16(settings_file_name)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression key(QStringLiteral("^cover-image\\s*:\\s*\\S"),
                                        QRegularExpression::MultilineOption);
    return key.match(QString::fromUtf8(file.read(256 << 10))).hasMatch();
}

}  // namespace bindery::convert
