// A mirror of the HTML tokenizer: which '<' begins a tag, comment or doctype, which '&'
// begins a character reference, where tags end; and the one list of void elements.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bindery::epub::html {

// An element name: a GumboTag for the names gumbo knows; SVG and MathML names it does not
// know follow GUMBO_TAG_LAST.
using TagId = std::uint16_t;

// The name of a tag id, lower-cased as the tokenizer reads it.
std::string_view tag_name(TagId tag);

// Elements that never have content or an end tag.
bool is_void_element(TagId tag);

enum class LtKind { Text, StartTag, EndTag, Comment, Doctype };

struct Lt {
    LtKind kind = LtKind::Text;
    TagId tag = GUMBO_TAG_UNKNOWN;  // for tags
    size_t name_end = 0;            // just past the tag name
};

// What the '<' at pos begins. Only names of real elements make tags; inside <svg> and
// <math> (foreign_depth > 0) their element names count too.
Lt classify_lt(std::string_view s, size_t pos, int foreign_depth);

// Where a tag ends (just past its '>'), reading its attributes as the tokenizer does;
// `pos` is just past its name.
size_t tag_end(std::string_view s, size_t pos, bool* self_closing);

// Where the comment that begins at pos ends.
size_t comment_end(std::string_view s, size_t pos);

// Where the doctype that begins at pos ends: just past its '>', or the end of input.
size_t doctype_end(std::string_view s, size_t pos);

// A numeric reference at pos ("&#123", "&#x1F"), as far as its digits go.
struct NumericReference {
    bool numeric = false;    // "&#" at all
    bool oversized = false;  // a number beyond U+10FFFF
    size_t digits = 0;
    size_t end = 0;      // just past the digits
    char32_t value = 0;  // the number, when not oversized
};
NumericReference scan_numeric_reference(std::string_view s, size_t pos);

// True when the '&' at pos begins a character reference that the parser resolves:
// "&#123;", "&#x1F;" (up to U+10FFFF) or "&name;" with a known name.
bool begins_reference(std::string_view s, size_t pos);

// Appends a tag as written, but for numeric references beyond U+10FFFF, which the parser
// mishandles (its arithmetic overflows and it writes bytes that are not UTF-8).
void append_tag(std::string& out, std::string_view tag);

constexpr bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Where the next of a few bytes of a text is, for scanners that pass most bytes unread:
// each byte's next place is found by memchr, which reads many bytes at a time, and kept
// until the scanner is past it.
template <size_t N>
class NextOf {
public:
    NextOf(std::string_view s, std::array<char, N> bytes, size_t start = 0) : s_(s), bytes_(bytes)
    {
        for (size_t k = 0; k < N; ++k)
            at_[k] = find(k, start);
    }

    // The first place at or after `from` that holds one of the bytes, or the text's size.
    size_t from(size_t from)
    {
        for (size_t k = 0; k < N; ++k)
            if (at_[k] < from)
                at_[k] = find(k, from);
        return *std::min_element(at_.begin(), at_.end());
    }

private:
    size_t find(size_t k, size_t from) const
    {
        if (from >= s_.size())
            return s_.size();
        const void* found = std::memchr(s_.data() + from, bytes_[k], s_.size() - from);
        return found ? size_t(static_cast<const char*>(found) - s_.data()) : s_.size();
    }

    std::string_view s_;
    std::array<char, N> bytes_;
    std::array<size_t, N> at_;
};

}  // namespace bindery::epub::html
