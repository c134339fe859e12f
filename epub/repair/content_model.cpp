// Which element may stand where: the content-model table, and where each element of the
// parsed tree goes (kept, unwrapped so that its children take its place, or dropped).
#include "content_model.h"

#include "attribute_policy.h"
#include "foreign_model.h"
#include "html_scan.h"
#include "html_tree.h"
#include "xml_text.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace bindery::epub {

namespace {

using std::string_view;

// Where an element may stand.
enum class Kind : std::uint8_t {
    Unwrap,        // not kept: its children take its place
    Drop,          // not kept, and holds no text
    DropResource,  // the same, and it loads something from outside the chapter
    Phrasing,
    Flow,
    Transparent,  // a, ins, del: their content model is their parent's
    ListItem,
    DlItem,
    TablePart,
    Row,
    Cell,
    Col,
    RubyText,
};

struct Rule {
    Kind kind = Kind::Unwrap;
    Allow children = Allow::Flow;
};

using Rules = std::array<Rule, GUMBO_TAG_LAST + 1>;

// One row per element a chapter may hold; every other HTML element is unwrapped.
Rules make_rules()
{
    Rules r{};
    auto set = [&r](std::initializer_list<GumboTag> tags, Kind kind, Allow children) {
        for (GumboTag t : tags)
            r[t] = Rule{kind, children};
    };
    set({GUMBO_TAG_ABBR,  GUMBO_TAG_B,    GUMBO_TAG_BDI,    GUMBO_TAG_CITE, GUMBO_TAG_CODE, GUMBO_TAG_EM,
         GUMBO_TAG_I,     GUMBO_TAG_KBD,  GUMBO_TAG_MARK,   GUMBO_TAG_Q,    GUMBO_TAG_S,    GUMBO_TAG_SAMP,
         GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_SUB,  GUMBO_TAG_SUP,  GUMBO_TAG_U,
         GUMBO_TAG_VAR,   GUMBO_TAG_BR,   GUMBO_TAG_WBR},
        Kind::Phrasing, Allow::Phrasing);
    set({GUMBO_TAG_RUBY}, Kind::Phrasing, Allow::Ruby);
    set({GUMBO_TAG_DIV, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_HR},
        Kind::Flow, Allow::Flow);
    set({GUMBO_TAG_P, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
         GUMBO_TAG_PRE},
        Kind::Flow, Allow::Phrasing);
    set({GUMBO_TAG_UL, GUMBO_TAG_OL}, Kind::Flow, Allow::ListItems);
    set({GUMBO_TAG_DL}, Kind::Flow, Allow::DlItems);
    set({GUMBO_TAG_TABLE}, Kind::Flow, Allow::TableParts);
    set({GUMBO_TAG_LI}, Kind::ListItem, Allow::Flow);
    set({GUMBO_TAG_DT}, Kind::DlItem, Allow::Phrasing);
    set({GUMBO_TAG_DD}, Kind::DlItem, Allow::Flow);
    set({GUMBO_TAG_CAPTION}, Kind::TablePart, Allow::Phrasing);
    set({GUMBO_TAG_COLGROUP}, Kind::TablePart, Allow::Cols);
    set({GUMBO_TAG_THEAD, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT}, Kind::TablePart, Allow::Rows);
    set({GUMBO_TAG_TR}, Kind::Row, Allow::Cells);
    set({GUMBO_TAG_TD, GUMBO_TAG_TH}, Kind::Cell, Allow::Flow);
    set({GUMBO_TAG_COL}, Kind::Col, Allow::Flow);
    set({GUMBO_TAG_RT, GUMBO_TAG_RP}, Kind::RubyText, Allow::Phrasing);
    set({GUMBO_TAG_A, GUMBO_TAG_INS, GUMBO_TAG_DEL}, Kind::Transparent, Allow::Flow);
    // Void elements: nothing of them is text, and what they point at is not in the book.
    // Any other element a book does not keep is unwrapped, its content kept as text: its tags
    // reach the parser only where the input scan took them for SVG or MathML.
    set({GUMBO_TAG_INPUT, GUMBO_TAG_META, GUMBO_TAG_BASE, GUMBO_TAG_AREA, GUMBO_TAG_PARAM, GUMBO_TAG_KEYGEN},
        Kind::Drop, Allow::Flow);
    set({GUMBO_TAG_IMG, GUMBO_TAG_IMAGE, GUMBO_TAG_LINK, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_EMBED,
         GUMBO_TAG_BGSOUND, GUMBO_TAG_FRAME},
        Kind::DropResource, Allow::Flow);
    return r;
}

const Rule& rule_of(GumboTag tag)
{
    static const Rules table = make_rules();
    return table[tag];
}

const Rule& rule_of(const GumboNode* node)
{
    return rule_of(node->v.element.tag);
}

ForeignText foreign_text_in(GumboNamespaceEnum ns, string_view name)
{
    auto among = [name](std::initializer_list<string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (ns == GUMBO_NAMESPACE_SVG) {
        if (among({"text", "tspan", "textPath", "title", "desc", "style", "script", "metadata", "foreignObject"}))
            return ForeignText::Keep;
        if (among({"svg", "g", "defs", "symbol", "a", "switch", "marker", "mask", "pattern", "clipPath"}))
            return ForeignText::WrapInText;
        return ForeignText::Drop;
    }
    if (among({"mi", "mn", "mo", "ms", "mtext", "annotation"}))
        return ForeignText::Keep;
    if (among({"math", "mrow", "mstyle", "mpadded", "mphantom", "merror", "menclose", "msqrt", "mtd"}))
        return ForeignText::WrapInMtext;
    return ForeignText::Drop;
}

// Why an element of this kind is dropped, or nothing when it is not.
std::optional<Removal> removal_of(Kind kind)
{
    switch (kind) {
    case Kind::Drop:
        return Removal::None;
    case Kind::DropResource:
        return Removal::Resource;
    default:
        return std::nullopt;
    }
}

bool allows_phrasing(Allow a)
{
    return a == Allow::Flow || a == Allow::Phrasing || a == Allow::Ruby;
}

// caption? colgroup* thead? (tbody* | tr+) tfoot?
bool table_parts_fit(const std::vector<GumboTag>& tags)
{
    int stage = 0;  // the lowest rank still allowed
    bool bodies = false;
    bool rows = false;
    for (GumboTag t : tags) {
        int rank;
        bool once;
        switch (t) {
        case GUMBO_TAG_CAPTION:
            rank = 0;
            once = true;
            break;
        case GUMBO_TAG_COLGROUP:
            rank = 1;
            once = false;
            break;
        case GUMBO_TAG_THEAD:
            rank = 2;
            once = true;
            break;
        case GUMBO_TAG_TBODY:
            rank = 3;
            once = false;
            bodies = true;
            break;
        case GUMBO_TAG_TR:
            rank = 3;
            once = false;
            rows = true;
            break;
        case GUMBO_TAG_TFOOT:
            rank = 4;
            once = true;
            break;
        default:
            return false;
        }
        if (rank < stage)
            return false;
        stage = once ? rank + 1 : rank;
    }
    return !(bodies && rows);
}

// (base+ (rt | rp rt rp))+ with UNKNOWN standing for any base content.
bool ruby_fits(const std::vector<GumboTag>& tags)
{
    size_t k = 0;
    const size_t n = tags.size();
    if (n == 0)
        return false;
    while (k < n) {
        const size_t base = k;
        while (k < n && tags[k] == GUMBO_TAG_UNKNOWN)
            ++k;
        if (k == base || k == n)
            return false;
        if (tags[k] == GUMBO_TAG_RT) {
            ++k;
        } else if (k + 2 < n && tags[k] == GUMBO_TAG_RP && tags[k + 1] == GUMBO_TAG_RT && tags[k + 2] == GUMBO_TAG_RP) {
            k += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Whether an element's children fit the strict content models of lists, tables and ruby;
// where they do not, the element is unwrapped rather than made invalid. Recurses only
// through strict containers, at most table > tbody > tr.
bool children_fit(const GumboNode* node, Allow allow)
{
    switch (allow) {
    case Allow::ListItems:
    case Allow::DlItems:
    case Allow::TableParts:
    case Allow::Rows:
    case Allow::Cells:
    case Allow::Cols:
    case Allow::Ruby:
        break;
    default:
        return true;
    }
    const GumboVector& children = children_of(node);
    std::vector<GumboTag> tags;
    for (unsigned k = 0; k < children.length; ++k) {
        const auto* child = static_cast<const GumboNode*>(children.data[k]);
        if (child->type == GUMBO_NODE_COMMENT || child->type == GUMBO_NODE_WHITESPACE)
            continue;
        const bool element = child->type == GUMBO_NODE_ELEMENT;
        if (element && is_html(child) && removal_of(rule_of(child).kind) != std::nullopt)
            continue;
        if (allow == Allow::Ruby) {
            const GumboTag tag = element && is_html(child) ? child->v.element.tag : GUMBO_TAG_UNKNOWN;
            const bool annotation = tag == GUMBO_TAG_RT || tag == GUMBO_TAG_RP;
            tags.push_back(annotation ? tag : GUMBO_TAG_UNKNOWN);
            continue;
        }
        if (!element || !is_html(child))
            return false;
        // A child that would be unwrapped itself would spill its content here, where text
        // has no place: then the whole container goes (tbody > tr > script).
        if (!children_fit(child, rule_of(child).children))
            return false;
        tags.push_back(child->v.element.tag);
    }
    auto all_are = [&tags](std::initializer_list<GumboTag> allowed) {
        return std::all_of(tags.begin(), tags.end(),
                           [&](GumboTag t) { return std::find(allowed.begin(), allowed.end(), t) != allowed.end(); });
    };
    switch (allow) {
    case Allow::ListItems:
        return all_are({GUMBO_TAG_LI});
    case Allow::DlItems:
        return tags.empty()
            || (tags.front() == GUMBO_TAG_DT && tags.back() == GUMBO_TAG_DD && all_are({GUMBO_TAG_DT, GUMBO_TAG_DD}));
    case Allow::Rows:
        return all_are({GUMBO_TAG_TR});
    case Allow::Cells:
        return all_are({GUMBO_TAG_TD, GUMBO_TAG_TH});
    case Allow::Cols:
        return all_are({GUMBO_TAG_COL});
    case Allow::TableParts:
        return table_parts_fit(tags);
    case Allow::Ruby:
        return ruby_fits(tags);
    default:
        return true;
    }
}

// Whether an element of this kind may stand where `here` is allowed.
bool fits(Kind kind, Allow here)
{
    switch (kind) {
    case Kind::Drop:
    case Kind::DropResource:
    case Kind::Unwrap:
        return false;
    case Kind::Phrasing:
    case Kind::Transparent:
        return allows_phrasing(here);
    case Kind::Flow:
        return here == Allow::Flow;
    case Kind::ListItem:
        return here == Allow::ListItems;
    case Kind::DlItem:
        return here == Allow::DlItems;
    case Kind::TablePart:
        return here == Allow::TableParts;
    case Kind::Row:
        return here == Allow::Rows || here == Allow::TableParts;
    case Kind::Cell:
        return here == Allow::Cells;
    case Kind::Col:
        return here == Allow::Cols;
    case Kind::RubyText:
        return here == Allow::Ruby;
    }
    return false;
}

Placement with_context(Placement p, const Context& context)
{
    p.action = Action::Unwrap;
    p.children = context;
    return p;
}

}  // namespace

bool is_markup_element(GumboTag tag)
{
    if (tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH)
        return true;
    if (tag >= GUMBO_TAG_UNKNOWN)
        return false;
    switch (rule_of(tag).kind) {
    case Kind::Unwrap:
    case Kind::Drop:
    case Kind::DropResource:
        return false;
    default:
        return true;
    }
}

bool is_plain_inline(GumboTag tag)
{
    if (tag == GUMBO_TAG_A)
        return true;
    if (tag >= GUMBO_TAG_UNKNOWN)
        return false;
    const Rule& rule = rule_of(tag);
    return rule.kind == Kind::Phrasing && rule.children == Allow::Phrasing && !html::is_void_element(tag);
}

// Whether an <img> shows a picture the folder may hold.
bool image_source(const GumboElement& e)
{
    for (unsigned k = 0; k < e.attributes.length; ++k) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[k]);
        if (string_view(a->name) == "src")
            return book_src(a->value).has_value();
    }
    return false;
}

// What becomes of an SVG <a>'s target: kept (an href, or xlink:href, that the attribute policy
// keeps), refused (one it drops), or none written.
enum class SvgLink { Kept, Refused, None };
SvgLink svg_link(const GumboElement& e)
{
    SvgLink link = SvgLink::None;
    for (unsigned k = 0; k < e.attributes.length; ++k) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[k]);
        const string_view name(a->name);
        if (name != "href" && name != "xlink:href")
            continue;
        if (safe_href(a->value) || book_href(a->value))
            return SvgLink::Kept;
        link = SvgLink::Refused;
    }
    return link;
}

