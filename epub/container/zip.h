// The container: a ZIP file written in one pass, its entries compressed by libdeflate.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
struct libdeflate_compressor;

namespace bindery::epub {

// An entry's bytes, compressed or stored, ready for the container.
struct ZipEntryData {
    std::vector<QByteArray> parts;  // raw DEFLATE stream, or the bytes themselves when stored, in order
    quint32 crc = 0;                // of the uncompressed bytes
    quint64 size = 0;               // uncompressed
    bool deflated = false;
    std::vector<std::shared_ptr<const QByteArray>> blocks;  // what parts that are views point into

    quint64 compressed_size() const;
    // Lets go of the bytes, once written.
    void release()
    {
        parts.clear();
        blocks.clear();
    }
};

// One piece of a long entry, compressed on its own so that the pieces of one entry can be
// compressed on several threads; join() puts them together as one DEFLATE stream.
struct DeflatedPiece {
    QByteArray data;  // a view into `block`
    std::shared_ptr<const QByteArray> block;
    quint32 crc = 0;
    quint64 size = 0;
};

// The pieces, in order, as one entry.
ZipEntryData join(std::vector<DeflatedPiece> pieces);

// Compresses with libdeflate. One per thread: a compressor is not shared.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    ZipEntryData compress(QByteArrayView bytes);

    // A piece of a longer entry; the stream goes on after it unless it is the last.
    DeflatedPiece compress_piece(QByteArrayView bytes, bool last);

private:
    libdeflate_compressor* compressor_;
    // Compressed bytes are written side by side into large blocks backed by huge pages: an
    // allocation for each small entry or piece costs more in page faults on fresh memory than
    // compressing it. room() is where up to `bytes` can be written, in blocks of at least
    // `block_size`; keep() takes the first `length` of them, as a view valid while `block` lives.
    char* room(qsizetype bytes, qsizetype block_size);
    QByteArray keep(qsizetype length, std::shared_ptr<const QByteArray>& block);
    std::shared_ptr<QByteArray> block_;
    qsizetype block_used_ = 0;
};

ZipEntryData stored(QByteArrayView bytes);

// Writes a ZIP archive to a device, entry by entry, then its central directory.
// Throws bindery::Error naming `name_for_errors` when a write fails or the archive would
// need ZIP64 (more than 65,535 entries or 4 GiB).
class ZipWriter {
public:
    ZipWriter(QIODevice& out, QString name_for_errors, const QDateTime& modified);
    void add(const QString& name, const ZipEntryData& entry);

    // A deflated entry whose bytes come in parts as they are made: its local header is
    // written first and filled in by end(), which seeks back to it. cancel() drops the
    // entry begun; what is written next takes its place.
    void begin(const QString& name);
    void append(const QByteArray& part);
    void end(quint32 crc, quint64 size);
    void cancel();

    void finish();
    // Bytes written so far: after a cancel() the device may hold more, which are not the archive's.
    quint64 size() const { return offset_; }

private:
    struct Central {
        QByteArray name;
        quint32 crc;
        quint32 compressed;
        quint32 size;
        quint32 offset;
        quint16 method;
        quint16 flags;
    };
    void put_shared_fields(QByteArray& b, const Central& c) const;
    Central start(const QString& name, quint16 method, quint64 compressed);
    void write_local_header(const Central& c);
    void write(const QByteArray& bytes);
    void flush();
    void put(QByteArrayView bytes);
    [[noreturn]] void fail(const QString& reason) const;

    QIODevice& out_;
    QString name_;
    quint16 dos_time_;
    quint16 dos_date_;
    quint64 offset_ = 0;
    QByteArray pending_;
    std::vector<Central> entries_;
    std::optional<Central> open_;  // the entry begun and not ended
    quint64 open_data_ = 0;        // where its bytes begin
};

}  // namespace bindery::epub
