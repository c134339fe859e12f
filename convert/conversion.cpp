// A folder of text files to a book: the options, the conversion, and the pre-flight
// listing.
#include "conversion.h"

#include "chapter.h"
#include "folder.h"
#include "writer.h"
#include "xml_text.h"

#include <QDir>
#include <QFileInfo>

namespace bindery::convert {

namespace {

QString output_path(const QString& folder, const Options& options)
{
    if (!options.output.isEmpty())
        return options.output;
    return QDir(folder).filePath(QStringLiteral("output.epub"));
}

// "removed: 1 script, 2 event handlers"
QString removal_note(const epub::RemovedContent& removed)
{
    QStringList parts;
    auto count = [&parts](qsizetype n, const char* one, const char* many) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
    };
    count(removed.scripts, "script", "scripts");
    count(removed.handlers, "event handler", "event handlers");
    count(removed.links, "link that is not to the web or mail", "links that are not to the web or mail");
    count(removed.resources, "image or outside reference", "images or outside references");
    return QStringLiteral("removed: ") + parts.join(QStringLiteral(", "));
}

}  // namespace

std::vector<ChapterReport> inspect_folder(const QString& folder, const Options& options)
{
    std::vector<ChapterReport> reports;
    QByteArray xhtml;
    for (const QString& name : chapter_names(folder, options.sort)) {
        ChapterReport& report = reports.emplace_back();
        report.filename = name;
        const QFileInfo info(QDir(folder).filePath(name));
        report.size = info.isFile() ? info.size() : 0;
        try {
            const BookChapter chapter = to_book(read_chapter(folder, name), options.language);
            report.title = epub::written_text(chapter.document.title);
            const epub::ContentProperties repair = epub::write_chapter_document(chapter.document, xhtml);
            if (report.title.trimmed().isEmpty())
                report.notes << QStringLiteral("empty title: the table of contents shows the file name");
            if (report.title.startsWith(QChar(0xFEFF)))
                report.notes << QStringLiteral("byte-order mark kept in the title");
            if (repair.dropped_characters > 0)
                report.notes << QStringLiteral("%1 control or non-character code point(s) dropped").arg(repair.dropped_characters);
            if (repair.removed.total() > 0)
                report.notes << removal_note(repair.removed);
            if (repair.markup_repaired)
                report.notes << QStringLiteral("markup repaired");
            if (repair.text_less_than > 0)
                report.notes << QStringLiteral("%1 '<' kept as text").arg(repair.text_less_than);
        } catch (const Error& e) {
            report.error = e.reason();
        }
    }
    return reports;
}

void convert_folder(const QString& folder, const Options& options)
{
    epub::BookWriter writer;
    for (const QString& name : chapter_names(folder, options.sort)) {
        BookChapter chapter = to_book(read_chapter(folder, name), options.language);
        writer.add_chapter(std::move(chapter.document), std::move(chapter.entry));
    }
    epub::BookMetadata metadata{options.identifier, options.title, options.language, {}};
    if (!options.author.isEmpty())
        metadata.creators.append(options.author);
    writer.write(std::move(metadata), output_path(folder, options));
}

}  // namespace bindery::convert
