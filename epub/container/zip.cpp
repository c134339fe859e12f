// The container: a ZIP file written in one pass, its entries compressed by libdeflate.
#include "zip.h"

#include "buffers.h"
#include "deflate_walk.h"
#include "error.h"

#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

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
constexpr quint16 version_needed = 20;            // 2.0: deflate
constexpr quint16 version_made_by = 3 << 8 | 20;  // Unix, 2.0
constexpr quint32 file_mode = 0100644;

void put16(QByteArray& b, quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    b.append(bytes, 2);
}

void put32(QByteArray& b, quint32 v)
{
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    b.append(bytes, 4);
}

}  // namespace

// The fields that local and central headers share, in the order both have them.
void ZipWriter::put_shared_fields(QByteArray& b, const Central& c) const
{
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

// Where a block is backed by huge pages.
constexpr qsizetype huge_block = 8 << 20;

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

char* Deflater::room(qsizetype bytes, qsizetype block_size)
{
    if (!block_ || block_used_ + bytes > block_->size()) {
        block_ = std::make_shared<QByteArray>(reserve_buffer(std::max(block_size, bytes)));
        block_->resize(block_->capacity());
        block_used_ = 0;
    }
    return block_->data() + block_used_;
}

QByteArray Deflater::keep(qsizetype length, std::shared_ptr<const QByteArray>& block)
{
    const char* at = block_->constData() + block_used_;
    block_used_ += length;
    block = block_;
    return QByteArray::fromRawData(at, length);
}

ZipEntryData Deflater::compress(QByteArrayView bytes)
{
    ZipEntryData entry;
    entry.size = quint64(bytes.size());
    entry.crc = quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size())));
    // Compressed output is never larger than the input, or the entry is stored instead. A
    // large entry gets a buffer of its own, shrunk in place.
    constexpr qsizetype large = 8 << 20;
    QByteArray own;
    char* out = nullptr;
    if (bytes.size() >= large) {
        own = reserve_buffer(bytes.size());
        own.resize(bytes.size());
        out = own.data();
    } else {
        out = room(bytes.size(), huge_block);
    }
    const size_t length =
        libdeflate_deflate_compress(compressor_, bytes.data(), size_t(bytes.size()), out, size_t(bytes.size()));
    if (length == 0) {
        entry.parts.push_back(bytes.toByteArray());
        return entry;
    }
    if (!own.isNull()) {
        own.truncate(qsizetype(length));
        own.squeeze();
        entry.parts.push_back(std::move(own));
    } else {
        entry.parts.push_back(keep(qsizetype(length), entry.blocks.emplace_back()));
    }
    entry.deflated = true;
    return entry;
}

DeflatedPiece Deflater::compress_piece(QByteArrayView bytes, bool last)
{
    DeflatedPiece piece;
    piece.size = quint64(bytes.size());
    piece.crc = quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size())));
    const size_t bound = libdeflate_deflate_compress_bound(compressor_, size_t(bytes.size()));
    // In blocks too small for huge pages: a long chapter's peak memory is its text and its
    // compressed entry, and a huge page half filled by each worker would add to it.
    auto* data = reinterpret_cast<unsigned char*>(room(qsizetype(bound) + 8, huge_block / 2));
    size_t length = libdeflate_deflate_compress(compressor_, bytes.data(), size_t(bytes.size()), data, bound);
    if (!last) {
        // The stream goes on: its last block is not the last, and an empty stored block
        // after it (3 header bits, then to the byte boundary, then length 0) ends the piece
        // on a byte, where the next piece's first block begins.
        const std::optional<StreamBits> found =
            stream_bits(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
        if (!found)
            throw std::logic_error("libdeflate wrote a stream that does not inflate");
        const StreamBits bits = *found;
        data[bits.last_block / 8] &= static_cast<unsigned char>(~(1U << (bits.last_block % 8)));
        if (bits.end % 8 != 0)
            data[bits.end / 8] &= static_cast<unsigned char>((1U << (bits.end % 8)) - 1);
        const size_t ended = (bits.end + 3 + 7) / 8;
        std::fill(data + length, data + ended, 0);
        std::memcpy(data + ended, "\x00\x00\xFF\xFF", 4);
        length = ended + 4;
    }
    piece.data = keep(qsizetype(length), piece.block);
    return piece;
}

ZipEntryData join(std::vector<DeflatedPiece> pieces)
{
    ZipEntryData entry;
    entry.deflated = true;
    for (DeflatedPiece& piece : pieces) {
        entry.crc = entry.parts.empty() ? piece.crc : quint32(crc32_combine(entry.crc, piece.crc, z_off_t(piece.size)));
        entry.size += piece.size;
        entry.parts.push_back(std::move(piece.data));
        if (entry.blocks.empty() || entry.blocks.back() != piece.block)
            entry.blocks.push_back(std::move(piece.block));
    }
    return entry;
}

quint64 ZipEntryData::compressed_size() const
{
    quint64 total = 0;
    for (const QByteArray& part : parts)
        total += quint64(part.size());
    return total;
}

ZipEntryData stored(QByteArrayView bytes)
{
    ZipEntryData entry;
    entry.parts.push_back(bytes.toByteArray());
    entry.crc = quint32(libdeflate_crc32(0, bytes.data(), size_t(bytes.size())));
    entry.size = quint64(bytes.size());
    return entry;
}

