// The fast path of the repair: markup of only text, headings, paragraphs, line breaks and
// well-nested inline elements (or inline elements the last paragraph closes) is written
// directly, without the parser.
#pragma once

#include "content_properties.h"
#include "parser_input.h"

#include <QByteArray>

#include <optional>
#include <string_view>
#include <vector>

namespace bindery::epub {

// What the fast path holds open: elements it leaves as they are (sections and the inline
// elements around them, where a piece of a longer text begins inside them), then a paragraph
// or heading, and inline elements in it.
struct SimpleState {
    std::vector<std::string_view> outer;  // element names, outermost first, up to the last section
    bool phrasing = false;                // an inline element among them: the book unwraps what blocks stand inside
    char open = 0;                        // 'p', '1'..'6' for an open paragraph or heading, 0 for none
    std::vector<std::string_view> inline_open;  // inline element names, innermost last
    bool operator==(const SimpleState&) const = default;
};

// The fast path's state where the elements `open` of `text` are open, or nothing when they
// are more than it handles.
std::optional<SimpleState> simple_state(std::string_view text, const std::vector<OpenElement>& open);

// A fragment of only text, headings, paragraphs, line breaks, well-nested inline elements
// with simple attributes and the simplest references gives the same tree under any parse,
// so it is written directly; so does one whose paragraph or heading closes last with inline
// elements still open in it, which the parser closes there. Appends to `out` and returns
// true, setting in `found` the '<' kept as text and whether the markup was repaired (and
// what was left open), or leaves `out` as it was and returns false. A piece of a longer
// text begins with the elements of `begin` open and must end with those of `end` open,
// which it neither opens nor closes. A `whole` chapter may hold ids and links to places in
// the book, which `found.anchors` is told of.
bool serialize_simple(std::string_view s, QByteArray& out, ContentProperties& found, const SimpleState& begin = {},
                      const SimpleState& end = {}, bool whole = false);

}  // namespace bindery::epub
