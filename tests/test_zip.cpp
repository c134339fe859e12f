// The container's entries: pieces compressed apart join into one DEFLATE stream.
#include "zip.h"

#include <QTest>

#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <thread>

using namespace bindery::epub;

class TestZip : public QObject {
    Q_OBJECT

private slots:
    // A long entry is compressed in pieces on several threads: put together they must be
    // one DEFLATE stream of the whole, whatever the pieces hold (an empty piece, a piece
    // too random to compress, which libdeflate stores).
    void deflated_pieces_join_into_one_stream_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("one piece") << QList<int>{300000};
        QTest::newRow("even pieces") << QList<int>{100000, 100000, 100000};
        QTest::newRow("tiny and empty pieces") << QList<int>{1, 0, 7, 2, 65536, 0, 3};
        QTest::newRow("uneven") << QList<int>{123457, 9, 250001, 40000};
    }
    void deflated_pieces_join_into_one_stream()
    {
        QFETCH(QList<int>, sizes);
        std::mt19937 random(7);
        QByteArray whole;
        for (int k = 0; whole.size() < 600000; ++k) {
            if (k % 50 == 7) {  // now and then a run that does not compress
                for (int b = 0; b < 3000; ++b)
                    whole.append(char(random()));
            }
            whole.append("Some words, and <i>more</i> words; ").append(QByteArray::number(int(random() % 1000)));
        }
        Deflater deflater;
        std::vector<DeflatedPiece> pieces;
        qsizetype at = 0;
        for (qsizetype k = 0; k < sizes.size(); ++k) {
            const bool last = k + 1 == sizes.size();
            const qsizetype size = last ? whole.size() - at : sizes[k];
            pieces.push_back(deflater.compress_piece(QByteArrayView(whole).sliced(at, size), last));
            at += size;
        }
        const ZipEntryData entry = join(std::move(pieces));
        QByteArray stream;
        for (const QByteArray& part : entry.parts)
            stream += part;
        QCOMPARE(entry.size, quint64(whole.size()));
        QCOMPARE(entry.crc, quint32(libdeflate_crc32(0, whole.constData(), size_t(whole.size()))));
        QByteArray inflated(whole.size(), '\0');
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        size_t length = 0;
        const libdeflate_result result = libdeflate_deflate_decompress(
            decompressor, stream.constData(), size_t(stream.size()), inflated.data(), size_t(inflated.size()), &length);
        libdeflate_free_decompressor(decompressor);
        QCOMPARE(int(result), int(LIBDEFLATE_SUCCESS));
        QCOMPARE(qsizetype(length), whole.size());
        QVERIFY(inflated == whole);
    }
    // Compressed bytes are kept in blocks the compressor shares out: entries and pieces that
    // fill several blocks stay whole and readable after the compressor is gone.
    void compressed_entries_outlive_their_deflater()
    {
        std::mt19937 random(5);
        auto text = [&random](qsizetype size) {  // six bits a byte: compresses, but not much
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& c : bytes)
                c = char('0' + random() % 64);
            return bytes;
        };
        std::vector<QByteArray> inputs;
        std::vector<ZipEntryData> entries;
        std::vector<DeflatedPiece> pieces;
        QByteArray long_entry;
        {
            Deflater deflater;
            for (int k = 0; k < 400; ++k) {  // about 19 MB compressed: three blocks
                inputs.push_back(text(64 << 10));
                entries.push_back(deflater.compress(inputs.back()));
            }
            for (int k = 0; k < 12; ++k) {  // pieces: about 9 MB compressed
                const QByteArray piece = text(1 << 20);
                long_entry += piece;
                pieces.push_back(deflater.compress_piece(piece, k == 11));
            }
        }
        entries.push_back(join(std::move(pieces)));
        inputs.push_back(long_entry);
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        for (size_t k = 0; k < entries.size(); ++k) {
            QVERIFY(entries[k].deflated);
            QByteArray stream;
            for (const QByteArray& part : entries[k].parts)
                stream += part;
            QByteArray inflated(inputs[k].size(), '\0');
            size_t length = 0;
            const libdeflate_result result =
                libdeflate_deflate_decompress(decompressor, stream.constData(), size_t(stream.size()), inflated.data(),
                                              size_t(inflated.size()), &length);
            QCOMPARE(int(result), int(LIBDEFLATE_SUCCESS));
            QVERIFY2(inflated == inputs[k], qPrintable(QStringLiteral("entry %1").arg(k)));
        }
        libdeflate_free_decompressor(decompressor);
    }
};

QTEST_APPLESS_MAIN(TestZip)
#include "test_zip.moc"
