/*
 * Builds a ZIP archive in two stages: bytes become a ZipEntryData, by Deflater::compress() or
 * stored(), and ZipWriter puts such entries on the device. Each add() writes a local header and
 * the entry's data at once and keeps a small record of them. finish() turns those records into the
 * central directory and the end record, so it comes after the last add(). All output passes
 * through write(), whose running offset_ supplies the positions the directory gives, counted from
 * the writer's first byte.
 */
#include "zip.h"

#include "buffers.h"
#include "error.h"

#include <QIODevice>

#include <libdeflate.h>

#include <limits>
#include <new>

namespace bindery::epub {

namespace {

// libdeflate's level 6 compresses prose a little better than zlib's level 6, about three
// times faster; higher levels cost far more time than they save bytes.
constexpr int compression_level = 6;

constexpr quint32 local_signature = 0x04034b50;
constexpr quint32 central_signature = 0x02014b50;
constexpr quint32 end_signature = 0x06054b50;
constexpr quint16 utf8_names = 0x0800;
constexpr quint16 method_store = 0;
constexpr quint16 method_deflate = 8;
constexpr quint16 version_needed = 20;          // 2.0: deflate
constexpr quint16 version_made_by = 3 << 8 | 20;  // Unix, 2.0
constexpr quint32 file_mode = 0100644;

// Low byte first, as ZIP wants on any host: 0x0800 goes out as 00 08.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

}  // namespace

// The fields that local and central headers share, in the order both have them.
void ZipWriter::put_shared_fields(QByteArray& b, const Central& c) const
{
    // These fields take 26 bytes; with the 4-byte signature they make the 30 that add() counts for
    // a local header.
    put16(b, version_needed);
    put16(b, c.flags);
    put16(b, c.method);
    put16(b, dos_time_);
    put16(b, dos_date_);
    put32(b, c.crc);
    put32(b, c.compressed);
    put32(b, c.size);
    put16(b, quint16(c.name.size()));
    put16(b, 0);  // no extra field
}

namespace {

bool is_ascii(const QByteArray& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(compression_level))
{
    if (!compressor_)
        throw std::bad_alloc();
}

Deflater::~Deflater()
{
    libdeflate_free_compressor(compressor_);
}

ZipEntryData Deflater::compress(QByteArrayView bytes)
{
    ZipEntryData entry;
    entry.size = quint64(bytes.size());
    // The checksum covers the input, not the compressed stream, so it holds for either outcome
    // below.
    entry.crc = quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size())));
    // Compressed output is never larger than the input, or the entry is stored instead.
    // Small entries go through one reused buffer; a large one gets its own, shrunk in place.
    constexpr qsizetype large = 8 << 20;
    QByteArray own;
    QByteArray& out = bytes.size() >= large ? own : scratch_;
    if (&out == &own) {
        own = reserve_buffer(bytes.size());
        own.resize(bytes.size());
    } else if (scratch_.size() < bytes.size()) {
        scratch_.resize(bytes.size());
    }
    // The room offered equals the input's size, so a result that would be larger does not fit and
    // the call returns 0. Empty input has no room at all and ends up stored too.
    const size_t length = libdeflate_deflate_compress(compressor_, bytes.data(), size_t(bytes.size()),
                                                      out.data(), size_t(bytes.size()));
    if (length == 0) {
        entry.data = bytes.toByteArray();
        return entry;
    }
    if (&out == &own) {
        own.truncate(qsizetype(length));
        own.squeeze();
        entry.data = std::move(own);
    } else {
        // A deep copy, since the next call overwrites scratch_.
        entry.data = QByteArray(scratch_.constData(), qsizetype(length));
    }
    entry.deflated = true;
    return entry;
}

ZipEntryData stored(QByteArrayView bytes)
{
    return ZipEntryData{bytes.toByteArray(), quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size()))),
                        quint64(bytes.size()), false};
}

ZipWriter::ZipWriter(QIODevice& out, QString name_for_errors, const QDateTime& modified)
    : out_(out), name_(std::move(name_for_errors))
{
    // DOS time has no years before 1980.
    const QDateTime t = std::max(modified.toUTC(), QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC));
    // Hours, minutes and two-second steps share 16 bits: 13:45:31 gives 13 << 11 | 45 << 5 | 15 =
    // 0x6DAF, read back as 13:45:30.
    dos_time_ = quint16(t.time().hour() << 11 | t.time().minute() << 5 | t.time().second() / 2);
    // 9 March 2024 gives 44 << 9 | 3 << 5 | 9 = 0x5869.
    dos_date_ = quint16((t.date().year() - 1980) << 9 | t.date().month() << 5 | t.date().day());
}

void ZipWriter::add(const QString& name, const ZipEntryData& entry)
{
    constexpr quint64 limit = std::numeric_limits<quint32>::max();
    const QByteArray utf8 = name.toUtf8();
    // Checked before anything is written, so a refused entry leaves the device and entries_ as
    // they were. It also keeps the narrowing to 32 bits below lossless.
    if (entries_.size() >= 0xFFFF || entry.size > limit || quint64(entry.data.size()) > limit
        || offset_ + 30 + quint64(utf8.size()) + quint64(entry.data.size()) > limit)
        fail(QStringLiteral("the book is too large for one EPUB file (65,535 files or 4 GiB at most)"));
    // offset_ still points at the start of this entry's local header here; the writes below move
    // it on.
    const Central c{utf8,
                    entry.crc,
                    quint32(entry.data.size()),
                    quint32(entry.size),
                    quint32(offset_),
                    entry.deflated ? method_deflate : method_store,
                    is_ascii(utf8) ? quint16(0) : utf8_names};
    QByteArray header;
    header.reserve(30 + utf8.size());
    put32(header, local_signature);
    put_shared_fields(header, c);
    header.append(utf8);
    write(header);
    write(entry.data);
    entries_.push_back(c);
}

void ZipWriter::finish()
{
    const quint64 start = offset_;
    QByteArray directory;
    for (const Central& c : entries_) {
        put32(directory, central_signature);
        put16(directory, version_made_by);
        put_shared_fields(directory, c);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix mode sits in the upper half of the external attributes: 0x81A4 becomes
        // 0x81A40000.
        put32(directory, file_mode << 16);
        put32(directory, c.offset);
        directory.append(c.name);
    }
    if (start + quint64(directory.size()) > std::numeric_limits<quint32>::max())
        fail(QStringLiteral("the book is too large for one EPUB file (4 GiB at most)"));
    QByteArray end;
    put32(end, end_signature);
    put16(end, 0);  // this disk
    put16(end, 0);  // the disk where the directory starts
    put16(end, quint16(entries_.size()));
    put16(end, quint16(entries_.size()));
    // Taken before the end record is appended to the same buffer, so the size covers the directory
    // alone.
    put32(end, quint32(directory.size()));
    put32(end, quint32(start));
    put16(end, 0);  // comment
    directory.append(end);
    write(directory);
}

void ZipWriter::write(const QByteArray& bytes)
{
    // A short write counts as a failure too, and offset_ advances only past bytes the device took
    // in full.
    if (out_.write(bytes) != bytes.size())
        fail(out_.errorString());
    offset_ += quint64(bytes.size());
}

void ZipWriter::fail(const QString& reason) const
{
    throw Error(name_, reason);
}

}  // namespace bindery::epub
