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
enum class Removal : std::uint8_t { None, Script, Resource };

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

// The syntax of attribute values, checked by hand: plain scans that need no regular
// expression engine (Qt's keeps a per-thread stack that mingw-w64 frees wrongly when a
// worker thread ends) and no recursion however long the value. White space is ASCII white
// space, digits ASCII digits.
namespace value_syntax {
bool number(std::string_view v);       // 1, -2.5, .5e3, with white space around
bool length(std::string_view v);       // a number with an optional unit: 12px, 50%, 1.5em
bool math_length(std::string_view v);  // MathML: -1.5em, 3px, no exponent
bool numbers(std::string_view v);      // lists of numbers: viewBox, points
bool path_data(std::string_view v);    // d="M0 0L10 10Z"
bool transform(std::string_view v);    // rotate(45) translate(1,2)
bool font_family(std::string_view v);  // Georgia, "Times New Roman", serif
bool paint(std::string_view v);        // #fff, #ffffff, red, rgb(1, 2%, 3)
bool aspect_ratio(std::string_view v); // xMidYMid meet
bool name_tokens(std::string_view v);  // class names
}  // namespace value_syntax

}  // namespace bindery::epub
