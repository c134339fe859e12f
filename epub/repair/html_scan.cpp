// A mirror of the HTML tokenizer: which '<' begins a tag, comment or doctype, which '&'
// begins a character reference, where tags end; and the one list of void elements.
#include "html_scan.h"

#include "html_tree.h"
#include "xml_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace bindery::epub::html {

using std::string_view;

namespace {

// The prefix must be lower case already, since only the text's side is lowered. `pos` may be at
// most s.size(): past it the unsigned subtraction wraps and the length check passes. classify_lt()
// keeps to this by testing pos + 1 < n before it asks about pos + 2.
bool istarts_with(string_view s, size_t pos, string_view prefix)
{
    if (s.size() - pos < prefix.size())
        return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (ascii_lower(s[pos + k]) != prefix[k])
            return false;
    return true;
}

// Element names that count as tags inside <svg> and <math> but that gumbo has no tag for,
// lower-cased as the HTML tokenizer sees them. Sorted for binary search.
constexpr auto foreign_names = std::to_array<string_view>({"animate",
                                                           "animatemotion",
                                                           "animatetransform",
                                                           "annotation",
                                                           "circle",
                                                           "clippath",
                                                           "defs",
                                                           "ellipse",
                                                           "feblend",
                                                           "fecolormatrix",
                                                           "fecomponenttransfer",
                                                           "fecomposite",
                                                           "feconvolvematrix",
                                                           "fediffuselighting",
                                                           "fedisplacementmap",
                                                           "fedistantlight",
                                                           "fedropshadow",
                                                           "feflood",
                                                           "fefunca",
                                                           "fefuncb",
                                                           "fefuncg",
                                                           "fefuncr",
                                                           "fegaussianblur",
                                                           "feimage",
                                                           "femerge",
                                                           "femergenode",
                                                           "femorphology",
                                                           "feoffset",
                                                           "fepointlight",
                                                           "fespecularlighting",
                                                           "fespotlight",
                                                           "fetile",
                                                           "feturbulence",
                                                           "filter",
                                                           "g",
                                                           "glyph",
                                                           "line",
                                                           "lineargradient",
                                                           "maction",
                                                           "maligngroup",
                                                           "marker",
                                                           "mask",
                                                           "menclose",
                                                           "merror",
                                                           "metadata",
                                                           "mfenced",
                                                           "mfrac",
                                                           "mlabeledtr",
                                                           "mmultiscripts",
                                                           "mover",
                                                           "mpadded",
                                                           "mpath",
                                                           "mphantom",
                                                           "mprescripts",
                                                           "mroot",
                                                           "mrow",
                                                           "mspace",
                                                           "msqrt",
                                                           "mstyle",
                                                           "msub",
                                                           "msubsup",
                                                           "msup",
                                                           "mtable",
                                                           "mtd",
                                                           "mtr",
                                                           "munder",
                                                           "munderover",
                                                           "none",
                                                           "path",
                                                           "pattern",
                                                           "polygon",
                                                           "polyline",
                                                           "radialgradient",
                                                           "rect",
                                                           "semantics",
                                                           "set",
                                                           "stop",
                                                           "switch",
                                                           "symbol",
                                                           "text",
                                                           "textpath",
                                                           "tspan",
                                                           "use",
                                                           "view",
                                                           "vkern"});
// Besides the search, the order fixes the ids: a name's place in the array is its offset from
// first_foreign. Adding a name shifts the ids of the names after it, so ids hold good within one
// build and are not for storing.
static_assert(std::is_sorted(foreign_names.begin(), foreign_names.end()));

// GUMBO_TAG_LAST is the end marker of gumbo's enum, so ids above it cannot clash with a GumboTag.
// "animate", first in the array, gets exactly this id.
constexpr TagId first_foreign = GUMBO_TAG_LAST + 1;

// Gumbo's own names win at any depth; the array is asked only inside a drawing or formula. So
// "rect" at depth 0 stays unknown, and classify_lt() leaves "<rect>" as text, while at depth 1 it
// gets an id of its own. The name must be lower case and need not end in a null, as its length is
// passed along.
TagId tag_of(string_view lower_name, int foreign_depth)
{
    const GumboTag tag = gumbo_tagn_enum(lower_name.data(), unsigned(lower_name.size()));
    if (tag != GUMBO_TAG_UNKNOWN || foreign_depth == 0)
        return TagId(tag);
    // The search gives the first name not less than the one sought, which may be a different one:
    // "rec" lands on "rect". Hence both the end check and the comparison.
    const auto it = std::lower_bound(foreign_names.begin(), foreign_names.end(), lower_name);
    if (it == foreign_names.end() || *it != lower_name)
        return GUMBO_TAG_UNKNOWN;
    return TagId(first_foreign + (it - foreign_names.begin()));
}

// Whether the parser resolves "&name;" to a character. The entity table lives inside gumbo,
// so ask gumbo once per name: a full match consumes the ';'.
bool is_known_entity(string_view name)
{
    // One cache for the whole process, shared by all threads, so each access to it takes the
    // mutex.
    static std::mutex mutex;
    static std::unordered_map<std::string, bool> known;
    std::string key(name);
    {
        // The lock covers the lookup alone and is released before the parse below, so a slow parse
        // does not hold up other threads. Two threads may then parse the same name at once; both
        // get the same answer, and emplace keeps whichever came first.
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    const HtmlTree tree = parse_body_fragment("&" + key + ";");
    bool result = false;
    const GumboVector& children = children_of(tree->root);
    if (children.length == 1) {
        const auto* node = static_cast<const GumboNode*>(children.data[0]);
        if (node->type == GUMBO_NODE_TEXT)
            result = std::strchr(node->v.text.text, ';') == nullptr;
    }
    std::lock_guard lock(mutex);
    known.emplace(std::move(key), result);
    return result;
}

// The tag name the HTML tokenizer would read at pos: up to white space, '/' or '>'.
size_t tag_name_end(string_view s, size_t pos)
{
    // Digits, hyphens and colons stay part of the name, so "h1" is read whole and "<br/>" gives
    // "br". With no delimiter the name runs to the end of the text.
    while (pos < s.size() && !is_html_space(s[pos]) && s[pos] != '/' && s[pos] != '>')
        ++pos;
    return pos;
}

}  // namespace

// `pos` is taken to be at an '&' and is not checked. The result says how far the digits go and
// leaves the closing ';' to the caller. Look at `oversized` and `digits` before using `value`: it
// is 0 for a number out of range and for "&#;" as well as for "&#0;".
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
        // Setting bit 0x20 lowers an ASCII letter, so 'F' and 'f' both give 15. In a decimal
        // reference a letter ends the number: "&#12a" has two digits.
        if (is_ascii_digit(c))
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        // Once past U+10FFFF the value stops growing, which keeps it within 32 bits: the largest
        // step is 0x10FFFF * 16 + 15. "&#1114112" goes from 111411 to 1114112, one beyond the
        // limit, and counts as oversized. The loop still runs on, so that `end` passes all the
        // digits.
        if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + std::uint32_t(digit);
    }
    r.oversized = value > 0x10FFFF;
    r.value = r.oversized ? 0 : char32_t(value);
    r.end = k;
    return r;
}

