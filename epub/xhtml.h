// The repair of a chapter's markup into XHTML: the entry points, and the fast path for
// chapters that hold no markup beyond headings, paragraphs and line breaks.
#pragma once

#include "content_properties.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>

namespace bindery::epub {

// A chapter body as well-formed XHTML.
struct XhtmlBody : ContentProperties {
    QByteArray xhtml;  // content of <body>, UTF-8
};

// Repairs an HTML fragment, read as the content of <body>, into XHTML that reading systems
// accept: broken markup is mended the way a browser mends it, then written back as XML with
// only the elements and attributes a valid content document may hold (others are unwrapped,
// so their text stays). A '<' that begins no real tag and an '&' that begins no known
// character reference are text. `html` must be valid UTF-8.
XhtmlBody repair_fragment(QByteArrayView html);

// The same, appended to `out`.
ContentProperties append_repaired(QByteArrayView html, QByteArray& out);

// The text a reader sees of an HTML fragment: tags removed, references resolved.
QString fragment_text(QByteArrayView html);

namespace detail {
// The parser path alone, without the fast path; tests compare the two.
XhtmlBody repair_with_parser(QByteArrayView html);
// The fast path alone: nothing when the fragment needs the parser.
std::optional<XhtmlBody> repair_with_fast_path(QByteArrayView html);
// What the parser is given: stray '<' and '&' escaped, too deep nesting made text.
std::string parser_input(QByteArrayView html);
}  // namespace detail

}  // namespace bindery::epub
