// What the parser is given: the '<' and '&' that are text escaped, so that it reads them as
// written, and start tags nested beyond a fixed depth made text; and what the tags as
// written say, counted on the way; and where a long text may be cut.
#include "parser_input.h"

#include "content_model.h"
#include "drawing_scan.h"
#include "nesting_guard.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace bindery::epub {

namespace {

using html::TagId;
using std::string_view;

}  // namespace

struct InputPreparer::State {
    NestingGuard nesting;
    int foreign_depth = 0;
    TagCounts counts;
    qsizetype id_tags = 0;
    bool in_order = false;  // close_in_order()
    qsizetype closed_in_order = 0;
    // For the <svg> and <math> start tags read ahead of: whether an end tag of their own
    // closes them; and where the last drawing or formula read ahead of ends, before which
    // no cut may fall.
    std::unordered_map<size_t, bool> foreign_closed;
    size_t foreign_end = 0;
    // Of the <math> and <svg> elements HTML broke out of, how many end tags of their own are
    // still to come: the parser ignores them.
    InputPreparer::IgnoredEnds broken_out{};
    // The line the text is on (the heading's, until the first </h1>; then one more for
    // each line break written as the chapter's markup writes it), and for each formatting
    // element, how many of its start tags no end tag has closed yet and the line of the
    // first of them: each end tag closes the last one open.
    qsizetype line = 1;
    bool past_heading = false;
    struct Unmatched {
        qsizetype count = 0;
        qsizetype first_line = 0;
    };
    std::array<Unmatched, GUMBO_TAG_UNKNOWN> formatting_open{};

    // Whether the tag at `pos` of s, outside SVG and MathML, is markup rather than text about
    // markup: a tag of an element the book keeps; of a table's parts, only in a table, where
    // the parser reads them; of <svg> and <math>, only where an end tag of their own closes
    // them (an <svg> opened in running text is a word, not a drawing). Nothing where that
    // lies past the end of s and more may follow.
    std::optional<bool> is_markup(string_view s, size_t pos, const html::Lt& lt, bool more_may_follow)
    {
        const auto tag = GumboTag(lt.tag);
        if (!is_markup_element(tag))
            return false;
        if (nesting.is_table_part(tag))
            return nesting.in_table();
        if (!is_foreign_root(tag))
            return true;
        if (lt.kind == html::LtKind::EndTag)
            return false;  // nothing of SVG or MathML is open to close
        bool self_closing = false;
        html::tag_end(s, lt.name_end, &self_closing);
        if (self_closing)
            return true;
        auto known = foreign_closed.find(pos);
        if (known == foreign_closed.end()) {
            foreign_end = std::max(foreign_end, scan_foreign(s, pos, foreign_closed, more_may_follow));
            known = foreign_closed.find(pos);
            if (known == foreign_closed.end())
                return std::nullopt;
        }
        return known->second;
    }
};

InputPreparer::InputPreparer(std::vector<OpenElement> open) : state_(std::make_unique<State>())
{
    state_->nesting = NestingGuard(std::move(open));
}

InputPreparer::~InputPreparer() = default;
InputPreparer::InputPreparer(const InputPreparer& other) : state_(std::make_unique<State>(*other.state_))
{
}
InputPreparer::InputPreparer(InputPreparer&&) noexcept = default;
InputPreparer& InputPreparer::operator=(InputPreparer&&) noexcept = default;

std::vector<OpenElement> InputPreparer::open_elements() const
{
    return state_->nesting.open();
}
void InputPreparer::move_open_elements(std::vector<OpenElement> open)
{
    state_->nesting.move_open(std::move(open));
    // Nothing read ahead of lies past the cut.
    state_->foreign_closed.clear();
    state_->foreign_end = 0;
}
const TagCounts& InputPreparer::counts() const
{
    return state_->counts;
}
qsizetype InputPreparer::id_tags() const
{
    return state_->id_tags;
}
bool InputPreparer::adopted() const
{
    return state_->nesting.adopted();
}
void InputPreparer::close_in_order()
{
    state_->in_order = true;
}
qsizetype InputPreparer::closed_in_order() const
{
    return state_->closed_in_order;
}

