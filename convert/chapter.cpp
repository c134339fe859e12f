#include "chapter.h"

#include "error.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace bindery::convert {

bool is_chapter_name(const QString& name)
{
    return name.endsWith(u".txt", Qt::CaseSensitive);
}

Chapter make_chapter(const QString& filename, QByteArray bytes)
{
    if (bytes.isEmpty())
        throw Error(QStringLiteral("%1: the file is empty").arg(filename));
    if (const auto offset = first_invalid_utf8(bytes))
        throw Error(QStringLiteral("%1: not valid UTF-8 at byte %2").arg(filename).arg(*offset));
    normalize_line_ends(bytes);

    const qsizetype first_end = bytes.indexOf('\n');
    const QByteArrayView first_line = first_end < 0 ? QByteArrayView(bytes)
                                                    : QByteArrayView(bytes).first(first_end);
    const QByteArrayView title = trim_title(first_line);
    const QByteArrayView content = first_end < 0 ? QByteArrayView()
                                                 : QByteArrayView(bytes).sliced(first_end + 1);

    static constexpr QByteArrayView line_break = "<br/>";
    const qsizetype breaks = content.count('\n');
    QByteArray markup;
    markup.reserve(title.size() + content.size() + breaks * (line_break.size() - 1) + 20);
    markup.append("<h1>").append(title).append("</h1><p>");
    qsizetype from = 0;
    for (qsizetype at = content.indexOf('\n'); at >= 0; at = content.indexOf('\n', from)) {
        markup.append(content.sliced(from, at - from)).append(line_break);
        from = at + 1;
    }
    markup.append(content.sliced(from)).append("</p>");
    // QString::fromUtf8() would drop a leading byte-order mark, which belongs to the title.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return Chapter{filename, decode(title), std::move(markup)};
}

Chapter read_chapter(const QString& folder, const QString& filename)
{
    const QString path = QDir(folder).filePath(filename);
    const QFileInfo info(path);
    if (info.isDir())
        throw Error(QStringLiteral("%1: is a folder").arg(filename));
    // A pipe or device would block the read or never end; only regular files are text files.
    if (info.exists() && !info.isFile())
        throw Error(QStringLiteral("%1: not a regular file").arg(filename));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(filename, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("%1: %2").arg(filename, file.errorString()));
    file.close();
    return make_chapter(filename, std::move(bytes));
}

}  // namespace bindery::convert
