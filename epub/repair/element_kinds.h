// How the HTML parser treats each element, by the kinds its rules name: formatting elements,
// special elements, scope boundaries, what closes a paragraph.
#pragma once

#include "html_scan.h"

namespace bindery::epub::element_kinds {

using html::TagId;

// The parser keeps these in a list of its own and reopens them where they were closed by
// anything but their own end tag.
bool is_formatting(TagId t);
// Start tags that mean something only in a table: elsewhere the parser ignores them.
bool is_table_part(TagId t);
// Plain blocks: what a cut may leave open besides inline elements.
bool is_block(TagId t);
// Blocks, formatting elements and the plain inline ones: what a cut may leave open.
bool may_stay_open(TagId t);
// Start tags before which the parser reopens the formatting elements closed: text-level
// elements, line breaks and pictures, drawings and formulas; not blocks, list items, table
// parts or ruby text.
bool reopens_formatting(TagId t);
// Elements an end tag's search for its element stops at.
bool is_scope_boundary(TagId t);
// Start tags that close an open paragraph.
bool closes_paragraph(TagId t);
bool is_heading(TagId t);
// The elements the parser treats as special: a list item's start tag closes an open item
// only up to one of them, and an end tag of another element closes nothing past one.
bool is_special(TagId t);

}  // namespace bindery::epub::element_kinds