InputPreparer::IgnoredEnds InputPreparer::ignored_ends() const
{
    return state_->broken_out;
}
void InputPreparer::expect_ignored_ends(IgnoredEnds ends)
{
    state_->broken_out = ends;
}

std::optional<Unclosed> InputPreparer::first_unclosed() const
{
    std::optional<Unclosed> first;
    for (size_t tag = 0; tag < state_->formatting_open.size(); ++tag) {
        const State::Unmatched& open = state_->formatting_open[tag];
        if (open.count > 0 && (!first || open.first_line < first->line))
            first = Unclosed{TagId(tag), open.first_line};
    }
    return first;
}

namespace {

// Whether a tag's attributes may hold an id: a name "id" where an attribute name may
// begin and end (a false alarm in a value does no harm).
bool may_hold_id(string_view attributes)
{
    for (size_t k = 1; k + 1 < attributes.size(); ++k) {
        if ((attributes[k] | 0x20) != 'i' || (attributes[k + 1] | 0x20) != 'd')
            continue;
        const char before = attributes[k - 1];
        const char after = k + 2 < attributes.size() ? attributes[k + 2] : '>';
        if ((html::is_html_space(before) || before == '/' || before == '"' || before == '\'')
            && (html::is_html_space(after) || after == '=' || after == '/' || after == '>'))
            return true;
    }
    return false;
}

// Closes the element open at `k` of the guard's open elements (of kind `tag`) in order: the
// end tags of those inside it, innermost first, then its own, then the start tags of those
// inside it again, as they were written. The parser reads them for what it would have adopted.
void close_at(NestingGuard& nesting, size_t k, string_view s, std::string* out, TagCounts& counts, qsizetype& id_tags)
{
    const std::vector<OpenElement> inside(nesting.open().begin() + long(k) + 1, nesting.open().end());
    const html::TagId tag = nesting.open()[k].tag;
    auto close = [&](html::TagId t) {
        if (out)
            out->append("</").append(html::tag_name(t)).append(">");
        nesting.end(t, false);
    };
    for (size_t j = inside.size(); j-- > 0;)
        close(inside[j].tag);
    close(tag);
    for (const OpenElement& e : inside) {
        const string_view tag_text = s.substr(e.begin, e.end - e.begin);
        nesting.admit(e.tag, false, false, e.begin, e.end, tag_text);
        if (out)
            html::append_tag(*out, tag_text);
        ++counts.start_tags;
        ++counts.closed_tags;
        id_tags += may_hold_id(tag_text) ? 1 : 0;
    }
}

}  // namespace

