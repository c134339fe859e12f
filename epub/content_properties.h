// What the manifest must declare for a content document, and what its repair changed.
#pragma once

#include <QtGlobal>

namespace bindery::epub {

struct ContentProperties {
    bool scripted = false;
    bool svg = false;
    bool mathml = false;
    qsizetype dropped_characters = 0;  // characters a book does not hold
    qsizetype text_less_than = 0;      // '<' kept as text (no tag, or a tag nested too deep)
    bool markup_repaired = false;      // tags closed, moved, unwrapped or dropped; attributes dropped
};

}  // namespace bindery::epub
