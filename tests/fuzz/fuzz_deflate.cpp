// Bytes as a raw DEFLATE stream: the decoding walk finds the places zlib's inflate stops
// at, or refuses what inflate refuses. The bytes after the first are also compressed by
// libdeflate, at the level the first chooses, and one bit of that stream flipped, so that
// sound streams and near misses of every kind are walked too.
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
    const bool same = walked && inflated
        ? walked->last_block == inflated->last_block && walked->end == inflated->end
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
    std::vector<char> out(libdeflate_deflate_compress_bound(compressor, size - 1));
    const size_t length = libdeflate_deflate_compress(compressor, data + 1, size - 1, out.data(), out.size());
    libdeflate_free_compressor(compressor);
    out.resize(length);
    check(QByteArrayView(out.data(), qsizetype(out.size())), "compressed");
    if (!out.empty()) {
        const size_t bit = (size_t(data[0]) * 2654435761U + size) % (out.size() * 8);
        out[bit / 8] = char(out[bit / 8] ^ (1 << (bit % 8)));
        check(QByteArrayView(out.data(), qsizetype(out.size())), "flipped");
    }
    return 0;
}
