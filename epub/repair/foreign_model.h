// The SVG and MathML a chapter may hold: which elements, with which children and which
// attributes. A drawing or formula that keeps to it is written as it is; any other becomes
// its text, since a book that a validator rejects is worth less than a formula as text.
#pragma once

#include <gumbo.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace bindery::epub {

// Why an element is dropped, when it is active content or loads something.
enum class Removal : std::uint8_t { None, Script, Resource, Link, StyleSheet, Animation };

// SVG and MathML elements that never reach a book: scripts, style sheets (they may import),
// animations (they can set a link to a script, and they move), and elements that draw
// what lies outside the chapter. Names in any case.
std::optional<Removal> foreign_removal(std::string_view name);

// Whether the <svg> or <math> element and everything in it keep to the model (required
// attributes present and valid, children of the kinds and number allowed). HTML inside
// <foreignObject> is left to the HTML rules.
bool foreign_subtree_fits(const GumboNode* root);

// Whether `element` (SVG or MathML, named as written) may carry the attribute with this
// value. `name` is the local name, or "xlink:href".
bool foreign_attribute_allowed(GumboNamespaceEnum ns, std::string_view element, std::string_view name,
                               std::string_view value);

}  // namespace bindery::epub
