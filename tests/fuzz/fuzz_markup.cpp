// Raw bytes of chapter markup through the fragment parse and the serializer: the output is
// well-formed; every word of the input outside the tags of elements a book keeps reaches the
// output's text, in order; every text character the parser finds that a book holds (XML
// allows it and does not discourage it) survives, in order, in the output's text. The fast
// path and the repair in pieces each write exactly what the whole parse writes.
#include "html_tree.h"
#include "engine_paths.h"
#include "xml_text.h"

#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text the parser finds, in document order: what a reader must still see. Text inside
// <svg> and <math> may move or go where their content models have no room for it.
QString parsed_text(const std::string& input)
{
    const bindery::epub::HtmlTree tree = bindery::epub::parse_body_fragment(input);
    QString text;
    std::vector<const GumboNode*> stack{tree->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            text += QString::fromUtf8(node->v.text.text);
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& e = node->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
            continue;
        for (unsigned k = e.children.length; k-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[k]));
    }
    QString allowed;
    for (const char32_t c : text.toUcs4())
        if (bindery::epub::is_written_char(c) && c != U'\r')
            allowed += QString::fromUcs4(&c, 1);
    return allowed;
}

bool is_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Where the tag whose name ends at `at` ends: its '>', the first outside an attribute's
// value; -1 where none does. Self-closing where a '/' outside a value stands before it.
qsizetype tag_end(const QString& s, qsizetype at, bool* self_closing = nullptr)
{
    const qsizetype n = s.size();
    bool slash = false;
    while (at < n && s[at] != u'>') {
        if (is_space(s[at])) {
            ++at;
            continue;
        }
        if (s[at] == u'/') {
            ++at;
            slash = at < n && s[at] == u'>';
            continue;
        }
        // An attribute: its name's first character may be anything, '=' too; then to white
        // space, '/', '>' or '='.
        ++at;
        while (at < n && !is_space(s[at]) && s[at] != u'/' && s[at] != u'>' && s[at] != u'=')
            ++at;
        while (at < n && is_space(s[at]))
            ++at;
        if (at >= n || s[at] != u'=')
            continue;
        ++at;
        while (at < n && is_space(s[at]))
            ++at;
        if (at < n && (s[at] == u'"' || s[at] == u'\'')) {
            const qsizetype close = s.indexOf(s[at], at + 1);
            if (close < 0)
                return -1;
            at = close + 1;
            continue;
        }
        while (at < n && !is_space(s[at]) && s[at] != u'>')
            ++at;  // a value without quotes, to white space
    }
    if (self_closing)
        *self_closing = slash;
    return at < n ? at : -1;
}

// Where the comment that begins at `k` ("<!--") has its last character, or -1 where it runs
// to the end of the text. <!--> and <!---> end where they stand, as HTML reads them.
qsizetype comment_last(const QString& s, qsizetype k)
{
    if (s.mid(k + 4, 1) == u">" || s.mid(k + 4, 2) == u"->")
        return k + (s[k + 4] == u'>' ? 4 : 5);
    const qsizetype end = s.indexOf(QStringLiteral("-->"), k + 4);
    const qsizetype bang = s.indexOf(QStringLiteral("--!>"), k + 4);
    if (end < 0 && bang < 0)
        return -1;
    return (end < 0 || (bang >= 0 && bang < end)) ? bang + 3 : end + 2;
}

// Where the drawing or formula (`root`: svg, math) whose content begins at `from` ends: just
// past the end tag that closes it (drawings and formulas in it closed by theirs first,
// comments passed), or the end of the text where that end tag runs to it; -1 where none
// closes it; -2 where a <table> opens in it (HTML breaks out into the table, which moves
// text about), or a tag in it holds a '<' in its attributes or never ends (a tag of a name
// the repair does not know is text, and its attributes then markup, which this target does
// not follow).
qsizetype drawing_end(const QString& s, qsizetype from, const QString& root)
{
    const qsizetype n = s.size();
    QStringList open{root};
    for (qsizetype k = s.indexOf(u'<', from); k >= 0; k = s.indexOf(u'<', k + 1)) {
        if (s.mid(k, 4) == u"<!--") {
            k = comment_last(s, k);
            if (k < 0)
                return -1;
            continue;
        }
        const bool closing = k + 1 < n && s[k + 1] == u'/';
        const qsizetype name_begin = k + (closing ? 2 : 1);
        qsizetype name_end = name_begin;
        while (name_end < n && !is_space(s[name_end]) && s[name_end] != u'/' && s[name_end] != u'>')
            ++name_end;
        // A name with a '<' in it names no element: the '<' is text, and what follows is read on.
        if (name_begin >= n || s[name_begin].unicode() >= 0x80 || !s[name_begin].isLetter()
            || s.mid(name_begin, name_end - name_begin).contains(u'<'))
            continue;
        bool self_closing = false;
        const qsizetype at = tag_end(s, name_end, &self_closing);
        if (at < 0 || s.mid(name_end, at - name_end).contains(u'<'))
            return -2;  // a quote never closed takes the rest, or not, as the name decides
        const QString name = s.mid(name_begin, name_end - name_begin).toLower();
        if (name == u"table" && !closing)
            return -2;
        if (name != u"svg" && name != u"math") {
            if (at >= 0)
                k = at;
            continue;
        }
        if (closing) {
            // Only the innermost one's own end tag closes it.
            if (open.last() == name) {
                open.removeLast();
                if (open.isEmpty())
                    return at < 0 ? n : at + 1;
            }
        } else if (at >= 0 && !self_closing) {
            open.append(name);
        }
        if (at >= 0)
            k = at;
    }
    return -1;
}

