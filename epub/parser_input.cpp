// What the parser is given: the '<' and '&' that are text escaped, so that it reads them as
// written, and start tags nested beyond a fixed depth made text; and what the tags as
// written say, counted on the way.
#include "parser_input.h"

#include "html_scan.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace bindery::epub {

namespace {

using html::TagId;
using std::string_view;

constexpr TagId id(GumboTag tag) { return TagId(tag); }

// Follows, roughly, the nesting the parser will build, so that a start tag that would open
// an element deeper than max_nesting_depth is made text before the parser sees it.
class NestingGuard {
public:
    // Whether the start tag may open its element.
    bool admit(TagId tag, bool self_closing, bool foreign)
    {
        if (foreign) {
            if (self_closing)
                return true;
        } else {
            if (html::is_void_element(tag))
                return true;
            close_implied_by(tag);
        }
        if (open_.size() >= max_nesting_depth)
            return false;
        open_.push_back(tag);
        return true;
    }

    // Closes the element; returns whether it was the innermost one open, as well-nested
    // markup has it.
    bool end(TagId tag)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k] == tag) {
                const bool innermost = k + 1 == open_.size();
                open_.resize(k);
                return innermost;
            }
            if (is_scope_boundary(open_[k]))
                return false;
        }
        return false;
    }

private:
    static bool is_scope_boundary(TagId t)
    {
        switch (t) {
        case GUMBO_TAG_TABLE: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_BUTTON: case GUMBO_TAG_OBJECT: case GUMBO_TAG_MARQUEE: case GUMBO_TAG_APPLET:
        case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
            return true;
        default:
            return false;
        }
    }
    static bool closes_paragraph(TagId t)
    {
        switch (t) {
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
            const TagId t = open_[k];
            if (std::find(tags.begin(), tags.end(), t) != tags.end()) {
                open_.resize(k);
                return;
            }
            if (is_scope_boundary(t) || std::find(stops.begin(), stops.end(), t) != stops.end())
                return;
        }
    }

    void close_implied_by(TagId t)
    {
        if (closes_paragraph(t))
            close_nearest({id(GUMBO_TAG_P)}, {});
        switch (t) {
        case GUMBO_TAG_LI:
            close_nearest({id(GUMBO_TAG_LI)}, {id(GUMBO_TAG_UL), id(GUMBO_TAG_OL)});
            break;
        case GUMBO_TAG_DT: case GUMBO_TAG_DD:
            close_nearest({id(GUMBO_TAG_DT), id(GUMBO_TAG_DD)}, {id(GUMBO_TAG_DL)});
            break;
        case GUMBO_TAG_TR:
            close_nearest({id(GUMBO_TAG_TR)}, {id(GUMBO_TAG_TBODY), id(GUMBO_TAG_THEAD), id(GUMBO_TAG_TFOOT)});
            break;
        case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            close_nearest({id(GUMBO_TAG_TD), id(GUMBO_TAG_TH)}, {id(GUMBO_TAG_TR)});
            break;
        case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
            close_nearest({id(GUMBO_TAG_OPTION)}, {id(GUMBO_TAG_SELECT)});
            break;
        case GUMBO_TAG_A: case GUMBO_TAG_NOBR: case GUMBO_TAG_BUTTON:
            close_nearest({t}, {});
            break;
        default:
            if (is_heading(t) && !open_.empty() && is_heading(open_.back()))
                open_.pop_back();
            break;
        }
    }

    std::vector<TagId> open_;
};

// Appends the text of a <title> or <textarea>, where the parser reads no markup but
// resolves references, with '<' and the '&' of no known reference escaped.
void append_rcdata(std::string& out, string_view text, qsizetype* text_less_than)
{
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '<') {
            out.append("&lt;");
            ++*text_less_than;
        } else if (c == '&' && !html::begins_reference(text, k)) {
            out.append("&amp;");
        } else {
            out += c;
        }
    }
}

bool is_foreign_root(TagId t) { return t == GUMBO_TAG_SVG || t == GUMBO_TAG_MATH; }

}  // namespace

ParserInput prepare_parser_input(string_view s)
{
    ParserInput result;
    std::string& out = result.html;
    TagCounts& counts = result.tags;
    out.reserve(s.size() + s.size() / 16);
    const size_t n = s.size();
    int foreign_depth = 0;
    NestingGuard nesting;
    size_t run = 0;
    size_t i = 0;
    auto flush = [&](size_t upto) { out.append(s.substr(run, upto - run)); };
    while (i < n) {
        const char c = s[i];
        if (c == '&') {
            if (!html::begins_reference(s, i)) {
                flush(i);
                out.append("&amp;");
                run = i + 1;
            }
            ++i;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        const html::Lt lt = html::classify_lt(s, i, foreign_depth);
        bool self_closing = false;
        switch (lt.kind) {
        case html::LtKind::Text:
            flush(i);
            out.append("&lt;");
            ++counts.text_less_than;
            run = ++i;
            break;
        case html::LtKind::Comment:
            i = html::comment_end(s, i);
            break;
        case html::LtKind::Doctype: {
            const size_t close = s.find('>', i);
            i = close == string_view::npos ? n : close + 1;
            break;
        }
        case html::LtKind::EndTag:
            if (is_foreign_root(lt.tag) && foreign_depth > 0)
                --foreign_depth;
            counts.misnested += nesting.end(lt.tag) ? 0 : 1;
            ++counts.end_tags;
            flush(i);
            run = html::tag_end(s, lt.name_end, &self_closing);
            html::append_tag(out, s.substr(i, run - i));
            i = run;
            break;
        case html::LtKind::StartTag: {
            const size_t end = html::tag_end(s, lt.name_end, &self_closing);
            if (!nesting.admit(lt.tag, self_closing, foreign_depth > 0)) {
                flush(i);  // too deep: the tag stays as text
                out.append("&lt;");
                ++counts.text_less_than;
                run = ++i;
                break;
            }
            if (!(foreign_depth == 0 && html::is_void_element(lt.tag))) {
                ++counts.start_tags;
                counts.closed_tags += foreign_depth > 0 && self_closing ? 0 : 1;
            }
            flush(i);
            html::append_tag(out, s.substr(i, end - i));
            i = run = end;
            if (is_foreign_root(lt.tag) && !self_closing)
                ++foreign_depth;
            else if (foreign_depth == 0 && lt.tag == GUMBO_TAG_PLAINTEXT)
                i = n;
            else if (foreign_depth == 0 && html::is_raw_text_element(lt.tag))
                i = html::raw_text_end(s, i, lt.tag);
            else if (foreign_depth == 0 && (lt.tag == GUMBO_TAG_TITLE || lt.tag == GUMBO_TAG_TEXTAREA)) {
                // Text only, up to the end tag, but with references resolved: a comment or
                // tag in here is text to the parser, and so it is to us.
                const size_t end_of_text = html::raw_text_end(s, i, lt.tag);
                append_rcdata(out, s.substr(i, end_of_text - i), &counts.text_less_than);
                i = run = end_of_text;
            }
            break;
        }
        }
    }
    flush(n);
    return result;
}

}  // namespace bindery::epub
