// gumbo's parse of a fragment in <body> context, owned in one place, and the names its
// elements are written with.
#include "html_tree.h"

#include "xml_text.h"

#include <algorithm>
#include <cstdlib>

namespace bindery::epub {

namespace {

// gumbo reads some of its own allocations before it writes them (seen for the document's
// quirks mode in fragment parsing, so that a <table> closed an open <p> or not, depending
// on what the memory held before): zeroed memory makes every parse the same.
void* zeroed_allocation(void*, size_t size)
{
    return std::calloc(1, size);
}

void release(void*, void* pointer)
{
    std::free(pointer);
}

}  // namespace

void GumboOutputDeleter::operator()(GumboOutput* output) const
{
    GumboOptions options = kGumboDefaultOptions;
    options.deallocator = release;
    gumbo_destroy_output(&options, output);
}

HtmlTree parse_body_fragment(std::string_view html)
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = zeroed_allocation;
    options.deallocator = release;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    return HtmlTree(gumbo_parse_with_options(&options, html.data(), html.size()));
}

std::string_view element_name(const GumboNode* node, std::string& buffer)
{
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        buffer = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        buffer = ascii_lower(std::string_view(piece.data, piece.length));
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const GumboStringPiece piece{buffer.data(), buffer.size()};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
            buffer = adjusted;
    }
    return buffer;
}

}  // namespace bindery::epub
