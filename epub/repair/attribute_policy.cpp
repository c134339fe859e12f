// Which attributes are written, and with what value: hrefs, ids, language tags, numbers,
// and the attributes of SVG and MathML.
#include "attribute_policy.h"

#include "content_properties.h"
#include "foreign_model.h"
#include "xml_text.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace bindery::epub {

namespace {

using std::string_view;

// The sign is cut off before the comparison, so `max` bounds the magnitude: with `allow_sign`,
// "-5" is measured as 5. A plus sign, a space, a unit or a lone "-" makes the value no integer.
bool is_integer(string_view s, bool allow_sign, long max)
{
    if (allow_sign && !s.empty() && s[0] == '-')
        s.remove_prefix(1);
    // Nine digits at most fit even a 32-bit long, so std::stol below cannot throw. Callers that
    // pass 999999999 are therefore limited by this length check alone.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), is_ascii_digit))
        return false;
    return std::stol(std::string(s)) <= max;
}

bool is_event_handler(string_view name)
{
    // Setting bit 0x20 folds ASCII capitals, so "ONLOAD" matches like "onload". The name needs
    // something after "on"; "on" by itself is no handler.
    return name.size() > 2 && (name[0] | 0x20) == 'o' && (name[1] | 0x20) == 'n';
}

// A value that reaches outside the chapter through CSS: url(...) but for url(#id).
bool refers_outside(string_view value)
{
    std::string v = ascii_lower(value);
    // Whitespace goes from the copy only, so that "url( '#g' )" is compared as "url('#g')". The
    // caller still writes the value with its spaces.
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }),
            v.end());
    for (size_t k = v.find("url("); k != std::string::npos; k = v.find("url(", k + 4)) {
        // `at` is the first character of the target, past one opening quote: in `url("#g")`, k is
        // 0, v[4] is the quote and v[5] the '#'. A value that ends right after "url(" has no
        // target and counts as reaching outside.
        const size_t at = k + 4 + ((k + 4 < v.size() && (v[k + 4] == '"' || v[k + 4] == '\'')) ? 1 : 0);
        if (at >= v.size() || v[at] != '#')
            return true;
    }
    return false;
}

// Returns the lower-case spelling, not the one given, so "RTL" is written "rtl". Entries of
// `allowed` must be lower case themselves or they can never match.
std::optional<std::string> lower_case_among(string_view value, std::initializer_list<string_view> allowed)
{
    const std::string v = ascii_lower(value);
    if (std::find(allowed.begin(), allowed.end(), v) == allowed.end())
        return std::nullopt;
    return v;
}

}  // namespace

ValueRule value_rule(GumboTag element, string_view name)
{
    if (name == "class" || name == "title")
        return ValueRule::AsWritten;
    // An href on any element but `a` gets Other, which decide_html() takes as a link to refuse.
    if (name == "href" && element == GUMBO_TAG_A)
        return ValueRule::SafeLink;
    return ValueRule::Other;
}

// Never into the book's absent files, or to a script.
std::optional<std::string> safe_href(string_view value)
{
    const QUrl url(QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    const bool web = scheme == u"http" || scheme == u"https";
    // A web address must name a host, so "https:page" is refused; a mail address has none and is
    // let through by its scheme alone.
    if (!(web && !url.host().isEmpty()) && scheme != u"mailto")
        return std::nullopt;
    // The encoded form is returned, which may differ from the text: a space becomes %20. Callers
    // write and record this result rather than the original value.
    return url.toEncoded().toStdString();
}

std::optional<std::string> book_href(string_view value)
{
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed();
    // A leading slash or backslash is refused before parsing, which covers both paths from the
    // root and the "//host/page" form that has a host but no scheme.
    if (text.isEmpty() || text.startsWith(u'/') || text.startsWith(u'\\'))
        return std::nullopt;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || !url.scheme().isEmpty() || url.hasQuery() || !url.authority().isEmpty())
        return std::nullopt;
    const QString path = url.path();
    // A bare "#" has neither path nor fragment and leads nowhere, so it is refused. "02
    // second.txt#scene" has a path without slashes and passes as "02%20second.txt#scene".
    if (path.contains(u'/') || path.contains(u'\\') || (path.isEmpty() && url.fragment().isEmpty()))
        return std::nullopt;
    return url.toEncoded().toStdString();
}