// The letters and digits a reader must see, read from the input by rules of this target's
// own, not the repair's: all of them but those inside the tags of elements a chapter keeps,
// comments, doctypes and character references. A drawing or formula keeps only the text its
// model has room for: its words are passed, from its start tag to the end tag that closes it
// (as the tokenizer reads an end tag: its name, then white space, '/' or '>'), and the words
// after it checked; one that no end tag closes is text. Checked up to the first <table>,
// which moves stray text before it.
QString words_of(const QString& input)
{
    static const QSet<QString> kept{
        "a",   "abbr", "article", "aside", "b",    "bdi",    "blockquote", "br",  "cite", "code", "dd",  "del",
        "div", "dl",   "dt",      "em",    "h1",   "h2",     "h3",         "h4",  "h5",   "h6",   "hr",  "i",
        "img", "ins",  "kbd",     "li",    "mark", "ol",     "p",          "pre", "q",    "rp",   "rt",  "ruby",
        "s",   "samp", "section", "small", "span", "strong", "sub",        "sup", "u",    "ul",   "var", "wbr"};
    QString s;
    for (const char32_t c : input.toUcs4())
        if (bindery::epub::is_written_char(c))
            s += QString::fromUcs4(&c, 1);
    QString words;
    const qsizetype n = s.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = s[k];
        if (c == u'&') {
            while (k + 1 < n && (s[k + 1].isLetterOrNumber() || s[k + 1] == u'#'))
                ++k;
            continue;
        }
        if (c != u'<') {
            if (c.isLetterOrNumber() && c.unicode() < 0x80)
                words += c;
            continue;
        }
        if (s.mid(k, 4) == u"<!--") {
            const qsizetype last = comment_last(s, k);
            if (last < 0)
                break;
            k = last;
            continue;
        }
        if (s.mid(k, 9).compare(u"<!doctype", Qt::CaseInsensitive) == 0) {
            const qsizetype end = s.indexOf(u'>', k);
            if (end < 0)
                break;
            k = end;
            continue;
        }
        const qsizetype name_begin = k + (k + 1 < n && s[k + 1] == u'/' ? 2 : 1);
        qsizetype name_end = name_begin;
        while (name_end < n && !is_space(s[name_end]) && s[name_end] != u'/' && s[name_end] != u'>')
            ++name_end;
        const QString name = s.mid(name_begin, name_end - name_begin).toLower();
        if (name == u"table")
            break;
        const bool drawing = (name == u"svg" || name == u"math") && name_begin == k + 1;
        if (!kept.contains(name) && !drawing)
            continue;  // the '<' is text; what follows is read on
        bool self_closing = false;
        const qsizetype at = tag_end(s, name_end, &self_closing);
        if (at < 0)
            return words;
        if (drawing && !self_closing) {
            const qsizetype closed = drawing_end(s, at + 1, name);
            if (closed == -2)
                break;
            if (closed < 0)
                continue;  // never closed: text
            k = closed - 1;
            continue;
        }
        k = at;
    }
    return words;
}

