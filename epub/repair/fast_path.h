// The fast path of the repair: markup of only text, headings, paragraphs, line breaks and
// well-nested inline elements is written directly, without the parser.
#pragma once

#include "parser_input.h"

#include <QByteArray>

#include <optional>
#include <string_view>
#include <vector>

namespace bindery::epub {

// What the fast path holds open: a paragraph or heading, and inline elements in it.
struct SimpleState {
    char open = 0;                              // 'p', '1'..'6' for an open paragraph or heading, 0 for none
    std::vector<std::string_view> inline_open;  // inline element names, innermost last
    bool operator==(const SimpleState&) const = default;
};

// The fast path's state where the elements `open` of `text` are open, or nothing when they
// are more than it handles.
std::optional<SimpleState> simple_state(std::string_view text, const std::vector<OpenElement>& open);

// A fragment of only text, headings, paragraphs, line breaks, well-nested inline elements
// with simple attributes and the simplest references gives the same tree under any parse,
// so it is written directly. Appends to `out` and returns true, counting the '<' kept as
// text, or leaves `out` as it was and returns false. A piece of a longer text begins with
// the elements of `begin` open and must end with those of `end` open, which it neither
// opens nor closes.
bool serialize_simple(std::string_view s, QByteArray& out, qsizetype* text_less_than, const SimpleState& begin = {},
                      const SimpleState& end = {});

}  // namespace bindery::epub
