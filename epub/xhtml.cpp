#include "xhtml.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bindery::epub {

bool is_xml_char(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c <= 0xD7FF)
        return true;
    if (c < 0xE000)
        return false;
    if (c <= 0xFFFD)
        return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

bool is_written_char(char32_t c)
{
    return is_xml_char(c) && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xFDD0 && c <= 0xFDEF)
        && (c & 0xFFFE) != 0xFFFE;
}

QString written_text(const QString& text)
{
    const QList<uint> code_points = text.toUcs4();
    if (std::all_of(code_points.begin(), code_points.end(), [](uint c) { return is_written_char(c); }))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (const uint c : code_points)
        if (is_written_char(c))
            clean += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    return clean;
}

namespace {

using std::string_view;

constexpr bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool istarts_with(string_view s, size_t pos, string_view prefix)
{
    if (s.size() - pos < prefix.size())
        return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (to_lower(s[pos + k]) != prefix[k])
            return false;
    return true;
}

// Element names that count as tags inside <svg> and <math>, lower-cased as the HTML
// tokenizer sees them. Sorted for binary search.
constexpr std::array<string_view, 63> svg_names = {
    "a", "animate", "animatemotion", "animatetransform", "circle", "clippath", "defs", "desc",
    "ellipse", "feblend", "fecolormatrix", "fecomponenttransfer", "fecomposite",
    "feconvolvematrix", "fediffuselighting", "fedisplacementmap", "fedistantlight",
    "fedropshadow", "feflood", "fefunca", "fefuncb", "fefuncg", "fefuncr", "fegaussianblur",
    "feimage", "femerge", "femergenode", "femorphology", "feoffset", "fepointlight",
    "fespecularlighting", "fespotlight", "fetile", "feturbulence", "filter", "font",
    "foreignobject", "g", "glyph", "image", "line", "lineargradient", "marker", "mask",
    "metadata", "mpath", "path", "pattern", "polygon", "polyline", "radialgradient", "rect",
    "script", "set", "stop", "style", "svg", "switch", "symbol", "text", "textpath", "title",
    "tspan"};
constexpr std::array<string_view, 3> svg_names_tail = {"use", "view", "vkern"};
constexpr std::array<string_view, 34> mathml_names = {
    "annotation", "annotation-xml", "maction", "maligngroup", "malignmark", "math", "menclose",
    "merror", "mfenced", "mfrac", "mglyph", "mi", "mlabeledtr", "mmultiscripts", "mn", "mo",
    "mover", "mpadded", "mphantom", "mprescripts", "mroot", "mrow", "ms", "mspace", "msqrt",
    "mstyle", "msub", "msubsup", "msup", "mtable", "mtd", "mtext", "mtr", "munder"};
constexpr std::array<string_view, 3> mathml_names_tail = {"munderover", "none", "semantics"};

template <size_t N>
bool sorted_contains(const std::array<string_view, N>& names, string_view name)
{
    return std::binary_search(names.begin(), names.end(), name);
}

bool is_foreign_name(string_view lower_name)
{
    return sorted_contains(svg_names, lower_name) || sorted_contains(svg_names_tail, lower_name)
        || sorted_contains(mathml_names, lower_name)
        || sorted_contains(mathml_names_tail, lower_name);
}

// ---------------------------------------------------------------------------------------
// Scanning: which '<' and '&' are markup.

enum class LtKind { Text, StartTag, EndTag, Comment, Doctype };

struct Lt {
    LtKind kind = LtKind::Text;
    std::string name;  // lower-cased tag name for tags
    size_t name_end = 0;
};

// The tag name the HTML tokenizer would read at pos: up to white space, '/' or '>'.
size_t tag_name_end(string_view s, size_t pos)
{
    while (pos < s.size() && !is_html_space(s[pos]) && s[pos] != '/' && s[pos] != '>')
        ++pos;
    return pos;
}

Lt classify_lt(string_view s, size_t pos, int foreign_depth)
{
    Lt lt;
    const size_t n = s.size();
    if (pos + 1 >= n)
        return lt;
    const char next = s[pos + 1];
    if (next == '!') {
        if (s.compare(pos, 4, "<!--") == 0)
            lt.kind = LtKind::Comment;
        else if (istarts_with(s, pos + 2, "doctype"))
            lt.kind = LtKind::Doctype;
        return lt;
    }
    const bool end_tag = next == '/';
    const size_t name_begin = pos + (end_tag ? 2 : 1);
    if (name_begin >= n || !is_ascii_alpha(s[name_begin]))
        return lt;
    const size_t name_end = tag_name_end(s, name_begin);
    constexpr size_t longest_name = 24;
    if (name_end - name_begin > longest_name)
        return lt;
    std::string name(s.substr(name_begin, name_end - name_begin));
    std::transform(name.begin(), name.end(), name.begin(), to_lower);
    const bool known = gumbo_tagn_enum(name.data(), unsigned(name.size())) != GUMBO_TAG_UNKNOWN
        || (foreign_depth > 0 && is_foreign_name(name));
    if (!known)
        return lt;
    lt.kind = end_tag ? LtKind::EndTag : LtKind::StartTag;
    lt.name = std::move(name);
    lt.name_end = name_end;
    return lt;
}

// Where a tag ends (just past its '>'), reading its attributes as the tokenizer does.
size_t tag_end(string_view s, size_t pos, bool* self_closing)
{
    const size_t n = s.size();
    *self_closing = false;
    while (pos < n) {
        const char c = s[pos];
        if (is_html_space(c)) {
            ++pos;
            continue;
        }
        if (c == '/') {
            ++pos;
            if (pos < n && s[pos] == '>') {
                *self_closing = true;
                return pos + 1;
            }
            continue;
        }
        if (c == '>')
            return pos + 1;
        ++pos;  // the first character of a name may be anything, '=' included
        while (pos < n && !is_html_space(s[pos]) && s[pos] != '/' && s[pos] != '>'
               && s[pos] != '=')
            ++pos;
        while (pos < n && is_html_space(s[pos]))
            ++pos;
        if (pos < n && s[pos] == '=') {
            ++pos;
            while (pos < n && is_html_space(s[pos]))
                ++pos;
            if (pos < n && (s[pos] == '"' || s[pos] == '\'')) {
                const size_t close = s.find(s[pos], pos + 1);
                if (close == string_view::npos)
                    return n;
                pos = close + 1;
            } else {
                while (pos < n && !is_html_space(s[pos]) && s[pos] != '>')
                    ++pos;
            }
        }
    }
    return n;
}

size_t comment_end(string_view s, size_t pos)
{
    if (s.compare(pos, 5, "<!-->") == 0)
        return pos + 5;
    if (s.compare(pos, 6, "<!--->") == 0)
        return pos + 6;
    for (size_t k = s.find("--", pos + 4); k != string_view::npos; k = s.find("--", k + 1)) {
        if (k + 2 < s.size() && s[k + 2] == '>')
            return k + 3;
        if (s.compare(k + 2, 2, "!>") == 0)
            return k + 4;
    }
    return s.size();
}

// Where raw text that began at pos ends: at the matching end tag, or the end of input.
size_t raw_text_end(string_view s, size_t pos, string_view name)
{
    for (size_t k = s.find("</", pos); k != string_view::npos; k = s.find("</", k + 1)) {
        const size_t after = k + 2 + name.size();
        if (istarts_with(s, k + 2, name) && (after >= s.size() || is_html_space(s[after])
                                              || s[after] == '/' || s[after] == '>'))
            return k;
    }
    return s.size();
}

bool is_raw_text_element(string_view name)
{
    return name == "script" || name == "style" || name == "xmp" || name == "iframe"
        || name == "noembed" || name == "noframes";
}

// Whether the parser resolves "&name;" to a character. The entity table lives inside gumbo,
// so ask gumbo once per name: a full match consumes the ';'.
bool is_known_entity(string_view name)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, bool> known;
    std::string key(name);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    const std::string probe = "&" + key + ";";
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, probe.data(), probe.size());
    bool result = false;
    const GumboVector& children = output->root->v.element.children;
    if (children.length == 1) {
        const auto* node = static_cast<const GumboNode*>(children.data[0]);
        if (node->type == GUMBO_NODE_TEXT)
            result = std::strchr(node->v.text.text, ';') == nullptr;
    }
    gumbo_destroy_output(&options, output);
    std::lock_guard lock(mutex);
    known.emplace(std::move(key), result);
    return result;
}

