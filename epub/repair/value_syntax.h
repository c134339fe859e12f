// The syntax of SVG and MathML attribute values, checked by hand.
#pragma once

#include <initializer_list>
#include <string_view>

namespace bindery::epub {

// The syntax of attribute values, checked by hand: plain scans that need no regular
// expression engine (Qt's keeps a per-thread stack that mingw-w64 frees wrongly when a
// worker thread ends) and no recursion however long the value. White space is ASCII white
// space, digits ASCII digits.
namespace value_syntax {
// Whether `value` is one of `allowed`, exactly.
bool among(std::string_view value, std::initializer_list<std::string_view> allowed);
bool number(std::string_view v);        // 1, -2.5, .5e3, with white space around
bool length(std::string_view v);        // a number with an optional unit: 12px, 50%, 1.5em
bool math_length(std::string_view v);   // MathML: -1.5em, 3px, no exponent
bool numbers(std::string_view v);       // lists of numbers: viewBox, points
bool path_data(std::string_view v);     // d="M0 0L10 10Z"
bool transform(std::string_view v);     // rotate(45) translate(1,2)
bool font_family(std::string_view v);   // Georgia, "Times New Roman", serif
bool paint(std::string_view v);         // #fff, #ffffff, red, rgb(1, 2%, 3)
bool aspect_ratio(std::string_view v);  // xMidYMid meet
bool name_tokens(std::string_view v);   // class names
}  // namespace value_syntax

}  // namespace bindery::epub