// Unlike book_href(), this lets slashes inside the path pass, so "img/map 1.png" gives
// "img/map%201.png", but refuses a fragment. image_source() in content_model.cpp asks this same
// function whether an img stays, so a change here also changes which pictures are kept.
std::optional<std::string> book_src(string_view value)
{
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed();
    if (text.isEmpty() || text.startsWith(u'/') || text.startsWith(u'\\'))
        return std::nullopt;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || !url.scheme().isEmpty() || url.hasQuery() || url.hasFragment() || !url.authority().isEmpty()
        || url.path().isEmpty())
        return std::nullopt;
    return url.toEncoded().toStdString();
}

bool is_language_tag(string_view s)
{
    size_t k = 0;
    size_t part = 0;
    // The loop runs one step past the end so that the last part is measured like those before a
    // '-'. The size test comes first and keeps s[i] from being read there.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '-') {
            const size_t length = i - k;
            // Parts have one to eight characters, the first at least two: "en-US" passes, while
            // "", "en-" and "x-foo" fail. Digits count only after the first part, so "es-419"
            // passes and "419" does not.
            if (length == 0 || length > 8 || (part == 0 && length == 1))
                return false;
            k = i + 1;
            ++part;
        } else if (!(part == 0 ? is_ascii_alpha(s[i]) : is_ascii_alnum(s[i]))) {
            return false;
        }
    }
    return true;
}

void AttributePolicy::decide(const GumboElement& element, string_view name, AttributeDecision& out)
{
    // Since `out` is reused, every field must be reset here, before the early return; a field left
    // out would carry the previous element's count over.
    out.kept.clear();
    out.dropped = 0;
    out.handlers = 0;
    out.links = 0;
    out.styles = 0;
    out.missing_alt = 0;
    if (element.attributes.length == 0)
        return;
    if (element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        decide_html(element, out);
        // A picture says what it shows, or that it shows nothing a reader must be told of.
        if (element.tag == GUMBO_TAG_IMG
            && std::none_of(out.kept.begin(), out.kept.end(), [](const WrittenAttribute& a) { return a.name == "alt"; })) {
            // Added after decide_html() has counted, so it does not disturb `dropped`. An alt that
            // is written but empty is kept there and does not count as missing.
            out.kept.push_back({"alt", ""});
            out.missing_alt = 1;
        }
    } else
        decide_foreign(element, name, out);
    // Styles are a book's own; a text's style attribute is told of as such.
    for (unsigned k = 0; k < element.attributes.length; ++k)
        if (string_view(static_cast<const GumboAttribute*>(element.attributes.data[k])->name) == "style"
            && std::none_of(out.kept.begin(), out.kept.end(),
                            [](const WrittenAttribute& a) { return a.name == "style"; }))
            ++out.styles;
}

std::optional<std::string> AttributePolicy::take_id(string_view value)
{
    // An id taken already stays with its first element, as a reader finds it there.
    if (is_ascii_ncname(value)) {
        // The set spans ids written as they were and ids made up below, so neither kind can repeat
        // the other.
        if (!used_ids_.emplace(value).second)
            return std::nullopt;
        new_ids_.emplace_back(value);
        return std::string(value);
    }
    // Keyed by the original text: a second "a b" gets no id, while "a?b" is a different id that
    // happens to clean up to the same "a_b" and goes on to be numbered.
    if (!renamed_ids_.emplace(value).second)
        return std::nullopt;
    // Made valid: letters, digits and "_-." kept, others made "_", and a start an id may
    // have; then made unique. Links to it follow it (Anchors::renamed).
    std::string id;
    id.reserve(value.size() + 3);
    // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
    for (const char c : value)
        id += is_ascii_alnum(c) || c == '_' || c == '-' || c == '.' ? c : '_';
    // "1 a" has become "1_a", which may not start with a digit, and turns into "id-1_a". An empty
    // value becomes "id-".
    if (id.empty() || !(is_ascii_alpha(id[0]) || id[0] == '_'))
        id.insert(0, "id-");
    std::string written = id;
    // Each failed insert means the name is taken; the one that succeeds also reserves it. After
    // "a_b" come "a_b-2", "a_b-3" and so on.
    for (int k = 2; !used_ids_.insert(written).second; ++k)
        written = id + '-' + std::to_string(k);
    new_ids_.push_back(written);
    new_renamed_.emplace_back(std::string(value), written);
    return written;
}