// A numeric reference at pos ("&#123", "&#x1F"), as far as its digits go.
struct NumericReference {
    bool numeric = false;    // "&#" at all
    bool oversized = false;  // a number beyond U+10FFFF
    size_t digits = 0;
    size_t end = 0;          // just past the digits
};

NumericReference scan_numeric_reference(string_view s, size_t pos)
{
    NumericReference r;
    size_t k = pos + 1;
    const size_t n = s.size();
    if (k >= n || s[k] != '#')
        return r;
    r.numeric = true;
    ++k;
    const bool hex = k < n && (s[k] == 'x' || s[k] == 'X');
    if (hex)
        ++k;
    std::uint32_t value = 0;
    for (; k < n; ++k, ++r.digits) {
        const char c = s[k];
        int digit;
        if (is_ascii_digit(c))
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + std::uint32_t(digit);
    }
    r.oversized = value > 0x10FFFF;
    r.end = k;
    return r;
}

// Whether the '&' at pos begins a numeric reference to a number beyond U+10FFFF, with or
// without its ';'. The parser mishandles those (its arithmetic overflows and it writes bytes
// that are not UTF-8), so they never reach it.
bool begins_oversized_reference(string_view s, size_t pos)
{
    return scan_numeric_reference(s, pos).oversized;
}

// True when the '&' at pos begins a character reference that the parser resolves:
// "&#123;", "&#x1F;" (up to U+10FFFF: the parser mishandles larger numbers) or "&name;"
// with a known name.
bool begins_reference(string_view s, size_t pos)
{
    size_t k = pos + 1;
    const size_t n = s.size();
    if (const NumericReference r = scan_numeric_reference(s, pos); r.numeric)
        return !r.oversized && r.digits > 0 && r.end < n && s[r.end] == ';';
    if (k >= n || !is_ascii_alpha(s[k]))
        return false;
    while (k < n && is_ascii_alnum(s[k]))
        ++k;
    constexpr size_t longest_entity = 32;
    if (k >= n || s[k] != ';' || k - pos - 1 > longest_entity)
        return false;
    return is_known_entity(s.substr(pos + 1, k - pos - 1));
}

// Appends a tag as written, but for references the parser would mishandle.
void append_tag(std::string& out, string_view tag)
{
    size_t run = 0;
    for (size_t k = tag.find('&'); k != string_view::npos; k = tag.find('&', k + 1)) {
        if (begins_oversized_reference(tag, k)) {
            out.append(tag.substr(run, k - run)).append("&amp;");
            run = k + 1;
        }
    }
    out.append(tag.substr(run));
}

// ---------------------------------------------------------------------------------------
// Writing XML text.

