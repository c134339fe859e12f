// The SVG and MathML a chapter may hold: which elements, with which children and which
// attributes. A drawing or formula that keeps to it is written as it is; any other becomes
// its text, since a book that a validator rejects is worth less than a formula as text.
#include "foreign_model.h"

#include "html_scan.h"
#include "html_tree.h"
#include "value_syntax.h"
#include "xml_text.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace bindery::epub {

namespace {

using std::string_view;

// What an element may hold.
enum class Holds {
    Nothing,   // no children but white space
    Text,      // text only
    Graphics,  // SVG structure, shapes, text, gradients, title and desc; text is wrapped
    SvgText,   // text, tspan, title, desc
    Shape,     // title and desc
    Stops,     // stop, title, desc
    // fits handles this kind itself, before child_allowed is reached, because the children are
    // HTML and have no entry in the tables below.
    Html,      // HTML flow content (foreignObject)
    Math,      // any number of MathML presentation elements; text is wrapped
    Rows,      // mtr
    Cells,     // mtd
};

// The SVG presentation attributes an element takes, by group.
enum Presentation : unsigned { NoPresentation = 0, Paint = 1, Font = 2 };

// One row of the tables below. Rows are filled by position, so the order of the fields matters.
// The names are views of string literals and stay valid for the whole run. An attribute named in
// `required` need not be repeated in `own`, since the attribute checks look in both.
struct ForeignElement {
    string_view name;
    Holds holds;
    // A set of Presentation bits, which is why it is unsigned and not the enum: Paint | Font gives
    // 3, and each group is tested with &.
    unsigned presentation;
    int arity = -1;        // exact number of element children, or any
    string_view required;  // attributes it must have, separated by spaces
    string_view own;       // attributes it may have beyond the common ones, the same
};

// SVG 1.1 as EPUB 3 validators read it. id and class go on every element, the presentation
// attributes on those whose group names them.
const std::array svg_elements = {
    ForeignElement{"svg", Holds::Graphics, Paint | Font, -1, "", "width height viewBox preserveAspectRatio x y"},
    ForeignElement{"g", Holds::Graphics, Paint | Font, -1, "", "transform"},
    ForeignElement{"defs", Holds::Graphics, Paint | Font, -1, "", "transform"},
    ForeignElement{"a", Holds::Graphics, Paint | Font, -1, "", "transform xlink:href"},
    ForeignElement{"title", Holds::Text, NoPresentation, -1, "", ""},
    ForeignElement{"desc", Holds::Text, NoPresentation, -1, "", ""},
    ForeignElement{"text", Holds::SvgText, Paint | Font, -1, "", "x y dx dy transform"},
    ForeignElement{"tspan", Holds::SvgText, Paint | Font, -1, "", "x y dx dy"},
    ForeignElement{"rect", Holds::Shape, Paint, -1, "width height", "x y rx ry transform"},
    ForeignElement{"circle", Holds::Shape, Paint, -1, "r", "cx cy transform"},
    ForeignElement{"ellipse", Holds::Shape, Paint, -1, "rx ry", "cx cy transform"},
    ForeignElement{"line", Holds::Shape, Paint, -1, "", "x1 y1 x2 y2 transform"},
    ForeignElement{"polyline", Holds::Shape, Paint, -1, "points", "transform"},
    ForeignElement{"polygon", Holds::Shape, Paint, -1, "points", "transform"},
    ForeignElement{"path", Holds::Shape, Paint, -1, "d", "transform"},
    ForeignElement{"linearGradient", Holds::Stops, NoPresentation, -1, "",
                   "x1 y1 x2 y2 gradientUnits gradientTransform spreadMethod"},
    ForeignElement{"radialGradient", Holds::Stops, NoPresentation, -1, "",
                   "cx cy r fx fy gradientUnits gradientTransform spreadMethod"},
    ForeignElement{"stop", Holds::Nothing, NoPresentation, -1, "offset", "stop-color stop-opacity"},
    ForeignElement{"foreignObject", Holds::Html, Paint | Font, -1, "width height", "x y transform"},
};

// MathML 3 presentation markup; id and class go on every element.
const std::array math_elements = {
    ForeignElement{"math", Holds::Math, NoPresentation, -1, "", "display alttext dir mathvariant"},
    ForeignElement{"mrow", Holds::Math, NoPresentation, -1, "", "dir"},
    ForeignElement{"mstyle", Holds::Math, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"merror", Holds::Math, NoPresentation, -1, "", ""},
    ForeignElement{"mpadded", Holds::Math, NoPresentation, -1, "", ""},
    ForeignElement{"mphantom", Holds::Math, NoPresentation, -1, "", ""},
    ForeignElement{"msqrt", Holds::Math, NoPresentation, -1, "", ""},
    ForeignElement{"menclose", Holds::Math, NoPresentation, -1, "", ""},
    ForeignElement{"mfrac", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"mroot", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"msub", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"msup", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"munder", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"mover", Holds::Math, NoPresentation, 2, "", ""},
    ForeignElement{"msubsup", Holds::Math, NoPresentation, 3, "", ""},
    ForeignElement{"munderover", Holds::Math, NoPresentation, 3, "", ""},
    ForeignElement{"mi", Holds::Text, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"mn", Holds::Text, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"mo", Holds::Text, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"mtext", Holds::Text, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"ms", Holds::Text, NoPresentation, -1, "", "dir mathvariant"},
    ForeignElement{"mspace", Holds::Nothing, NoPresentation, -1, "", "width height depth dir mathvariant"},
    ForeignElement{"mtable", Holds::Rows, NoPresentation, -1, "", ""},
    ForeignElement{"mtr", Holds::Cells, NoPresentation, -1, "", ""},
    ForeignElement{"mtd", Holds::Math, NoPresentation, -1, "", ""},
};

// Returns a pointer into the constant tables, so it never dangles; it is null for an unknown name
// and for the HTML namespace. The comparison respects case: "linearGradient" is found and
// "lineargradient" is not, so callers pass the mixed-case form that element_name produces.
const ForeignElement* find_element(GumboNamespaceEnum ns, string_view name)
{
    // Generic because the two tables are arrays of different lengths, and so of different types.
    auto find = [name](const auto& table) -> const ForeignElement* {
        const auto it =
            std::find_if(table.begin(), table.end(), [name](const ForeignElement& e) { return e.name == name; });
        return it == table.end() ? nullptr : &*it;
    };
    if (ns == GUMBO_NAMESPACE_SVG)
        return find(svg_elements);
    if (ns == GUMBO_NAMESPACE_MATHML)
        return find(math_elements);
    return nullptr;
}

using value_syntax::among;

// Whether `value` is one of the space-separated names in `list`.
bool listed(string_view value, string_view list)
{
    // Compares whole names, one per turn, so "x" does not match the "rx" in "x y rx ry". For the
    // last name `space` is npos: substr then takes all that remains, and the list becomes empty,
    // which ends the loop.
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == value)
            return true;
        list = space == string_view::npos ? string_view() : list.substr(space + 1);
    }
    return false;
}

