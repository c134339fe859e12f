// Writes gumbo's tree back as XHTML: each element where the content model puts it, with
// the attributes the policy keeps, and text escaped.
#pragma once

#include "content_properties.h"

#include <QByteArray>

#include <gumbo.h>

namespace bindery::epub {

// What the tree held, to set against what the text's own tags said.
struct TreeCounts {
    qsizetype elements = 0;  // in the parsed tree, void ones aside
    qsizetype changes = 0;   // elements, attributes and text the repair left out
};

struct SerializedTree {
    ContentProperties properties;
    TreeCounts counts;
};

// Appends the children of `root` to `out` as XHTML; `size_hint` is the input's size.
SerializedTree serialize_tree(const GumboNode* root, QByteArray& out, size_t size_hint);

}  // namespace bindery::epub
