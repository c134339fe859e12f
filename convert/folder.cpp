// The folder's entries: listed as the file system gives them, the chapter names picked
// out, and ordered as the user asked.
#include "folder.h"

#include "chapter.h"
#include "error.h"
#include "text.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace bindery::convert {

namespace {

// Natural order, as file managers show a folder: runs of digits by their value ("Chapter 2"
// before "Chapter 10"), letter case aside, accents as the user's language sorts them. Qt
// collates the C locale by code points, with no numbers by value, and it stands for no
// language: English's collation, the root one, stands in for it. Names the collation holds
// equal ("a" and "A", "1" and "01") go by their bytes, so that the order is total: the same
// however the file system lists them.
void sort_naturally(QStringList& names)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        if (const int c = collator.compare(a, b); c != 0)
            return c < 0;
        return a.toUtf8() < b.toUtf8();
    });
}

#ifdef Q_OS_UNIX
// The entries in the system's order, in one pass. Qt's listing would leave out names that
// are not UTF-8 (a file saved from a system with another encoding); a chapter must not go
// missing without a word, so such a name fails the conversion, named with its undecodable
// bytes as U+FFFD. Other such names are left out, as Qt leaves them.
QStringList list_entries(const QString& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder).constData()), closedir);
    if (!dir)
        throw Error(folder, QStringLiteral("permission denied"));
    QStringList names;
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (first_invalid_utf8(name)) {
            if (name.endsWith(".txt"))
                throw Error(QString::fromUtf8(name), QStringLiteral("name is not UTF-8: rename it"));
            continue;
        }
        names.append(QString::fromUtf8(name));
    }
    return names;
}
#endif

// Whether the folder can be listed, found by listing it: on Windows Qt answers "readable"
// for every folder (its permission lookup is off), and a folder it cannot list looks empty.
bool can_list(const QString& folder)
{
#ifdef Q_OS_WIN
    const std::wstring pattern = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("*"))).toStdWString();
    WIN32_FIND_DATAW found;
    const HANDLE handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;  // a drive's root without entries
    FindClose(handle);
    return true;
#else
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(QFile::encodeName(folder).constData()), closedir);
    return dir != nullptr;
#endif
}

}  // namespace

QStringList list_folder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        throw Error(folder, QStringLiteral("no such folder"));
    if (!info.isDir())
        throw Error(folder, QStringLiteral("not a folder"));
    if (!info.isReadable() || !info.isExecutable() || !can_list(folder))
        throw Error(folder, QStringLiteral("permission denied"));
#ifdef Q_OS_UNIX
    QStringList names = list_entries(folder);
#else
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
#endif
    if (!QFileInfo::exists(folder))  // removed while it was being listed
        throw Error(folder, QStringLiteral("no such folder"));
    return names;
}

void sort_names(QStringList& names, SortOrder order)
{
    switch (order) {
    case SortOrder::Listing:
        break;
    case SortOrder::Name:  // as people sort names: case aside ("apple" before "Banana")
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        break;
    case SortOrder::Natural:
        sort_naturally(names);
        break;
    }
}

FolderListing read_listing(const QString& folder)
{
    FolderListing listing;
    for (const QString& name : list_folder(folder)) {
        if (is_chapter_name(name))
            listing.chapters << name;
        else if (name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            listing.other_case << name;
        else if (QFileInfo(QDir(folder).filePath(name)).isDir())
            listing.subfolders << name;
    }
    return listing;
}

std::optional<FileIdentity> file_identity(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), {}};
#else
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return FileIdentity{0, 0, canonical.toCaseFolded()};
#endif
}

void refuse_book_as_chapter(const ExistingBook& book, const FileIdentity& chapter)
{
    if (chapter == book.identity)
        throw Error(book.path, QStringLiteral("is one of the folder's chapters: the book would overwrite it"));
}

bool same_file(const QString& a, const QString& b)
{
    const std::optional<FileIdentity> x = file_identity(a);
    return x && x == file_identity(b);
}

QStringList chapter_names(const QString& folder, SortOrder order)
{
    QStringList names = list_folder(folder);
    names.removeIf([](const QString& name) { return !is_chapter_name(name); });
    sort_names(names, order);
    return names;
}

QString link_text(const QString& path)
{
#ifdef Q_OS_UNIX
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return n < 0 ? QString() : QFile::decodeName(target.left(n));
#else
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction() ? QDir::toNativeSeparators(info.symLinkTarget()) : QString();
#endif
}