string_view tag_name(TagId tag)
{
    // The index is not checked, so a tag id above gumbo's must be one that tag_of() gave out. The
    // view points at static storage and may be kept.
    if (tag >= first_foreign)
        return foreign_names[tag - first_foreign];
    return gumbo_normalized_tagname(GumboTag(tag));
}

bool is_void_element(TagId tag)
{
    // <image> is here because the HTML parser turns it into <img>. SVG has an element of the same
    // name that may have content; NestingGuard::admit() asks this question only for tags outside
    // SVG and MathML. Ids of foreign names fall to the default.
    switch (tag) {
    // clang-format off
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMAGE: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        // clang-format on
        return true;
    default:
        return false;
    }
}

// The result starts as Text, and each early return leaves it so: a '<' that cannot be placed is
// text. For a tag, name_end is the position from which tag_end() goes on.
Lt classify_lt(string_view s, size_t pos, int foreign_depth)
{
    Lt lt;
    const size_t n = s.size();
    if (pos + 1 >= n)
        return lt;
    const char next = s[pos + 1];
    if (next == '!') {
        // The comparison shortens itself at the end of the text, so a cut-off "<!-" simply does
        // not match. Whatever else follows "<!", such as "<![CDATA[", comes back as Text.
        if (s.compare(pos, 4, "<!--") == 0)
            lt.kind = LtKind::Comment;
        else if (istarts_with(s, pos + 2, "doctype"))
            lt.kind = LtKind::Doctype;
        return lt;
    }
    const bool end_tag = next == '/';
    const size_t name_begin = pos + (end_tag ? 2 : 1);
    // A letter must follow at once: "a < b", "<3" and "</ b>" are all text.
    if (name_begin >= n || !is_ascii_alpha(s[name_begin]))
        return lt;
    const size_t name_end = tag_name_end(s, name_begin);
    // The bound lets the name be lowered in a fixed buffer without allocating. The longest name in
    // foreign_names, "fecomponenttransfer", has 19 letters; a name of more than 24 added there
    // would not be found unless this grows too.
    constexpr size_t longest_name = 24;
    if (name_end - name_begin > longest_name)
        return lt;
    std::array<char, longest_name> name{};
    std::transform(s.begin() + long(name_begin), s.begin() + long(name_end), name.begin(),
                   [](char c) { return ascii_lower(c); });
    const TagId tag = tag_of(string_view(name.data(), name_end - name_begin), foreign_depth);
    // A made-up name such as "<foo>" is text, with its tag left unknown.
    if (tag == GUMBO_TAG_UNKNOWN)
        return lt;
    lt.kind = end_tag ? LtKind::EndTag : LtKind::StartTag;
    lt.tag = tag;
    lt.name_end = name_end;
    return lt;
}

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
        // A '/' counts as self-closing only right before '>'. Anywhere else between attributes it
        // is skipped like white space.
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
        while (pos < n && !is_html_space(s[pos]) && s[pos] != '/' && s[pos] != '>' && s[pos] != '=')
            ++pos;
        // White space may stand before the '='. If no '=' comes, the attribute had no value, and
        // the outer loop takes what follows as the next one.
        while (pos < n && is_html_space(s[pos]))
            ++pos;
        if (pos < n && s[pos] == '=') {
            ++pos;
            while (pos < n && is_html_space(s[pos]))
                ++pos;
            // Inside quotes a '>' is part of the value, so title="a>b" does not end the tag. A
            // quote left open takes in the rest of the text.
            if (pos < n && (s[pos] == '"' || s[pos] == '\'')) {
                const size_t close = s.find(s[pos], pos + 1);
                if (close == string_view::npos)
                    return n;
                pos = close + 1;
            } else {
                // An unquoted value runs over '/', so "<a href=x/>" has the value "x/" and is not
                // self-closing. A '>' right after the '=' leaves the value empty and is read by
                // the outer loop.
                while (pos < n && !is_html_space(s[pos]) && s[pos] != '>')
                    ++pos;
            }
        }
    }
    return n;
}