ZipWriter::ZipWriter(QIODevice& out, QString name_for_errors, const QDateTime& modified)
    : out_(out), name_(std::move(name_for_errors))
{
    // DOS time has no years before 1980.
    const QDateTime t = std::max(modified.toUTC(), QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC));
    dos_time_ = quint16(t.time().hour() << 11 | t.time().minute() << 5 | t.time().second() / 2);
    dos_date_ = quint16((t.date().year() - 1980) << 9 | t.date().month() << 5 | t.date().day());
}

namespace {

constexpr quint64 zip_limit = std::numeric_limits<quint32>::max();

const QString too_large = QStringLiteral("the book is too large for one EPUB file (65,535 files or 4 GiB at most)");

}  // namespace

// The record of an entry to be written next, whose compressed size, if known, is
// `compressed`; fails when the archive would outgrow its format.
ZipWriter::Central ZipWriter::start(const QString& name, quint16 method, quint64 compressed)
{
    const QByteArray utf8 = name.toUtf8();
    if (entries_.size() >= 0xFFFF || compressed > zip_limit
        || offset_ + 30 + quint64(utf8.size()) + compressed > zip_limit)
        fail(too_large);
    return Central{utf8, 0, quint32(compressed), 0, quint32(offset_), method, is_ascii(utf8) ? quint16(0) : utf8_names};
}

void ZipWriter::add(const QString& name, const ZipEntryData& entry)
{
    Central c = start(name, entry.deflated ? method_deflate : method_store, entry.compressed_size());
    if (entry.size > zip_limit)
        fail(too_large);
    c.crc = entry.crc;
    c.size = quint32(entry.size);
    write_local_header(c);
    for (const QByteArray& part : entry.parts)
        write(part);
    entries_.push_back(c);
}

void ZipWriter::begin(const QString& name)
{
    open_ = start(name, method_deflate, 0);
    write_local_header(*open_);  // CRC and sizes zero until end()
    open_data_ = offset_;
}

void ZipWriter::write_local_header(const Central& c)
{
    QByteArray header;
    header.reserve(30 + c.name.size());
    put32(header, local_signature);
    put_shared_fields(header, c);
    header.append(c.name);
    write(header);
}

void ZipWriter::append(const QByteArray& part)
{
    if (offset_ + quint64(part.size()) > zip_limit)
        fail(too_large);
    write(part);
}

void ZipWriter::end(quint32 crc, quint64 size)
{
    if (size > zip_limit)
        fail(too_large);
    Central& c = *open_;
    c.crc = crc;
    c.compressed = quint32(offset_ - open_data_);
    c.size = quint32(size);
    QByteArray fields;
    put32(fields, c.crc);
    put32(fields, c.compressed);
    put32(fields, c.size);
    flush();
    constexpr quint64 crc_field = 14;  // in the local header
    if (!out_.seek(qint64(c.offset + crc_field)))
        fail(out_.errorString());
    put(fields);
    if (!out_.seek(qint64(offset_)))
        fail(out_.errorString());
    entries_.push_back(c);
    open_.reset();
}

void ZipWriter::cancel()
{
    flush();
    offset_ = open_->offset;
    open_.reset();
    if (!out_.seek(qint64(offset_)))
        fail(out_.errorString());
}

void ZipWriter::finish()
{
    const quint64 start = offset_;
    QByteArray directory;
    directory.reserve(qsizetype(entries_.size()) * 96 + 22);
    for (const Central& c : entries_) {
        put32(directory, central_signature);
        put16(directory, version_made_by);
        put_shared_fields(directory, c);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, file_mode << 16);
        put32(directory, c.offset);
        directory.append(c.name);
    }
    if (start + quint64(directory.size()) > zip_limit)
        fail(QStringLiteral("the book is too large for one EPUB file (4 GiB at most)"));
    QByteArray end;
    put32(end, end_signature);
    put16(end, 0);  // this disk
    put16(end, 0);  // the disk where the directory starts
    put16(end, quint16(entries_.size()));
    put16(end, quint16(entries_.size()));
    put32(end, quint32(directory.size()));
    put32(end, quint32(start));
    put16(end, 0);  // comment
    directory.append(end);
    write(directory);
    flush();
}

// Headers and small entries are gathered: a folder of small files makes tens of thousands.
void ZipWriter::write(const QByteArray& bytes)
{
    constexpr qsizetype gather = 1 << 20;
    const bool large = bytes.size() >= gather / 16;
    if (large || pending_.size() + bytes.size() > gather)
        flush();
    if (large) {
        put(bytes);
    } else {
        pending_.append(bytes);
    }
    offset_ += quint64(bytes.size());
}

void ZipWriter::flush()
{
    put(pending_);
    pending_.truncate(0);
}

// A short write is tried again for the rest: a device that fills up takes what it can and
// tells why only when it takes nothing.
void ZipWriter::put(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 n = out_.write(bytes.data(), bytes.size());
        if (n <= 0)
            fail(out_.errorString());
        bytes = bytes.sliced(n);
    }
}

void ZipWriter::fail(const QString& reason) const
{
    throw Error(name_, reason);
}

}  // namespace bindery::epub
