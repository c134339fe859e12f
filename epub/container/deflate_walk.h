// Where the blocks of a raw DEFLATE stream lie, found by decoding its symbols without
// writing anything out: pieces compressed apart are joined into one stream at these places,
// and inflating every piece only to find them took a tenth of a long chapter's time.
#pragma once

#include <QByteArrayView>

#include <optional>

namespace bindery::epub {

// In bits from the start of the stream.
struct StreamBits {
    quint64 last_block = 0;  // where the header of the last block begins
    quint64 end = 0;         // just after the last block's end-of-block code (or stored bytes)
};

// The bounds of the raw DEFLATE stream at the start of `stream`, or nothing when it is not
// one that inflates (zlib's checks, the distances included); bytes after it do not count.
std::optional<StreamBits> stream_bits(QByteArrayView stream);

}  // namespace bindery::epub
