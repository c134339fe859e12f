// The failure-table setup shared by the window and end-to-end tests.
#include "failure_setups.h"

#include "epub_file.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX  // pipes and names that are not UTF-8 are made with the system's calls
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bindery::test {

namespace {

// Lines of 100 bytes of letters and spaces that compress no better than to about half: a
// file of them is read a part at a time, and its pieces reach the disk before its end is read.
QByteArray letter_lines(int count)
{
    QByteArray text(qsizetype(count) * 100, '\n');
    quint32 state = 12345;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (k % 100 == 99)
            continue;
        state = state * 1103515245U + 12345U;
        const quint32 pick = (state >> 16) % 32;
        text[k] = pick < 26 ? char('a' + pick) : ' ';
    }
    return text;
}

}  // namespace

void makeOutside(const QString& outside)
{
    writeFile(outside, QStringLiteral("victim.txt"), QByteArray("Private\n") + private_text);
    writeFile(outside, QStringLiteral("outside.yaml"), QByteArray("title: ") + private_text + "\n");
}

bool setUpFailure(const QString& folder, const QString& setup, const QString& outside)
{
    const QDir dir(folder);
    writeFile(folder, QStringLiteral("a.txt"), "Good\nchapter");
    if (setup == u"output-folder")
        return dir.mkdir(QStringLiteral("output.epub"));
    const QString book = dir.filePath(QStringLiteral("output.epub"));
    const QDir out(outside);
    if (setup == u"output-link")
        return QFile::link(out.filePath(QStringLiteral("victim.txt")), book);
    if (setup == u"output-dangling")
        return QFile::link(out.filePath(QStringLiteral("new.epub")), book);
    writeFile(folder, QStringLiteral("output.epub"), "an earlier book");
    if (setup == u"empty")
        writeFile(folder, QStringLiteral("b.txt"), "");
    else if (setup == u"latin1")
        writeFile(folder, QStringLiteral("bad.txt"), "Title\nCaf\xE9");
    else if (setup == u"long-latin1")
        writeFile(folder, QStringLiteral("bad.txt"), "Title\n" + letter_lines(400000) + "Caf\xE9");
    else if (setup == u"folder")
        return dir.mkdir(QStringLiteral("x.txt"));
    else if (setup == u"dangling")
        return QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("gone.txt")));
    else if (setup == u"lock-file")  // as Emacs marks a file it edits
        return QFile::link(QStringLiteral("writer@desk.4242:1700000000"), dir.filePath(QStringLiteral(".#a.txt")));
    else if (setup == u"settings")  // the folder's settings file with a value its key does not take
        writeFile(folder, QStringLiteral("book.yaml"), "title: A Book\n\nparagraphs: blnk\n");
    else if (setup == u"costly-pattern") {  // a pattern that backtracks without end on every line
        writeFile(folder, QStringLiteral("book.yaml"), "chapter-pattern: \"(a+)+$\"\n");
        writeFile(folder, QStringLiteral("long.txt"),
                  "Title\n" + QByteArray(QByteArray(79, 'a') + "!\n").repeated(4000));
    } else if (setup == u"control-metadata")
        writeFile(folder, QStringLiteral("book.yaml"), "title: A Book\nauthor: \"\\x01\"\n");
    else if (setup == u"escape-in-setting")  // which would retitle a terminal
        writeFile(folder, QStringLiteral("book.yaml"), "sort: \"\\e]2;PWNED\\a\"\n");
    else if (setup == u"settings-date")  // in a date's shape, and on no calendar
        writeFile(folder, QStringLiteral("book.yaml"), "title: A Book\ndate: 2024-13-45\n");
    else if (setup == u"settings-empty-title")
        writeFile(folder, QStringLiteral("book.yaml"), "title: \"\"\n");
    else if (setup == u"settings-blank-identifier")
        writeFile(folder, QStringLiteral("book.yaml"), "title: A Book\nauthor: A. Writer\nidentifier: \"  \"\n");
    else if (setup == u"missing-cover")
        writeFile(folder, QStringLiteral("book.yaml"), "title: A Book\nauthor: A. Writer\ncover-image: missing.jpg\n");
    else if (setup == u"utf16-without-bom")
        writeFile(folder, QStringLiteral("ru.txt"), QByteArray(reinterpret_cast<const char*>(u"Привет мир"), 20));
    else if (setup == u"chapter-link-out")
        return QFile::link(out.filePath(QStringLiteral("victim.txt")), dir.filePath(QStringLiteral("notes.txt")));
    else if (setup == u"chapter-link-chain")  // a link inside the folder, to one that leads out
        return dir.mkpath(QStringLiteral("sub"))
            && QFile::link(out.filePath(QStringLiteral("victim.txt")), dir.filePath(QStringLiteral("sub/mid")))
            && QFile::link(QStringLiteral("sub/mid"), dir.filePath(QStringLiteral("notes.txt")));
    else if (setup == u"chapter-link-folder")
        return QFile::link(QStringLiteral("."), dir.filePath(QStringLiteral("notes.txt")));
    else if (setup == u"settings-link-out")
        return QFile::link(out.filePath(QStringLiteral("outside.yaml")), dir.filePath(QStringLiteral("book.yaml")));
#ifdef Q_OS_UNIX
    else if (setup == u"output-null")
        return QFile::remove(book) && QFile::link(QStringLiteral("/dev/null"), book);
    else if (setup == u"output-fifo")
        return QFile::remove(book) && mkfifo(QFile::encodeName(book).constData(), 0644) == 0;
    else if (setup == u"settings-fifo")
        return mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("book.yaml"))).constData(), 0644) == 0;
    else if (setup == u"fifo")
        return mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt"))).constData(), 0644) == 0;
    else if (setup == u"undecodable-name") {  // a name Qt cannot decode, so made by the system's own call
        const QByteArray path = QFile::encodeName(folder) + "/latin1-\xE9.txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::write(fd, "Title\nbody", 10) == 10 && ::close(fd) == 0;
    }
#else
    else if (setup == u"fifo" || setup == u"undecodable-name" || setup == u"output-null" || setup == u"output-fifo"
             || setup == u"settings-fifo")
        return false;  // no such files on this system: the row fails its setup
#endif
    return true;
}

void tearDownFailure(const QString& folder)
{
#ifdef Q_OS_UNIX
    ::unlink((QFile::encodeName(folder) + "/latin1-\xE9.txt").constData());
#else
    Q_UNUSED(folder);
#endif
}

}  // namespace bindery::test
