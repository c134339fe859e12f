// Links to places in the book, pointed at where their targets were written.
#include "book_links.h"

#include "names.h"

#include <QUrl>

#include <algorithm>
#include <unordered_map>

namespace bindery::epub {

namespace {

using std::string_view;

// A start tag of the repaired XHTML, which writes every attribute value in double quotes:
// from its '<' to past its '>'.
size_t tag_end(string_view s, size_t at)
{
    bool quoted = false;
    for (size_t k = at + 1; k < s.size(); ++k) {
        if (s[k] == '"')
            quoted = !quoted;
        else if (s[k] == '>' && !quoted)
            return k + 1;
    }
    return s.size();
}

// Where the value of attribute `name` stands in `tag`, as [begin, end); nothing without it.
std::optional<std::pair<size_t, size_t>> attribute(string_view tag, string_view name)
{
    std::string key(1, ' ');
    key.append(name).append("=\"");
    const size_t at = tag.find(key);
    if (at == string_view::npos)
        return std::nullopt;
    const size_t begin = at + key.size();
    const size_t end = tag.find('"', begin);
    if (end == string_view::npos)
        return std::nullopt;
    return std::make_pair(begin, end);
}

// An attribute's value as written, its references read (book_href() writes only '&' of them).
std::string unescaped(string_view value)
{
    std::string out;
    for (size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '&') {
            static constexpr std::pair<string_view, char> names[] = {
                {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto& [entity, c] : names)
                if (value.substr(k, entity.size()) == entity) {
                    out += c;
                    k += entity.size() - 1;
                    matched = true;
                    break;
                }
            if (matched)
                continue;
        }
        out += value[k];
    }
    return out;
}

bool to_web_or_mail(string_view href)
{
    return href.starts_with("http:") || href.starts_with("https:") || href.starts_with("mailto:");
}

// The rewritten document: `out` and what stands in `xhtml` past `copied`; nothing changes
// where nothing was copied (no tag was rewritten).
bool finish(QByteArray& xhtml, QByteArray& out, size_t copied)
{
    if (copied == 0)
        return false;
    out.append(xhtml.constData() + copied, xhtml.size() - qsizetype(copied));
    xhtml = std::move(out);
    return true;
}

}  // namespace

std::vector<std::string> document_ids(QByteArrayView xhtml)
{
    const string_view s(xhtml.data(), size_t(xhtml.size()));
    std::vector<std::string> ids;
    for (size_t at = s.find('<'); at != string_view::npos; at = s.find('<', at + 1)) {
        const size_t end = tag_end(s, at);
        const string_view tag = s.substr(at, end - at);
        if (const auto value = attribute(tag, "id"))
            ids.emplace_back(tag.substr(value->first, value->second - value->first));
        at = end - 1;
    }
    return ids;
}

qsizetype resolve_links(QByteArray& xhtml, const std::function<std::optional<std::string>(string_view)>& resolve)
{
    const string_view s(xhtml.constData(), size_t(xhtml.size()));
    QByteArray out;  // made only where a link changes: one whose target is where it says is left
    qsizetype missing = 0;
    size_t copied = 0;
    // A chapter of footnotes links to a few places many times over: each is resolved once.
    std::unordered_map<std::string, std::optional<std::string>> resolved;
    for (size_t at = s.find("<a "); at != string_view::npos; at = s.find("<a ", at + 1)) {
        const size_t end = tag_end(s, at);
        const string_view tag = s.substr(at, end - at);
        // SVG's link is written xlink:href, HTML's href.
        std::optional<std::pair<size_t, size_t>> value = attribute(tag, "href");
        size_t name_length = 4;
        if (!value) {
            value = attribute(tag, "xlink:href");
            name_length = 10;
        }
        if (!value)
            continue;
        const string_view written = tag.substr(value->first, value->second - value->first);
        if (to_web_or_mail(written))
            continue;  // as written: book_href() writes '&' of them only
        auto known = resolved.find(std::string(written));
        if (known == resolved.end())
            known = resolved.emplace(std::string(written), resolve(unescaped(written))).first;
        const std::optional<std::string>& target = known->second;
        if (target && *target == written)
            continue;
        if (copied == 0)
            out.reserve(xhtml.size() + xhtml.size() / 64);
        out.append(s.data() + copied, qsizetype(at + value->first - copied));
        if (target) {
            out.append(target->data(), qsizetype(target->size()));  // letters, digits and %-escapes
            copied = at + value->second;
        } else {
            // The attribute goes: ` name="` written already is taken back.
            out.chop(qsizetype(name_length + 3));
            copied = at + value->second + 1;
            ++missing;
        }
    }
    return finish(xhtml, out, copied) ? missing : 0;
}

qsizetype resolve_images(QByteArray& xhtml, const std::function<std::optional<std::string>(string_view)>& resolve)
{
    const string_view s(xhtml.constData(), size_t(xhtml.size()));
    QByteArray out;
    qsizetype missing = 0;
    size_t copied = 0;
    for (size_t at = s.find("<img "); at != string_view::npos; at = s.find("<img ", at + 1)) {
        const size_t end = tag_end(s, at);
        const string_view tag = s.substr(at, end - at);
        const std::optional<std::pair<size_t, size_t>> value = attribute(tag, "src");
        if (!value)
            continue;
        if (out.isEmpty())
            out.reserve(xhtml.size() + xhtml.size() / 64);
        const std::optional<std::string> target =
            resolve(unescaped(tag.substr(value->first, value->second - value->first)));
        if (target) {
            out.append(s.data() + copied, qsizetype(at + value->first - copied));
            out.append(target->data(), qsizetype(target->size()));  // letters, digits, '/' and %-escapes
            copied = at + value->second;
        } else {
            // Its alt text as written in the attribute, escaped as text may be.
            out.append(s.data() + copied, qsizetype(at - copied));
            if (const auto alt = attribute(tag, "alt"))
                out.append(tag.data() + alt->first, qsizetype(alt->second - alt->first));
            copied = end;
            ++missing;
        }
    }
    return finish(xhtml, out, copied) ? missing : 0;
}

void BookPlaces::add(const QString& file_name, std::vector<QString> documents, const Anchors& anchors)
{
    Chapter& chapter = chapters_.emplace_back();
    chapter.file_name = file_name;
    chapter.documents = std::move(documents);
    size_t document = 0;
    for (size_t k = 0; k < anchors.ids.size(); ++k) {
        while (document < anchors.document_starts.size() && anchors.document_starts[document] <= k)
            ++document;
        chapter.ids.emplace(anchors.ids[k], document);
    }
    for (const auto& [from, to] : anchors.renamed)
        chapter.renamed.emplace(from, to);
    by_file_[file_name].push_back(chapters_.size() - 1);
}

std::optional<std::string> BookPlaces::resolve(size_t from, size_t document, string_view href) const
{
    const size_t hash = href.find('#');
    const QString path = QUrl::fromPercentEncoding(QByteArray(href.substr(0, hash).data(), qsizetype(std::min(hash, href.size()))));
    const std::string fragment =
        hash == string_view::npos ? std::string() : QUrl::fromPercentEncoding(QByteArray(href.substr(hash + 1).data(), qsizetype(href.size() - hash - 1))).toStdString();
    // Within the chapter's own file first, then the file named.
    std::vector<size_t> candidates;
    if (path.isEmpty()) {
        candidates.push_back(from);
        for (const size_t c : by_file_.value(chapters_[from].file_name))
            if (c != from)
                candidates.push_back(c);
    } else {
        const QString name = path.startsWith(QStringLiteral("./")) ? path.mid(2) : path;
        candidates = by_file_.value(name);
    }
    auto refer = [&](size_t chapter, size_t d, const std::string& id) -> std::string {
        const Chapter& c = chapters_[chapter];
        std::string out;
        if (chapter != from || d != document)
            out = d < c.documents.size() ? href_for(c.documents[d]).toStdString() : std::string();
        if (!id.empty())
            out.append(1, '#').append(id);
        return out;
    };
    for (const size_t c : candidates) {
        const Chapter& chapter = chapters_[c];
        if (fragment.empty())
            return refer(c, 0, {});
        std::string id = fragment;
        auto found = chapter.ids.find(id);
        if (found == chapter.ids.end()) {
            const auto renamed = chapter.renamed.find(fragment);
            if (renamed == chapter.renamed.end())
                continue;
            id = renamed->second;
            found = chapter.ids.find(id);
            if (found == chapter.ids.end())
                continue;
        }
        return refer(c, found->second, id);
    }
    return std::nullopt;
}

qsizetype BookPlaces::missing(size_t from, const Anchors& anchors) const
{
    std::unordered_map<string_view, bool> found;  // each link resolved once
    qsizetype missing = 0;
    for (const auto& [href, times] : anchors.links) {
        auto known = found.find(href);
        if (known == found.end())
            known = found.emplace(href, resolve(from, 0, href).has_value()).first;
        if (!known->second)
            missing += times;
    }
    return missing;
}

}  // namespace bindery::epub
