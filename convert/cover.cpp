// A book's cover: an image of the folder's, checked by decoding it with Qt and made fit for
// readers, or one drawn with Qt from the book's texts.
#include "cover.h"

#include "chapter.h"
#include "conversion.h"
#include "error.h"
#include "folder.h"
#include "image_data.h"
#include "pictures.h"
#include "settings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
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

QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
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
    const QString what = QStringLiteral("a cover");
    refuse_name_with_nul(name);
    const QByteArray bytes = read_image_file(file_in_folder(folder, name, what), name, what);
    // A drawing becomes a picture of the cover's size, its sides in its own ratio: readers
    // draw few SVG covers in their libraries.
    CheckedImage checked = checked_image(name, bytes, what, QSize(cover_width, cover_height));
    cover.image = std::move(checked.image);
    if (!checked.warning.isEmpty())
        cover.warnings << checked.warning;
    return cover;
}

QByteArray draw_cover(const Options& options)
{
    // Qt tells of every font it falls back on for a script ("OpenType support missing"), many
    // times a cover: nothing the reader of a terminal can act on.
    const QuietDecoding quiet;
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
    return encoded(image);
}

bool folder_may_draw(const QString& folder)
{
    // A drawing a chapter shows may have to be drawn as a picture. Its format is told by its
    // bytes, never its name ("map.png" may be SVG): any file of the folder's but a chapter that
    // begins as markup does or as gzip does (SVGZ). Nothing that is not a regular file is
    // opened; of a folder of text alone, only its settings file.
    const QString settings = QString::fromUtf16(settings_file_name);
    // Absolute, as the listing's paths are: a relative folder ("novel") would name its files
    // as if they were in a sub-folder of its own name.
    const QString root = QFileInfo(folder).absoluteFilePath();
    const QDir dir(root);
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const QString name = dir.relativeFilePath(files.filePath());
        if (is_chapter_name(files.fileName()) || name == settings)
            continue;
        QFile file;
        try {
            open_entry(file, root, name, QStringLiteral("a picture"));
        } catch (const Error&) {
            continue;  // what the conversion cannot read, it tells of itself
        }
        QByteArray start = file.read(64);
        if (start.startsWith("\x1f\x8b"))
            return true;
        if (start.startsWith("\xEF\xBB\xBF"))
            start.remove(0, 3);
        if (start.trimmed().startsWith('<'))
            return true;
    }
    QFile file;
    try {
        open_entry(file, root, settings, QStringLiteral("a settings file"));
    } catch (const Error&) {
        return false;  // none, or one the conversion refuses
    }
    static const QRegularExpression key(QStringLiteral("^cover-image\\s*:\\s*\\S"),
                                        QRegularExpression::MultilineOption);
    return key.match(QString::fromUtf8(file.read(256 << 10))).hasMatch();
}

}  // namespace bindery::convert
