// A chapter's XHTML document as several documents, and the runs between its blocks.
#include "split.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace bindery::epub {

namespace {

using std::string_view;

// A tag of the repaired XHTML, which writes every attribute value in double quotes.
struct Tag {
    size_t end = 0;  // past its '>'
    string_view name;
    bool closing = false;  // </name>
    bool empty = false;    // <name/>
    bool other = false;    // a comment, CDATA or processing instruction
};

Tag read_tag(string_view s, size_t at)
{
    Tag tag;
    auto skip_past = [&](string_view end) {
        const size_t found = s.find(end, at);
        tag.end = found == string_view::npos ? s.size() : found + end.size();
        tag.other = true;
        return tag;
    };
    if (s.compare(at, 4, "<!--") == 0)
        return skip_past("-->");
    if (s.compare(at, 9, "<![CDATA[") == 0)
        return skip_past("]]>");
    if (s.compare(at, 2, "<?") == 0)
        return skip_past("?>");
    size_t k = at + 1;
    if (k < s.size() && s[k] == '/') {
        tag.closing = true;
        ++k;
    }
    const size_t name = k;
    while (k < s.size() && s[k] != ' ' && s[k] != '/' && s[k] != '>')
        ++k;
    tag.name = s.substr(name, k - name);
    bool quoted = false;
    for (; k < s.size(); ++k) {
        if (s[k] == '"')
            quoted = !quoted;
        else if (s[k] == '>' && !quoted)
            break;
    }
    tag.end = std::min(k + 1, s.size());
    tag.empty = k > at && k < s.size() && s[k - 1] == '/';
    return tag;
}

bool is_one_of(string_view name, std::initializer_list<string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements a cut may close and open again: the new page goes on in the same block and the
// same formatting. Others (headings, lists, tables, links, quotations, drawings...) would
// read differently as two.
bool can_reopen(string_view name)
{
    return is_one_of(name,
                     {"p",       "div",  "blockquote", "section", "article", "aside",  "header", "footer", "main",
                      "address", "span", "b",          "i",       "em",      "strong", "u",      "s",      "small",
                      "sub",     "sup",  "mark",       "cite",    "code",    "abbr",   "dfn",    "kbd",    "samp",
                      "var",     "bdi",  "bdo",        "ins",     "del",     "time",   "data"});
}

// A block a new document may begin after. A heading goes with what follows it.
bool ends_block(string_view name)
{
    return is_one_of(name,
                     {"p", "div", "blockquote", "section", "article", "aside", "header", "footer", "main", "address",
                      "pre", "ul", "ol", "dl", "table", "figure", "details", "hr"});
}

bool is_block(string_view name)
{
    switch (name.size()) {
    case 1:
        return name[0] == 'p';
    case 2:
        if (name[0] == 'h')
            return (name[1] >= '1' && name[1] <= '6') || name[1] == 'r';
        return is_one_of(name, {"ul", "ol", "li", "dl", "dt", "dd", "tr", "td", "th"});
    default:
        return is_one_of(name, {"div",     "pre",     "nav",     "main",   "table",   "thead",      "tbody",
                                "tfoot",   "caption", "header",  "footer", "figure",  "figcaption", "details",
                                "summary", "section", "article", "aside",  "address", "blockquote"});
    }
}

// The start tag without its id, which only the first of its copies may keep.
std::string without_id(string_view tag)
{
    const size_t at = tag.find(" id=\"");
    if (at == string_view::npos)
        return std::string(tag);
    const size_t value_end = tag.find('"', at + 5);
    std::string out(tag.substr(0, at));
    if (value_end != string_view::npos)
        out.append(tag.substr(value_end + 1));
    return out;
}

struct Open {
    string_view name;
    std::string reopen;  // its start tag, as a next document opens it again
};

// Where a document may end: the body up to `at`, the next going on from `resume` in the
// elements then open.
struct Cut {
    size_t at = 0;
    size_t resume = 0;
    std::vector<Open> open;
};

}  // namespace

std::vector<SplitFile> split_document(QByteArrayView document, qsizetype limit)
{
    const string_view doc(document.data(), size_t(document.size()));
    const size_t body_open = doc.find("<body>");
    const size_t body_close = doc.rfind("</body>");
    if (body_open == string_view::npos || body_close == string_view::npos || body_close < body_open)
        return {SplitFile{QByteArray(document.data(), document.size())}};
    const string_view head = doc.substr(0, body_open + 6);
    const string_view tail = doc.substr(body_close);
    const string_view body = doc.substr(head.size(), body_close - head.size());

    std::vector<SplitFile> files;
    std::vector<Open> open;
    int fixed = 0;                                  // open elements a cut may not go through
    qsizetype closing = 0;                          // bytes of the end tags of those open
    std::optional<Cut> cut;                         // the last place a document may end
    size_t file_start = 0;                          // where in the body the document being made begins
    std::string prefix;                             // what it opens again first
    std::vector<std::pair<size_t, bool>> drawings;  // where it starts <svg> (true) or <math>, in order

    auto size_at = [&](size_t pos) {
        return qsizetype(head.size() + prefix.size() + (pos - file_start) + tail.size()) + closing;
    };
    auto make_file = [&](size_t end, const std::vector<Open>& still_open) {
        SplitFile file;
        QByteArray& x = file.xhtml;
        qsizetype ends = 0;
        for (const Open& o : still_open)
            ends += qsizetype(o.name.size()) + 3;
        x.reserve(qsizetype(head.size() + prefix.size() + (end - file_start) + tail.size()) + ends);
        x.append(head.data(), qsizetype(head.size()));
        x.append(prefix.data(), qsizetype(prefix.size()));
        x.append(body.data() + file_start, qsizetype(end - file_start));
        for (auto o = still_open.rbegin(); o != still_open.rend(); ++o)
            x.append("</").append(o->name.data(), qsizetype(o->name.size())).append('>');
        x.append(tail.data(), qsizetype(tail.size()));
        auto d = drawings.begin();
        for (; d != drawings.end() && d->first < end; ++d)
            (d->second ? file.svg : file.mathml) = true;
        drawings.erase(drawings.begin(), d);
        files.push_back(std::move(file));
    };

    size_t at = 0;
    for (;;) {
        const size_t lt = body.find('<', at);
        const size_t pos = lt == string_view::npos ? body.size() : lt;
        // A cut that would leave nothing after it is none.
        if (cut && size_at(pos) > limit && cut->resume < body.size()) {
            make_file(cut->at, cut->open);
            prefix.clear();
            for (const Open& o : cut->open)
                prefix += o.reopen;
            file_start = cut->resume;
            cut.reset();
        }
        if (lt == string_view::npos)
            break;
        const Tag tag = read_tag(body, lt);
        at = tag.end;
        if (tag.other)
            continue;
        if (tag.closing) {
            if (open.empty())
                continue;
            if (!can_reopen(open.back().name))
                --fixed;
            closing -= qsizetype(open.back().name.size()) + 3;
            open.pop_back();
            if (fixed == 0 && ends_block(tag.name))
                cut = Cut{tag.end, tag.end, open};
            continue;
        }
        if (tag.name == "svg" || tag.name == "math")
            drawings.emplace_back(lt, tag.name == "svg");
        if (tag.empty) {
            // A line break is where the block is closed and opened again; inside no block, it
            // stays before the cut.
            if (fixed == 0 && tag.name == "br")
                cut = open.empty() ? Cut{tag.end, tag.end, open} : Cut{lt, tag.end, open};
            else if (fixed == 0 && tag.name == "hr")
                cut = Cut{tag.end, tag.end, open};
            continue;
        }
        if (!can_reopen(tag.name))
            ++fixed;
        closing += qsizetype(tag.name.size()) + 3;
        open.push_back({tag.name, without_id(body.substr(lt, tag.end - lt))});
    }
    make_file(body.size(), {});
    return files;
}

void ParagraphRuns::append(const ParagraphRuns& next)
{
    if (!any_block) {
        lead += next.lead;
        if (next.any_block) {
            longest = next.longest;
            trail = next.trail;
            any_block = true;
        }
        return;
    }
    if (!next.any_block) {
        trail += next.lead;
        return;
    }
    longest = std::max({longest, trail + next.lead, next.longest});
    trail = next.trail;
}

qsizetype ParagraphRuns::longest_run() const
{
    return any_block ? std::max({lead, longest, trail}) : lead;
}

ParagraphRuns paragraph_runs(QByteArrayView xhtml)
{
    ParagraphRuns runs;
    const char* const begin = xhtml.data();
    const char* const end = begin + xhtml.size();
    const char* run_start = begin;
    for (const char* p = begin; p < end;) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!lt)
            break;
        const char* name = lt + 1;
        // A line break, a tag on every line of a chapter read line by line, is passed at once.
        if (end - name >= 2 && name[0] == 'b' && name[1] == 'r') {
            p = name + 2;
            continue;
        }
        if (name < end && *name == '/')
            ++name;
        const char* name_end = name;
        while (name_end < end && name_end - name < 12 && *name_end != ' ' && *name_end != '/' && *name_end != '>')
            ++name_end;
        p = name_end;
        if (!is_block(string_view(name, size_t(name_end - name))))
            continue;
        const qsizetype run = lt - run_start;
        if (!runs.any_block)
            runs.lead = run;
        else
            runs.longest = std::max(runs.longest, run);
        runs.any_block = true;
        const char* gt = static_cast<const char*>(std::memchr(name_end, '>', size_t(end - name_end)));
        run_start = gt ? gt + 1 : end;
        p = run_start;
    }
    if (runs.any_block)
        runs.trail = end - run_start;
    else
        runs.lead = xhtml.size();
    return runs;
}

}  // namespace bindery::epub
