// Where drawings and formulas begin and end, and where HTML breaks out of them, as the
// parser reads them.
#pragma once

#include "html_scan.h"
#include "parser_input.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace bindery::epub {

bool is_foreign_root(html::TagId t);

// Names of elements the parser gives modes of its own (a select, a table's parts, the
// document's own).
bool is_parser_mode_tag(html::TagId t);

// HTML start tags that end the drawing or formula they stand in, where an element of its own
// is the innermost open (a browser's parser reads them as HTML after it).
bool breaks_out(html::TagId t);

// Elements of a drawing or formula inside which HTML is read as HTML.
bool is_integration_point(html::TagId t);

// Where in `open` the innermost <svg> or <math> is, and whether an element of `tag` is open
// from it inwards; or where HTML is read inside it (an integration point), nothing.
struct InDrawing {
    size_t root = 0;
    bool html = false;  // an integration point stands between the innermost element and the root
    bool tag_open = false;
};
InDrawing in_drawing(const std::vector<OpenElement>& open, html::TagId tag);

// Whether the end tag of `tag`, read inside a drawing or formula, ends an element open around
// the outermost drawing, one a browser's parser closes the drawing for: a paragraph or a
// heading (the book's own paragraphs and heading among them). HTML must be read nowhere in the
// drawings between (no integration point).
bool ends_around_drawing(const std::vector<OpenElement>& open, html::TagId tag);

// Reads on from the <svg> or <math> start tag at `pos` to the end tag that closes it,
// counting the roots in it as the preparer does, and notes for each root start tag on the
// way whether an end tag of its own closes it. Returns where it stopped: past that end tag,
// or at the end of the text, where the roots still open are noted as never closed unless
// more text may follow.
size_t scan_foreign(std::string_view s, size_t pos, std::unordered_map<size_t, bool>& closed, bool more_may_follow);

}  // namespace bindery::epub