size_t comment_end(string_view s, size_t pos)
{
    // These two short forms are complete comments. The search below begins after "<!--" and would
    // miss their '>', running on to a later "-->".
    if (s.compare(pos, 5, "<!-->") == 0)
        return pos + 5;
    if (s.compare(pos, 6, "<!--->") == 0)
        return pos + 6;
    // Stepping by one lets pairs of hyphens overlap. In "<!--a--->" the pair at 5 is followed by
    // another '-', the pair at 6 by '>', and the comment ends at 9.
    for (size_t k = s.find("--", pos + 4); k != string_view::npos; k = s.find("--", k + 1)) {
        if (k + 2 < s.size() && s[k + 2] == '>')
            return k + 3;
        // The tokenizer also ends a comment at "--!>". The pair found lies within the text, so k +
        // 2 is at most its size and the comparison cannot throw.
        if (s.compare(k + 2, 2, "!>") == 0)
            return k + 4;
    }
    return s.size();
}

size_t doctype_end(string_view s, size_t pos)
{
    // Quotes are not looked at, because in a doctype a '>' ends it even within a quoted
    // identifier.
    const size_t close = s.find('>', pos);
    return close == string_view::npos ? s.size() : close + 1;
}

bool begins_reference(string_view s, size_t pos)
{
    size_t k = pos + 1;
    const size_t n = s.size();
    // Once "&#" is seen, the answer is settled here: "&#65" without its ';' and "&#;" without
    // digits are both refused.
    if (const NumericReference r = scan_numeric_reference(s, pos); r.numeric)
        return !r.oversized && r.digits > 0 && r.end < n && s[r.end] == ';';
    if (k >= n || !is_ascii_alpha(s[k]))
        return false;
    while (k < n && is_ascii_alnum(s[k]))
        ++k;
    // The length and the ';' are tested first, so ordinary text such as "AT&T" or a long run of
    // letters costs no parse and adds nothing to the cache of names.
    constexpr size_t longest_entity = 32;
    if (k >= n || s[k] != ';' || k - pos - 1 > longest_entity)
        return false;
    return is_known_entity(s.substr(pos + 1, k - pos - 1));
}

void append_tag(std::string& out, string_view tag)
{
    // `run` is the start of what is not yet copied. For an oversized reference the text before its
    // '&' is copied, "&amp;" replaces the '&', and the digits go out with the next stretch:
    // "&#1114112;" becomes "&amp;#1114112;", which the parser reads as plain characters. Other
    // references, named ones included, pass unchanged.
    size_t run = 0;
    for (size_t k = tag.find('&'); k != string_view::npos; k = tag.find('&', k + 1)) {
        if (scan_numeric_reference(tag, k).oversized) {
            out.append(tag.substr(run, k - run)).append("&amp;");
            run = k + 1;
        }
    }
    out.append(tag.substr(run));
}

}  // namespace bindery::epub::html
