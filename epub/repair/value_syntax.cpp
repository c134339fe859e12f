// The syntax of SVG and MathML attribute values, checked by hand.
#include "value_syntax.h"

#include "html_scan.h"
#include "xml_text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace bindery::epub {

using std::string_view;

namespace value_syntax {

// Compares the whole value exactly, case included. An empty list matches nothing, which is how
// number() refuses every unit.
bool among(string_view value, std::initializer_list<string_view> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

namespace {

// White space as patterns' "\s" has it: HTML's, and the vertical tab.
bool is_space(char c)
{
    return html::is_html_space(c) || c == '\v';
}

bool is_hex(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool one_of(char c, string_view chars)
{
    return chars.find(c) != string_view::npos;
}

string_view trim(string_view v)
{
    while (!v.empty() && is_space(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && is_space(v.back()))
        v.remove_suffix(1);
    return v;
}

// Whether the value, or the value without one final line feed, is accepted: a value may
// end in a line feed, as "$" allows in the usual syntax of patterns.
template <typename Whole>
bool up_to_final_line_feed(string_view v, Whole whole)
{
    return whole(v) || (!v.empty() && v.back() == '\n' && whole(v.substr(0, v.size() - 1)));
}

// True for an empty view as well, so a check that needs content must ask for it separately.
template <typename Allowed>
bool all_of(string_view v, Allowed allowed)
{
    return std::all_of(v.begin(), v.end(), allowed);
}

// Takes "12", "1.5", "2.", ".5" from the front of `v`.
bool take_unsigned(string_view& v)
{
    // `v` is shortened only on success; a refused value is left as it came.
    size_t i = 0;
    while (i < v.size() && is_ascii_digit(v[i]))
        ++i;
    const size_t whole = i;
    if (i < v.size() && v[i] == '.') {
        ++i;
        const size_t fraction = i;
        while (i < v.size() && is_ascii_digit(v[i]))
            ++i;
        // A digit on either side of the dot is enough: "2." has whole == 1, and ".5" moves i past
        // fraction.
        if (whole == 0 && i == fraction)
            return false;  // "." alone
    } else if (whole == 0) {
        return false;
    }
    v.remove_prefix(i);
    return true;
}

// Takes "e5", "E-3" from the front of `v` when it is there.
void take_exponent(string_view& v)
{
    if (v.empty() || (v[0] != 'e' && v[0] != 'E'))
        return;
    size_t i = 1;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    const size_t digits = i;
    while (i < v.size() && is_ascii_digit(v[i]))
        ++i;
    // Without digits nothing is taken, so the "e" of a unit survives: "2em" keeps "em" for the
    // unit check, while "2e3em" loses "e3" first.
    if (i > digits)
        v.remove_prefix(i);
}

bool signed_number_then(string_view v, bool minus_only, bool exponent, std::initializer_list<string_view> units)
{
    // Space goes from the ends only: "12 px" leaves " px" after the number, which is no unit.
    v = trim(v);
    if (!v.empty() && (v[0] == '-' || (!minus_only && v[0] == '+')))
        v.remove_prefix(1);
    if (!take_unsigned(v))
        return false;
    if (exponent)
        take_exponent(v);
    return v.empty() || among(v, units);
}

}  // namespace

bool number(string_view v)
{
    return signed_number_then(v, false, true, {});
}

bool length(string_view v)
{
    return signed_number_then(v, false, true, {"em", "ex", "px", "in", "cm", "mm", "pt", "pc", "%"});
}

bool math_length(string_view v)
{
    // A leading plus is refused, and so is an exponent: "1e3" leaves "e3", which is not in the
    // list.
    return signed_number_then(v, true, false, {"em", "ex", "in", "cm", "mm", "px", "pt", "pc", "%"});
}

bool numbers(string_view v)
{
    // Checks characters, not their order; the digit asked for refuses an empty value or separators
    // alone.
    return all_of(v, [](char c) { return one_of(c, "0123456789eE+-., \t\n"); })
        && std::any_of(v.begin(), v.end(), is_ascii_digit);
}

bool path_data(string_view v)
{
    return all_of(v, [](char c) { return one_of(c, "0123456789eE+-., \t\nMmZzLlHhVvCcSsQqTtAa"); });
}

bool transform(string_view v)
{
    // Letters let function names through, but "#", quotes and colons are refused, so "url(#a)"
    // fails.
    return all_of(v, [](char c) { return is_ascii_alpha(c) || one_of(c, "0123456789eE+-., \t\n()"); });
}

bool font_family(string_view v)
{
    return up_to_final_line_feed(v, [](string_view w) {
        // The test for emptiness also refuses a lone line feed, which is tried again as an empty
        // view.
        return !w.empty() && all_of(w, [](char c) { return is_ascii_alnum(c) || one_of(c, " ,'\"-"); });
    });
}

bool paint(string_view v)
{
    v = trim(v);
    // A leading "#" settles the answer here: three or six hex digits, as in "#fff" or "#a1b2c3".
    if (!v.empty() && v[0] == '#')
        return (v.size() == 4 || v.size() == 7) && all_of(v.substr(1), is_hex);
    // Any run of letters passes; colour names are not looked up.
    if (!v.empty() && all_of(v, is_ascii_alpha))
        return true;
    // rgb(R, G, B), each a run of digits and dots with an optional percent sign
    if (!v.starts_with("rgb(") || !v.ends_with(')'))
        return false;
    // Drops the four characters of "rgb(" and the final ")". Both were just matched, so the size
    // is at least 5 and the subtraction cannot wrap.
    string_view rest = v.substr(4, v.size() - 5);
    for (int channel = 0; channel < 3; ++channel) {
        // The last channel takes all that remains, so in "rgb(1,2,3,4)" it is "3,4" and its comma
        // fails the digit check below.
        const size_t comma = channel < 2 ? rest.find(',') : rest.size();
        if (comma == string_view::npos)
            return false;
        string_view part = trim(rest.substr(0, comma));
        if (part.ends_with('%'))
            part.remove_suffix(1);
        if (part.empty() || !all_of(part, [](char c) { return is_ascii_digit(c) || c == '.'; }))
            return false;
        rest = channel < 2 ? rest.substr(comma + 1) : string_view();
    }
    return true;
}

bool aspect_ratio(string_view v)
{
    return up_to_final_line_feed(v, [](string_view w) {
        // With no space, find() gives npos and substr() takes the whole value as the alignment.
        const size_t space = w.find(' ');
        const string_view align = w.substr(0, space);
        if (space != string_view::npos && !among(w.substr(space + 1), {"meet", "slice"}))
            return false;
        if (align == "none")
            return true;
        // The length comes first, as it makes the fixed positions readable: "xMidYMax" is "x",
        // "Mid", "Y", "Max".
        return align.size() == 8 && align[0] == 'x' && align[4] == 'Y'
            && among(align.substr(1, 3), {"Min", "Mid", "Max"}) && among(align.substr(5, 3), {"Min", "Mid", "Max"});
    });
}

bool name_tokens(string_view v)
{
    auto token_char = [](char c) { return is_ascii_alnum(c) || one_of(c, "._:-"); };
    // A token character must occur somewhere, so an empty or blank value is refused.
    return all_of(v, [&](char c) { return token_char(c) || is_space(c); })
        && std::any_of(v.begin(), v.end(), token_char);
}

}  // namespace value_syntax

}  // namespace bindery::epub
