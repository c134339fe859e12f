// The fast path of the repair: markup of only text, headings, paragraphs, line breaks, rules
// between paragraphs and well-nested inline elements (or inline elements the last paragraph
// closes) is written directly, without the parser.
#include "fast_path.h"

#include "attribute_policy.h"
#include "content_model.h"
#include "html_scan.h"
#include "xml_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

namespace bindery::epub {

namespace {

using std::string_view;

// Inline elements the fast path writes itself, with at most simple attributes: well nested,
// they give the tree the parser would build. `name` is in lower case.
bool is_simple_inline(string_view name)
{
    return !name.empty() && is_plain_inline(gumbo_tagn_enum(name.data(), unsigned(name.size())));
}

// The UTF-8 of a character reference the fast path resolves itself, or nothing: the
// markup characters' names and no-break space, and numbers for characters a book holds
// that the parser takes as they are (no C1 controls, which it maps to other characters).
std::optional<std::string> simple_reference(string_view s, size_t pos, size_t* length)
{
    static constexpr std::pair<string_view, string_view> named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
    for (const auto& [reference, text] : named)
        if (s.substr(pos, reference.size()) == reference) {
            *length = reference.size();
            return std::string(text);
        }
    const html::NumericReference r = html::scan_numeric_reference(s, pos);
    const char32_t value = r.value;
    if (!r.numeric || r.oversized || r.digits == 0 || r.end >= s.size() || s[r.end] != ';' || value < 0x20
        || (value >= 0x7F && value < 0xA0) || !is_written_char(value))
        return std::nullopt;
    *length = r.end + 1 - pos;
    // Encoded by hand: Qt's UTF-32 decoding would take a U+FEFF for a byte-order mark.
    std::string utf8;
    if (value < 0x80) {
        utf8 += char(value);
    } else if (value < 0x800) {
        utf8 += char(0xC0 | (value >> 6));
        utf8 += char(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        utf8 += char(0xE0 | (value >> 12));
        utf8 += char(0x80 | ((value >> 6) & 0x3F));
        utf8 += char(0x80 | (value & 0x3F));
    } else {
        utf8 += char(0xF0 | (value >> 18));
        utf8 += char(0x80 | ((value >> 12) & 0x3F));
        utf8 += char(0x80 | ((value >> 6) & 0x3F));
        utf8 += char(0x80 | (value & 0x3F));
    }
    return utf8;
}

// Appends the attributes of a start tag, from `at` (just past its name) to its '>', as the
// parser path writes them, when they are all simple: ` name="value"`, with no reference in
// the value, of a kind kept as written (class, title, and a link's href to the web or to
// mail), or with `anchors`, a link to a place in the book, and with `ids` too (of a whole
// chapter), a valid id not yet taken, which `anchors` is told of as the attribute policy
// tells of them. Returns the length of the tag, or 0 when the parser must read it.
size_t append_simple_attributes(string_view tag, size_t at, string_view element, QByteArray& out, Anchors* anchors,
                                std::unordered_set<std::string>* ids)
{
    std::array<string_view, 3> seen;
    size_t count = 0;
    while (at < tag.size() && tag[at] == ' ') {
        size_t k = at + 1;
        while (k < tag.size() && tag[k] >= 'a' && tag[k] <= 'z')
            ++k;
        const string_view name = tag.substr(at + 1, k - at - 1);
        if (k + 1 >= tag.size() || tag[k] != '=' || tag[k + 1] != '"')
            return 0;
        const size_t close = tag.find('"', k + 2);
        if (close == string_view::npos)
            return 0;
        const string_view value = tag.substr(k + 2, close - k - 2);
        const ValueRule rule = value_rule(gumbo_tagn_enum(element.data(), unsigned(element.size())), name);
        const bool id = ids && name == "id";
        const bool kept = rule != ValueRule::Other || id;
        if (!kept || count == seen.size() || std::find(seen.begin(), seen.begin() + count, name) != seen.begin() + count
            || value.find('&') != string_view::npos)
            return 0;
        // Line ends and characters a book does not hold: the parser path rewrites or drops
        // them before a link is percent-encoded, so that path must see them.
        qsizetype dropped = 0;
        if (value.find('\r') != string_view::npos || without_dropped(value, &dropped))
            return 0;
        seen[count++] = name;
        std::optional<std::string> href;
        // Links to one place follow one another (a chapter of footnotes): the last one's
        // reading is kept.
        thread_local std::optional<std::string> last_link;
        thread_local std::optional<std::string> last_safe;
        thread_local std::optional<std::string> last_book;
        if (rule == ValueRule::SafeLink && (!last_link || value != *last_link)) {
            last_link = value;
            last_safe = safe_href(value);
            last_book = last_safe ? std::nullopt : book_href(value);
        }
        if (id) {
            // One taken already, or one made valid, is the policy's to write.
            if (!is_ascii_ncname(value) || !ids->emplace(value).second)
                return 0;
            anchors->ids.emplace_back(value);
        } else if (rule == ValueRule::SafeLink && !(href = last_safe)) {
            if (!anchors || !(href = last_book))
                return 0;
            add_link(anchors->links, *href);
        }
        out.append(' ').append(name.data(), qsizetype(name.size())).append("=\"");
        append_xml_escaped(out, href ? string_view(*href) : value, XmlPlace::Attribute);
        out.append('"');
        at = close + 1;
    }
    return at < tag.size() && tag[at] == '>' ? at + 1 : 0;
}

// Nesting deeper than this is left to the parser: well short of where the input scan makes
// start tags text (max_nesting_depth).
constexpr size_t max_simple_depth = 128;
static_assert(max_simple_depth < max_nesting_depth);

// Sections the fast path leaves open around what it writes: where a piece of a long text
// begins inside one, its text and inline elements are written as they are anywhere.
bool is_section(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<SimpleState> simple_state(string_view text, const std::vector<OpenElement>& open)
{
    SimpleState state;
    // Up to the last section the fast path leaves alone, then a paragraph or heading, then
    // inline elements.
    size_t outer = 0;
    for (size_t k = 0; k < open.size(); ++k)
        if (is_section(GumboTag(open[k].tag)))
            outer = k + 1;
    if (open.size() + 1 >= max_simple_depth)
        return std::nullopt;
    for (size_t k = 0; k < open.size(); ++k) {
        const string_view tag = text.substr(open[k].begin, open[k].end - open[k].begin);
        const string_view name = html::tag_name(open[k].tag);
        if (tag.size() < name.size() + 2 || tag.substr(1, name.size()) != name)
            return std::nullopt;  // a name the fast path does not read
        // An inline element open at a cut may have attributes (a link's target): the piece
        // before wrote them, and they do not change what the parser makes of what it holds.
        // Another's the fast path leaves to the parser.
        const bool plain = tag.size() == name.size() + 2;
        if (!plain) {
            QByteArray written;
            Anchors told;  // of where it was written
            if (k < outer || !is_simple_inline(name)
                || append_simple_attributes(tag, name.size() + 1, name, written, &told, nullptr) != tag.size())
                return std::nullopt;
        }
        if (k < outer) {
            const bool section = is_section(GumboTag(open[k].tag));
            if (!section && !is_simple_inline(name))
                return std::nullopt;
            state.outer.push_back(name);
            state.phrasing |= !section;
            continue;
        }
        if (k == outer && (name == "p" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))) {
            if (state.phrasing)
                return std::nullopt;  // inside an inline element the book unwraps it
            state.open = name == "p" ? 'p' : name[1];
            continue;
        }
        if (!is_simple_inline(name))
            return std::nullopt;
        state.inline_open.push_back(name);
    }
    return state;
}

bool serialize_simple(string_view s, QByteArray& out, ContentProperties& found, const SimpleState& begin,
                      const SimpleState& end, bool whole)
{
    qsizetype stray = 0;
    // Links to places in the book are told of as the parser path tells of them; so are a
    // whole chapter's ids, but a piece's are the parser's, which shares ids among pieces.
    Anchors anchors;
    std::unordered_set<std::string> ids;
    const qsizetype start = out.size();
    out.reserve(start + qsizetype(s.size() + s.size() / 16 + 64));
    auto give_up = [&] {
        out.truncate(start);
        return false;
    };
    const size_t n = s.size();
    char open = begin.open;
    std::vector<string_view> inline_open = begin.inline_open;
    const size_t outer = begin.outer.size();
    const bool link_outside = std::find(begin.outer.begin(), begin.outer.end(), "a") != begin.outer.end();
    bool closed_inline = false;  // by the end of their paragraph or heading
    size_t run = 0;
    // A character that is not written may hide a tag ("<b\x01>"): the full path strips
    // such characters before it reads any markup.
    auto flush = [&](size_t upto) { return append_xml_escaped(out, s.substr(run, upto - run)) > 0; };
    html::NextOf<3> next(s, {'<', '&', '\r'});
    for (size_t i = 0; i < n; ++i) {
        i = next.from(i);
        if (i == n)
            break;
        const char c = s[i];
        if (c == '\r')
            return give_up();  // the parser's line-end rules apply
        if (c == '&') {
            if (flush(i))
                return give_up();
            if (html::begins_reference(s, i)) {
                size_t length = 0;
                const std::optional<std::string> text = simple_reference(s, i, &length);
                if (!text || append_xml_escaped(out, string_view(*text)) > 0)
                    return give_up();
                i += length - 1;
                run = i + 1;
                continue;
            }
            out.append("&amp;");
            run = i + 1;
            continue;
        }
        if (c != '<')
            continue;
        if (flush(i))
            return give_up();
        const string_view rest = s.substr(i);
        size_t length = 0;
        if (rest.starts_with("<br>"))
            length = 4;
        else if (rest.starts_with("<br/>"))
            length = 5;
        else if (rest.starts_with("<br />"))
            length = 6;
        // A rule between paragraphs (a scene break) stands where it is written.
        size_t rule = 0;
        if (rest.starts_with("<hr/>"))
            rule = 5;
        else if (rest.starts_with("<hr>"))
            rule = 4;
        if (rule > 0 && open == 0 && inline_open.empty() && !begin.phrasing) {
            out.append("<hr/>");
            i += rule - 1;
            run = i + 1;
            continue;
        }
        if (length > 0) {
            out.append("<br/>");
        } else {
            const bool closing = rest.starts_with("</");
            const size_t at = closing ? 2 : 1;
            char kind = 0;
            if (rest.size() > at + 1 && rest[at] == 'p' && rest[at + 1] == '>') {
                kind = 'p';
                length = at + 2;
            } else if (rest.size() > at + 2 && rest[at] == 'h' && rest[at + 1] >= '1' && rest[at + 1] <= '6'
                       && rest[at + 2] == '>') {
                kind = rest[at + 1];
                length = at + 3;
            }
            size_t name_end = at;
            while (name_end < rest.size() && rest[name_end] >= 'a' && rest[name_end] <= 'z')
                ++name_end;
            const string_view inline_name = rest.substr(at, name_end - at);
            const bool simple_inline = kind == 0 && name_end < rest.size()
                && (rest[name_end] == '>' || (rest[name_end] == ' ' && !closing)) && is_simple_inline(inline_name);
            if (kind != 0 && closing && open == kind && !inline_open.empty() && i + length == n) {
                // The paragraph or heading that ends the text closes the inline elements left
                // open in it. The parser would reopen the formatting ones before any text
                // after it: that is for it to do.
                for (auto e = inline_open.rbegin(); e != inline_open.rend(); ++e)
                    out.append("</").append(e->data(), qsizetype(e->size())).append('>');
                inline_open.clear();
                open = 0;
                closed_inline = true;
            } else if (kind != 0 && (!inline_open.empty() || begin.phrasing)) {
                return give_up();  // a block inside an inline element: the parser moves things, the book unwraps
            } else if (kind != 0 && !closing && open == 0) {
                open = kind;
            } else if (kind != 0 && closing && open == kind) {
                open = 0;
            } else if (simple_inline && !closing && outer + 1 + inline_open.size() < max_simple_depth) {
                // A link in a link is the parser's to mend.
                if (inline_name == "a"
                    && (link_outside || std::find(inline_open.begin(), inline_open.end(), "a") != inline_open.end()))
                    return give_up();
                out.append('<').append(inline_name.data(), qsizetype(inline_name.size()));
                const size_t end = append_simple_attributes(rest, name_end, inline_name, out,
                                                            &anchors, whole ? &ids : nullptr);
                if (end == 0)
                    return give_up();
                out.append('>');
                inline_open.push_back(inline_name);
                i += end - 1;
                run = i + 1;
                continue;
            } else if (simple_inline && closing && !inline_open.empty() && inline_open.back() == inline_name) {
                inline_open.pop_back();
                length = name_end + 1;
            } else if (const html::Lt lt = html::classify_lt(s, i, 0); lt.kind != html::LtKind::Text
                       && (lt.kind == html::LtKind::Comment || lt.kind == html::LtKind::Doctype
                           || is_markup_element(GumboTag(lt.tag)))) {
                return give_up();  // markup: the parser's to read
            } else {
                out.append("&lt;");
                ++stray;
                run = i + 1;
                continue;
            }
            out.append(rest.data(), qsizetype(length));
        }
        i += length - 1;
        run = i + 1;
    }
    if (open != end.open || inline_open != end.inline_open || begin.outer != end.outer || begin.phrasing != end.phrasing
        || flush(n))
        return give_up();
    found.text_less_than += stray;
    found.anchors.append(std::move(anchors));
    if (closed_inline) {
        // Tags closed that the text left open: repaired, and the first formatting element
        // left open is told where it opens.
        found.markup_repaired = true;
        InputPreparer tags;
        tags.run(s, 0, string_view::npos, nullptr);
        if (const std::optional<Unclosed> unclosed = tags.first_unclosed()) {
            found.unclosed = html::tag_name(unclosed->tag).data();  // gumbo's names, for the life of the program
            found.unclosed_line = unclosed->line;
        }
    }
    return true;
}

}  // namespace bindery::epub
