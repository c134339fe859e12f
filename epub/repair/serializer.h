// Writes gumbo's tree back as XHTML: each element where the content model puts it, with
// the attributes the policy keeps, and text escaped.
#pragma once

#include "content_properties.h"
#include "html_scan.h"

#include <QByteArray>

#include <gumbo.h>

#include <vector>

namespace bindery::epub {

// What the tree held, to set against what the text's own tags said.
struct TreeCounts {
    qsizetype elements = 0;  // in the parsed tree, void ones aside
    qsizetype changes = 0;   // elements, attributes and text the repair left out
};

struct SerializedTree {
    ContentProperties properties;
    TreeCounts counts;
    bool cut_as_expected = true;  // the elements open at the piece's ends were where they should be
};

class AttributePolicy;

// Appends the children of `root` to `out` as XHTML; `size_hint` is the input's size.
SerializedTree serialize_tree(const GumboNode* root, QByteArray& out, size_t size_hint);

// A piece of a longer text, parsed after the start tags of the elements open where it
// begins: those elements (`reopened`, along the first children) are not written or counted
// again, and the elements still open where it ends (`left_open`, along the last children)
// are not closed. `attributes` decides ids within the piece alone: where several pieces hold
// ids, the chapter is repaired whole instead (PiecewiseRepair::properties()).
SerializedTree serialize_piece(const GumboNode* root, QByteArray& out, size_t size_hint, AttributePolicy& attributes,
                               const std::vector<html::TagId>& reopened, const std::vector<html::TagId>& left_open);

}  // namespace bindery::epub
