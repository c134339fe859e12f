// Where the book's bytes go: a file written as the book is made and made safe on disk behind
// the writing, replaced only once the book is complete; or a device or pipe streamed into.
#include "book_file.h"

#include "background.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bindery::epub {

namespace {

#ifdef Q_OS_LINUX
std::future<int> sync(QSaveFile& file)
{
    return start([](int fd) { return ::fdatasync(fd); }, file.handle());
}
#endif

}  // namespace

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

void commit(QSaveFile& file, const QString& path)
{
    if (!file.flush() || !file.commit())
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