Placement place(const GumboNode* node, const Context& context)
{
    Placement p;
    p.children = context;  // what an unwrapped element's children stand in
    const GumboElement& e = node->v.element;
    if (!is_html(node)) {
        element_name(node, p.name);
        // A drawing or formula outside what a book may hold becomes its text, all of it,
        // with its line ends: nothing in it is active as text.
        if (context.foreign_as_text) {
            p = with_context(p, context);
            const Allow here = context.allow == Allow::Foreign ? Allow::Flow : context.allow;  // HTML in foreignObject
            if (e.tag == GUMBO_TAG_BR && allows_phrasing(here))
                p.action = Action::LineBreak;
            return p;
        }
        if (const auto removal = foreign_removal(p.name)) {
            p.action = Action::Drop;
            p.removal = *removal;
            return p;
        }
        // Each drawing or formula is checked whole where it starts: below an HTML element
        // (in foreignObject too, where the HTML around it may have been unwrapped).
        const GumboNode* parent = node->parent;
        const bool starts_here = parent == nullptr || parent->type != GUMBO_NODE_ELEMENT || is_html(parent);
        if (starts_here && !foreign_subtree_fits(node)) {
            Context as_text = context;
            as_text.foreign_as_text = true;
            return with_context(p, as_text);
        }
        // Inside <svg> or <math>: kept as written, when its name is one XML accepts. A link
        // in a drawing that leads nowhere a book may lead is only its content.
        p.action = is_ascii_ncname(p.name) ? Action::Emit : Action::Unwrap;
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG && p.name == "a") {
            if (const SvgLink link = svg_link(e); link != SvgLink::Kept) {
                p.action = Action::Unwrap;
                p.removal = link == SvgLink::Refused ? Removal::Link : Removal::None;
            }
        }
        p.children = p.action == Action::Emit ? Context{Allow::Foreign, e.tag_namespace, context.in_anchor,
                                                        foreign_text_in(e.tag_namespace, p.name), false}
                                              : context;
        return p;
    }
    const Rule& rule = rule_of(node);
    const Allow here_now = context.allow == Allow::Foreign ? Allow::Flow : context.allow;
    // A picture of the folder's is kept where a picture may stand; any other goes, its alt
    // text in its place.
    if (e.tag == GUMBO_TAG_IMG) {
        if (allows_phrasing(here_now) && image_source(e)) {
            p.action = Action::Emit;
            p.name = "img";
            p.children.ns = GUMBO_NAMESPACE_HTML;
            p.children.allow = Allow::Phrasing;
            return p;
        }
        p.action = Action::Drop;
        p.removal = Removal::Resource;
        p.alt_text = allows_phrasing(here_now);
        return p;
    }
    if (const auto removal = removal_of(rule.kind)) {
        p.action = Action::Drop;
        p.removal = *removal;
        return p;
    }
    const Allow here = context.allow == Allow::Foreign ? Allow::Flow : context.allow;  // HTML in foreignObject
    const bool nested_anchor = context.in_anchor && e.tag == GUMBO_TAG_A;
    if (!fits(rule.kind, here) || nested_anchor || !children_fit(node, rule.children))
        return p;
    p.action = Action::Emit;
    element_name(node, p.name);
    p.children.ns = e.tag_namespace;
    p.children.in_anchor = context.in_anchor || e.tag == GUMBO_TAG_A;
    if (rule.kind == Kind::Transparent)
        p.children.allow = here == Allow::Ruby ? Allow::Phrasing : here;
    else
        p.children.allow = rule.children;
    return p;
}

}  // namespace bindery::epub
