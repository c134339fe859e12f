// The places a stream's blocks lie, as zlib's inflate finds them by inflating the whole
// stream and stopping after each block: what the decoding walk (epub/container/deflate_walk)
// must agree with.
#pragma once

#include "deflate_walk.h"

#include <zlib.h>

#include <optional>
#include <vector>

inline std::optional<bindery::epub::StreamBits> inflate_bits(QByteArrayView stream)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    std::vector<Bytef> window(1 << 16);
    bindery::epub::StreamBits bits;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        status = inflate(&z, Z_BLOCK);
        // Stopped after a block: before the header of the next, or at the end of the last.
        if (status == Z_OK && (z.data_type & 128)) {
            const quint64 here = quint64(z.total_in) * 8 - quint64(z.data_type & 7);
            (z.data_type & 64 ? bits.end : bits.last_block) = here;
        }
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return bits;
}