// The length of the UTF-8 sequence at p if it encodes a character that is not written
// (see is_written_char()), else 0. Valid UTF-8 is assumed: only the lead bytes 00-1F, 7F,
// C2, EF and F0-F4 can begin one.
size_t dropped_length(const unsigned char* p, size_t available)
{
    const unsigned char c = p[0];
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    if (c == 0x7F)
        return 1;
    if (c == 0xC2)  // U+0080 to U+009F
        return available >= 2 && p[1] >= 0x80 && p[1] <= 0x9F ? 2 : 0;
    if (c == 0xEF && available >= 3) {  // U+FDD0 to U+FDEF, U+FFFE, U+FFFF
        if (p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF)
            return 3;
        return p[1] == 0xBF && (p[2] & 0xFE) == 0xBE ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4 && available >= 4)  // U+1FFFE, U+1FFFF, ... U+10FFFF
        return (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && (p[3] & 0xFE) == 0xBE ? 4 : 0;
    return 0;
}

// Bytes that need a look: markup characters and the lead bytes of characters not written.
constexpr std::array<bool, 256> make_notable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = c != '\t' && c != '\n' && c != '\r';
    for (const int c : {int('<'), int('>'), int('&'), int('"'), 0x7F, 0xC2, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4})
        t[size_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> notable = make_notable();

// Appends text with '<', '>', '&' (and '"' in attributes) escaped and the characters that
// are not written dropped; returns how many were dropped.
qsizetype append_escaped(QByteArray& out, string_view text, bool attribute)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t run = 0;
    qsizetype dropped = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (!notable[c])
            continue;
        const char* replacement = "";
        size_t length = 1;
        if (c == '<') {
            replacement = "&lt;";
        } else if (c == '>') {
            replacement = "&gt;";
        } else if (c == '&') {
            replacement = "&amp;";
        } else if (c == '"') {
            if (!attribute)
                continue;
            replacement = "&quot;";
        } else {
            length = dropped_length(p + i, n - i);
            if (length == 0)
                continue;
            ++dropped;
        }
        out.append(text.data() + run, qsizetype(i - run));
        out.append(replacement);
        i += length - 1;
        run = i + 1;
    }
    out.append(text.data() + run, qsizetype(n - run));
    return dropped;
}

// The text without the characters that are not written, or nothing when it has none.
std::optional<std::string> without_dropped(string_view text, qsizetype* dropped)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::optional<std::string> clean;
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t length = notable[p[i]] ? dropped_length(p + i, n - i) : 0;
        if (length == 0)
            continue;
        if (!clean)
            clean.emplace().reserve(n);
        ++*dropped;
        clean->append(text.substr(run, i - run));
        i += length - 1;
        run = i + 1;
    }
    if (clean)
        clean->append(text.substr(run));
    return clean;
}

// ---------------------------------------------------------------------------------------
// The fast path: a fragment of only text, headings, paragraphs and line breaks, without
// references, gives the same tree under any parse, so it is written directly.

// Appends to `out` and returns true, counting the '<' kept as text, or leaves `out` as it
// was and returns false.
bool serialize_simple(string_view s, QByteArray& out, qsizetype* text_less_than)
{
    qsizetype stray = 0;
    const qsizetype start = out.size();
    out.reserve(start + qsizetype(s.size() + s.size() / 16 + 64));
    auto give_up = [&] {
        out.truncate(start);
        return false;
    };
    const size_t n = s.size();
    char open = 0;  // 'p', '1'..'6' for an open paragraph or heading, 0 for none
    size_t run = 0;
    // A character that is not written may hide a tag ("<b\x01>"): the full path strips
    // such characters before it reads any markup.
    auto flush = [&](size_t upto) { return append_escaped(out, s.substr(run, upto - run), false) > 0; };
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '\r')
            return give_up();  // the parser's line-end rules apply
        if (c == '&') {
            if (begins_reference(s, i) || flush(i))
                return give_up();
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
        if (length > 0) {
            out.append("<br/>");
        } else {
            const bool closing = rest.starts_with("</");
            const size_t at = closing ? 2 : 1;
            char kind = 0;
            if (rest.size() > at + 1 && rest[at] == 'p' && rest[at + 1] == '>') {
                kind = 'p';
                length = at + 2;
            } else if (rest.size() > at + 2 && rest[at] == 'h' && rest[at + 1] >= '1'
                       && rest[at + 1] <= '6' && rest[at + 2] == '>') {
                kind = rest[at + 1];
                length = at + 3;
            }
            if (kind != 0 && !closing && open == 0) {
                open = kind;
            } else if (kind != 0 && closing && open == kind) {
                open = 0;
            } else if (classify_lt(s, i, 0).kind != LtKind::Text) {
                return give_up();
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
    if (open != 0 || flush(n))
        return give_up();
    *text_less_than += stray;
    return true;
}

// ---------------------------------------------------------------------------------------
// The full path, step one: escape the '<' and '&' that are text, so that the parser reads
// them as written. Tags, comments and raw text pass unchanged.

// Follows, roughly, the nesting the parser will build, so that a start tag that would open
// an element deeper than max_depth is made text before the parser sees it. The parser's
// memory grows with the square of the depth, and browsers cap it likewise.
bool is_void_element(string_view n)
{
    static constexpr std::array<string_view, 19> names = {
        "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
        "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(names.begin(), names.end(), n) != names.end();
}

class NestingGuard {
public:
    static constexpr size_t max_depth = 512;

    // Whether the start tag may open its element.
    bool admit(const std::string& name, bool self_closing, bool foreign)
    {
        if (foreign) {
            if (self_closing)
                return true;
        } else {
            if (is_void_element(name))
                return true;
            close_implied_by(name);
        }
        if (open_.size() >= max_depth)
            return false;
        open_.push_back(name);
        return true;
    }

    // Closes the element; returns whether it was the innermost one open, as well-nested
    // markup has it.
    bool end(const std::string& name)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k] == name) {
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
    static bool is_scope_boundary(string_view n)
    {
        return n == "table" || n == "td" || n == "th" || n == "caption" || n == "button"
            || n == "object" || n == "marquee" || n == "applet" || n == "template" || n == "svg"
            || n == "math";
    }
    static bool closes_paragraph(string_view n)
    {
        static constexpr std::array<string_view, 33> names = {
            "address", "article", "aside", "blockquote", "center", "dd", "details", "dir", "div",
            "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
            "h4", "h5", "h6", "header", "hgroup", "hr", "li", "listing", "main", "menu", "nav",
            "ol", "p", "pre"};
        return std::find(names.begin(), names.end(), n) != names.end() || n == "section"
            || n == "summary" || n == "table" || n == "ul" || n == "xmp" || n == "plaintext";
    }
    static bool is_heading(string_view n)
    {
        return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
    }

    // Pops to the nearest element named in `names`, unless a boundary comes first.
    void close_nearest(std::initializer_list<string_view> names, std::initializer_list<string_view> stops)
    {
        for (size_t k = open_.size(); k-- > 0;) {
            const string_view n = open_[k];
            if (std::find(names.begin(), names.end(), n) != names.end()) {
                open_.resize(k);
                return;
            }
            if (is_scope_boundary(n) || std::find(stops.begin(), stops.end(), n) != stops.end())
                return;
        }
    }

    void close_implied_by(string_view name)
    {
        if (closes_paragraph(name))
            close_nearest({"p"}, {});
        if (name == "li")
            close_nearest({"li"}, {"ul", "ol"});
        else if (name == "dt" || name == "dd")
            close_nearest({"dt", "dd"}, {"dl"});
        else if (is_heading(name) && !open_.empty() && is_heading(open_.back()))
            open_.pop_back();
        else if (name == "tr")
            close_nearest({"tr"}, {"tbody", "thead", "tfoot"});
        else if (name == "td" || name == "th")
            close_nearest({"td", "th"}, {"tr"});
        else if (name == "option" || name == "optgroup")
            close_nearest({"option"}, {"select"});
        else if (name == "a" || name == "nobr" || name == "button")
            close_nearest({name}, {});
    }

    std::vector<std::string> open_;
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
        } else if (c == '&' && !begins_reference(text, k)) {
            out.append("&amp;");
        } else {
            out += c;
        }
    }
}