void AttributePolicy::take_anchors(Anchors& to)
{
    Anchors found;
    found.ids = std::move(new_ids_);
    found.renamed = std::move(new_renamed_);
    found.links = std::move(new_links_);
    found.images = std::move(new_images_);
    to.append(std::move(found));
    // A moved-from vector has no specified content, so clearing makes the next batch start empty.
    // `used_ids_` and `renamed_ids_` stay, as ids must remain unique across calls.
    new_ids_.clear();
    new_renamed_.clear();
    new_links_.clear();
    new_images_.clear();
}

void AttributePolicy::decide_html(const GumboElement& e, AttributeDecision& out)
{
    for (unsigned k = 0; k < e.attributes.length; ++k) {
        const auto& attribute = *static_cast<const GumboAttribute*>(e.attributes.data[k]);
        const string_view name(attribute.name);
        const string_view value(attribute.value);
        // Whichever branch runs, an unchanged size at the end means the attribute was not kept.
        // New branches need no drop count of their own.
        const size_t before = out.kept.size();
        auto keep = [&out](string_view n, string_view v) { out.kept.push_back({std::string(n), std::string(v)}); };
        const bool cell = e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH;
        const ValueRule rule = value_rule(GumboTag(e.tag), name);
        if (rule == ValueRule::AsWritten) {
            keep(name, value);
        } else if (name == "id") {
            if (const std::optional<std::string> id = take_id(value)) {
                keep(name, *id);
                out.dropped += *id != value ? 1 : 0;  // written otherwise: the markup is repaired
            }
        } else if (name == "lang") {
            if (is_language_tag(value)) {
                // Both forms come from `lang`. An xml:lang in the source matches no branch and is
                // dropped, so the name is never written twice, which XML forbids.
                keep("lang", value);
                keep("xml:lang", value);
            }
        } else if (name == "dir") {
            if (const auto v = lower_case_among(value, {"ltr", "rtl", "auto"}))
                keep(name, *v);
        } else if (name == "href") {
            auto href = rule == ValueRule::SafeLink ? safe_href(value) : std::nullopt;
            // The book form is tried only once the web and mail form has failed. Only links within
            // the book are recorded, in their encoded spelling.
            if (!href && rule == ValueRule::SafeLink && (href = book_href(value)))
                add_link(new_links_, *href);
            if (href)
                keep(name, *href);
            else
                ++out.links;
        } else if (cell && (name == "colspan" || name == "rowspan")) {
            // is_integer() must come first: it guarantees digits only, so std::stol cannot throw.
            // Zero passes it and is refused by the second test.
            if (is_integer(value, false, name == "colspan" ? 1000 : 65534) && std::stol(std::string(value)) > 0)
                keep(name, value);
        } else if (e.tag == GUMBO_TAG_OL && name == "start") {
            if (is_integer(value, true, 999999999))
                keep(name, value);
        } else if (e.tag == GUMBO_TAG_OL && name == "reversed") {
            // XML has no attributes without a value, so the name serves as the value.
            keep(name, name);
        } else if (e.tag == GUMBO_TAG_OL && name == "type") {
            // Compared without folding case, since "a" and "A" number a list differently.
            if (value == "1" || value == "a" || value == "A" || value == "i" || value == "I")
                keep(name, value);
        } else if (e.tag == GUMBO_TAG_IMG && name == "src") {
            if (const auto src = book_src(value)) {
                keep(name, *src);
                new_images_.push_back(*src);
            }
        } else if (e.tag == GUMBO_TAG_IMG && name == "alt") {
            keep(name, value);
        } else if (e.tag == GUMBO_TAG_IMG && (name == "width" || name == "height")) {
            if (is_integer(value, false, 100000))
                keep(name, value);
        } else if (e.tag == GUMBO_TAG_LI && name == "value") {
            if (is_integer(value, true, 999999999))
                keep(name, value);
        }
        if (out.kept.size() == before) {
            ++out.dropped;
            out.handlers += is_event_handler(name) ? 1 : 0;
        }
    }
}