// Goes from the general to the particular: attributes common to all elements, then the
// presentation groups, then the element's own lists, then the syntax of the value by name. A
// presentation attribute on an element outside its group falls through to the lists, which do not
// name it, and is refused there: "font-size" on a rect, for example.
bool svg_attribute_allowed(string_view element, string_view name, string_view value)
{
    if (name == "id")
        return true;  // the attribute policy keeps only valid, unique ones
    if (name == "class")
        return value_syntax::name_tokens(value);
    // id and class are settled above without this lookup, so a true result for them does not say
    // that the element is in the model.
    const ForeignElement* e = find_element(GUMBO_NAMESPACE_SVG, element);
    if (!e)
        return false;
    // The group is tested together with the name, so a match decides the answer at once and a bad
    // value cannot reach the general rules below.
    if ((e->presentation & Paint) && among(name, {"fill", "stroke"}))
        return value_syntax::paint(value);
    if ((e->presentation & Paint) && among(name, {"opacity", "fill-opacity", "stroke-opacity"}))
        return value_syntax::number(value);
    if ((e->presentation & Paint) && name == "stroke-width")
        return value_syntax::length(value);
    if ((e->presentation & Font) && name == "font-size")
        return value_syntax::length(value);
    if ((e->presentation & Font) && name == "font-family")
        return value_syntax::font_family(value);
    // Weights are compared as strings, not as numbers, so "450" is refused although it lies
    // between two accepted values.
    if ((e->presentation & Font) && name == "font-weight")
        return among(
            value,
            {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"});
    if ((e->presentation & Font) && name == "font-style")
        return among(value, {"normal", "italic", "oblique"});
    if ((e->presentation & Font) && name == "text-anchor")
        return among(value, {"start", "middle", "end"});
    // These two stand outside the Paint group and are allowed through the element's own list,
    // which only stop has them in. They need their own branches because the last line of this
    // function would read them as lengths.
    if (name == "stop-color")
        return listed(name, e->own) && value_syntax::paint(value);
    if (name == "stop-opacity")
        return listed(name, e->own) && value_syntax::number(value);
    // From here on the name is known to belong to the element, so the branches below judge only
    // the value.
    if (!(listed(name, e->own) || listed(name, e->required)))
        return false;
    if (name == "xlink:href")
        return true;  // the attribute policy keeps only web and mail links
    // On text and tspan the positions x, y, dx and dy may be lists of numbers, whereas elsewhere
    // the same names fall to the single length at the end. transform is left out of this case so
    // that it reaches its own check below.
    if (name == "viewBox" || name == "points" || ((element == "text" || element == "tspan") && name != "transform"))
        return value_syntax::numbers(value);
    if (name == "d")
        return value_syntax::path_data(value);
    if (name == "transform" || name == "gradientTransform")
        return value_syntax::transform(value);
    if (name == "preserveAspectRatio")
        return value_syntax::aspect_ratio(value);
    if (name == "gradientUnits")
        return among(value, {"userSpaceOnUse", "objectBoundingBox"});
    if (name == "spreadMethod")
        return among(value, {"pad", "reflect", "repeat"});
    // Whatever has no branch above ends here. A name added to the tables whose value is not a
    // length needs a branch of its own before this line.
    return value_syntax::length(value);  // coordinates, sizes, radii, offsets
}

// Works as the SVG check does, but without presentation groups: past id and class, an attribute
// passes only if the element's lists name it.
bool math_attribute_allowed(string_view element, string_view name, string_view value)
{
    if (name == "id")
        return true;
    if (name == "class")
        return value_syntax::name_tokens(value);
    const ForeignElement* e = find_element(GUMBO_NAMESPACE_MATHML, element);
    if (!e || !(listed(name, e->own) || listed(name, e->required)))
        return false;
    if (name == "mathvariant")
        return among(value,
                     {"normal", "bold", "italic", "bold-italic", "double-struck", "bold-fraktur", "script",
                      "bold-script", "fraktur", "sans-serif", "bold-sans-serif", "sans-serif-italic",
                      "sans-serif-bold-italic", "monospace"});
    if (name == "dir")
        return among(value, {"ltr", "rtl"});
    if (name == "display")
        return among(value, {"block", "inline"});
    if (name == "alttext")
        return true;
    // Only the width, height and depth of mspace are left at this point.
    return value_syntax::math_length(value);
}

// Looks up each name of model.required among the node's attributes. An attribute counts only if
// its value also passes foreign_attribute_allowed, so one that is present but invalid is as bad as
// a missing one. For a rect the loop runs twice, for "width" and then "height", and the first
// failure ends it. With an empty list the result is true at once.
bool has_required(const GumboNode* node, const ForeignElement& model, string_view element)
{
    const GumboVector& attributes = node->v.element.attributes;
    for (string_view list = model.required; !list.empty();) {
        const size_t space = list.find(' ');
        const string_view required = list.substr(0, space);
        // Moves on before the search; `required` stays usable because it is a view of the table's
        // literal and not of `list`.
        list = space == string_view::npos ? string_view() : list.substr(space + 1);
        bool found = false;
        for (unsigned k = 0; k < attributes.length && !found; ++k) {
            const auto* a = static_cast<const GumboAttribute*>(attributes.data[k]);
            // The namespace test keeps a prefixed attribute with the same local name from standing
            // in for the required one.
            found = a->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && a->name == required
                && foreign_attribute_allowed(node->v.element.tag_namespace, element, a->name, a->value);
        }
        if (!found)
            return false;
    }
    return true;
}

// Whether a child element of this name may stand in an element that holds `holds`.
bool child_allowed(Holds holds, GumboNamespaceEnum ns, string_view child)
{
    // Judges only the pairing of parent and child. For Graphics and Math it works by exclusion, so
    // a name in neither table can pass here; fits refuses it afterwards, when its lookup finds no
    // model.
    switch (holds) {
    case Holds::Graphics:
        return ns == GUMBO_NAMESPACE_SVG && child != "tspan" && child != "stop";
    case Holds::SvgText:
        return ns == GUMBO_NAMESPACE_SVG && among(child, {"tspan", "title", "desc"});
    case Holds::Shape:
        return ns == GUMBO_NAMESPACE_SVG && among(child, {"title", "desc"});
    case Holds::Stops:
        return ns == GUMBO_NAMESPACE_SVG && among(child, {"stop", "title", "desc"});
    case Holds::Math:
        // mtr and mtd stand only in the Rows and Cells cases below, and a math element may not be
        // nested directly in another formula.
        return ns == GUMBO_NAMESPACE_MATHML && child != "math" && child != "mtr" && child != "mtd";
    case Holds::Rows:
        return ns == GUMBO_NAMESPACE_MATHML && child == "mtr";
    case Holds::Cells:
        return ns == GUMBO_NAMESPACE_MATHML && child == "mtd";
    case Holds::Nothing:
    case Holds::Text:
    case Holds::Html:
        break;
    }
    return false;
}

// Checks one element against its model and then its children, calling itself for those that are
// kept. One misfit anywhere makes the whole subtree fail, since each level passes the false
// upwards. Attributes that are not required play no part in the result.
bool fits(const GumboNode* node, int depth)
{
    constexpr int deepest = 64;  // the nesting guard bounds it already; this keeps recursion small
    std::string name;
    element_name(node, name);
    const ForeignElement* model = find_element(node->v.element.tag_namespace, name);
    // The null test must come first, as has_required is given the model by reference. The root has
    // depth 0, so an element at depth 64 still passes and one at 65 fails.
    if (!model || depth > deepest || !has_required(node, *model, name))
        return false;
    int elements = 0;
    const GumboVector& children = children_of(node);
    for (unsigned k = 0; k < children.length; ++k) {
        const auto* child = static_cast<const GumboNode*>(children.data[k]);
        // Skipped before any other test, so indentation and comments are harmless even in an
        // element that holds nothing, and never count towards the arity.
        if (child->type == GUMBO_NODE_COMMENT || child->type == GUMBO_NODE_WHITESPACE)
            continue;
        if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) {
            if (model->holds == Holds::Nothing)
                return false;  // text where none may stand: a wrapped or dropped text would change the count
            continue;
        }
        if (model->holds == Holds::Html) {
            const GumboTag tag = child->v.element.tag;
            // HTML children are accepted without being looked into. A drawing or formula standing
            // directly here is held to the model like any other, and the depth keeps counting
            // through it.
            if (!is_html(child) && !((tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) && fits(child, depth + 1)))
                return false;
            continue;
        }
        std::string child_name;
        element_name(child, child_name);
        // Must come before the tests below, which would refuse the whole drawing for an element
        // that will not be written. It also keeps such elements out of the count: an msup with a
        // base, a script and an exponent has 2 elements, as it needs. HTML elements are excluded
        // because the removal list judges by name alone.
        if (!is_html(child) && foreign_removal(child_name))
            continue;  // dropped on writing
        // The cheap tests come first, so the recursion runs only for a child that may stand here.
        if (is_html(child) || !child_allowed(model->holds, child->v.element.tag_namespace, child_name)
            || !fits(child, depth + 1))
            return false;
        ++elements;
    }
    // A negative arity accepts any count, zero included. Otherwise the count must match exactly:
    // an msubsup with 2 children fails, as its arity is 3.
    return model->arity < 0 || elements == model->arity;
}

}  // namespace