struct MarkupCounts {
    qsizetype text_less_than = 0;
    qsizetype start_tags = 0;     // of elements that are not void
    qsizetype closed_tags = 0;    // of those, the ones that need an end tag
    qsizetype end_tags = 0;
    qsizetype misnested = 0;      // end tags that close something other than the innermost element
};

std::string escape_stray_markup(string_view s, MarkupCounts* counts)
{
    std::string out;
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
            if (!begins_reference(s, i)) {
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
        const Lt lt = classify_lt(s, i, foreign_depth);
        bool self_closing = false;
        switch (lt.kind) {
        case LtKind::Text:
            flush(i);
            out.append("&lt;");
            ++counts->text_less_than;
            run = ++i;
            break;
        case LtKind::Comment:
            i = comment_end(s, i);
            break;
        case LtKind::Doctype: {
            const size_t close = s.find('>', i);
            i = close == string_view::npos ? n : close + 1;
            break;
        }
        case LtKind::EndTag:
            if ((lt.name == "svg" || lt.name == "math") && foreign_depth > 0)
                --foreign_depth;
            counts->misnested += nesting.end(lt.name) ? 0 : 1;
            ++counts->end_tags;
            flush(i);
            run = tag_end(s, lt.name_end, &self_closing);
            append_tag(out, s.substr(i, run - i));
            i = run;
            break;
        case LtKind::StartTag: {
            const size_t end = tag_end(s, lt.name_end, &self_closing);
            if (!nesting.admit(lt.name, self_closing, foreign_depth > 0)) {
                flush(i);  // too deep: the tag stays as text
                out.append("&lt;");
                ++counts->text_less_than;
                run = ++i;
                break;
            }
            if (!(foreign_depth == 0 && is_void_element(lt.name))) {
                ++counts->start_tags;
                counts->closed_tags += foreign_depth > 0 && self_closing ? 0 : 1;
            }
            flush(i);
            append_tag(out, s.substr(i, end - i));
            i = run = end;
            if ((lt.name == "svg" || lt.name == "math") && !self_closing)
                ++foreign_depth;
            else if (foreign_depth == 0 && lt.name == "plaintext")
                i = n;
            else if (foreign_depth == 0 && is_raw_text_element(lt.name))
                i = raw_text_end(s, i, lt.name);
            else if (foreign_depth == 0 && (lt.name == "title" || lt.name == "textarea")) {
                // Text only, up to the end tag, but with references resolved: a comment or
                // tag in here is text to the parser, and so it is to us.
                const size_t end_of_text = raw_text_end(s, i, lt.name);
                append_rcdata(out, s.substr(i, end_of_text - i), &counts->text_less_than);
                i = run = end_of_text;
            }
            break;
        }
        }
    }
    flush(n);
    return out;
}

// ---------------------------------------------------------------------------------------
// The full path, step two: write the parsed tree back as XHTML.

// What an element may contain, as the content model allows.
enum class Allow : uint8_t {
    Flow, Phrasing, Ruby, ListItems, DlItems, TableParts, Rows, Cells, Cols, Raw, Foreign
};

enum class Kind : uint8_t {
    Unwrap,       // not kept: its children take its place
    Drop,         // not kept, and holds no text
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
    bool is_void = false;
};

using Rules = std::array<Rule, GUMBO_TAG_LAST + 1>;

