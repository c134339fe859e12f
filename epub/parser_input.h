// What the parser is given: the '<' and '&' that are text escaped, so that it reads them as
// written, and start tags nested beyond a fixed depth made text; and what the tags as
// written say, counted on the way.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>

namespace bindery::epub {

// The tags as the text writes them. Set against the parsed tree, they tell whether the
// parser had to mend anything.
struct TagCounts {
    qsizetype text_less_than = 0;  // '<' made text: no tag, or a tag nested too deep
    qsizetype start_tags = 0;      // of elements that are not void
    qsizetype closed_tags = 0;     // of those, the ones that need an end tag
    qsizetype end_tags = 0;
    qsizetype misnested = 0;       // end tags that close something other than the innermost element
};

struct ParserInput {
    std::string html;
    TagCounts tags;
};

// Nesting deeper than this is text: the parser's memory grows with the square of the
// depth, and browsers cap it likewise.
inline constexpr size_t max_nesting_depth = 512;

// `html` (valid UTF-8, without the characters a book does not hold) made ready for the
// parser. Tags, comments and raw text pass unchanged.
ParserInput prepare_parser_input(std::string_view html);

}  // namespace bindery::epub