size_t InputPreparer::run(string_view s, size_t from, size_t min_cut, std::string* out, bool more_may_follow)
{
    State& st = *state_;
    TagCounts& counts = st.counts;
    int& foreign_depth = st.foreign_depth;
    NestingGuard& nesting = st.nesting;
    const size_t n = s.size();
    size_t run = from;
    size_t i = from;
    auto flush = [&](size_t upto) {
        if (out)
            out->append(s.substr(run, upto - run));
    };
    auto append = [&](string_view text) {
        if (out)
            out->append(text);
    };
    // Closes the drawings and formulas open up to where HTML is read again, each element in
    // them by its end tag; the end tags of those drawings, further on, are then ignored.
    auto break_out = [&](TagId tag) {
        for (InDrawing d = in_drawing(nesting.open(), tag); foreign_depth > 0 && !d.html;
             d = in_drawing(nesting.open(), tag)) {
            ++st.broken_out[nesting.open()[d.root].tag == GUMBO_TAG_SVG];
            while (nesting.open().size() > d.root) {
                const TagId t = nesting.open().back().tag;
                append("</");
                append(html::tag_name(t));
                append(">");
                nesting.end(t, true);
            }
            --foreign_depth;
        }
    };
    size_t text_from = from;  // where the text since the last tag, comment or doctype begins
    html::NextOf<2> next(s, {'<', '&'}, from);
    while (i < n) {
        i = next.from(i);
        if (i == n)
            break;
        const char c = s[i];
        if (c == '&') {
            if (!html::begins_reference(s, i)) {
                flush(i);
                append("&amp;");
                run = i + 1;
            }
            ++i;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        html::Lt lt = html::classify_lt(s, i, foreign_depth);
        bool self_closing = false;
        // Text before a tag, comment or doctype: the parser reopens formatting elements for it.
        if (lt.kind != html::LtKind::Text && i > text_from && foreign_depth == 0)
            nesting.text();
        bool may_cut = false;  // after a tag that leaves the tokenizer reading text
        if (foreign_depth == 0 && lt.kind == html::LtKind::EndTag && is_foreign_root(lt.tag)
            && st.broken_out[lt.tag == GUMBO_TAG_SVG] > 0) {
            // The end tag of a drawing HTML broke out of: ignored, as a browser ignores it.
            --st.broken_out[lt.tag == GUMBO_TAG_SVG];
            flush(i);
            i = run = html::tag_end(s, lt.name_end, &self_closing);
            ++counts.misnested;
            text_from = i;
            continue;
        }
        if (foreign_depth == 0 && (lt.kind == html::LtKind::StartTag || lt.kind == html::LtKind::EndTag)) {
            const std::optional<bool> markup = st.is_markup(s, i, lt, more_may_follow);
            if (!markup)
                return n;  // not known before more of the text is read
            if (!*markup)
                lt.kind = html::LtKind::Text;
        } else if (foreign_depth > 0 && lt.kind == html::LtKind::EndTag && !in_drawing(nesting.open(), lt.tag).tag_open) {
            if (ends_around_drawing(nesting.open(), lt.tag)) {
                // The end of a paragraph or heading open around the drawing (a drawing with a
                // blank line in it, read as paragraphs) closes the drawing first, as a
                // browser's parser reads it; then it ends its own element as HTML.
                flush(i);
                run = i;
                break_out(lt.tag);
                ++counts.misnested;
            } else {
                // In a drawing or formula, the end tag of nothing open in it would be read as
                // HTML and may close the drawing from outside, where the scan does not follow:
                // text.
                lt.kind = html::LtKind::Text;
            }
        }
        switch (lt.kind) {
        case html::LtKind::Text:
            flush(i);
            append("&lt;");
            ++counts.text_less_than;
            run = ++i;
            break;
        case html::LtKind::Comment:
            i = html::comment_end(s, i);
            break;
        case html::LtKind::Doctype:
            i = html::doctype_end(s, i);
            break;
        case html::LtKind::EndTag:
            flush(i);
            run = html::tag_end(s, lt.name_end, &self_closing);
            if (foreign_depth == 0) {
                if (lt.tag == GUMBO_TAG_H1 && !st.past_heading) {
                    st.past_heading = true;
                    ++st.line;
                }
                if (NestingGuard::is_formatting(lt.tag) && st.formatting_open[lt.tag].count > 0)
                    --st.formatting_open[lt.tag].count;
            }
            if (is_foreign_root(lt.tag) && foreign_depth > 0)
                --foreign_depth;
            if (const std::optional<size_t> k =
                    st.in_order && foreign_depth == 0 ? nesting.closable_in_order(lt.tag) : std::nullopt;
                k && *k + 1 < nesting.open().size()) {
                close_at(nesting, *k, s, out, counts, st.id_tags);
                ++counts.misnested;
                ++counts.end_tags;
                ++st.closed_in_order;
                i = run;
                may_cut = true;
                break;
            }
            counts.misnested += nesting.end(lt.tag, foreign_depth > 0) ? 0 : 1;
            ++counts.end_tags;
            // The tokenizer reads an end tag's name and ignores what follows it (white space,
            // attributes, '/'), but the parser matches one in SVG or MathML by its text as
            // written ("</svg >" would close nothing): it is given the name alone.
            if (out)
                out->append("</").append(html::tag_name(lt.tag)).append(">");
            i = run;
            may_cut = true;
            break;
        case html::LtKind::StartTag: {
            // In a drawing or formula, the name of an element the parser gives a mode of its own
            // (a select, a table's parts, the document's own) names an element of the drawing,
            // which the parser mistakes for its own further on and fails an assertion of its
            // on: it stays text, which no drawing has room for.
            if (foreign_depth > 0 && is_parser_mode_tag(lt.tag)) {
                flush(i);
                append("&lt;");
                ++counts.text_less_than;
                run = ++i;
                break;
            }
            // HTML that breaks out of a drawing or formula (a picture, a paragraph) closes it
            // first, as a browser's parser does: the parser here, given a body's fragment,
            // would keep it as an element of the drawing, which a book cannot show.
            if (foreign_depth > 0 && breaks_out(lt.tag) && !in_drawing(nesting.open(), lt.tag).html) {
                flush(i);
                run = i;
                break_out(lt.tag);
                ++counts.misnested;
                // Read again as HTML: outside the drawing it is markup, as any tag is.
                if (foreign_depth == 0) {
                    const std::optional<bool> markup = st.is_markup(s, i, lt, more_may_follow);
                    if (!markup || !*markup) {
                        append("&lt;");
                        ++counts.text_less_than;
                        run = ++i;
                        break;
                    }
                }
            }
            const size_t end = html::tag_end(s, lt.name_end, &self_closing);
            // A link's start tag closes the link open, which the parser adopts: a repair of
            // the text's markup, however the closing is written.
            if (!st.in_order && foreign_depth == 0 && lt.tag == GUMBO_TAG_A && nesting.closable_in_order(lt.tag))
                ++counts.misnested;
            if (st.in_order && foreign_depth == 0 && lt.tag == GUMBO_TAG_A)
                if (const std::optional<size_t> k = nesting.closable_in_order(lt.tag)) {
                    flush(i);
                    run = i;
                    // The link innermost closes as the parser closes it; else the closing is
                    // written in order.
                    if (*k + 1 < nesting.open().size()) {
                        ++counts.misnested;
                        ++st.closed_in_order;
                    }
                    close_at(nesting, *k, s, out, counts, st.id_tags);
                }
            if (!nesting.admit(lt.tag, self_closing, foreign_depth > 0, i, end, s.substr(i, end - i))) {
                flush(i);  // too deep: the tag stays as text
                append("&lt;");
                ++counts.text_less_than;
                run = ++i;
                break;
            }
            st.id_tags += may_hold_id(s.substr(lt.name_end, end - lt.name_end)) ? 1 : 0;
            if (foreign_depth == 0) {
                if (lt.tag == GUMBO_TAG_BR && s.compare(i, 5, "<br/>") == 0)
                    st.line += st.past_heading ? 1 : 0;
                else if (NestingGuard::is_formatting(lt.tag)) {
                    State::Unmatched& open = st.formatting_open[lt.tag];
                    if (lt.tag == GUMBO_TAG_A)
                        open.count = 0;  // a link's start tag closes the link open
                    if (open.count++ == 0)
                        open.first_line = st.line;
                }
            }
            if (!(foreign_depth == 0 && html::is_void_element(lt.tag))) {
                ++counts.start_tags;
                counts.closed_tags += foreign_depth > 0 && self_closing ? 0 : 1;
            }
            flush(i);
            if (out)
                html::append_tag(*out, s.substr(i, end - i));
            i = run = end;
            if (is_foreign_root(lt.tag) && !self_closing)
                ++foreign_depth;
            else
                may_cut = true;
            break;
        }
        }
        if (lt.kind != html::LtKind::Text)
            text_from = i;
        if (may_cut && i >= min_cut && i >= st.foreign_end && foreign_depth == 0 && nesting.at_cut()) {
            flush(i);
            return i;
        }
    }
    flush(n);
    return n;
}

ParserInput prepare_parser_input(string_view s)
{
    ParserInput result;
    result.html.reserve(s.size() + s.size() / 16);
    InputPreparer preparer;
    preparer.run(s, 0, string_view::npos, &result.html);
    result.tags = preparer.counts();
    result.unclosed = preparer.first_unclosed();
    return result;
}

}  // namespace bindery::epub
