// What the parser is given: the '<' and '&' that are text escaped, so that it reads them as
// written, and start tags nested beyond a fixed depth made text; and what the tags as
// written say, counted on the way; and where a long text may be cut.
#include "parser_input.h"

#include "content_model.h"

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

constexpr TagId id(GumboTag tag) { return TagId(tag); }

// Follows, roughly, the nesting the parser will build, so that a start tag that would open
// an element deeper than max_nesting_depth is made text before the parser sees it.
class NestingGuard {
public:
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
                return true;  // the parser ignores it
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
        case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
        case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S: case GUMBO_TAG_SMALL:
        case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT: case GUMBO_TAG_U:
            return true;
        default:
            return false;
        }
    }

    // Start tags that mean something only in a table: elsewhere the parser ignores them.
    static bool is_table_part(TagId t)
    {
        switch (t) {
        case GUMBO_TAG_CAPTION: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            return true;
        default:
            return false;
        }
    }
    bool in_table() const
    {
        return std::any_of(open_.begin(), open_.end(),
                           [](const OpenElement& e) { return e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TEMPLATE; });
    }

private:
    // Blocks, formatting elements and the plain inline ones: what a cut may leave open.
    static bool may_stay_open(TagId t)
    {
        if (is_block(t) || is_formatting(t))
            return true;
        switch (t) {
        case GUMBO_TAG_SPAN: case GUMBO_TAG_ABBR: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO: case GUMBO_TAG_CITE:
        case GUMBO_TAG_DATA: case GUMBO_TAG_DFN: case GUMBO_TAG_KBD: case GUMBO_TAG_MARK: case GUMBO_TAG_Q:
        case GUMBO_TAG_SAMP: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TIME: case GUMBO_TAG_VAR:
        case GUMBO_TAG_INS: case GUMBO_TAG_DEL:
            return true;
        default:
            return false;
        }
    }
    static bool is_block(TagId t)
    {
        switch (t) {
        case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_CENTER:
        case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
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
        case GUMBO_TAG_DT: case GUMBO_TAG_DD:
            close_list_item({id(GUMBO_TAG_DT), id(GUMBO_TAG_DD)});
            break;
        case GUMBO_TAG_TR:
            close_nearest({id(GUMBO_TAG_TR)}, {id(GUMBO_TAG_TBODY), id(GUMBO_TAG_THEAD), id(GUMBO_TAG_TFOOT)});
            break;
        case GUMBO_TAG_TD: case GUMBO_TAG_TH:
            close_nearest({id(GUMBO_TAG_TD), id(GUMBO_TAG_TH)}, {id(GUMBO_TAG_TR)});
            break;
        case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
            if (!open_.empty() && open_.back().tag == GUMBO_TAG_OPTION)  // only the innermost
                open_.pop_back();
            break;
        case GUMBO_TAG_A: case GUMBO_TAG_NOBR: case GUMBO_TAG_BUTTON: {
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

bool is_foreign_root(TagId t) { return t == GUMBO_TAG_SVG || t == GUMBO_TAG_MATH; }

// Reads on from the <svg> or <math> start tag at `pos` to the end tag that closes it,
// counting the roots in it as the preparer does, and notes for each root start tag on the
// way whether an end tag of its own closes it. Returns where it stopped: past that end tag,
// or at the end of the text, where the roots still open are noted as never closed unless
// more text may follow.
size_t scan_foreign(string_view s, size_t pos, std::unordered_map<size_t, bool>& closed, bool more_may_follow)
{
    std::vector<size_t> open;
    const size_t n = s.size();
    for (size_t k = pos; k < n;) {
        k = s.find('<', k);
        if (k == string_view::npos)
            break;
        const html::Lt lt = html::classify_lt(s, k, int(open.size()));
        bool self_closing = false;
        switch (lt.kind) {
        case html::LtKind::Text:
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
            if (is_foreign_root(lt.tag) && !self_closing)
                open.push_back(k);
            k = end;
            break;
        }
        case html::LtKind::EndTag:
            k = html::tag_end(s, lt.name_end, &self_closing);
            if (is_foreign_root(lt.tag) && !open.empty()) {
                closed[open.back()] = true;
                open.pop_back();
                if (open.empty())
                    return k;
            }
            break;
        }
    }
    if (!more_may_follow)
        for (const size_t at : open)
            closed[at] = false;
    return n;
}

}  // namespace

struct InputPreparer::State {
    NestingGuard nesting;
    int foreign_depth = 0;
    TagCounts counts;
    qsizetype id_tags = 0;
    // For the <svg> and <math> start tags read ahead of: whether an end tag of their own
    // closes them; and where the last drawing or formula read ahead of ends, before which
    // no cut may fall.
    std::unordered_map<size_t, bool> foreign_closed;
    size_t foreign_end = 0;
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
InputPreparer::InputPreparer(const InputPreparer& other) : state_(std::make_unique<State>(*other.state_)) {}
InputPreparer::InputPreparer(InputPreparer&&) noexcept = default;
InputPreparer& InputPreparer::operator=(InputPreparer&&) noexcept = default;

std::vector<OpenElement> InputPreparer::open_elements() const { return state_->nesting.open(); }
void InputPreparer::move_open_elements(std::vector<OpenElement> open)
{
    state_->nesting.move_open(std::move(open));
    // Nothing read ahead of lies past the cut.
    state_->foreign_closed.clear();
    state_->foreign_end = 0;
}
const TagCounts& InputPreparer::counts() const { return state_->counts; }
qsizetype InputPreparer::id_tags() const { return state_->id_tags; }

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
        bool may_cut = false;  // after a tag that leaves the tokenizer reading text
        if (foreign_depth == 0 && (lt.kind == html::LtKind::StartTag || lt.kind == html::LtKind::EndTag)) {
            const std::optional<bool> markup = st.is_markup(s, i, lt, more_may_follow);
            if (!markup)
                return n;  // not known before more of the text is read
            if (!*markup)
                lt.kind = html::LtKind::Text;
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
            if (is_foreign_root(lt.tag) && foreign_depth > 0) {
                --foreign_depth;
                // The parser matches an end tag in SVG or MathML by its text as written
                // ("</svg >" closes nothing): no cut may rely on where it thinks it is.
                if (run - i != lt.name_end - i + 1)
                    nesting.tangle();
            }
            counts.misnested += nesting.end(lt.tag) ? 0 : 1;
            ++counts.end_tags;
            if (out)
                html::append_tag(*out, s.substr(i, run - i));
            i = run;
            may_cut = true;
            break;
        case html::LtKind::StartTag: {
            const size_t end = html::tag_end(s, lt.name_end, &self_closing);
            if (!nesting.admit(lt.tag, self_closing, foreign_depth > 0, i, end)) {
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