// Whether every character of `expected` stands in `output`, in order.
bool in_order(const QString& expected, const QString& output)
{
    qsizetype at = 0;
    for (const QChar c : expected) {
        at = output.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// Stops the run unless every character of `expected` stands in `output`, in order.
void require_in_order(const char* what, const QString& expected, const QString& output)
{
    qsizetype at = 0;
    for (const QChar c : expected) {
        at = output.indexOf(c, at);
        if (at < 0) {
            std::fprintf(stderr, "%s: expected \"%s\"\ngot \"%s\"\n", what, qPrintable(expected), qPrintable(output));
            std::abort();
        }
        ++at;
    }
}

// The letters and digits of a text, in sorted order: what two texts that hold the same words
// in another order share.
QString letters_sorted(const QString& text)
{
    QString letters;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            letters += c;
    std::sort(letters.begin(), letters.end());
    return letters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bindery::epub;
    // Markup reaches the writer as text: bytes that are not UTF-8 become U+FFFD first.
    const QByteArray html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).toUtf8();
    const XhtmlBody body = repair_fragment(html);

    QXmlStreamReader reader(QByteArray("<body xmlns=\"http://www.w3.org/1999/xhtml\">") + body.xhtml + "</body>");
    QString output;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Characters)
            output += reader.text();
    }
    if (reader.hasError()) {
        std::fprintf(stderr, "not well-formed: %s\n", qPrintable(reader.errorString()));
        std::fwrite(body.xhtml.constData(), 1, size_t(body.xhtml.size()), stderr);
        std::abort();
    }
    // Where the fast path writes a fragment itself, it writes and reports what the parser path
    // does: inline elements a paragraph's end closes are a repair of both.
    if (const std::optional<XhtmlBody> fast = detail::repair_with_fast_path(html)) {
        const XhtmlBody parsed = detail::repair_with_parser(html);
        if (fast->xhtml != parsed.xhtml || fast->text_less_than != parsed.text_less_than
            || fast->markup_repaired != parsed.markup_repaired || QByteArray(fast->unclosed) != QByteArray(parsed.unclosed)
            || fast->unclosed_line != parsed.unclosed_line || fast->dropped_characters != parsed.dropped_characters) {
            std::fprintf(stderr, "fast path differs:\nfast   \"%s\"\nparser \"%s\"\n", fast->xhtml.constData(),
                         parsed.xhtml.constData());
            std::abort();
        }
    }
    // Repaired in pieces (cut as often as the markup allows, and more coarsely; read a few
    // bytes at a time, and all at once), it comes out byte for byte as repaired whole; but
    // where the pieces close in order what the parser adopts: then it is well-formed, keeps
    // every word, and is the same however it is cut.
    std::optional<QByteArray> closed_in_order_xhtml;
    for (const auto [piece_bytes, read_bytes] : {std::pair<size_t, qsizetype>{1, 3}, {64, 1 << 20}, {64, 5}}) {
        bool adopted = false;
        qsizetype closed_in_order = 0;
        const std::optional<XhtmlBody> pieces =
            detail::repair_in_pieces(html, piece_bytes, nullptr, read_bytes, &adopted, &closed_in_order);
        if (!pieces && adopted)
            continue;  // adopted where the input scan no longer follows the parser: repaired whole
        if (pieces && closed_in_order > 0) {
            QXmlStreamReader xml("<body xmlns=\"http://www.w3.org/1999/xhtml\">" + pieces->xhtml + "</body>");
            QString text;
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::Characters)
                    text += xml.text();
            if (xml.hasError() || (closed_in_order_xhtml && *closed_in_order_xhtml != pieces->xhtml)) {
                std::fprintf(stderr, "pieces of %zu bytes closed in order: %s\n\"%s\"\n", piece_bytes,
                             xml.hasError() ? "not well-formed" : "not the same for every cut",
                             pieces->xhtml.constData());
                std::abort();
            }
            closed_in_order_xhtml = pieces->xhtml;
            // The words of the whole, which the parser may have moved about.
            if (letters_sorted(text) != letters_sorted(output)) {
                std::fprintf(stderr,
                             "pieces closed in order hold other words than the whole:\nwhole  \"%s\"\n"
                             "pieces \"%s\"\n",
                             qPrintable(output), qPrintable(text));
                std::abort();
            }
            continue;
        }
        if (!pieces || pieces->xhtml != body.xhtml || pieces->markup_repaired != body.markup_repaired
            || pieces->text_less_than != body.text_less_than || pieces->dropped_characters != body.dropped_characters
            || pieces->svg != body.svg || pieces->mathml != body.mathml
            || pieces->removed.total() != body.removed.total()) {
            std::fprintf(stderr, "pieces of %zu bytes differ from the whole:\nwhole  \"%s\"\npieces \"%s\"\n",
                         piece_bytes, body.xhtml.constData(),
                         pieces ? pieces->xhtml.constData() : "(not cut as expected)");
            std::abort();
        }
    }
    // What a reader must see, by rules of the target's own; and what the parser found. Where
    // the parser itself moves words about (its adoption of misnested formatting takes text
    // out of order), they are all there, in the order it gives them.
    const QString words = words_of(QString::fromUtf8(html));
    const QString parsed = parsed_text(detail::parser_input(html));
    if (in_order(words, parsed)) {
        require_in_order("words lost", words, output);
    } else {
        QString kept = letters_sorted(output);
        for (const QChar c : letters_sorted(words)) {
            const qsizetype at = kept.indexOf(c);
            if (at < 0) {
                std::fprintf(stderr, "words lost: expected \"%s\"\ngot \"%s\"\n", qPrintable(words),
                             qPrintable(output));
                std::abort();
            }
            kept.remove(at, 1);
        }
    }
    require_in_order("text lost", parsed, output);
    return 0;
}