Rules make_rules()
{
    Rules r{};
    auto set = [&r](std::initializer_list<GumboTag> tags, Kind kind, Allow children,
                    bool is_void = false) {
        for (GumboTag t : tags)
            r[t] = Rule{kind, children, is_void};
    };
    set({GUMBO_TAG_ABBR, GUMBO_TAG_B, GUMBO_TAG_BDI, GUMBO_TAG_CITE, GUMBO_TAG_CODE,
         GUMBO_TAG_EM, GUMBO_TAG_I, GUMBO_TAG_KBD, GUMBO_TAG_MARK, GUMBO_TAG_Q, GUMBO_TAG_S,
         GUMBO_TAG_SAMP, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_SUB,
         GUMBO_TAG_SUP, GUMBO_TAG_U, GUMBO_TAG_VAR},
        Kind::Phrasing, Allow::Phrasing);
    set({GUMBO_TAG_RUBY}, Kind::Phrasing, Allow::Ruby);
    set({GUMBO_TAG_BR, GUMBO_TAG_WBR}, Kind::Phrasing, Allow::Phrasing, true);
    set({GUMBO_TAG_SCRIPT}, Kind::Phrasing, Allow::Raw);
    set({GUMBO_TAG_DIV, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE,
         GUMBO_TAG_ASIDE},
        Kind::Flow, Allow::Flow);
    set({GUMBO_TAG_P, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5,
         GUMBO_TAG_H6, GUMBO_TAG_PRE},
        Kind::Flow, Allow::Phrasing);
    set({GUMBO_TAG_HR}, Kind::Flow, Allow::Flow, true);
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
    set({GUMBO_TAG_COL}, Kind::Col, Allow::Flow, true);
    set({GUMBO_TAG_RT, GUMBO_TAG_RP}, Kind::RubyText, Allow::Phrasing);
    set({GUMBO_TAG_A, GUMBO_TAG_INS, GUMBO_TAG_DEL}, Kind::Transparent, Allow::Flow);
    // Void or resource-only elements: nothing of them is text, and what they point at is
    // not in the book.
    set({GUMBO_TAG_IMG, GUMBO_TAG_IMAGE, GUMBO_TAG_INPUT, GUMBO_TAG_META, GUMBO_TAG_LINK,
         GUMBO_TAG_BASE, GUMBO_TAG_AREA, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_PARAM,
         GUMBO_TAG_EMBED, GUMBO_TAG_KEYGEN, GUMBO_TAG_BGSOUND, GUMBO_TAG_FRAME,
         GUMBO_TAG_STYLE},
        Kind::Drop, Allow::Flow);
    return r;
}

const Rules& rules()
{
    static const Rules table = make_rules();
    return table;
}

const Rule& rule_of(const GumboNode* node)
{
    return rules()[node->v.element.tag];
}

bool is_html(const GumboNode* node)
{
    return node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool is_xml_space_only(string_view text)
{
    return std::all_of(text.begin(), text.end(), is_html_space);
}

// An ID or attribute name that every XML parser accepts: an ASCII NCName.
bool is_ascii_ncname(string_view s)
{
    if (s.empty() || !(is_ascii_alpha(s[0]) || s[0] == '_'))
        return false;
    return std::all_of(s.begin() + 1, s.end(),
                       [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; });
}

bool is_language_tag(string_view s)
{
    size_t k = 0;
    size_t part = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '-') {
            const size_t length = i - k;
            if (length == 0 || length > 8 || (part == 0 && length == 1))
                return false;
            k = i + 1;
            ++part;
        } else if (!(part == 0 ? is_ascii_alpha(s[i]) : is_ascii_alnum(s[i]))) {
            return false;
        }
    }
    return true;
}

bool is_integer(string_view s, bool allow_sign, long max)
{
    if (allow_sign && !s.empty() && s[0] == '-')
        s.remove_prefix(1);
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), is_ascii_digit))
        return false;
    return std::stol(std::string(s)) <= max;
}

std::optional<QByteArray> safe_href(string_view value)
{
    const QUrl url(QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed(),
                   QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    const bool web = scheme == u"http" || scheme == u"https" || scheme == u"ftp";
    if (!(web && !url.host().isEmpty()) && scheme != u"mailto")
        return std::nullopt;
    return url.toEncoded();
}

string_view element_name(const GumboNode* node, std::string& buffer)
{
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        buffer = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        buffer.assign(piece.data, piece.length);
        std::transform(buffer.begin(), buffer.end(), buffer.begin(), to_lower);
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const GumboStringPiece piece{buffer.data(), buffer.size()};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
            buffer = adjusted;
    }
    return buffer;
}

const char* namespace_uri(GumboNamespaceEnum ns)
{
    switch (ns) {
    case GUMBO_NAMESPACE_SVG:
        return "http://www.w3.org/2000/svg";
    case GUMBO_NAMESPACE_MATHML:
        return "http://www.w3.org/1998/Math/MathML";
    case GUMBO_NAMESPACE_HTML:
        break;
    }
    return "http://www.w3.org/1999/xhtml";
}

const GumboVector& children_of(const GumboNode* node)
{
    return node->v.element.children;  // documents, elements and templates share the layout
}

class Serializer {
public:
    explicit Serializer(QByteArray& out) : out_(out) {}

    qsizetype elements() const { return elements_; }
    qsizetype changes() const { return changes_; }

