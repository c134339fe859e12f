// Raw bytes of chapter markup through the fragment parse and the serializer: the output is
// well-formed, and every text character of the input that a book holds (XML allows it and
// does not discourage it) survives, in order, in the output's text. The fast path and the
// repair in pieces each write exactly what the whole parse writes.
#include "html_tree.h"
#include "xhtml.h"
#include "xml_text.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text the parser finds, in document order: what a reader must still see. Text inside
// <svg> and <math> may move or go where their content models have no room for it, and
// <style> and <script> are no reader's text (scripts are removed with their content).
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
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML || e.tag == GUMBO_TAG_STYLE || e.tag == GUMBO_TAG_SCRIPT)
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
    // Where the fast path writes a fragment itself, it writes what the parser path writes.
    if (const std::optional<XhtmlBody> fast = detail::repair_with_fast_path(html)) {
        const XhtmlBody parsed = detail::repair_with_parser(html);
        if (fast->xhtml != parsed.xhtml || fast->text_less_than != parsed.text_less_than
            || parsed.markup_repaired || parsed.dropped_characters != 0) {
            std::fprintf(stderr, "fast path differs:\nfast   \"%s\"\nparser \"%s\"\n", fast->xhtml.constData(),
                         parsed.xhtml.constData());
            std::abort();
        }
    }
    // Repaired in pieces (cut as often as the markup allows, and more coarsely; read a few
    // bytes at a time, and all at once), it comes out byte for byte as repaired whole.
    for (const auto [piece_bytes, read_bytes] : {std::pair<size_t, qsizetype>{1, 3}, {64, 1 << 20}, {64, 5}}) {
        bool ids_apart = false;
        const std::optional<XhtmlBody> pieces = detail::repair_in_pieces(html, piece_bytes, &ids_apart, read_bytes);
        if (!pieces && ids_apart)
            continue;  // ids in several pieces: the writer repairs such a chapter whole
        if (!pieces || pieces->xhtml != body.xhtml || pieces->markup_repaired != body.markup_repaired
            || pieces->text_less_than != body.text_less_than || pieces->dropped_characters != body.dropped_characters
            || pieces->svg != body.svg || pieces->mathml != body.mathml
            || pieces->removed.total() != body.removed.total()) {
            std::fprintf(stderr, "pieces of %zu bytes differ from the whole:\nwhole  \"%s\"\npieces \"%s\"\n",
                         piece_bytes, body.xhtml.constData(), pieces ? pieces->xhtml.constData() : "(not cut as expected)");
            std::abort();
        }
    }
    const QString expected = parsed_text(detail::parser_input(html));
    qsizetype at = 0;
    for (const QChar c : expected) {
        at = output.indexOf(c, at);
        if (at < 0) {
            std::fprintf(stderr, "text lost: expected \"%s\"\ngot \"%s\"\n", qPrintable(expected), qPrintable(output));
            std::abort();
        }
        ++at;
    }
    return 0;
}
