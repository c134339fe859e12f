// What the parser is given: the '<' and '&' that are text escaped, so that it reads them as
// written, and start tags nested beyond a fixed depth made text; and what the tags as
// written say, counted on the way. Also the places where a long text may be cut and each
// piece parsed on its own.
#pragma once

#include "html_scan.h"

#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bindery::epub {

// The tags as the text writes them. Set against the parsed tree, they tell whether the
// parser had to mend anything.
struct TagCounts {
    qsizetype text_less_than = 0;  // '<' made text: no tag, or a tag nested too deep
    qsizetype start_tags = 0;      // of elements that are not void
    qsizetype closed_tags = 0;     // of those, the ones that need an end tag
    qsizetype end_tags = 0;
    qsizetype misnested = 0;  // end tags that close something other than the innermost element

    TagCounts& operator+=(const TagCounts& o)
    {
        text_less_than += o.text_less_than;
        start_tags += o.start_tags;
        closed_tags += o.closed_tags;
        end_tags += o.end_tags;
        misnested += o.misnested;
        return *this;
    }
};

// A formatting element (<i>, <b>, <a>...) that no end tag closes: the parser keeps it open to
// the end of the chapter. The line is the chapter's, its heading line 1.
struct Unclosed {
    html::TagId tag;
    qsizetype line;
};

struct ParserInput {
    std::string html;
    TagCounts tags;
    std::optional<Unclosed> unclosed;
};

// Nesting deeper than this is text: the parser's memory grows with the square of the
// depth, and readers built on libxml2 (calibre among them) drop the text of a document
// nested more than 256 deep. Counted from <html>, the body's elements then nest 254 deep at
// most: the deepest but a void element inside it (a line break).
inline constexpr size_t max_nesting_depth = 253;

// `html` (valid UTF-8, without the characters a book does not hold) made ready for the
// parser. Tags, comments and raw text pass unchanged.
ParserInput prepare_parser_input(std::string_view html);

// An element open at a cut: its start tag is text[begin, end) of the whole text.
struct OpenElement {
    html::TagId tag;
    size_t begin;
    size_t end;
    // A formatting element the parser keeps in its list to reopen where something else
    // closes it (the list holds the last three alike at most).
    bool active = false;
    // How deep the parser has it in the body, the elements it opens by itself counted (the
    // body and row of a table written without them).
    size_t depth = 0;
};

// Prepares a text for the parser piece by piece and finds where it may be cut: after a tag,
// where the parser holds open only elements that their start tags alone open again as they
// were (paragraphs, sections, inline elements, formatting elements left open: see
// NestingGuard), with no formatting element waiting to be reopened, and no state of its own
// beyond them (no table, form, SVG or MathML). The text after such a cut parses the same
// after the start tags of those elements alone.
class InputPreparer {
public:
    // Starts at the beginning of a text, or at a cut with those elements open.
    explicit InputPreparer(std::vector<OpenElement> open = {});
    // For a text repaired in pieces: where the parser would adopt a formatting element (close
    // it out of order across a block, or a link by another's start tag), what stands inside it
    // is closed first and opened again after it, so that nothing moves into a piece repaired
    // already and cutting goes on. The one place where the pieces write other than what the
    // whole repair writes: the same text, the blocks split where a browser would move them.
    void close_in_order();
    ~InputPreparer();
    InputPreparer(const InputPreparer& other);
    InputPreparer(InputPreparer&&) noexcept;
    InputPreparer& operator=(InputPreparer&&) noexcept;

    // Reads s from `from` (the beginning, or a cut) to the first cut at or after
    // `min_cut`, or to the end; appends what the parser is given to *out unless it is null.
    // Returns where it stopped. Where s is only the text read so far (`more_may_follow`),
    // it may stop at the end of s before it: at a tag that the rest of the text decides.
    size_t run(std::string_view s, size_t from, size_t min_cut, std::string* out, bool more_may_follow = false);

    // Where run() stopped: the elements open (outermost first), what the tags said so far,
    // and how many start tags so far may carry an id.
    std::vector<OpenElement> open_elements() const;
    // The same elements open, their start tags now found at other places (where the text
    // they were read from has moved).
    void move_open_elements(std::vector<OpenElement> open);
    const TagCounts& counts() const;
    qsizetype id_tags() const;
    // Whether a formatting element was closed out of order so far (see NestingGuard).
    bool adopted() const;
    // How many times close_in_order() wrote what the parser would have adopted.
    qsizetype closed_in_order() const;
    // Of the formatting elements never closed so far, the one opened first.
    std::optional<Unclosed> first_unclosed() const;
    // Of the <math> and <svg> elements HTML broke out of so far, how many end tags of their
    // own are still to come, which the parser ignores: a piece read on its own after a cut
    // is started with those of the cut.
    using IgnoredEnds = std::array<qsizetype, 2>;
    IgnoredEnds ignored_ends() const;
    void expect_ignored_ends(IgnoredEnds ends);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bindery::epub
