// The repair of a chapter's markup into XHTML: the entry points, and the fast path for
// chapters that hold no markup beyond headings, paragraphs and line breaks.
#include "xhtml.h"

#include "attribute_policy.h"
#include "content_model.h"
#include "html_scan.h"
#include "html_tree.h"
#include "parser_input.h"
#include "serializer.h"
#include "xml_text.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <string_view>

namespace bindery::epub {

namespace {

using std::string_view;

// Inline elements the fast path writes itself: those the content model keeps as phrasing
// content, with at most simple attributes. Well nested, they give the tree the parser
// would build.
bool is_simple_inline(string_view name)
{
    static constexpr auto names = std::to_array<string_view>({
        "a", "abbr", "b", "bdi", "cite", "code", "em", "i", "kbd", "mark", "q", "s", "samp", "small", "span",
        "strong", "sub", "sup", "u", "var"});
    return std::find(names.begin(), names.end(), name) != names.end();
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
    if (s.substr(pos, 2) != "&#")
        return std::nullopt;
    size_t k = pos + 2;
    const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    k += hex ? 1 : 0;
    char32_t value = 0;
    const size_t digits_begin = k;
    for (; k < s.size() && k - digits_begin < 7; ++k) {
        const char c = s[k];
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    if (k == digits_begin || k >= s.size() || s[k] != ';' || value < 0x20 || (value >= 0x7F && value < 0xA0)
        || !is_written_char(value))
        return std::nullopt;
    *length = k + 1 - pos;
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
// mail). Returns the length of the tag, or 0 when the parser must read it.
size_t append_simple_attributes(string_view tag, size_t at, string_view element, QByteArray& out)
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
        const bool kept = name == "class" || name == "title" || (name == "href" && element == "a");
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
        if (name == "href" && !(href = safe_href(value)))
            return 0;
        out.append(' ').append(name.data(), qsizetype(name.size())).append("=\"");
        append_xml_escaped(out, href ? string_view(*href) : value, true);
        out.append('"');
        at = close + 1;
    }
    return at < tag.size() && tag[at] == '>' ? at + 1 : 0;
}

// What the fast path holds open: a paragraph or heading, and inline elements in it.
struct SimpleState {
    char open = 0;  // 'p', '1'..'6' for an open paragraph or heading, 0 for none
    std::vector<string_view> inline_open;  // inline element names, innermost last
    bool operator==(const SimpleState&) const = default;
};

constexpr size_t max_simple_inline_depth = 64;

// The fast path's state where the elements `open` of `text` are open, or nothing when they
// are more than it handles.
std::optional<SimpleState> simple_state(string_view text, const std::vector<OpenElement>& open)
{
    SimpleState state;
    for (size_t k = 0; k < open.size(); ++k) {
        const string_view tag = text.substr(open[k].begin, open[k].end - open[k].begin);
        const string_view name = html::tag_name(open[k].tag);
        if (tag.size() != name.size() + 2 || tag.substr(1, name.size()) != name)
            return std::nullopt;  // attributes, or a name the fast path does not read
        if (k == 0 && (name == "p" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))) {
            state.open = name == "p" ? 'p' : name[1];
            continue;
        }
        if (!is_simple_inline(name) || state.inline_open.size() >= max_simple_inline_depth)
            return std::nullopt;
        state.inline_open.push_back(name);
    }
    return state;
}

// The fast path: a fragment of only text, headings, paragraphs, line breaks, well-nested
// inline elements without attributes and the simplest references gives the same tree
// under any parse, so it is written directly. Appends to `out` and returns true, counting
// the '<' kept as text, or leaves `out` as it was and returns false. A piece of a longer
// text begins with the elements of `begin` open and must end with those of `end` open,
// which it neither opens nor closes.
bool serialize_simple(string_view s, QByteArray& out, qsizetype* text_less_than, const SimpleState& begin = {},
                      const SimpleState& end = {})
{
    qsizetype stray = 0;
    const qsizetype start = out.size();
    out.reserve(start + qsizetype(s.size() + s.size() / 16 + 64));
    auto give_up = [&] {
        out.truncate(start);
        return false;
    };
    const size_t n = s.size();
    char open = begin.open;
    std::vector<string_view> inline_open = begin.inline_open;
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
            size_t name_end = at;
            while (name_end < rest.size() && rest[name_end] >= 'a' && rest[name_end] <= 'z')
                ++name_end;
            const string_view inline_name = rest.substr(at, name_end - at);
            const bool simple_inline = kind == 0 && name_end < rest.size()
                && (rest[name_end] == '>' || (rest[name_end] == ' ' && !closing)) && is_simple_inline(inline_name);
            if (kind != 0 && !inline_open.empty()) {
                return give_up();  // a block inside an inline element: the parser moves things
            } else if (kind != 0 && !closing && open == 0) {
                open = kind;
            } else if (kind != 0 && closing && open == kind) {
                open = 0;
            } else if (simple_inline && !closing && inline_open.size() < max_simple_inline_depth) {
                // A link in a link is the parser's to mend.
                if (inline_name == "a" && std::find(inline_open.begin(), inline_open.end(), "a") != inline_open.end())
                    return give_up();
                out.append('<').append(inline_name.data(), qsizetype(inline_name.size()));
                const size_t end = append_simple_attributes(rest, name_end, inline_name, out);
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
            } else if (const html::Lt lt = html::classify_lt(s, i, 0);
                       lt.kind != html::LtKind::Text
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
    if (open != end.open || inline_open != end.inline_open || flush(n))
        return give_up();
    *text_less_than += stray;
    return true;
}

void set_unclosed(const std::optional<Unclosed>& unclosed, ContentProperties& properties)
{
    if (unclosed) {
        properties.unclosed = html::tag_name(unclosed->tag).data();  // gumbo's names, for the life of the program
        properties.unclosed_line = unclosed->line;
    }
}

// The full path: `html` without the characters a book does not hold, made ready for the
// parser, parsed, and written back.
ContentProperties parse_and_serialize(string_view html, QByteArray& out)
{
    const ParserInput input = prepare_parser_input(html);
    const HtmlTree tree = parse_body_fragment(input.html);
    const SerializedTree written = serialize_tree(tree->root, out, input.html.size());
    ContentProperties properties = written.properties;
    const TagCounts& tags = input.tags;
    properties.text_less_than += tags.text_less_than;
    // Repaired: something left out, a tag closed that the text left open, or elements
    // that the tags as written do not account for (moved, split or implied).
    properties.markup_repaired = written.counts.changes > 0 || tags.misnested > 0
        || tags.closed_tags != tags.end_tags || written.counts.elements != tags.start_tags;
    set_unclosed(input.unclosed, properties);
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

std::optional<XhtmlBody> detail::repair_with_fast_path(QByteArrayView html)
{
    XhtmlBody body;
    if (!serialize_simple(string_view(html.data(), size_t(html.size())), body.xhtml, &body.text_less_than))
        return std::nullopt;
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

namespace {

class MarkupInMemory final : public MarkupSource {
public:
    MarkupInMemory(QByteArrayView html, qsizetype read_bytes) : html_(html), read_bytes_(std::max<qsizetype>(read_bytes, 1)) {}
    qsizetype max_size() const override { return html_.size(); }
    bool read(std::string& out, qsizetype bytes) override
    {
        if (at_ == html_.size())
            return false;
        qsizetype end = at_ + std::min({std::max<qsizetype>(bytes, 1), read_bytes_, html_.size() - at_});
        while (end < html_.size() && (static_cast<unsigned char>(html_[end]) & 0xC0) == 0x80)
            ++end;  // to where the character ends
        out.append(html_.data() + at_, size_t(end - at_));
        at_ = end;
        return true;
    }
    void rewind() override { at_ = 0; }

private:
    QByteArrayView html_;
    qsizetype read_bytes_;
    qsizetype at_ = 0;
};

}  // namespace

std::unique_ptr<MarkupSource> markup_in_memory(QByteArrayView html, qsizetype read_bytes)
{
    return std::make_unique<MarkupInMemory>(html, read_bytes);
}

QByteArray read_whole(MarkupSource& source)
{
    source.rewind();
    QByteArray whole;
    std::string part;
    while (source.read(part, qsizetype(4) << 20)) {
        whole.append(part.data(), qsizetype(part.size()));
        part.clear();
    }
    return whole;
}

struct PiecewiseRepair::Data {
    // A piece holds its own text: the start tags of the elements open where it begins, then
    // the markup of the piece itself, text[begin, end). Open elements point into it.
    struct Piece {
        std::string text;
        size_t begin;
        size_t end;
        std::vector<OpenElement> open_at_begin;
        std::vector<OpenElement> open_at_end;
        qsizetype start_tags;  // elements the piece opens, when all of them are well nested
        bool last;
    };
    MarkupSource* source = nullptr;
    bool source_done = false;
    // What is read and not yet cut, from `from` on, after the start tags of the elements
    // open there (the cutter's open elements point into it); without the characters a book
    // does not hold. Cut, it becomes the piece.
    std::string window;
    size_t from = 0;
    bool all_cut = false;
    qsizetype dropped = 0;
    size_t piece_bytes = 1;
    size_t max_pieces = 1;
    // Reserved for the most pieces there can be, so that cutting the next never moves those
    // being repaired.
    std::vector<Piece> pieces;
    InputPreparer preparer;
    qsizetype pieces_with_ids = 0;
    // The texts of pieces repaired, for the next pieces: fresh memory costs more than a copy.
    std::mutex spare_mutex;
    std::vector<std::string> spare_texts;

    // Reads on until the window holds `size` bytes, or all there is.
    void fill(size_t size)
    {
        while (window.size() < size && !source_done) {
            const size_t at = window.size();
            if (!source->read(window, qsizetype(std::max<size_t>(size - at, 64 << 10)))) {
                source_done = true;
                break;
            }
            // The parser would turn control characters and non-characters into U+FFFD; they
            // go first.
            if (std::optional<std::string> clean = without_dropped(string_view(window).substr(at), &dropped)) {
                window.resize(at);
                window.append(*clean);
            }
        }
    }

    // The start tags of `open`, which point into `text`, appended to `to`; where they are
    // there.
    static std::vector<OpenElement> copy_tags(const std::vector<OpenElement>& open, string_view text, std::string& to)
    {
        std::vector<OpenElement> moved;
        moved.reserve(open.size());
        for (const OpenElement& e : open) {
            const size_t at = to.size();
            to.append(text.substr(e.begin, e.end - e.begin));
            moved.push_back({e.tag, at, to.size()});
        }
        return moved;
    }

    std::string spare_text()
    {
        const std::lock_guard lock(spare_mutex);
        if (spare_texts.empty())
            return {};
        std::string text = std::move(spare_texts.back());
        spare_texts.pop_back();
        text.clear();
        return text;
    }
};

PiecewiseRepair::PiecewiseRepair(MarkupSource& source, size_t piece_bytes) : data_(std::make_unique<Data>())
{
    Data& d = *data_;
    d.source = &source;
    d.piece_bytes = std::max<size_t>(piece_bytes, 1);
    // Every piece but the last is at least piece_bytes long.
    d.max_pieces = size_t(std::max<qsizetype>(source.max_size(), 0)) / d.piece_bytes + 1;
    d.pieces.reserve(d.max_pieces);
}

PiecewiseRepair::~PiecewiseRepair() = default;

size_t PiecewiseRepair::max_pieces() const { return data_->max_pieces; }

bool PiecewiseRepair::cut_next()
{
    Data& d = *data_;
    if (d.all_cut)
        return false;
    const qsizetype start_tags = d.preparer.counts().start_tags;
    const qsizetype id_tags = d.preparer.id_tags();
    std::vector<OpenElement> open_at_begin = d.preparer.open_elements();
    // A source that gives more than it said it would (a file that grew) ends in one piece
    // more, whatever its length: the pieces' places are reserved.
    const size_t min_cut = d.pieces.size() + 1 >= d.max_pieces ? string_view::npos : d.from + d.piece_bytes;
    // Where the window ends the text seems to end: a cut found before its end is the one the
    // whole text gives, but one that runs into it is tried again on more. What is read past
    // the cut is copied into the next window: a little is read ahead at first.
    size_t ahead = d.piece_bytes + (64 << 10);
    size_t end = 0;
    for (;;) {
        d.fill(d.from + ahead);
        InputPreparer attempt = d.preparer;
        end = attempt.run(d.window, d.from, min_cut, nullptr, !d.source_done);
        if (end < d.window.size() || d.source_done) {
            d.preparer = std::move(attempt);
            break;
        }
        ahead *= 2;
    }
    const bool last = end == d.window.size();

    // The window up to the cut is the piece: the elements open at either end point into it.
    Data::Piece& piece = d.pieces.emplace_back();
    piece.begin = d.from;
    piece.end = end;
    piece.last = last;
    piece.start_tags = d.preparer.counts().start_tags - start_tags;
    piece.open_at_begin = std::move(open_at_begin);
    // Where the text ends, the parser closes what is open.
    piece.open_at_end = last ? std::vector<OpenElement>{} : d.preparer.open_elements();
    d.pieces_with_ids += d.preparer.id_tags() > id_tags ? 1 : 0;
    if (last) {
        d.all_cut = true;
        piece.text = std::move(d.window);
        d.window = std::string();
        return true;
    }
    // The next window starts with the start tags of what is open, then what was read past
    // the cut.
    std::string next = d.spare_text();
    next.reserve(d.piece_bytes + d.piece_bytes / 4 + (128 << 10));
    d.preparer.move_open_elements(Data::copy_tags(piece.open_at_end, d.window, next));
    d.from = next.size();
    next.append(string_view(d.window).substr(end));
    d.window.resize(end);
    piece.text = std::move(d.window);
    d.window = std::move(next);
    return true;
}

size_t PiecewiseRepair::pieces() const { return data_->pieces.size(); }

bool PiecewiseRepair::is_last(size_t k) const { return data_->pieces[k].last; }

PiecewiseRepair::Tally PiecewiseRepair::append(size_t k, QByteArray& out)
{
    Data& d = *data_;
    Data::Piece& piece = d.pieces[k];
    const string_view all(piece.text);
    const string_view text = all.substr(piece.begin, piece.end - piece.begin);
    Tally tally;
    auto done = [&] {
        const std::lock_guard lock(d.spare_mutex);
        d.spare_texts.push_back(std::move(piece.text));
        piece.text = std::string();
    };
    const std::optional<SimpleState> begin = simple_state(all, piece.open_at_begin);
    const std::optional<SimpleState> end = simple_state(all, piece.open_at_end);
    if (begin && end && serialize_simple(text, out, &tally.found.text_less_than, *begin, *end)) {
        tally.elements = piece.start_tags;
        done();
        return tally;
    }
    // The parser reads the piece after the start tags of what is open where it begins.
    std::string input;
    input.reserve(text.size() + text.size() / 16);
    for (const OpenElement& e : piece.open_at_begin)
        html::append_tag(input, all.substr(e.begin, e.end - e.begin));
    InputPreparer preparer(piece.open_at_begin);
    const size_t stop = preparer.run(all, piece.begin, piece.end, &input);
    auto tags = [](const std::vector<OpenElement>& open) {
        std::vector<html::TagId> result;
        for (const OpenElement& e : open)
            result.push_back(e.tag);
        return result;
    };
    const std::vector<html::TagId> open_at_begin = tags(piece.open_at_begin);
    const std::vector<html::TagId> open_at_end = tags(piece.open_at_end);
    done();
    const HtmlTree tree = parse_body_fragment(input);
    AttributePolicy attributes;  // ids taken in other pieces do not matter: see properties()
    const SerializedTree written = serialize_piece(tree->root, out, input.size(), attributes, open_at_begin, open_at_end);
    tally.found = written.properties;
    tally.elements = written.counts.elements;
    tally.changes = written.counts.changes;
    tally.cut_as_expected = written.cut_as_expected && stop == piece.end;
    return tally;
}

std::optional<ContentProperties> PiecewiseRepair::properties(const std::vector<Tally>& tallies) const
{
    const Data& d = *data_;
    // An id kept in one piece may be a duplicate another piece had to drop.
    if (ids_apart())
        return std::nullopt;
    const TagCounts& tags = d.preparer.counts();
    ContentProperties whole;
    whole.dropped_characters = d.dropped;
    whole.text_less_than = tags.text_less_than;
    qsizetype elements = 0;
    qsizetype changes = 0;
    for (const Tally& t : tallies) {
        if (!t.cut_as_expected)
            return std::nullopt;
        whole.svg |= t.found.svg;
        whole.mathml |= t.found.mathml;
        whole.dropped_characters += t.found.dropped_characters;
        whole.removed.scripts += t.found.removed.scripts;
        whole.removed.handlers += t.found.removed.handlers;
        whole.removed.links += t.found.removed.links;
        whole.removed.resources += t.found.removed.resources;
        elements += t.elements;
        changes += t.changes;
    }
    whole.markup_repaired = changes > 0 || tags.misnested > 0 || tags.closed_tags != tags.end_tags
        || elements != tags.start_tags;
    set_unclosed(d.preparer.first_unclosed(), whole);
    return whole;
}

bool PiecewiseRepair::ids_apart() const { return data_->pieces_with_ids > 1; }

namespace {

// Cuts and repairs each piece in turn, into `out` (or into it only for a while, unless
// `keep`); what the whole declares, or nothing where it must be repaired at once.
std::optional<ContentProperties> repair_each_piece(PiecewiseRepair& repair, QByteArray& out, bool keep)
{
    std::vector<PiecewiseRepair::Tally> tallies;
    while (repair.cut_next()) {
        if (!keep)
            out.truncate(0);
        tallies.push_back(repair.append(repair.pieces() - 1, out));
    }
    return repair.properties(tallies);
}

}  // namespace

ContentProperties repaired_properties(MarkupSource& source)
{
    QByteArray xhtml;
    {
        PiecewiseRepair repair(source, size_t(1) << 20);  // the pieces the writer cuts
        if (const std::optional<ContentProperties> properties = repair_each_piece(repair, xhtml, false))
            return *properties;
    }
    xhtml.truncate(0);
    return append_repaired(read_whole(source), xhtml);
}

std::optional<XhtmlBody> detail::repair_in_pieces(QByteArrayView html, size_t piece_bytes, bool* ids_apart,
                                                  qsizetype read_bytes)
{
    const std::unique_ptr<MarkupSource> source = markup_in_memory(html, read_bytes);
    PiecewiseRepair repair(*source, piece_bytes);
    XhtmlBody body;
    const std::optional<ContentProperties> properties = repair_each_piece(repair, body.xhtml, true);
    if (ids_apart)
        *ids_apart = repair.ids_apart();
    if (!properties)
        return std::nullopt;
    static_cast<ContentProperties&>(body) = *properties;
    return body;
}

std::string detail::parser_input(QByteArrayView html)
{
    const string_view s(html.data(), size_t(html.size()));
    qsizetype dropped = 0;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    return prepare_parser_input(clean ? string_view(*clean) : s).html;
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
