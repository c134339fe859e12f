// What is checked of an image's bytes before Qt decodes them, and the quiet in which it does.
#include "image_data.h"

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <mutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bindery::convert {

namespace {

// Whether a JPEG's markers run from its start of image to its end of image: libjpeg fills what
// a cut file lacks with grey and calls it a picture. What follows the end (a phone's appended
// video) is not looked at; a thumbnail inside a segment is passed over with it.
bool whole_jpeg(QByteArrayView b)
{
    auto at = [&b](qsizetype i) { return quint8(b[i]); };
    if (b.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype i = 2;
    for (;;) {
        // Bytes between segments are passed over, as libjpeg passes over them.
        while (i < b.size() && at(i) != 0xFF)
            ++i;
        while (i < b.size() && at(i) == 0xFF)
            ++i;
        if (i >= b.size())
            return false;
        const quint8 marker = at(i++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no length
        if (i + 2 > b.size())
            return false;
        const qsizetype length = (qsizetype(at(i)) << 8) | at(i + 1);
        if (length < 2 || i + length > b.size())
            return false;
        i += length;
        if (marker != 0xDA)
            continue;
        // A scan's data runs to the next marker: 0xFF 0x00 is a data byte, restarts are inside.
        for (;;) {
            const qsizetype ff = b.indexOf('\xFF', i);
            if (ff < 0 || ff + 1 >= b.size())
                return false;
            const quint8 next = at(ff + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i = ff + 2;
                continue;
            }
            i = ff;
            break;
        }
    }
}

// Whether a GIF's blocks run whole from its header to its trailer: Qt draws what a cut file
// holds and calls it a picture. An encoder's missing trailer, or bytes after the last block,
// are let be, as readers let them be; data that ends inside a block is a cut file.
bool whole_gif(QByteArrayView b)
{
    auto at = [&b](qsizetype i) { return quint8(b[i]); };
    auto colour_table = [](quint8 flags) { return (flags & 0x80) ? 3 * (qsizetype(1) << ((flags & 7) + 1)) : 0; };
    // Data sub-blocks, each its length first, up to the empty one that ends them.
    auto sub_blocks = [&](qsizetype& i) {
        for (;;) {
            if (i >= b.size())
                return false;
            const qsizetype length = at(i++);
            if (length == 0)
                return true;
            i += length;
        }
    };
    if (b.size() < 13)
        return false;
    qsizetype i = 13 + colour_table(at(10));
    bool pictured = false;
    for (;;) {
        if (i >= b.size())
            return pictured;
        const quint8 kind = at(i++);
        if (kind == 0x3B)
            return pictured;
        if (kind == 0x21) {  // an extension: its label, then its data
            if (++i > b.size() || !sub_blocks(i))
                return false;
        } else if (kind == 0x2C) {  // an image: its descriptor, colours, code size and data
            if (i + 9 > b.size())
                return false;
            i += 9 + colour_table(at(i + 8)) + 1;
            if (i > b.size() || !sub_blocks(i))
                return false;
            pictured = true;
        } else {
            return pictured;
        }
    }
}

quint32 crc32(QByteArrayView bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFU;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

std::optional<QString> broken_png(QByteArrayView b)
{
    const QString cut = QStringLiteral("a PNG image cut short: its data ends before the picture does");
    auto word = [&b](qsizetype i) {
        return (quint32(quint8(b[i])) << 24) | (quint32(quint8(b[i + 1])) << 16) | (quint32(quint8(b[i + 2])) << 8)
            | quint8(b[i + 3]);
    };
    qsizetype i = 8;  // the signature, which told the format
    for (;;) {
        if (i + 12 > b.size())
            return cut;
        const quint32 length = word(i);
        if (length > 0x7FFFFFFFU || qint64(length) > b.size() - i - 12)
            return cut;
        const QByteArrayView type = b.sliced(i + 4, 4);
        // A critical chunk (its type's first letter in upper case) that fails its checksum is
        // an error to libpng; an ancillary one it passes over.
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        if (critical && crc32(b.sliced(i + 4, 4 + qsizetype(length))) != word(i + 8 + qsizetype(length)))
            return QStringLiteral("a damaged PNG image: its %1 chunk fails its checksum")
                .arg(QString::fromLatin1(type.toByteArray().toPercentEncoding()));
        if (type == "IEND")
            return std::nullopt;
        i += 12 + qsizetype(length);
    }
}

}  // namespace

std::optional<QString> broken_image_data(const QByteArray& format, QByteArrayView bytes)
{
    if (format == "jpeg" && !whole_jpeg(bytes))
        return QStringLiteral("a JPEG image cut short: its data ends before the picture does");
    if (format == "png")
        return broken_png(bytes);
    if (format == "gif" && !whole_gif(bytes))
        return QStringLiteral("a GIF image cut short: its data ends before the picture does");
    return std::nullopt;
}

namespace {

struct Quiet {
    std::mutex lock;
    int holders = 0;
    QtMessageHandler before = nullptr;
    int saved_error = -1;
};

Quiet& quiet()
{
    static Quiet state;
    return state;
}

}  // namespace

QuietDecoding::QuietDecoding()
{
    Quiet& q = quiet();
    const std::lock_guard<std::mutex> hold(q.lock);
    if (q.holders++ > 0)
        return;
    q.before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
#ifdef Q_OS_UNIX
    std::fflush(stderr);
    q.saved_error = ::dup(STDERR_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (q.saved_error >= 0 && nowhere >= 0)
        ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0)
        ::close(nowhere);
#endif
}

QuietDecoding::~QuietDecoding()
{
    Quiet& q = quiet();
    const std::lock_guard<std::mutex> hold(q.lock);
    if (--q.holders > 0)
        return;
#ifdef Q_OS_UNIX
    if (q.saved_error >= 0) {
        std::fflush(stderr);
        ::dup2(q.saved_error, STDERR_FILENO);
        ::close(q.saved_error);
        q.saved_error = -1;
    }
#endif
    qInstallMessageHandler(q.before);
}

}  // namespace bindery::convert
