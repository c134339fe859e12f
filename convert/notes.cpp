// What a conversion tells of a folder and of its chapters beyond what it does to their
// markup.
#include "notes.h"

#include "chapter.h"
#include "conversion.h"
#include "folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace bindery::convert {

qsizetype shown_characters(const QString& text)
{
    // Spaces are collapsed as a page shows them; a grapheme is what the eye takes as one.
    const QString shown = text.simplified();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

QString long_title_note(const QString& title)
{
    const qsizetype characters = shown_characters(title);
    if (characters <= long_title_characters)
        return QString();
    return QStringLiteral("its first line, %1 characters, is its title: a chapter file's first line is its title")
        .arg(characters);
}

QString no_chapters_warning(const QString& folder)
{
    const QString none = printable_name(folder) + QStringLiteral(": no .txt files in this folder");
    QStringList subfolders;
    try {
        subfolders = read_listing(folder).subfolders;
    } catch (const Error&) {
        // Gone since it was listed: nothing more to tell.
    }
    sort_names(subfolders, SortOrder::Natural);  // of two that hold as many, the same one each time
    QString most;
    qsizetype most_chapters = 0;
    qsizetype others = 0;
    const QDir dir(folder);
    for (const QString& name : subfolders) {
        const QFileInfo info(dir.filePath(name));
        // A link may point anywhere on the machine: what the folder holds never leads out of it.
        if (info.isSymLink() || info.isJunction())
            continue;
        qsizetype chapters = 0;
        try {
            for (const QString& entry : list_folder(info.filePath()))
                chapters += is_chapter_name(entry) ? 1 : 0;
        } catch (const Error&) {
            continue;  // not to be listed: not the chapters' folder either
        }
        if (chapters == 0)
            continue;
        if (chapters > most_chapters) {
            others += most_chapters > 0 ? 1 : 0;
            most = name;
            most_chapters = chapters;
        } else {
            ++others;
        }
    }
    if (most_chapters == 0)
        return none + QStringLiteral(": the book holds only its table of contents");
    QString where = QStringLiteral("; its sub-folder %1 holds %2").arg(printable_name(most)).arg(most_chapters);
    if (others > 0)
        where += others == 1 ? QStringLiteral(", 1 other sub-folder holds some")
                             : QStringLiteral(", %1 other sub-folders hold some").arg(others);
    return none + where + QStringLiteral(": choose the folder the chapters are in");
}

}  // namespace bindery::convert
