// The failure-table setup shared by the window and end-to-end tests.
#include "failure_setups.h"

#include "epub_file.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace bindery::test {

bool setUpFailure(const QString& folder, const QString& setup)
{
    const QDir dir(folder);
    writeFile(folder, QStringLiteral("a.txt"), "Good\nchapter");
    if (setup == u"output-folder")
        return dir.mkdir(QStringLiteral("output.epub"));
    writeFile(folder, QStringLiteral("output.epub"), "an earlier book");
    if (setup == u"empty")
        writeFile(folder, QStringLiteral("b.txt"), "");
    else if (setup == u"latin1")
        writeFile(folder, QStringLiteral("bad.txt"), "Title\nCaf\xE9");
    else if (setup == u"folder")
        return dir.mkdir(QStringLiteral("x.txt"));
    else if (setup == u"dangling")
        return QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("gone.txt")));
    else if (setup == u"fifo")
        return mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt"))).constData(), 0644) == 0;
    return true;
}

}  // namespace bindery::test
