// The nesting the parser will build, followed from the tags as they are read: which elements
// are open at each point, and whether the parser holds state beyond them.
#pragma once

#include "parser_input.h"

#include <gumbo.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace bindery::epub {

// Follows, roughly, the nesting the parser will build, so that a start tag that would open
// an element deeper than max_nesting_depth is made text before the parser sees it.
class NestingGuard {
public:
    using TagId = html::TagId;
    static constexpr TagId id(GumboTag tag) { return TagId(tag); }

    NestingGuard() = default;
    explicit NestingGuard(std::vector<OpenElement> open) : open_(std::move(open)) {}

    // Whether the start tag text[begin, end) may open its element.
    bool admit(TagId tag, bool self_closing, bool foreign, size_t begin, size_t end)
    {
        if (foreign || tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) {
            if (self_closing)
                return true;  // the parser closes it at once
        } else {
            if (is_table_part(tag) && !in_table())
                return true;        // the parser ignores it
            close_implied_by(tag);  // <hr> is void and still closes a paragraph
            if (html::is_void_element(tag))
                return true;
        }
        if (open_.size() >= max_nesting_depth)
            return false;
        // The parser remembers only the last three alike formatting elements to reopen.
        if (!foreign && is_formatting(tag)
            && std::count_if(open_.begin(), open_.end(), [tag](const OpenElement& e) { return e.tag == tag; }) >= 3)
            tangled_ = true;
        open_.push_back({tag, begin, end});
        return true;
    }

    // Closes the element; returns whether it was the innermost one open, as well-nested
    // markup has it.
    bool end(TagId tag)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].tag == tag) {
                const bool innermost = k + 1 == open_.size();
                tangled_ |= !innermost;
                open_.resize(k);
                return innermost;
            }
            if (is_scope_boundary(open_[k].tag))
                break;
        }
        tangled_ = true;
        return false;
    }

    // Whether the text may be cut here: nothing open but elements that the start tags
    // alone reopen as they were, and no formatting element left for the parser to reopen.
    bool at_cut() const
    {
        if (tangled_)
            return false;
        // A block inside a formatting element is what the parser moves out of it when the
        // formatting element's end tag comes: that must happen within one piece.
        bool in_formatting = false;
        for (const OpenElement& e : open_) {
            if (!may_stay_open(e.tag) || (in_formatting && is_block(e.tag)))
                return false;
            in_formatting |= is_formatting(e.tag);
        }
        return true;
    }

    const std::vector<OpenElement>& open() const { return open_; }
    void move_open(std::vector<OpenElement> open)
    {
        Q_ASSERT(open.size() == open_.size());
        open_ = std::move(open);
    }

    // The parser's state is no longer what the guard follows.
    void tangle() { tangled_ = true; }

    // The parser keeps these in a list of its own and reopens them where they were closed
    // by anything but their own end tag.
    static bool is_formatting(TagId t)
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

    // Start tags that mean something only in a table: elsewhere the parser ignores them.
    static bool is_table_part(TagId t)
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
    bool in_table() const
    {
        return std::any_of(open_.begin(), open_.end(), [](const OpenElement& e) {
            return e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TEMPLATE;
        });
    }

private:
    // Blocks, formatting elements and the plain inline ones: what a cut may leave open.
    static bool may_stay_open(TagId t)
    {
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
    static bool is_block(TagId t)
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
    // Closes the elements from `k` up, as a start tag implies.
    void close_from(size_t k)
    {
        for (size_t j = k; j < open_.size(); ++j)
            tangled_ |= is_formatting(open_[j].tag);
        open_.resize(k);
    }

    static bool is_scope_boundary(TagId t)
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
    static bool closes_paragraph(TagId t)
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
        case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_UL:
        case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
            // clang-format on
            return true;
        default:
            return false;
        }
    }
    static bool is_heading(TagId t) { return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6; }

    // Pops to the nearest element among `tags`, unless a boundary comes first.
    void close_nearest(std::initializer_list<TagId> tags, std::initializer_list<TagId> stops)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            const TagId t = open_[k].tag;
            if (std::find(tags.begin(), tags.end(), t) != tags.end()) {
                close_from(k);
                return;
            }
            if (is_scope_boundary(t) || std::find(stops.begin(), stops.end(), t) != stops.end())
                return;
        }
    }

    // The elements the parser treats as special: a list item's start tag closes an open
    // item only up to one of them.
    static bool is_special(TagId t)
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
        case GUMBO_TAG_XMP: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
            // clang-format on
            return true;
        default:
            return false;
        }
    }

    // An <li> closes the open <li> (a <dd> or <dt> either of those) unless a special
    // element other than address, div or p stands between.
    void close_list_item(std::initializer_list<TagId> items)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            const TagId t = open_[k].tag;
            if (std::find(items.begin(), items.end(), t) != items.end()) {
                close_from(k);
                return;
            }
            if (is_special(t) && t != GUMBO_TAG_ADDRESS && t != GUMBO_TAG_DIV && t != GUMBO_TAG_P)
                return;
        }
    }

    void close_implied_by(TagId t)
    {
        if (closes_paragraph(t))
            close_nearest({id(GUMBO_TAG_P)}, {});
        switch (t) {
        case GUMBO_TAG_LI:
            close_list_item({id(GUMBO_TAG_LI)});
            break;
        // clang-format off
        case GUMBO_TAG_DT: case GUMBO_TAG_DD:
            // clang-format on
            close_list_item({id(GUMBO_TAG_DT), id(GUMBO_TAG_DD)});
            break;
        case GUMBO_TAG_TR:
            close_nearest({id(GUMBO_TAG_TR)}, {id(GUMBO_TAG_TBODY), id(GUMBO_TAG_THEAD), id(GUMBO_TAG_TFOOT)});
            break;
        // clang-format off
        case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            // clang-format on
            close_nearest({id(GUMBO_TAG_TD), id(GUMBO_TAG_TH)}, {id(GUMBO_TAG_TR)});
            break;
        // clang-format off
        case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
            // clang-format on
            if (!open_.empty() && open_.back().tag == GUMBO_TAG_OPTION)  // only the innermost
                open_.pop_back();
            break;
        // clang-format off
        case GUMBO_TAG_A: case GUMBO_TAG_NOBR: case GUMBO_TAG_BUTTON: {
            // clang-format on
            const size_t before = open_.size();
            close_nearest({t}, {});
            tangled_ |= open_.size() != before;  // the parser's adoption of misnested tags
            break;
        }
        default:
            if (is_heading(t) && !open_.empty() && is_heading(open_.back().tag))
                open_.pop_back();
            break;
        }
    }

    std::vector<OpenElement> open_;
    bool tangled_ = false;  // the parser's state is more than the open elements, for good
};

}  // namespace bindery::epub
