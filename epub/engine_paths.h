// Each of the chapter engine's paths alone, for the tests and fuzz targets that compare them:
// a body repaired without its document, by the fast path, by the parser, in pieces.
#pragma once

#include "content_properties.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string>

namespace bindery::epub {

// A chapter body as well-formed XHTML.
struct XhtmlBody : ContentProperties {
    QByteArray xhtml;  // content of <body>, UTF-8
};

// Repairs an HTML fragment, read as the content of <body>, into XHTML that reading systems
// accept, as the engine repairs a chapter's body: broken markup is mended the way a browser
// mends it, then written back as XML with only the elements and attributes a valid content
// document may hold (others are unwrapped, so their text stays). A '<' that begins no real
// tag and an '&' that begins no known character reference are text. `html` must be valid
// UTF-8.
XhtmlBody repair_fragment(QByteArrayView html);

namespace detail {
// The parser path alone, without the fast path.
XhtmlBody repair_with_parser(QByteArrayView html);
// The fast path alone: nothing when the fragment needs the parser.
std::optional<XhtmlBody> repair_with_fast_path(QByteArrayView html);
// What the parser is given: stray '<' and '&' escaped, too deep nesting made text.
std::string parser_input(QByteArrayView html);
// The repair in pieces of about `piece_bytes`, the markup read `read_bytes` at a time, put
// together in one thread, and made again in order where the pieces apart do not make the
// whole; nothing where the whole must be repaired at once. `ids_apart` says whether ids were
// in several pieces, `adopted` whether a formatting element was closed out of order, and
// `closed_in_order` how often the pieces closed in order what the whole repair adopts.
std::optional<XhtmlBody> repair_in_pieces(QByteArrayView html, size_t piece_bytes, bool* ids_apart = nullptr,
                                          qsizetype read_bytes = 1 << 20, bool* adopted = nullptr,
                                          qsizetype* closed_in_order = nullptr);
}  // namespace detail

}  // namespace bindery::epub
