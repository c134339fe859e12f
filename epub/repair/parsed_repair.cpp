// The parser's path of the repair: the markup made ready for the parser, parsed, and its
// tree written back as XHTML.
#include "parsed_repair.h"

#include "html_tree.h"
#include "parser_input.h"
#include "content_model.h"
#include "serializer.h"
#include "xml_text.h"

#include <QStringDecoder>

#include <string>
#include <vector>

namespace bindery::epub {

using std::string_view;

void set_unclosed(const std::optional<Unclosed>& unclosed, ContentProperties& properties)
{
    if (unclosed) {
        properties.unclosed = html::tag_name(unclosed->tag).data();  // gumbo's names, for the life of the program
        properties.unclosed_line = unclosed->line;
    }
}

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
    properties.markup_repaired = written.counts.changes > 0 || tags.misnested > 0 || tags.closed_tags != tags.end_tags
        || written.counts.elements != tags.start_tags;
    set_unclosed(input.unclosed, properties);
    return properties;
}

QString parsed_text(string_view html)
{
    const ParserInput input = prepare_parser_input(html);  // the tree points into it
    const HtmlTree tree = parse_body_fragment(input.html);
    // The tree walked as the serializer walks it: what it drops is not read, and text stands
    // only where the content model gives it room (whitespace aside, which adds nothing).
    std::string text;
    struct Frame {
        const GumboNode* node;
        unsigned next;
        Context context;
    };
    std::vector<Frame> stack{{tree->root, 0, Context{}}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = children_of(frame.node);
        if (frame.next >= children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
        const Context context = frame.context;
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA: {
            const bool room = context.allow == Allow::Flow || context.allow == Allow::Phrasing
                || context.allow == Allow::Ruby || context.allow == Allow::Raw
                || (context.allow == Allow::Foreign && context.foreign_text != ForeignText::Drop);
            if (room)
                text += child->v.text.text;
            break;
        }
        case GUMBO_NODE_WHITESPACE:
            text += child->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            if (const Placement p = place(child, context); p.action != Action::Drop)
                stack.push_back({child, 0, p.children});
            else if (p.alt_text)  // a picture left out shows its alt text
                if (const GumboAttribute* alt = gumbo_get_attribute(&child->v.element.attributes, "alt"))
                    text += alt->value;
            break;
        default:
            break;
        }
    }
    // QString::fromUtf8() would drop a leading byte-order mark, which a title keeps.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return written_text(decode(QByteArrayView(text.data(), qsizetype(text.size()))));
}

}  // namespace bindery::epub
