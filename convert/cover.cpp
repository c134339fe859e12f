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
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <optional>
#include <utility>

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

QFont cover_font(bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

// The texts a cover shows, in the order it shows them, with what each is.
QList<std::pair<QString, QString>> cover_texts(const Options& options)
{
    QString series = options.series;
    if (!series.isEmpty() && !options.series_index.isEmpty())
        series += QStringLiteral(" \u00B7 ") + options.series_index;
    return {{QStringLiteral("series"), series},
            {QStringLiteral("title"), options.title},
            {QStringLiteral("subtitle"), options.subtitle},
            {QStringLiteral("authors"), options.authors.join(QStringLiteral(", "))}};
}

// Whether Qt draws `c` in `font` with a glyph of some font of the system's, its fallbacks
// included as it finds them: laid out as the cover's texts are. A character that no font has
// gets the glyph of none (index 0), or, in a script for which Qt finds no font at all, Qt's own
// engine of boxes, which is no font file and so has no character map.
bool drawn(const QFont& font, char32_t c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs) {
        if (run.rawFont().fontTable("cmap").isEmpty())
            return false;
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    }
    return true;
}

// A warning naming the characters of the cover's texts that no font here draws, and what would
// draw them; none where every one is drawn.
std::optional<QString> undrawn_characters(const Options& options)
{
    QList<char32_t> missing;
    QSet<char32_t> looked_at;
    QStringList where;
    for (const auto& [what, text] : cover_texts(options)) {
        const QFont font = cover_font(what == u"title");
        bool lacking = false;
        for (const char32_t c : text.toUcs4()) {
            // What shows no glyph of its own: spaces, controls, joiners.
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Separator_Space || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph || category == QChar::Other_Control
                || category == QChar::Other_Format || looked_at.contains(c))
                continue;
            looked_at.insert(c);
            if (!drawn(font, c)) {
                missing << c;
                lacking = true;
            }
        }
        if (lacking)
            where << what;
    }
    if (missing.isEmpty())
        return std::nullopt;
    QStringList named;
    bool cjk = false;
    bool other_script = false;
    for (const char32_t c : missing) {
        const QChar::Script script = QChar::script(c);
        const bool of_cjk = script == QChar::Script_Han || script == QChar::Script_Hiragana
            || script == QChar::Script_Katakana || script == QChar::Script_Hangul || script == QChar::Script_Bopomofo;
        cjk = cjk || of_cjk;
        other_script = other_script
            || (!of_cjk && script != QChar::Script_Common && script != QChar::Script_Unknown
                && script != QChar::Script_Inherited);
        if (named.size() < 5) {
            const QString code = QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
            named << (QChar::isPrint(c) ? QStringLiteral("%1 (%2)").arg(QString::fromUcs4(&c, 1), code) : code);
        }
    }
    QString list = named.join(QStringLiteral(", "));
    if (missing.size() > named.size())
        list += QStringLiteral(" and %1 more").arg(missing.size() - named.size());
    // What to install, as the system names it where it can be told.
    QString install = QStringLiteral("install a font that has them");
#ifdef Q_OS_LINUX
    QStringList packages;
    if (other_script)
        packages << QStringLiteral("fonts-noto-core");
    if (cjk)
        packages << QStringLiteral("fonts-noto-cjk");
    if (!packages.isEmpty())
        install = QStringLiteral("install a font for the script, such as %1").arg(packages.join(QStringLiteral(" and ")));
#else
    if (cjk || other_script)
        install = QStringLiteral("install a font for the script");
#endif
    const QString texts = where.size() > 1 ? where.mid(0, where.size() - 1).join(QStringLiteral(", "))
            + QStringLiteral(" and ") + where.last()
                                           : where.first();
    return QStringLiteral("the generated cover: no font here draws %1 of its %2, shown as boxes: %3")
        .arg(list, texts, install);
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
        // Still made: a book with boxes on its cover is better than none, and the warning says
        // what mends it.
        const QuietDecoding quiet;
        if (const std::optional<QString> undrawn = undrawn_characters(options))
            cover.warnings << *undrawn;
        return cover;
    }
    const QString& name = options.cover;
    const QString what = QStringLiteral("a cover");
    refuse_name_with_nul(name);
    const QByteArray bytes = read_image_file(file_in_folder(folder, name, what), name, what);
    // A drawing becomes a picture of the cover's size, its sides in its own ratio: readers
    // draw few SVG covers in their libraries.
    // A GIF cover is made PNG: readers' libraries (Kobo's) show none.
    CheckedImage checked = checked_image(name, bytes, what, QSize(cover_width, cover_height), false);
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
        QFont font = cover_font(bold);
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
    const auto texts = cover_texts(options);
    draw(texts[0].second, 220, 160, 72, false);
    draw(texts[1].second, 620, 900, 180, true);
    draw(texts[2].second, 1560, 300, 90, false);
    draw(texts[3].second, 2120, 280, 96, false);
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
