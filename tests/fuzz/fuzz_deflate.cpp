// Bytes as a raw DEFLATE stream: the decoding walk finds the places zlib's inflate stops
// at, or refuses what inflate refuses. The bytes after the first are also compressed by
// libdeflate, at the level the first chooses, and one bit of that stream flipped, so that
// sound streams and near misses of every kind are walked too; and so are they repeated to
// 40 KB, past the window where the walk skips symbols whole.
#include "../support/inflate_bits.h"
#include "deflate_walk.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(QByteArrayView stream, const char* what)
{
    const std::optional<bindery::epub::StreamBits> walked = bindery::epub::stream_bits(stream);
    const std::optional<bindery::epub::StreamBits> inflated = inflate_bits(stream);
    const bool same = walked && inflated ? walked->last_block == inflated->last_block && walked->end == inflated->end
                                         : !walked && !inflated;
    if (!same) {
        std::fprintf(stderr, "walk and inflate differ on the %s stream\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check(QByteArrayView(data, qsizetype(size)), "raw");
    if (size == 0)
        return 0;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(data[0] % 13);
    auto compressed = [compressor](const std::uint8_t* in, size_t n) {
        std::vector<char> out(libdeflate_deflate_compress_bound(compressor, n));
        out.resize(libdeflate_deflate_compress(compressor, in, n, out.data(), out.size()));
        return out;
    };
    // A bit flipped in the stream's second half: past the first 32 KB it inflates to, where
    // the walk skips symbols whole, when the stream is long.
    auto flip = [&](std::vector<char>& out, bool late) {
        const size_t bits = out.size() * 8;
        const size_t pick = (size_t(data[0]) * 2654435761U + size) % (late ? bits - bits / 2 : bits);
        const size_t bit = late ? bits / 2 + pick : pick;
        out[bit / 8] = char(out[bit / 8] ^ (1 << (bit % 8)));
    };
    std::vector<char> out = compressed(data + 1, size - 1);
    check(QByteArrayView(out.data(), qsizetype(out.size())), "compressed");
    if (!out.empty()) {
        flip(out, false);
        check(QByteArrayView(out.data(), qsizetype(out.size())), "flipped");
    }
    // The same bytes over and over, past the first 32 KB.
    std::vector<std::uint8_t> repeated;
    while (size > 1 && repeated.size() < 40000)
        repeated.insert(repeated.end(), data + 1, data + size);
    out = compressed(repeated.data(), repeated.size());
    check(QByteArrayView(out.data(), qsizetype(out.size())), "repeated");
    if (!out.empty()) {
        flip(out, true);
        check(QByteArrayView(out.data(), qsizetype(out.size())), "repeated and flipped");
    }
    libdeflate_free_compressor(compressor);
    return 0;
}
