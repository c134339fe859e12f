// Writes gumbo's tree back as XHTML: each element where the content model puts it, with
// the attributes the policy keeps, and text escaped.
#include "serializer.h"

#include "attribute_policy.h"
#include "content_model.h"
#include "html_scan.h"
#include "html_tree.h"
#include "xml_text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bindery::epub {

namespace {

// The text an element holds, its white space runs made one space: what a reader is told a
// drawing's link is, where it has no title of its own.
std::string text_of(const GumboNode* node)
{
    std::string text;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
            text += n->v.text.text;
        } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector& children = n->v.element.children;
            for (unsigned k = children.length; k-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children.data[k]));
        }
    }
    std::string simple;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!space)
            simple += c;
        else if (!simple.empty() && simple.back() != ' ')
            simple += ' ';
    }
    while (!simple.empty() && simple.back() == ' ')
        simple.pop_back();
    return simple;
}

using std::string_view;

bool is_xml_space_only(string_view text)
{
    return std::all_of(text.begin(), text.end(), html::is_html_space);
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

// The HTML elements `tags` along the first (or last) children of `root`; fewer where the
// tree holds others.
std::vector<const GumboNode*> edge_path(const GumboNode* root, const std::vector<html::TagId>& tags, bool last)
{
    std::vector<const GumboNode*> path;
    const GumboNode* node = root;
    while (path.size() < tags.size()) {
        const GumboVector& children = children_of(node);
        if (children.length == 0)
            break;
        node = static_cast<const GumboNode*>(children.data[last ? children.length - 1 : 0]);
        if (node->type != GUMBO_NODE_ELEMENT || !is_html(node) || node->v.element.tag != tags[path.size()])
            break;
        path.push_back(node);
    }
    return path;
}

class Serializer {
public:
    Serializer(QByteArray& out, AttributePolicy& attributes) : out_(out), attributes_(attributes) {}

    SerializedTree run(const GumboNode* root, size_t size_hint, const std::vector<html::TagId>& reopened = {},
                       const std::vector<html::TagId>& left_open = {})
    {
        out_.reserve(out_.size() + qsizetype(size_hint + size_hint / 8 + 64));
        const std::vector<const GumboNode*> first = edge_path(root, reopened, false);
        const std::vector<const GumboNode*> last = edge_path(root, left_open, true);
        result_.cut_as_expected = first.size() == reopened.size() && last.size() == left_open.size();
        std::vector<Frame> stack;
        stack.push_back({root, 0, Context{}, {}});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const GumboVector& children = children_of(frame.node);
            if (frame.next >= children.length) {
                if (!frame.close.empty() && !frame.stays_open) {
                    out_.append(frame.before_close.data(), qsizetype(frame.before_close.size()));
                    out_.append("</").append(frame.close.data()).append('>');
                    out_.append(frame.after_close.data(), qsizetype(frame.after_close.size()));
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
                const size_t depth = stack.size() - 1;
                const bool stays_open = depth < last.size() && last[depth] == child;
                if (depth < first.size() && first[depth] == child) {
                    // Written by the piece before, where it opened.
                    if (std::optional<Hoist> hoist = hoist_of(stack, child, p)) {
                        Frame block{child, 0, hoist->placement.children, std::move(hoist->placement.name), stays_open};
                        block.before_close = std::move(hoist->close);
                        block.after_close = std::move(hoist->reopen);
                        attributes_.decide(child->v.element, block.close, decision_);
                        stack.push_back(std::move(block));
                        break;
                    }
                    if (p.action == Action::Drop) {
                        result_.cut_as_expected = false;
                        break;
                    }
                    if (p.action == Action::Emit) {
                        // Its id is taken, as it was where it opened: the parser may copy
                        // the element further on (a formatting element it reopens).
                        attributes_.decide(child->v.element, p.name, decision_);
                        stack.push_back({child, 0, p.children, std::move(p.name), stays_open});
                    } else
                        stack.push_back({child, 0, p.children, {}, stays_open});
                    break;
                }
                const bool is_void = is_html(child) && html::is_void_element(child->v.element.tag);
                result_.counts.elements += is_void ? 0 : 1;
                result_.counts.changes += p.action == Action::Emit ? 0 : 1;
                if (p.removal == Removal::Script)
                    ++result_.properties.removed.scripts;
                else if (p.removal == Removal::Resource)
                    ++result_.properties.removed.resources;
                else if (p.removal == Removal::Link)
                    ++result_.properties.removed.links;
                else if (p.removal == Removal::StyleSheet)
                    ++result_.properties.removed.style_sheets;
                else if (p.removal == Removal::Animation)
                    ++result_.properties.removed.animations;
                if (std::optional<Hoist> hoist = hoist_of(stack, child, p)) {
                    // Counted as a change: the tree is not written as it stands.
                    result_.counts.changes += 1;
                    out_.append(hoist->close.data(), qsizetype(hoist->close.size()));
                    const Context& flow = stack[hoist->flow_frame].context;
                    const bool open = write_start_tag(child, flow, hoist->placement.name);
                    out_.append(hoist->reopen.data(), qsizetype(hoist->reopen.size()));
                    if (open) {
                        Frame block{child, 0, hoist->placement.children, std::move(hoist->placement.name), stays_open};
                        block.before_close = std::move(hoist->close);
                        block.after_close = std::move(hoist->reopen);
                        stack.push_back(std::move(block));
                    }
                } else if (p.action == Action::LineBreak) {
                    out_.append("<br/>");
                    stack.push_back({child, 0, p.children, {}, stays_open});  // its text, if any
                } else if (p.action == Action::Unwrap)
                    stack.push_back({child, 0, p.children, {}, stays_open});
                else if (p.action == Action::Emit && write_start_tag(child, context, p.name))
                    stack.push_back({child, 0, p.children, std::move(p.name), stays_open});
                else {
                    if (p.alt_text)  // a picture left out: what it showed, in words
                        if (const GumboAttribute* alt = gumbo_get_attribute(&child->v.element.attributes, "alt"))
                            write_text(alt->value, context);
                    result_.cut_as_expected &= !stays_open;
                }
                break;
            }
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_COMMENT:
                break;
            }
        }
        attributes_.take_anchors(result_.properties.anchors);
        return result_;
    }

private:
    struct Frame {
        Frame(const GumboNode* node, unsigned next, Context context, std::string close = {}, bool stays_open = false)
            : node(node), next(next), context(context), close(std::move(close)), stays_open(stays_open)
        {
        }
        const GumboNode* node;
        unsigned next = 0;
        Context context;
        std::string close;  // empty when the element was unwrapped
        bool stays_open = false;
        // Written before and after its end tag: for a block moved out of formatting (Hoist).
        std::string before_close;
        std::string after_close;
        // Its start tag again without its id, once a block is moved out of it.
        mutable std::optional<std::string> copy;
    };

    // A paragraph or a heading where only phrasing may stand: the parser puts it there inside
    // formatting elements left open around it (a paragraph begun inside a section's bold), and
    // a browser shows it as a block in that formatting. Written so: the formatting is closed
    // before it and opened again inside it and after it, its copies without their ids, so that
    // its words stay apart from those around it. Only across plain formatting and links up to
    // an element that holds blocks; else, and for other blocks, it is unwrapped.
    struct Hoist {
        size_t flow_frame = 0;  // the frame whose element holds the block
        Placement placement;    // the block's, there
        std::string close;      // the formatting's end tags: before the block and before its end
        std::string reopen;     // its start tags again: inside the block and after it
    };
    // Decided by the block and the elements around it alone, never by its children, which a
    // piece may not hold: an empty block too. But the empty paragraph the parser makes of a
    // </p> with none open, which is nothing to show, and never stands across a cut.
    std::optional<Hoist> hoist_of(const std::vector<Frame>& stack, const GumboNode* child, const Placement& here)
    {
        if (here.action != Action::Unwrap || !is_html(child) || child->v.element.tag >= GUMBO_TAG_UNKNOWN)
            return std::nullopt;
        if (child->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG)
            return std::nullopt;
        std::vector<const Frame*> chain;  // innermost first
        size_t k = stack.size();
        while (k-- > 0) {
            const Frame& f = stack[k];
            if (f.context.allow == Allow::Flow)
                break;
            if (f.close.empty() || k == 0)
                continue;  // unwrapped: nothing of it is written
            if (!is_html(f.node) || !is_plain_inline(f.node->v.element.tag))
                return std::nullopt;
            chain.push_back(&f);
        }
        if (k >= stack.size() || chain.empty() || stack[k].context.allow != Allow::Flow)
            return std::nullopt;
        Hoist h;
        h.flow_frame = k;
        h.placement = place(child, stack[k].context);
        // Only a block of text (a paragraph, a heading): the formatting goes on inside it. One
        // that holds blocks (a section, a quotation, a list) would hold them inside the copies.
        if (h.placement.action != Action::Emit || h.placement.children.allow != Allow::Phrasing)
            return std::nullopt;
        for (auto f = chain.rbegin(); f != chain.rend(); ++f)
            h.reopen += copy_of(**f);
        for (const Frame* f : chain)
            h.close.append("</").append(f->close).append(">");
        // Inside a link opened again no link may stand.
        for (const Frame* f : chain)
            h.placement.children.in_anchor |= f->node->v.element.tag == GUMBO_TAG_A;
        return h;
    }

    // The start tag of a formatting element opened again: its attributes but its id. Made once
    // for each element, however many blocks are moved out of it.
    const std::string& copy_of(const Frame& f)
    {
        if (f.copy)
            return *f.copy;
        std::string& out = f.copy.emplace();
        AttributePolicy scratch;  // counts and ids are the first start tag's
        AttributeDecision decision;
        scratch.decide(f.node->v.element, f.close, decision);
        out.append("<").append(f.close);
        for (const WrittenAttribute& a : decision.kept) {
            if (a.name == "id")
                continue;
            QByteArray value;
            const std::optional<std::string> repaired = repaired_utf8(a.value);
            append_xml_escaped(value, string_view(repaired ? *repaired : a.value), XmlPlace::Attribute);
            out.append(" ").append(a.name).append("=\"").append(value.constData(), size_t(value.size())).append("\"");
        }
        out.append(">");
        return out;
    }

    // The parser's text is UTF-8 but for its own faults (numbers it overflows on in places
    // the input scan cannot see): a fault becomes U+FFFD rather than a broken book.
    void append_text(string_view text)
    {
        const std::optional<std::string> repaired = repaired_utf8(text);
        result_.properties.dropped_characters += append_xml_escaped(out_, repaired ? string_view(*repaired) : text);
    }

    void write_text(const char* text, const Context& context)
    {
        const string_view t(text);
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
                ++result_.counts.changes;  // no room for text here
            }
            break;
        default:
            if (is_xml_space_only(t))  // the content model let no other text through
                append_text(t);
            break;
        }
    }

    // Writes the start tag; returns whether the element stays open for its children.
    bool write_start_tag(const GumboNode* node, const Context& context, const std::string& name)
    {
        const GumboElement& e = node->v.element;
        out_.append('<').append(name.data(), qsizetype(name.size()));
        if (e.tag_namespace != context.ns)
            out_.append(" xmlns=\"").append(namespace_uri(e.tag_namespace)).append('"');
        ContentProperties& properties = result_.properties;
        // <svg> and <math> are themselves in their own namespaces
        properties.svg |= e.tag_namespace == GUMBO_NAMESPACE_SVG && e.tag == GUMBO_TAG_SVG;
        properties.mathml |= e.tag_namespace == GUMBO_NAMESPACE_MATHML && e.tag == GUMBO_TAG_MATH;
        attributes_.decide(e, name, decision_);
        // A drawing's link is told of by its title: by its text where it has none.
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG && name == "a"
            && std::none_of(decision_.kept.begin(), decision_.kept.end(),
                            [](const WrittenAttribute& a) { return a.name == "xlink:title"; })) {
            const std::string title = text_of(node);
            decision_.kept.push_back({"xlink:title", title.empty() ? std::string("link") : title});
        }
        properties.removed.handlers += decision_.handlers;
        properties.removed.links += decision_.links;
        properties.removed.styles += decision_.styles;
        properties.images_without_alt += decision_.missing_alt;
        result_.counts.changes += decision_.dropped;
        for (const WrittenAttribute& a : decision_.kept) {
            out_.append(' ').append(a.name.data(), qsizetype(a.name.size())).append("=\"");
            const std::optional<std::string> repaired = repaired_utf8(a.value);
            append_xml_escaped(out_, string_view(repaired ? *repaired : a.value), XmlPlace::Attribute);
            out_.append('"');
        }
        const bool is_void = is_html(node) ? html::is_void_element(e.tag) : e.children.length == 0;
        if (is_void) {
            out_.append("/>");
            return false;
        }
        out_.append('>');
        return true;
    }

    QByteArray& out_;
    SerializedTree result_;
    AttributePolicy& attributes_;
    AttributeDecision decision_;
};

}  // namespace

SerializedTree serialize_tree(const GumboNode* root, QByteArray& out, size_t size_hint)
{
    AttributePolicy attributes;
    return Serializer(out, attributes).run(root, size_hint);
}

SerializedTree serialize_piece(const GumboNode* root, QByteArray& out, size_t size_hint, AttributePolicy& attributes,
                               const std::vector<html::TagId>& reopened, const std::vector<html::TagId>& left_open)
{
    return Serializer(out, attributes).run(root, size_hint, reopened, left_open);
}

}  // namespace bindery::epub