void AttributePolicy::decide_foreign(const GumboElement& e, string_view element_name, AttributeDecision& out)
{
    bool xlink_declared = false;
    bool link_written = false;  // SVG 2 writes href, SVG 1.1 xlink:href; one of them is written
    for (unsigned k = 0; k < e.attributes.length; ++k) {
        const auto* attr = static_cast<const GumboAttribute*>(e.attributes.data[k]);
        // Counting the drop first lets every `continue` below simply leave. Each path that keeps
        // an attribute must take it back exactly once.
        ++out.dropped;  // taken back below once the attribute is kept
        const std::string name(attr->name);
        const string_view value(attr->value);
        string_view local = name;
        std::string prefix;
        if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS)
            continue;
        if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK) {
            prefix = "xlink";
        } else if (attr->attr_namespace == GUMBO_ATTR_NAMESPACE_XML) {
            prefix = "xml";
        } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
            prefix = name.substr(0, colon);
            // A prefix other than these two would have no declaration in the output, as xmlns
            // attributes are skipped above.
            if (prefix != "xlink" && prefix != "xml")
                continue;
            local = string_view(name).substr(colon + 1);
        }
        if (local.starts_with("xlink:") || local.starts_with("xml:"))
            local = local.substr(local.find(':') + 1);
        if (!is_ascii_ncname(local))
            continue;
        if (prefix.empty() && local == "id") {
            if (const std::optional<std::string> id = take_id(value)) {
                out.kept.push_back({"id", *id});
                // An id that had to be changed is kept but stays counted, the same way
                // decide_html() counts it.
                out.dropped -= *id == value ? 1 : 0;
            }
            continue;
        }
        if (prefix.empty() && is_event_handler(local)) {
            ++out.handlers;
            continue;
        }
        if (local == "href" && (prefix.empty() || prefix == "xlink")) {
            // Only a link of SVG's <a> stays, to the web or a mail address; everything else
            // that points elsewhere would be fetched.
            const bool link = e.tag == GUMBO_TAG_A && e.tag_namespace == GUMBO_NAMESPACE_SVG && !link_written;
            auto href = link ? safe_href(value) : std::nullopt;
            if (!href && link && (href = book_href(value)))
                add_link(new_links_, *href);
            if (!href) {
                ++out.links;
                continue;
            }
            // The declaration goes out at most once per element, ahead of the first xlink name.
            // The xml prefix needs none, being bound by XML itself.
            if (!xlink_declared) {
                out.kept.push_back({"xmlns:xlink", "http://www.w3.org/1999/xlink"});
                xlink_declared = true;
            }
            out.kept.push_back({"xlink:href", *href});
            link_written = true;
            --out.dropped;
            continue;
        }
        if (refers_outside(value))
            continue;
        // The allow list is asked about the name as it will be written, prefix included.
        const std::string qualified = prefix.empty() ? std::string(local) : prefix + ":" + std::string(local);
        if (!foreign_attribute_allowed(e.tag_namespace, element_name, qualified, value))
            continue;
        if (prefix == "xlink" && !xlink_declared) {
            out.kept.push_back({"xmlns:xlink", "http://www.w3.org/1999/xlink"});
            xlink_declared = true;
        }
        out.kept.push_back(
            {prefix.empty() ? std::string(local) : prefix + ":" + std::string(local), std::string(value)});
        --out.dropped;
    }
}

}  // namespace bindery::epub
