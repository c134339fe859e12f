// Which attributes are written, and with what value: hrefs, ids, language tags, numbers,
// and the attributes of SVG and MathML.
#pragma once

#include "content_properties.h"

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
    int missing_alt = 0;                 // an <img> without alt, given alt=""
};

// Decides the attributes of one chapter's elements. IDs stay unique across the chapter.
class AttributePolicy {
public:
    // The attributes of `element`, written under `name`, that are written. `out` is reused
    // to spare allocations.
    void decide(const GumboElement& element, std::string_view name, AttributeDecision& out);
    // The ids written and the links to places in the book since the last call, added to `to`.
    void take_anchors(Anchors& to);

private:
    void decide_html(const GumboElement& element, AttributeDecision& out);
    void decide_foreign(const GumboElement& element, std::string_view element_name, AttributeDecision& out);
    // The id written for `value`: as it is where it is a valid XML id, else made one; none
    // where it is taken already.
    std::optional<std::string> take_id(std::string_view value);

    std::unordered_set<std::string> used_ids_;
    std::unordered_set<std::string> renamed_ids_;  // ids of the text written otherwise, once each
    std::vector<std::string> new_ids_;
    std::vector<std::pair<std::string, std::string>> new_renamed_;
    LinkRuns new_links_;
    std::vector<std::string> new_images_;
};

// How an HTML attribute is written where its own value decides it: `class` and `title` as
// written, a link's `href` when safe_href() takes it. Other: the policy decides with more
// (ids made unique, numbers and language tags checked), or drops it.
enum class ValueRule { Other, AsWritten, SafeLink };
ValueRule value_rule(GumboTag element, std::string_view name);

// A link a book may hold, as written: to the web or to a mail address; nothing for any other.
std::optional<std::string> safe_href(std::string_view value);

// A link to a place in the book, as the text writes it: to an id (`#note-1`), or to another
// chapter by its text file's name and perhaps an id (`02 second.txt#scene`); percent-encoded.
// It is written so until the book's places are known (see book_links.h). Nothing for a link
// elsewhere: a scheme, a host, a query or a folder.
std::optional<std::string> book_href(std::string_view value);

// A picture's source that the folder may hold: a path relative to it (sub-folders too),
// percent-encoded, which the book packs or leaves out once it is made; nothing for one with a
// scheme, a host, a query or a fragment, or that starts at the root.
std::optional<std::string> book_src(std::string_view value);

// True for a BCP 47-shaped language tag: letters, then subtags of letters and digits.
bool is_language_tag(std::string_view s);

}  // namespace bindery::epub
