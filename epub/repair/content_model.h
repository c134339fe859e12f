// Which element may stand where: the content-model table, and where each element of the
// parsed tree goes (kept, unwrapped so that its children take its place, or dropped).
#pragma once

#include "foreign_model.h"

#include <gumbo.h>

#include <cstdint>
#include <string>

namespace bindery::epub {

// What an element may contain, as the content model allows.
enum class Allow : std::uint8_t {
    Flow,
    Phrasing,
    Ruby,
    ListItems,
    DlItems,
    TableParts,
    Rows,
    Cells,
    Cols,
    Raw,
    Foreign
};

// Where text may stand inside <svg> and <math>.
enum class ForeignText : std::uint8_t { Keep, WrapInText, WrapInMtext, Drop };

// What the element being written allows of its children.
struct Context {
    Allow allow = Allow::Flow;
    GumboNamespaceEnum ns = GUMBO_NAMESPACE_HTML;
    bool in_anchor = false;
    ForeignText foreign_text = ForeignText::Keep;
    bool foreign_as_text = false;  // inside SVG or MathML that is written as its text
};

enum class Action : std::uint8_t {
    Emit,       // written, with its children in `children`
    Unwrap,     // not written: its children take its place
    Drop,       // not written, and nothing of it
    LineBreak,  // a line break of a drawing or formula written as its text, where one may stand: <br/>
};

struct Placement {
    Action action = Action::Unwrap;
    Removal removal = Removal::None;  // for Drop
    bool alt_text = false;            // for Drop: an image whose alt text stands in its place
    Context children;
    std::string name;  // as written, for Emit
};

// Where an element of the parsed tree goes when it stands in `context`.
Placement place(const GumboNode* element, const Context& context);

// Whether a tag of this HTML element is markup: the element is one a chapter keeps and shows
// with its content (and <img>, <svg> and <math>, whose tags decide more). The tags of every
// other element (raw text, forms, media, the document's head, and what a book cannot hold)
// are text about markup, and read as written.
bool is_markup_element(GumboTag tag);

// Whether the element, well nested, is built by any parse as written and kept as written: a
// phrasing element that holds phrasing content and no rule of its own beyond that (the void
// ones aside), and a link. What the fast path writes itself.
bool is_plain_inline(GumboTag tag);

}  // namespace bindery::epub