namespace {

// Why the link at `path`, which leads to `real`, is no file of the folder (`inside`, real too):
// where it points as written, and where it leads in the end when that is elsewhere (a chain of
// links, one through a sub-folder of the folder's).
QString link_out_reason(const QString& path, const QString& real, const QString& inside, const QString& what)
{
    const QString target = link_text(path);
    if (real == inside)
        return QStringLiteral("is a link to %1, the folder itself: %2 is a file in it").arg(printable_name(target), what);
    QString where = printable_name(target);
    const QString first = QDir::cleanPath(QDir(QFileInfo(path).absolutePath()).absoluteFilePath(target));
    if (first != real)
        where += QStringLiteral(", which leads to %1").arg(printable_name(real));
    return QStringLiteral("is a link to %1, outside the folder: %2 is a file in it").arg(where, what);
}

}  // namespace

void refuse_link_out(const QString& folder, const QString& name, const QString& what)
{
    const QString path = QDir(folder).filePath(name);
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return;
    const QString inside = QFileInfo(folder).canonicalFilePath();
    if (inside.isEmpty() || !real.startsWith(inside + u'/'))
        throw Error(name, link_out_reason(path, real, inside, what));
}

#ifdef Q_OS_UNIX
int open_checked(const QString& name, const QByteArray& native, const struct stat& st, bool follow)
{
    // For a regular file O_NONBLOCK changes nothing; for a pipe it keeps the open from
    // waiting for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ELOOP && !follow)
            throw Error(name, QStringLiteral("became a link while it was read"));
        throw Error(name, qt_error_string(errno));
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev
        || opened.st_ino != st.st_ino) {
        ::close(fd);
        throw Error(name, QStringLiteral("not a regular file"));
    }
    return fd;
}
#endif

#ifdef Q_OS_UNIX
void open_checked(QFile& file, const QString& name, const QByteArray& native, const struct stat& st, bool follow)
{
    const int fd = open_checked(name, native, st, follow);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(name, file.errorString());
    }
}
#endif

void open_entry(QFile& file, const QString& folder, const QString& name, const QString& what)
{
    const QString path = QDir(folder).filePath(name);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        throw Error(name, qt_error_string(errno));
    const bool link = S_ISLNK(st.st_mode);
    if (link) {
        refuse_link_out(folder, name, what);
        if (::stat(native.constData(), &st) != 0)
            throw Error(name, qt_error_string(errno));
    }
    if (S_ISDIR(st.st_mode))
        throw Error(name, QStringLiteral("is a folder"));
    if (!S_ISREG(st.st_mode))
        throw Error(name, QStringLiteral("not a regular file"));
    open_checked(file, name, native, st, link);
#else
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        refuse_link_out(folder, name, what);
    if (info.isDir())
        throw Error(name, QStringLiteral("is a folder"));
    if (info.exists() && !info.isFile())
        throw Error(name, QStringLiteral("not a regular file"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(name, file.errorString());
#endif
}

QString file_in_folder(const QString& folder, const QString& name, const QString& what)
{
    if (QDir::isAbsolutePath(name) || name.startsWith(u'~'))
        throw Error(name, QStringLiteral("%1 is a file in the folder, named relative to it").arg(what));
    const QString outside = QStringLiteral("is outside the folder: %1 is a file in it").arg(what);
    const QString clean = QDir::cleanPath(name);
    if (clean == u".." || clean.startsWith(QStringLiteral("../")))
        throw Error(name, outside);
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    if (!info.exists()) {
#ifdef Q_OS_UNIX
        // A sub-folder that may not be searched hides the file: that is not its absence.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == EACCES)
            throw Error(name, QStringLiteral("permission denied"));
#endif
        throw Error(name, QStringLiteral("no such file in the folder"));
    }
    const QString inside = QFileInfo(folder).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    if (inside.isEmpty() || real.isEmpty() || !real.startsWith(inside + u'/')) {
        if (!real.isEmpty() && !link_text(path).isEmpty())
            throw Error(name, link_out_reason(path, real, inside, what));
        if (!real.isEmpty() && real == inside)
            throw Error(name, QStringLiteral("is the folder itself: %1 is a file in it").arg(what));
        throw Error(name, outside);
    }
    if (!info.isFile())
        throw Error(name, QStringLiteral("not a regular file"));
    return real;
}

}  // namespace bindery::convert
