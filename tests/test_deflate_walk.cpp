// The walk through a DEFLATE stream's blocks agrees with zlib's inflate.
#include "deflate_walk.h"
#include "support/inflate_bits.h"

#include <QTest>

#include <libdeflate.h>
#include <zlib.h>

#include <random>

using namespace bindery::epub;

// Holds stream_bits against inflate_bits, the reference built on zlib, over raw DEFLATE streams.
// The data function makes the streams in memory with libdeflate and zlib from a fixed seed, so the
// inputs are the same on every run, and each row carries one finished stream. The test function
// asks both sides where the last block and the stream's end lie: for the whole stream, with bytes
// after it, then for damaged copies. Refusals have to agree as well: where one side gives no
// result, the other must give none.
class TestDeflateWalk : public QObject {
    Q_OBJECT

private slots:
    // Pieces are joined where the decoding walk finds their last block and their end: the
    // places zlib's inflate stops at, on every kind of block (stored, fixed, dynamic, codes
    // longer than the walk's table, flushes between blocks); and what inflate refuses, the
    // walk refuses, with any one bit flipped or the stream cut short.
    void stream_bits_match_inflate_data()
    {
        QTest::addColumn<QByteArray>("stream");
        std::mt19937 random(11);
        QByteArray prose;
        while (prose.size() < 200000)
            prose.append("The garden, as she <i>remembered</i> it; d\xC3\xA9j\xC3\xA0 vu &amp; ")
                .append(QByteArray::number(int(random() % 100000)));
        QByteArray noise;
        for (int k = 0; k < 20000; ++k)
            noise.append(char(random()));
        QByteArray skewed;  // rare bytes get codes of up to 15 bits
        for (int k = 0; k < 100000; ++k) {
            // Each further rank is half as likely as the one before. Of 100,000 bytes about 50,000
            // have rank 0 and about 49 have rank 10, and this steep fall is what makes the codes
            // long.
            int rank = 0;
            while (rank < 40 && random() % 2 == 0)
                ++rank;
            skewed.append(char('0' + rank));
        }
        const QList<QPair<const char*, QByteArray>> inputs{
            {"prose", prose}, {"noise", noise}, {"skewed", skewed}, {"empty", {}}, {"one byte", "a"}};
        for (const int level : {0, 1, 6, 12}) {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            for (const auto& [name, input] : inputs) {
                QByteArray out(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(input.size()))), '\0');
                out.truncate(qsizetype(libdeflate_deflate_compress(compressor, input.constData(), size_t(input.size()),
                                                                   out.data(), size_t(out.size()))));
                QTest::addRow("libdeflate %d, %s", level, name) << out;
            }
            libdeflate_free_compressor(compressor);
        }
        // zlib writes the kinds libdeflate rarely does, and flushes: empty stored blocks.
        struct Way {
            const char* name;
            int level;
            int strategy;
            int flush;
        };
        for (const Way way : {Way{"fixed", 6, Z_FIXED, Z_NO_FLUSH}, Way{"Huffman only", 6, Z_HUFFMAN_ONLY, Z_NO_FLUSH},
                              Way{"runs", 6, Z_RLE, Z_NO_FLUSH}, Way{"stored", 0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH},
                              Way{"full flushes", 6, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH},
                              Way{"sync flushes", 1, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH}}) {
            z_stream z{};
            // Negative window bits ask zlib for raw DEFLATE without its header and checksum, the
            // same form that libdeflate_deflate_compress writes above.
            QVERIFY(deflateInit2(&z, way.level, Z_DEFLATED, -MAX_WBITS, 8, way.strategy) == Z_OK);
            // The extra 4096 bytes leave room for what the flushes add: the prose, a little over
            // 200,000 bytes, goes in as 7 pieces of up to 30,000, each followed by a flush in the
            // last two rows.
            QByteArray out(int(deflateBound(&z, uLong(prose.size()))) + 4096, '\0');
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            for (qsizetype at = 0; at < prose.size(); at += 30000) {
                z.next_in = reinterpret_cast<Bytef*>(prose.data() + at);
                z.avail_in = uInt(std::min<qsizetype>(30000, prose.size() - at));
                QVERIFY(deflate(&z, way.flush) == Z_OK);
            }
            QVERIFY(deflate(&z, Z_FINISH) == Z_STREAM_END);
            out.truncate(qsizetype(z.total_out));
            deflateEnd(&z);
            QTest::newRow(way.name) << out;
        }
    }
    void stream_bits_match_inflate()
    {
        QFETCH(QByteArray, stream);
        // The untouched stream must decode; otherwise two refusals would count as agreement below.
        QVERIFY(inflate_bits(stream));
        auto same = [](QByteArrayView s) {
            const std::optional<StreamBits> walked = stream_bits(s);
            const std::optional<StreamBits> inflated = inflate_bits(s);
            if (!walked || !inflated)
                return !walked && !inflated;
            return walked->last_block == inflated->last_block && walked->end == inflated->end;
        };
        QVERIFY(same(stream));
        QVERIFY(same(stream + QByteArray("after the stream")));
        std::mt19937 random(quint32(stream.size()));
        for (int k = 0; k < 300 && !stream.isEmpty(); ++k) {
            QByteArray flipped = stream;
            // Bits count from the lowest of each byte: bit 19 is bit 3 of byte 2.
            const auto bit = quint32(random() % quint32(stream.size() * 8));
            flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
            QVERIFY2(same(flipped), qPrintable(QStringLiteral("bit %1 flipped").arg(bit)));
            // The remainder lies between 0 and size - 1, so at least the last byte is lost.
            const auto cut = qsizetype(random() % quint32(stream.size()));
            QVERIFY2(same(QByteArrayView(stream).first(cut)), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }
};

QTEST_APPLESS_MAIN(TestDeflateWalk)
#include "test_deflate_walk.moc"
