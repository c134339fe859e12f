#include "conversion.h"

#include "chapter.h"
#include "error.h"
#include "writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace bindery::convert {

namespace {

// Compares names with runs of digits by their value; ties fall back to plain order.
bool natural_less(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            auto run = [](const QString& s, qsizetype& k) {
                while (k < s.size() && s[k] == u'0' && k + 1 < s.size() && s[k + 1].isDigit())
                    ++k;
                const qsizetype start = k;
                while (k < s.size() && s[k].isDigit())
                    ++k;
                return QStringView(s).sliced(start, k - start);
            };
            const QStringView x = run(a, i);
            const QStringView y = run(b, j);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

// The folder's chapter names in the order the book will have them.
QStringList chapter_names(const QString& folder, SortOrder order)
{
    QStringList names = list_folder(folder);
    names.removeIf([](const QString& name) { return !is_chapter_name(name); });
    sort_names(names, order);
    return names;
}

}  // namespace

QString output_path(const QString& folder, const Options& options)
{
    if (!options.output.isEmpty())
        return options.output;
    return QDir(folder).filePath(QStringLiteral("output.epub"));
}

QStringList list_folder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        throw Error(QStringLiteral("%1: no such folder").arg(folder));
    if (!info.isDir())
        throw Error(QStringLiteral("%1: not a folder").arg(folder));
    if (!info.isReadable() || !info.isExecutable())
        throw Error(QStringLiteral("%1: permission denied").arg(folder));
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    if (!QFileInfo::exists(folder))  // removed while it was being listed
        throw Error(QStringLiteral("%1: no such folder").arg(folder));
    return names;
}

void sort_names(QStringList& names, SortOrder order)
{
    switch (order) {
    case SortOrder::Listing:
        break;
    case SortOrder::Name:
        std::sort(names.begin(), names.end());
        break;
    case SortOrder::Natural:
        std::sort(names.begin(), names.end(), natural_less);
        break;
    }
}

epub::Book build_book(const QString& folder, const Options& options, epub::BookWriter& writer)
{
    epub::Book book;
    book.identifier = options.identifier;
    book.title = options.title;
    book.language = options.language;
    if (!options.author.isEmpty())
        book.creators.append(options.author);
    book.spine.append(QString::fromUtf16(epub::nav_item_id));

    for (const QString& name : chapter_names(folder, options.sort)) {
        BookChapter chapter = to_book(read_chapter(folder, name), options.language);
        book.toc.push_back(chapter.entry);
        book.spine.append(chapter.entry.target);
        writer.add_document(std::move(chapter.document));
    }
    book.has_ncx = true;
    return book;
}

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
            report.title = chapter.document.title;
            const epub::ContentProperties repair = epub::write_chapter_document(chapter.document, xhtml);
            if (report.title.trimmed().isEmpty())
                report.notes << QStringLiteral("empty title: the table of contents shows the file name");
            if (report.title.startsWith(QChar(0xFEFF)))
                report.notes << QStringLiteral("byte-order mark kept in the title");
            if (repair.dropped_characters > 0)
                report.notes << QStringLiteral("%1 control or non-character code point(s) dropped").arg(repair.dropped_characters);
            if (repair.markup_repaired)
                report.notes << QStringLiteral("markup repaired");
            if (repair.text_less_than > 0)
                report.notes << QStringLiteral("%1 '<' kept as text").arg(repair.text_less_than);
        } catch (const Error& e) {
            const QString prefix = name + QStringLiteral(": ");
            report.error = e.message().startsWith(prefix) ? e.message().mid(prefix.size()) : e.message();
        }
    }
    return reports;
}

void convert_folder(const QString& folder, const Options& options)
{
    epub::BookWriter writer;
    epub::Book book = build_book(folder, options, writer);
    writer.write(std::move(book), output_path(folder, options));
}

}  // namespace bindery::convert