    ContentProperties run(const GumboNode* root, size_t size_hint)
    {
        out_.reserve(out_.size() + qsizetype(size_hint + size_hint / 8 + 64));
        struct Frame {
            const GumboNode* node;
            unsigned next = 0;
            Context context;
            std::string close;  // empty when the element was unwrapped
        };
        std::vector<Frame> stack;
        stack.push_back({root, 0, Context{}, {}});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const GumboVector& children = children_of(frame.node);
            if (frame.next >= children.length) {
                if (!frame.close.empty()) {
                    out_.append("</").append(frame.close.data()).append('>');
                }
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
            const Context context = frame.context;
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                write_text(child->v.text.text, context);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                Placement p = place(child, context);
                const bool is_void = is_html(child)
                    && is_void_element(gumbo_normalized_tagname(child->v.element.tag));
                elements_ += is_void ? 0 : 1;
                changes_ += p.action == Action::Emit ? 0 : 1;
                if (p.action == Action::Unwrap)
                    stack.push_back({child, 0, context, {}});
                else if (p.action == Action::Emit && write_start_tag(child, context, p))
                    stack.push_back({child, 0, p.children, std::move(p.name)});
                break;
            }
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_COMMENT:
                break;
            }
        }
        return properties_;
    }

private:
    // Where text may stand inside <svg> and <math>.
    enum class ForeignText : uint8_t { Keep, WrapInText, WrapInMtext, Drop };
    struct Context {
        Allow allow = Allow::Flow;
        GumboNamespaceEnum ns = GUMBO_NAMESPACE_HTML;
        bool in_anchor = false;
        ForeignText foreign_text = ForeignText::Keep;
    };

    static ForeignText foreign_text_in(GumboNamespaceEnum ns, string_view name)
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
    enum class Action { Emit, Unwrap, Drop };
    struct Placement {
        Action action = Action::Unwrap;
        Context children;
        std::string name;
    };

    static bool allows_phrasing(Allow a)
    {
        return a == Allow::Flow || a == Allow::Phrasing || a == Allow::Ruby;
    }

    void write_text(const char* text, const Context& context)
    {
        const string_view t(text);
        auto append_text = [this](string_view x) {
            properties_.dropped_characters += append_escaped(out_, x, false);
        };
        switch (context.allow) {
        case Allow::Flow:
        case Allow::Phrasing:
        case Allow::Ruby:
        case Allow::Raw:
            append_text(t);
            break;
        case Allow::Foreign:
            // Text where SVG or MathML has no room for it is wrapped in an element that
            // holds text, or dropped where not even that may stand.
            if (context.foreign_text == ForeignText::Keep || is_xml_space_only(t)) {
                append_text(t);
            } else if (context.foreign_text == ForeignText::WrapInText) {
                out_.append("<text>");
                append_text(t);
                out_.append("</text>");
            } else if (context.foreign_text == ForeignText::WrapInMtext) {
                out_.append("<mtext>");
                append_text(t);
                out_.append("</mtext>");
            } else {
                ++changes_;  // no room for text here
            }
            break;
        default:
            if (is_xml_space_only(t))  // children_fit() let no other text through
                append_text(t);
            break;
        }
    }

    Placement place(const GumboNode* node, const Context& context)
    {
        Placement p;
        if (!is_html(node)) {
            // Inside <svg> or <math>: kept as written, when its name is one XML accepts.
            p.action = is_ascii_ncname(element_name(node, p.name)) ? Action::Emit
                                                                    : Action::Unwrap;
            p.children = p.action == Action::Emit
                ? Context{Allow::Foreign, node->v.element.tag_namespace, context.in_anchor,
                          foreign_text_in(node->v.element.tag_namespace, p.name)}
                : context;
            return p;
        }
        const Rule& rule = rule_of(node);
        Allow here = context.allow;
        if (here == Allow::Foreign)  // HTML inside foreignObject and the like
            here = Allow::Flow;
        bool fits = false;
        switch (rule.kind) {
        case Kind::Drop:
            p.action = Action::Drop;
            return p;
        case Kind::Unwrap:
            return p;
        case Kind::Phrasing:
            fits = allows_phrasing(here);
            break;
        case Kind::Transparent:
            fits = allows_phrasing(here)
                && !(context.in_anchor && node->v.element.tag == GUMBO_TAG_A);
            break;
        case Kind::Flow:
            fits = here == Allow::Flow;
            break;
        case Kind::ListItem:
            fits = here == Allow::ListItems;
            break;
        case Kind::DlItem:
            fits = here == Allow::DlItems;
            break;
        case Kind::TablePart:
            fits = here == Allow::TableParts;
            break;
        case Kind::Row:
            fits = here == Allow::Rows || here == Allow::TableParts;
            break;
        case Kind::Cell:
            fits = here == Allow::Cells;
            break;
        case Kind::Col:
            fits = here == Allow::Cols;
            break;
        case Kind::RubyText:
            fits = here == Allow::Ruby;
            break;
        }
        if (!fits || !children_fit(node, rule.children))
            return p;
        p.action = Action::Emit;
        element_name(node, p.name);
        p.children.ns = node->v.element.tag_namespace;
        p.children.in_anchor = context.in_anchor || node->v.element.tag == GUMBO_TAG_A;
        if (rule.kind == Kind::Transparent)
            p.children.allow = here == Allow::Ruby ? Allow::Phrasing : here;
        else
            p.children.allow = rule.children;
        return p;
    }

    // Whether an element's children fit the strict content models of lists, tables and
    // ruby; where they do not, the element is unwrapped rather than made invalid. Recurses
    // only through strict containers, at most table > tbody > tr.
    static bool children_fit(const GumboNode* node, Allow allow)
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
            if (child->type == GUMBO_NODE_COMMENT)
                continue;
            if (child->type == GUMBO_NODE_WHITESPACE)
                continue;
            const bool element = child->type == GUMBO_NODE_ELEMENT;
            if (element && is_html(child) && rule_of(child).kind == Kind::Drop)
                continue;
            if (allow == Allow::Ruby) {
                const GumboTag tag = element && is_html(child) ? child->v.element.tag
                                                              : GUMBO_TAG_UNKNOWN;
                const bool annotation = tag == GUMBO_TAG_RT || tag == GUMBO_TAG_RP;
                tags.push_back(annotation ? tag : GUMBO_TAG_UNKNOWN);
                continue;
            }
            if (!element || !is_html(child))
                return false;
            // A child that would be unwrapped itself would spill its content here, where
            // text has no place: then the whole container goes (tbody > tr > script).
            if (!children_fit(child, rule_of(child).children))
                return false;
            tags.push_back(child->v.element.tag);
        }
        switch (allow) {
        case Allow::ListItems:
            return std::all_of(tags.begin(), tags.end(), [](GumboTag t) { return t == GUMBO_TAG_LI; });
        case Allow::DlItems:
            if (tags.empty())
                return true;
            if (tags.front() != GUMBO_TAG_DT || tags.back() != GUMBO_TAG_DD)
                return false;
            return std::all_of(tags.begin(), tags.end(), [](GumboTag t) {
                return t == GUMBO_TAG_DT || t == GUMBO_TAG_DD;
            });
        case Allow::Rows:
            return std::all_of(tags.begin(), tags.end(), [](GumboTag t) { return t == GUMBO_TAG_TR; });
        case Allow::Cells:
            return std::all_of(tags.begin(), tags.end(), [](GumboTag t) {
                return t == GUMBO_TAG_TD || t == GUMBO_TAG_TH;
            });
        case Allow::Cols:
            return std::all_of(tags.begin(), tags.end(), [](GumboTag t) { return t == GUMBO_TAG_COL; });
        case Allow::TableParts:
            return table_parts_fit(tags);
        case Allow::Ruby:
            return ruby_fits(tags);
        default:
            return true;
        }
    }

    // caption? colgroup* thead? (tbody* | tr+) tfoot?
    static bool table_parts_fit(const std::vector<GumboTag>& tags)
    {
        int stage = 0;  // the lowest rank still allowed
        bool bodies = false;
        bool rows = false;
        for (GumboTag t : tags) {
            int rank;
            bool once;
            switch (t) {
            case GUMBO_TAG_CAPTION: rank = 0; once = true; break;
            case GUMBO_TAG_COLGROUP: rank = 1; once = false; break;
            case GUMBO_TAG_THEAD: rank = 2; once = true; break;
            case GUMBO_TAG_TBODY: rank = 3; once = false; bodies = true; break;
            case GUMBO_TAG_TR: rank = 3; once = false; rows = true; break;
            case GUMBO_TAG_TFOOT: rank = 4; once = true; break;
            default: return false;
            }
            if (rank < stage)
                return false;
            stage = once ? rank + 1 : rank;
        }
        return !(bodies && rows);
    }

    // (base+ (rt | rp rt rp))+ with UNKNOWN standing for any base content.
    static bool ruby_fits(const std::vector<GumboTag>& tags)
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
            } else if (k + 2 < n && tags[k] == GUMBO_TAG_RP && tags[k + 1] == GUMBO_TAG_RT
                       && tags[k + 2] == GUMBO_TAG_RP) {
                k += 3;
            } else {
                return false;
            }
        }
        return true;
    }

    // Writes the start tag; returns whether the element stays open for its children.
    bool write_start_tag(const GumboNode* node, const Context& context, const Placement& p)
    {
        const GumboElement& e = node->v.element;
        QByteArray& out = out_;
        out.append('<').append(p.name.data(), qsizetype(p.name.size()));
        if (e.tag_namespace != context.ns)
            out.append(" xmlns=\"").append(namespace_uri(e.tag_namespace)).append('"');
        if (e.tag_namespace == GUMBO_NAMESPACE_HTML) {
            write_html_attributes(e);
            properties_.scripted |= e.tag == GUMBO_TAG_SCRIPT;
        } else {  // <svg> and <math> are themselves in their own namespaces
            if (e.tag == GUMBO_TAG_SVG)
                properties_.svg = true;
            else if (e.tag == GUMBO_TAG_MATH)
                properties_.mathml = true;
            write_foreign_attributes(e);
        }
        const bool is_void = is_html(node) && rule_of(node).is_void;
        if (is_void || (!is_html(node) && e.children.length == 0)) {
            out.append("/>");
            return false;
        }
        out.append('>');
        return true;
    }

    void write_attribute(string_view name, string_view value)
    {
        QByteArray& out = out_;
        out.append(' ').append(name.data(), qsizetype(name.size())).append("=\"");
        append_escaped(out, value, true);
        out.append('"');
    }

    bool take_id(string_view value)
    {
        return is_ascii_ncname(value) && used_ids_.emplace(value).second;
    }

    void write_html_attributes(const GumboElement& e)
    {
        for (unsigned k = 0; k < e.attributes.length; ++k) {
            const qsizetype before = out_.size();
            write_html_attribute(e, *static_cast<const GumboAttribute*>(e.attributes.data[k]));
            changes_ += out_.size() == before ? 1 : 0;  // dropped
        }
    }

    void write_html_attribute(const GumboElement& e, const GumboAttribute& attribute)
    {
        {
            const GumboAttribute* attr = &attribute;
            const string_view name(attr->name);
            const string_view value(attr->value);
            if (name == "class" || name == "title") {
                write_attribute(name, value);
            } else if (name == "id") {
                if (take_id(value))
                    write_attribute(name, value);
            } else if (name == "lang") {
                if (is_language_tag(value)) {
                    write_attribute("lang", value);
                    write_attribute("xml:lang", value);
                }
            } else if (name == "dir") {
                std::string v(value);
                std::transform(v.begin(), v.end(), v.begin(), to_lower);
                if (v == "ltr" || v == "rtl" || v == "auto")
                    write_attribute(name, v);
            } else if (e.tag == GUMBO_TAG_A && name == "href") {
                if (const auto href = safe_href(value))
                    write_attribute(name, string_view(href->constData(), size_t(href->size())));
            } else if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH)
                       && (name == "colspan" || name == "rowspan")) {
                if (is_integer(value, false, name == "colspan" ? 1000 : 65534) && value != "0"
                    && std::stol(std::string(value)) > 0)
                    write_attribute(name, value);
            } else if (e.tag == GUMBO_TAG_OL && name == "start") {
                if (is_integer(value, true, 999999999))
                    write_attribute(name, value);
            } else if (e.tag == GUMBO_TAG_OL && name == "reversed") {
                write_attribute(name, name);
            } else if (e.tag == GUMBO_TAG_OL && name == "type") {
                if (value == "1" || value == "a" || value == "A" || value == "i" || value == "I")
                    write_attribute(name, value);
            } else if (e.tag == GUMBO_TAG_LI && name == "value") {
                if (is_integer(value, true, 999999999))
                    write_attribute(name, value);
            }
        }
    }

    void write_foreign_attributes(const GumboElement& e)
    {
        bool xlink_declared = false;
        for (unsigned k = 0; k < e.attributes.length; ++k) {
            const auto* attr = static_cast<const GumboAttribute*>(e.attributes.data[k]);
            ++changes_;  // taken back below once the attribute is written
            std::string name(attr->name);
            const string_view value(attr->value);
            string_view local = name;
            std::string prefix;
            if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS)
                continue;
            if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK) {
                prefix = "xlink";
            } else if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XML) {
                prefix = "xml";
            } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
                prefix = name.substr(0, colon);
                if (prefix != "xlink" && prefix != "xml")
                    continue;
                local = string_view(name).substr(colon + 1);
            }
            if (local.starts_with("xlink:") || local.starts_with("xml:"))
                local = local.substr(local.find(':') + 1);
            if (!is_ascii_ncname(local))
                continue;
            if (prefix.empty() && local == "id" && !take_id(value))
                continue;
            if (prefix.empty() && local.starts_with("on"))
                properties_.scripted = true;
            if (prefix == "xlink" && !xlink_declared) {
                write_attribute("xmlns:xlink", "http://www.w3.org/1999/xlink");
                xlink_declared = true;
            }
            write_attribute(prefix.empty() ? std::string(local) : prefix + ":" + std::string(local), value);
            --changes_;
        }
    }

    QByteArray& out_;
    ContentProperties properties_;
    qsizetype elements_ = 0;  // in the parsed tree, void ones aside
    qsizetype changes_ = 0;   // elements, attributes and text the repair left out
    std::unordered_set<std::string> used_ids_;
};

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const
    {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

ContentProperties parse_and_serialize(string_view html, QByteArray& out)
{
    MarkupCounts counts;
    const std::string input = escape_stray_markup(html, &counts);
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, input.data(), input.size()));
    Serializer serializer(out);
    ContentProperties properties = serializer.run(output->root, input.size());
    properties.text_less_than += counts.text_less_than;
    // Repaired: something left out, a tag closed that the text left open, or elements
    // that the tags as written do not account for (moved, split or implied).
    properties.markup_repaired = serializer.changes() > 0 || counts.misnested > 0
        || counts.closed_tags != counts.end_tags
        || serializer.elements() != counts.start_tags;
    return properties;
}

}  // namespace