// An empty result means the element is not on any of the lists, not that the model knows it;
// Removal::None is never returned. The namespace is not looked at, so the caller must make sure
// the element is not HTML, where names such as "video" and "style" exist too.
std::optional<Removal> foreign_removal(string_view name)
{
    // The lists hold lower-case names only, so "feImage" is found as "feimage". A new entry must
    // be written in lower case or it will never match.
    const std::string lower_name = ascii_lower(name);
    static constexpr auto scripts = std::to_array<string_view>({"handler", "listener", "script"});
    static constexpr auto animations = std::to_array<string_view>(
        {"animate", "animatecolor", "animatemotion", "animatetransform", "discard", "mpath", "set"});
    static constexpr auto resources =
        std::to_array<string_view>({"audio", "canvas", "color-profile", "cursor", "feimage", "font-face-uri", "iframe",
                                    "image", "tref", "use", "video"});
    // Hides value_syntax::among within this function; it takes arrays of any length, as the three
    // lists differ in size.
    auto among = [lower_name](const auto& names) {
        return std::find(names.begin(), names.end(), lower_name) != names.end();
    };
    if (among(scripts))
        return Removal::Script;
    if (among(resources))
        return Removal::Resource;
    if (among(animations))
        return Removal::Animation;
    if (lower_name == "style")
        return Removal::StyleSheet;
    return std::nullopt;
}

// Chooses the rules by namespace; for HTML the answer is false whatever the attribute.
bool foreign_attribute_allowed(GumboNamespaceEnum ns, string_view element, string_view name, string_view value)
{
    if (ns == GUMBO_NAMESPACE_SVG)
        return svg_attribute_allowed(element, name, value);
    if (ns == GUMBO_NAMESPACE_MATHML)
        return math_attribute_allowed(element, name, value);
    return false;
}

// `root` must be an element node, because fits reads its element data without testing the type. An
// HTML element as root gives false, as no table covers it.
bool foreign_subtree_fits(const GumboNode* root)
{
    return fits(root, 0);
}

}  // namespace bindery::epub
