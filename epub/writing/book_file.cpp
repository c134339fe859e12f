// Where the book's bytes go: a file written as the book is made and made safe on disk behind
// the writing, replaced only once the book is complete; or a device or pipe streamed into.
#include "book_file.h"

#include "background.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace bindery::epub {

namespace {

#ifdef Q_OS_LINUX
std::future<int> sync(QFile& file)
{
    return start([](int fd) { return ::fdatasync(fd); }, file.handle());
}
#endif

}  // namespace

ReplacingFile::ReplacingFile(QString path, bool follow_link) : path_(std::move(path)), follow_link_(follow_link)
{
}

ReplacingFile::~ReplacingFile()
{
    if (made_) {
        close();
        remove();
    }
}

bool ReplacingFile::open(OpenMode mode)
{
    target_ = path_;
    if (follow_link_) {
        QFileInfo at(path_);
        int depth = 128;
        while (--depth > 0 && at.isSymLink())
            at.setFile(at.symLinkTarget());
        if (depth > 0)
            target_ = at.filePath();
    }
    // Beside what it replaces, so that the rename stays on one file system; a name of its own,
    // made only where nothing is: O_EXCL follows no link.
    static constexpr char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = target_ + u'.';
        for (int k = 0; k < 6; ++k)
            name += QChar(letters[QRandomGenerator::global()->bounded(int(std::size(letters)) - 1)]);
        setFileName(name);
        if (QFile::open(mode | QIODevice::WriteOnly | QIODevice::NewOnly)) {
            made_ = true;
            // An earlier book keeps who may read it.
            if (const QFileInfo earlier(target_); earlier.isFile() && !earlier.isSymLink())
                setPermissions(earlier.permissions());
            return true;
        }
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            break;  // not for the name's sake: the reason stands
    }
    return false;
}

bool ReplacingFile::commit()
{
    if (!made_)
        return false;
    if (!flush())
        return false;
#ifdef Q_OS_UNIX
    const bool synced = ::fsync(handle()) == 0;
#else
    const bool synced = ::_commit(handle()) == 0;
#endif
    const QString reason = synced ? QString() : qt_error_string(errno);
    close();
    if (!synced) {
        setErrorString(reason);
        return false;
    }
#ifdef Q_OS_WIN
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(fileName()).utf16()),
                                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target_).utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!renamed) {
        setErrorString(qt_error_string(int(GetLastError())));
        return false;
    }
#else
    // rename() replaces the entry at the target, whatever it is, and follows no link there.
    if (::rename(QFile::encodeName(fileName()).constData(), QFile::encodeName(target_).constData()) != 0) {
        setErrorString(qt_error_string(errno));
        return false;
    }
#endif
    made_ = false;
    return true;
}

void BookFile::send_to_disk()
{
#ifdef Q_OS_LINUX
    constexpr quint64 batch = 8 << 20;
    constexpr quint64 unsure = 2 << 20;  // what may still be in the writers' buffers
    const quint64 size = zip->size();
    if (size < sent + batch + unsure)
        return;
    ::sync_file_range(file.handle(), off64_t(sent), off64_t(size - unsure - sent), SYNC_FILE_RANGE_WRITE);
    sent = size - unsure;
    if (!syncing.valid() || syncing.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        syncing = sync(file);
#endif
}

void BookFile::sync_chapters()
{
#ifdef Q_OS_LINUX
    wait_for_sync();
    syncing = sync(file);
#endif
}

void BookFile::wait_for_sync()
{
    if (syncing.valid())
        syncing.wait();
}

QString stream_target(const QString& path)
{
#ifdef Q_OS_WIN
    if (QString device = windows_device(path); !device.isEmpty())
        return device;
#endif
    const QFileInfo target(path);
    return target.exists() && !target.isFile() && !target.isDir() ? path : QString();
}

void commit(ReplacingFile& file, const QString& path)
{
    if (!file.commit())
        throw Error(path, file.errorString());
}

QString windows_device(const QString& path)
{
    if (path.startsWith(u"\\\\.\\") || path.startsWith(u"//./"))
        return QString(path).replace(u'/', u'\\');
    // The last component as Windows reads it: a drive, trailing dots and spaces and a colon
    // do not count ("C:NUL", "nul:" and "NUL." are all the device).
    QStringView name(path);
    name = name.sliced(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        name = name.sliced(2);
    if (name.endsWith(u':'))
        name.chop(1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    const bool port = name.size() == 4 && name[3] >= u'1' && name[3] <= u'9'
        && (name.startsWith(u"COM", Qt::CaseInsensitive) || name.startsWith(u"LPT", Qt::CaseInsensitive));
    if (!port && !devices.contains(name, Qt::CaseInsensitive))
        return {};
    // Qt opens an absolute path in its \\?\ form, where NUL would be a file's name.
    return QStringLiteral("\\\\.\\") + name.toString();
}

}  // namespace bindery::epub