ContentProperties append_repaired(QByteArrayView html, QByteArray& out)
{
    const string_view s(html.data(), size_t(html.size()));
    ContentProperties properties;
    if (serialize_simple(s, out, &properties.text_less_than))
        return properties;
    // The parser would turn control characters and non-characters into U+FFFD; they go first.
    const std::optional<std::string> clean = without_dropped(s, &properties.dropped_characters);
    const string_view input = clean ? string_view(*clean) : s;
    if (clean && serialize_simple(input, out, &properties.text_less_than))
        return properties;
    const qsizetype dropped = properties.dropped_characters;
    properties = parse_and_serialize(input, out);
    properties.dropped_characters += dropped;
    return properties;
}

XhtmlBody repair_fragment(QByteArrayView html)
{
    XhtmlBody body;
    static_cast<ContentProperties&>(body) = append_repaired(html, body.xhtml);
    return body;
}

XhtmlBody detail::repair_with_parser(QByteArrayView html)
{
    const string_view s(html.data(), size_t(html.size()));
    qsizetype dropped = 0;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    XhtmlBody body;
    static_cast<ContentProperties&>(body) = parse_and_serialize(clean ? string_view(*clean) : s, body.xhtml);
    return body;
}

std::string detail::parser_input(QByteArrayView html)
{
    const string_view s(html.data(), size_t(html.size()));
    qsizetype dropped = 0;
    MarkupCounts counts;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    return escape_stray_markup(clean ? string_view(*clean) : s, &counts);
}

void append_xml_escaped(QByteArray& out, QByteArrayView text)
{
    append_escaped(out, string_view(text.data(), size_t(text.size())), false);
}

QString fragment_text(QByteArrayView html)
{
    const XhtmlBody body = repair_fragment(html);
    QXmlStreamReader reader(QByteArray("<body>") + body.xhtml + QByteArray("</body>"));
    QString text;
    int skipped = 0;  // depth inside <script>
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (skipped > 0 || reader.name() == u"script")
                ++skipped;
            break;
        case QXmlStreamReader::EndElement:
            if (skipped > 0)
                --skipped;
            break;
        case QXmlStreamReader::Characters:
            if (skipped == 0)
                text += reader.text();
            break;
        default:
            break;
        }
    }
    return text;
}

}  // namespace bindery::epub
