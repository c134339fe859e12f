#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
struct libdeflate_compressor;

namespace bindery::epub {

// An entry's bytes, compressed or stored, ready for the container.
struct ZipEntryData {
    QByteArray data;      // raw DEFLATE stream, or the bytes themselves when stored
    quint32 crc = 0;      // of the uncompressed bytes
    quint64 size = 0;     // uncompressed
    bool deflated = false;
};

// Compresses with libdeflate. One per thread: a compressor is not shared.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    ZipEntryData compress(QByteArrayView bytes);

private:
    libdeflate_compressor* compressor_;
    QByteArray scratch_;  // reused between calls
};

ZipEntryData stored(QByteArrayView bytes);

// Writes a ZIP archive to a device, entry by entry, then its central directory.
// Throws bindery::Error naming `name_for_errors` when a write fails or the archive would
// need ZIP64 (more than 65,535 entries or 4 GiB).
class ZipWriter {
public:
    ZipWriter(QIODevice& out, QString name_for_errors, const QDateTime& modified);
    void add(const QString& name, const ZipEntryData& entry);
    void finish();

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
    void write(const QByteArray& bytes);
    [[noreturn]] void fail(const QString& reason) const;

    QIODevice& out_;
    QString name_;
    quint16 dos_time_;
    quint16 dos_date_;
    quint64 offset_ = 0;
    std::vector<Central> entries_;
};

}  // namespace bindery::epub
