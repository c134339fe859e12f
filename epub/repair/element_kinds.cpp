// How the HTML parser treats each element, by the kinds its rules name: formatting elements,
// special elements, scope boundaries, what closes a paragraph.
#include "element_kinds.h"

namespace bindery::epub::element_kinds {

// Sorts tag ids into the classes that the HTML parsing rules work with; each answer depends on the
// tag alone, with no state and no order of calls. The classes overlap: <p> is a block, closes a
// paragraph and is special, while <td> is a table part, a scope boundary and special.
// may_stay_open builds on is_block and is_formatting, and reopens_formatting falls back on
// is_special, so a change to one of those lists also changes the answers built on it.
bool is_formatting(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S: case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT: case GUMBO_TAG_U:
        // clang-format on
        return true;
    default:
        return false;
    }
}

// <table> itself is not one of these, since it may start in ordinary flow; closes_paragraph and
// is_scope_boundary list it instead.
bool is_table_part(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        // clang-format on
        return true;
    default:
        return false;
    }
}

bool may_stay_open(TagId t)
{
    // Blocks and formatting elements come from their own lists, so the switch adds only the
    // remaining inline ones: h2 and b pass here, span passes below, and li, td and ruby fail both.
    if (is_block(t) || is_formatting(t))
        return true;
    switch (t) {
    // clang-format off
    case GUMBO_TAG_SPAN: case GUMBO_TAG_ABBR: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO: case GUMBO_TAG_CITE:
    case GUMBO_TAG_DATA: case GUMBO_TAG_DFN: case GUMBO_TAG_KBD: case GUMBO_TAG_MARK: case GUMBO_TAG_Q:
    case GUMBO_TAG_SAMP: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TIME: case GUMBO_TAG_VAR:
    case GUMBO_TAG_INS: case GUMBO_TAG_DEL:
        // clang-format on
        return true;
    default:
        return false;
    }
}

// Narrower than closes_paragraph: every tag here is in that list too, but lists, tables, <pre> and
// <hr> are only there. Adding a tag here also lets it stay open at a cut, through may_stay_open.
bool is_block(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_CENTER:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        // clang-format on
        return true;
    default:
        return false;
    }
}

bool reopens_formatting(TagId t)
{
    switch (t) {
    // These five are in is_special, so the default branch would answer false for them; they have
    // to be named first.
    case GUMBO_TAG_BR:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
        return true;
    // The ruby parts need naming for the opposite reason: they are not in is_special, and the
    // default would answer true.
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RTC:
        return false;
    default:
        // Whatever is not special counts as text-level, a tag in none of the lists included. So
        // span and a give true, div and li false.
        return !is_special(t);
    }
}

// In <p><table><tr><td></p> the search for the paragraph starts in the cell and stops at the <td>,
// so the outer <p> is not closed. <svg> and <math> likewise keep an end tag inside a drawing from
// reaching the elements around it.
bool is_scope_boundary(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_TABLE: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_BUTTON: case GUMBO_TAG_OBJECT: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_APPLET:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
        // clang-format on
        return true;
    default:
        return false;
    }
}

// <p> is in its own list, so <p>one<p>two makes two siblings, not one paragraph inside the other.
bool closes_paragraph(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR:
    case GUMBO_TAG_LI: case GUMBO_TAG_LISTING: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
    // For <table> this is the standard's rule outside quirks mode; in quirks mode the paragraph
    // stays open around the table.
    case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
        // clang-format on
        return true;
    default:
        return false;
    }
}

bool is_heading(TagId t)
{
    // Relies on gumbo numbering H1 to H6 one after another in its tag enum.
    return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6;
}

// No tag of is_formatting is in this list, which is why reopens_formatting gives true for all of
// them. In the HTML standard the search for an open list item passes <address>, <div> and <p>
// although they are special; this function answers true for those three, so that exception is the
// caller's to make.
bool is_special(TagId t)
{
    switch (t) {
    // clang-format off
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_APPLET: case GUMBO_TAG_AREA: case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY: case GUMBO_TAG_BR: case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
    case GUMBO_TAG_DT: case GUMBO_TAG_EMBED: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD: case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_IFRAME: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LI: case GUMBO_TAG_LINK:
    case GUMBO_TAG_LISTING: case GUMBO_TAG_MAIN: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_MENU:
    case GUMBO_TAG_META: case GUMBO_TAG_NAV: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_OBJECT: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_PRE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_SOURCE: case GUMBO_TAG_STYLE: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TITLE: case GUMBO_TAG_TR: case GUMBO_TAG_TRACK: case GUMBO_TAG_UL: case GUMBO_TAG_WBR:
    // With <svg> and <math> here, the root of a drawing also stops the searches that end at a
    // special element.
    case GUMBO_TAG_XMP: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
        // clang-format on
        return true;
    default:
        return false;
    }
}

}  // namespace bindery::epub::element_kinds
