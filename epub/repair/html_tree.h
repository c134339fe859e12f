// gumbo's parse of a fragment in <body> context, owned in one place, and the names its
// elements are written with.
#pragma once

#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

namespace bindery::epub {

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const;
};
using HtmlTree = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

// Parses `html` as the content of <body>, the way a browser reads it.
HtmlTree parse_body_fragment(std::string_view html);

inline bool is_html(const GumboNode* node)
{
    return node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Documents, elements and templates share the layout of their children.
inline const GumboVector& children_of(const GumboNode* node)
{
    return node->v.element.children;
}

// The element's name as XML writes it (lower case; SVG names in their mixed case), held in
// `buffer`.
std::string_view element_name(const GumboNode* node, std::string& buffer);

}  // namespace bindery::epub
