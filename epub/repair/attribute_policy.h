// Which attributes are written, and with what value: hrefs, ids, language tags, numbers,
// and the attributes of SVG and MathML.
#pragma once

#include <gumbo.h>

#include <optional>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bindery::epub {

// An attribute as written: name (with its prefix) and value, unescaped.
struct WrittenAttribute {
    std::string name;
    std::string value;
};

struct AttributeDecision {
    std::vector<WrittenAttribute> kept;  // in the order written, declarations included
    int dropped = 0;                     // all that were left out, these among them:
    int handlers = 0;                    // on* attributes
    int links = 0;                       // hrefs that point at anything but the web or a mail address
    int styles = 0;                      // style attributes
};

// Decides the attributes of one chapter's elements. IDs stay unique across the chapter.
class AttributePolicy {
public:
    // The attributes of `element`, written under `name`, that are written. `out` is reused
    // to spare allocations.
    void decide(const GumboElement& element, std::string_view name, AttributeDecision& out);

private:
    void decide_html(const GumboElement& element, AttributeDecision& out);
    void decide_foreign(const GumboElement& element, std::string_view element_name, AttributeDecision& out);
    bool take_id(std::string_view value);

    std::unordered_set<std::string> used_ids_;
};

// How an HTML attribute is written where its own value decides it: `class` and `title` as
// written, a link's `href` when safe_href() takes it. Other: the policy decides with more
// (ids made unique, numbers and language tags checked), or drops it.
enum class ValueRule { Other, AsWritten, SafeLink };
ValueRule value_rule(GumboTag element, std::string_view name);

// A link a book may hold, as written: to the web or to a mail address; nothing for any other.
std::optional<std::string> safe_href(std::string_view value);

// True for a BCP 47-shaped language tag: letters, then subtags of letters and digits.
bool is_language_tag(std::string_view s);

}  // namespace bindery::epub
