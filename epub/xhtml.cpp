// The repair of a chapter's markup into XHTML: the entry points, and the fast path for
// chapters that hold no markup beyond headings, paragraphs and line breaks.
#include "xhtml.h"

#include "html_scan.h"
#include "html_tree.h"
#include "parser_input.h"
#include "serializer.h"
#include "xml_text.h"

#include <QXmlStreamReader>

#include <optional>
#include <string_view>

namespace bindery::epub {

namespace {

using std::string_view;

// The fast path: a fragment of only text, headings, paragraphs and line breaks, without
// references, gives the same tree under any parse, so it is written directly. Appends to
// `out` and returns true, counting the '<' kept as text, or leaves `out` as it was and
// returns false.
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
    auto flush = [&](size_t upto) { return append_xml_escaped(out, s.substr(run, upto - run)) > 0; };
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '\r')
            return give_up();  // the parser's line-end rules apply
        if (c == '&') {
            if (html::begins_reference(s, i) || flush(i))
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
            } else if (html::classify_lt(s, i, 0).kind != html::LtKind::Text) {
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
