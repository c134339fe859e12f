// What --list prints: the chapters as the book would have them, what the book would be, and
// the settings in effect.
#include "listing.h"

#include "cli.h"

namespace bindery::cli {

namespace {

// Just n == 1 takes the singular, so zero reads "0 bytes". The words pass through fromLatin1, so
// they must stay within Latin-1.
QString plural(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// Each name is made printable before the joining. An empty list gives an empty string, which is
// why print_listing tests its lists first.
QString printable_names(const QStringList& names)
{
    QStringList shown;
    for (const QString& name : names)
        shown << convert::printable_name(name);
    return shown.join(QStringLiteral(", "));
}

// The chapters' order, as --list names it.
QString order_text(convert::SortOrder order)
{
    switch (order) {
    case convert::SortOrder::Listing:
        return QStringLiteral("listing (as the file system lists the folder)");
    case convert::SortOrder::Name:
        return QStringLiteral("name (file names, letter case aside)");
    // Leaves the switch for the return below it, so the function has a value to return on every
    // path.
    case convert::SortOrder::Natural:
        break;
    }
    return QStringLiteral("natural (file names, numbers by value)");
}

}  // namespace

void print_settings(QTextStream& out, const convert::Options& options, const convert::SettingsFile& file,
                    const QStringList& from_options)
{
    out << "settings:\n";
    for (const QString& key : convert::settings_keys()) {
        const QString value = convert::setting_text(options, key);
        // A key given an empty value still counts as set, so its row is printed with the place
        // that emptied it.
        const bool set = from_options.contains(key) || file.lines.contains(key);
        if (value.isEmpty() && !set)
            continue;  // says nothing, and nothing asked it to
        QString origin = QStringLiteral("default");
        // The option is tested first: a key given both ways is shown as "option", and its line in
        // the file goes unmentioned.
        if (from_options.contains(key))
            origin = QStringLiteral("option");
        else if (file.lines.contains(key))
            origin =
                QStringLiteral("%1, line %2").arg(QString::fromUtf16(convert::settings_file_name)).arg(file.lines[key]);
        // A field width stays on the stream until changed, so it goes back to 0 before the value,
        // which would otherwise be padded too. A key longer than 16 characters is not cut. The
        // left alignment stays set afterwards.
        out << "  " << qSetFieldWidth(16) << Qt::left << key << qSetFieldWidth(0) << convert::printable_name(value)
            << "  (" << origin << ")\n";
    }
}

// One line a chapter: position, file name, title, size, then what the conversion will do;
// then what the book would be, what was passed over, its order and its identifier.
int print_listing(QTextStream& out, const convert::FolderReport& report, convert::SortOrder order,
                  const QString& identifier_origin)
{
    // Remembered rather than returned at once, so that one bad chapter does not hide the rows
    // after it.
    bool fails = false;
    int position = 0;
    for (const convert::ChapterReport& r : report.chapters) {
        // The position advances before the error is looked at: if the second of three chapters
        // fails, the third is still numbered 3.
        out << qSetFieldWidth(4) << Qt::right << ++position << qSetFieldWidth(0) << "  "
            << convert::printable_name(r.filename);
        if (r.line > 1)
            out << ':' << r.line;  // a chapter found at a heading, and where
        out << "  ";
        if (!r.error.isEmpty()) {
            out << "cannot be converted: " << convert::printable_text(r.error) << '\n';
            fails = true;
            continue;
        }
        out << '"' << convert::printable_text(r.title) << "\"  " << r.size << (r.size == 1 ? " byte" : " bytes");
        if (!r.notes.isEmpty())
            out << "  (" << convert::printable_text(r.notes.join(QStringLiteral("; "))) << ')';
        out << '\n';
    }
    const QString where =
        report.output == u"-" ? QStringLiteral("standard output") : convert::printable_name(report.output);
    // An empty folder is no failure: the loop above never ran, so the exit code is success.
    if (report.chapters.empty())
        out << "no chapters: the book would hold only its table of contents, written to " << where << '\n';
    else
        out << plural(qsizetype(report.chapters.size()), "chapter", "chapters") << ", "
            << plural(report.bytes, "byte", "bytes") << "; the book would be written to " << where << '\n';
    QStringList passed;
    // arg() fills the literal alone, before the count is put in front: folders a and b give "2
    // sub-folders (a, b), never searched".
    if (!report.subfolders.isEmpty())
        passed << plural(report.subfolders.size(), "sub-folder", "sub-folders")
                + QStringLiteral(" (%1), never searched").arg(printable_names(report.subfolders));
    if (!report.other_case.isEmpty())
        passed << plural(report.other_case.size(), "name", "names")
                + QStringLiteral(" (%1) not ending in .txt in lower case, which a chapter's name must")
                      .arg(printable_names(report.other_case));
    if (!passed.isEmpty())
        out << "passed over: " << passed.join(QStringLiteral("; ")) << '\n';
    out << "order: " << order_text(order) << '\n';
    out << "identifier: " << convert::printable_text(report.identifier) << "  (" << identifier_origin << ")\n";
    // Names passed over do not affect the exit code; a chapter with an error does.
    return fails ? failure : success;
}

}  // namespace bindery::cli
