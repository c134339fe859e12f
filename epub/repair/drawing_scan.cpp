// Where drawings and formulas begin and end, and where HTML breaks out of them, as the
// parser reads them.
#include "drawing_scan.h"

namespace bindery::epub {

using html::TagId;
using std::string_view;

// Answers two kinds of question about drawings and formulas. The tag tests classify one tag id and
// keep no state. in_drawing and ends_around_drawing apply them to a stack of open elements,
// outermost first, one walking it from the inside and the other from the outside. scan_foreign
// instead reads raw text with the html scanner and keeps a stack of its own, and what it learns
// outlives the call only in the caller's `closed` map.
bool is_foreign_root(TagId t)
{
    return t == GUMBO_TAG_SVG || t == GUMBO_TAG_MATH;
}

bool is_parser_mode_tag(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_HTML: case GUMBO_TAG_HEAD: case GUMBO_TAG_BODY: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
    // In the HTML standard these start tags end an open <select>, so they matter to its mode
    // although they are not part of it.
    case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_TEXTAREA:
        // clang-format on
        return true;
    default:
        return false;
    }
}

// <font> is not listed: by the HTML standard it breaks out only with a color, face or size
// attribute, which a tag id cannot show.
bool breaks_out(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BR: case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE: case GUMBO_TAG_DD: case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_EM: case GUMBO_TAG_EMBED: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HR: case GUMBO_TAG_I:
    case GUMBO_TAG_IMG: case GUMBO_TAG_LI: case GUMBO_TAG_LISTING: case GUMBO_TAG_MENU: case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_RUBY: case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRONG: case GUMBO_TAG_STRIKE: case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP: case GUMBO_TAG_TT: case GUMBO_TAG_U: case GUMBO_TAG_UL: case GUMBO_TAG_VAR:
        // clang-format on
        return true;
    default:
        return false;
    }
}

bool is_integration_point(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_FOREIGNOBJECT: case GUMBO_TAG_DESC: case GUMBO_TAG_TITLE: case GUMBO_TAG_MI: case GUMBO_TAG_MO:
    case GUMBO_TAG_MN: case GUMBO_TAG_MS: case GUMBO_TAG_MTEXT: case GUMBO_TAG_ANNOTATION_XML:
        // clang-format on
        return true;
    default:
        return false;
    }
}

InDrawing in_drawing(const std::vector<OpenElement>& open, TagId tag)
{
    InDrawing d;
    // Walks outwards, so the first root met is the innermost. For [p, svg, foreignObject, b] and
    // tag b, it sets tag_open at b and html at foreignObject, then returns root 1. An empty stack
    // skips the loop.
    for (size_t k = open.size(); k-- > 0;) {
        // Tested before the root check so that the root itself counts as open.
        d.tag_open |= open[k].tag == tag;
        if (is_foreign_root(open[k].tag)) {
            d.root = k;
            return d;
        }
        d.html |= is_integration_point(open[k].tag);
    }
    // `root` stays 0 here and names no drawing, so `html` has to be looked at before it.
    d.html = true;  // no drawing open: the guard lost it
    return d;
}

bool ends_around_drawing(const std::vector<OpenElement>& open, TagId tag)
{
    switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        break;
    default:
        return false;
    }
    // From the outside in: [p, svg, g] gives true for p, but [svg, foreignObject, p] gives false
    // at the svg, because that p is inside the drawing.
    for (size_t k = 0; k < open.size(); ++k) {
        if (is_foreign_root(open[k].tag))
            return false;  // none open around the outermost drawing
        if (open[k].tag == tag) {
            // HTML read again inside a drawing further in would take the end tag there.
            for (size_t j = k + 1; j < open.size(); ++j)
                if (is_integration_point(open[j].tag))
                    return false;
            return true;
        }
    }
    return false;
}

size_t scan_foreign(string_view s, size_t pos, std::unordered_map<size_t, bool>& closed, bool more_may_follow)
{
    // Offsets of the roots still open; `is_svg` holds their kinds and must be pushed and popped in
    // step with it.
    std::vector<size_t> open;
    std::vector<bool> is_svg;
    const size_t n = s.size();
    for (size_t k = pos; k < n;) {
        k = s.find('<', k);
        if (k == string_view::npos)
            break;
        // The count of open roots goes along; at `pos` it is still 0, as that start tag is not
        // pushed yet.
        const html::Lt lt = html::classify_lt(s, k, int(open.size()));
        bool self_closing = false;
        switch (lt.kind) {
        case html::LtKind::Text:
            // Steps past this '<', or the next find would return it again without end.
            ++k;
            break;
        case html::LtKind::Comment:
            k = html::comment_end(s, k);
            break;
        case html::LtKind::Doctype:
            k = html::doctype_end(s, k);
            break;
        case html::LtKind::StartTag: {
            const size_t end = html::tag_end(s, lt.name_end, &self_closing);
            // A self-closing root holds nothing and gets no note; on the stack it would take the
            // end tag of the root around it.
            if (is_foreign_root(lt.tag) && !self_closing) {
                open.push_back(k);
                is_svg.push_back(lt.tag == GUMBO_TAG_SVG);
            }
            k = end;
            break;
        }
        case html::LtKind::EndTag:
            k = html::tag_end(s, lt.name_end, &self_closing);
            // Only the innermost one's own end tag closes it: another is text there.
            if (is_foreign_root(lt.tag) && !open.empty() && is_svg.back() == (lt.tag == GUMBO_TAG_SVG)) {
                // In <svg><math></svg></math></svg> the first </svg> is passed over, </math> notes
                // offset 5, and the last </svg> notes 0 and returns 30.
                closed[open.back()] = true;
                open.pop_back();
                is_svg.pop_back();
                if (open.empty())
                    return k;
            }
            break;
        }
    }
    // With more text to come, the open roots stay without a note, since a later end tag may still
    // close them.
    if (!more_may_follow)
        for (const size_t at : open)
            closed[at] = false;
    return n;
}

}  // namespace bindery::epub
