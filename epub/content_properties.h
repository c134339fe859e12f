// What the manifest must declare for a content document, and what its repair changed.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bindery::epub {

// Active content and outside references that never reach a book: a text file must not run
// code or fetch from the network when the book is opened.
struct RemovedContent {
    qsizetype scripts = 0;       // <script> elements, with their content
    qsizetype handlers = 0;      // on* attributes
    qsizetype links = 0;         // hrefs to anything but http(s) and mailto, or on elements that only fetch
    qsizetype resources = 0;     // images and other elements that load what is outside the chapter
    qsizetype styles = 0;        // style attributes
    qsizetype style_sheets = 0;  // <style> elements in drawings, with their content
    qsizetype animations = 0;    // animations in drawings (<animate>, <set>...), with their content
    qsizetype missing_targets = 0;  // links to a place in the book that it does not hold: their text stays
    qsizetype total() const
    {
        return scripts + handlers + links + resources + styles + style_sheets + animations + missing_targets;
    }
    RemovedContent& operator+=(const RemovedContent& o)
    {
        scripts += o.scripts;
        handlers += o.handlers;
        links += o.links;
        resources += o.resources;
        styles += o.styles;
        style_sheets += o.style_sheets;
        animations += o.animations;
        missing_targets += o.missing_targets;
        return *this;
    }
};

// Links to places in the book, as attribute_policy.h's book_href() writes them: each with how
// many times it is written in a row, since a chapter of footnotes may link to one place
// millions of times over.
using LinkRuns = std::vector<std::pair<std::string, qsizetype>>;

inline void add_link(LinkRuns& links, std::string_view href, qsizetype times = 1)
{
    if (!links.empty() && links.back().first == href)
        links.back().second += times;
    else
        links.emplace_back(std::string(href), times);
}

// The places of a chapter that links may point at, and its links to places in the book,
// which are written as the text has them until the whole book's places are known.
struct Anchors {
    std::vector<std::string> ids;  // as written, in the order written
    // An id as the text has it, where it was written otherwise (not a valid XML id, or one
    // taken already): the first element that has it.
    std::vector<std::pair<std::string, std::string>> renamed;
    LinkRuns links;  // links to a place in the book
    std::vector<std::string> images;  // pictures of the folder's, as book_src() writes them
    // Where the chapter is written as several documents: the first id of each after the first.
    std::vector<size_t> document_starts;
    bool empty() const { return ids.empty() && links.empty() && images.empty(); }
    // Whether the chapter's documents wait for the book to know where its references lead.
    bool refers() const { return !links.empty() || !images.empty(); }
    void append(Anchors&& o)
    {
        ids.insert(ids.end(), std::make_move_iterator(o.ids.begin()), std::make_move_iterator(o.ids.end()));
        renamed.insert(renamed.end(), std::make_move_iterator(o.renamed.begin()),
                       std::make_move_iterator(o.renamed.end()));
        for (auto& [href, times] : o.links)
            if (!links.empty() && links.back().first == href)
                links.back().second += times;
            else
                links.emplace_back(std::move(href), times);
        images.insert(images.end(), std::make_move_iterator(o.images.begin()), std::make_move_iterator(o.images.end()));
    }
};

struct ContentProperties {
    bool svg = false;
    bool mathml = false;
    qsizetype dropped_characters = 0;  // characters a book does not hold
    qsizetype text_less_than = 0;      // '<' kept as text (no tag, or a tag nested too deep)
    bool markup_repaired = false;      // tags closed, moved, unwrapped or dropped; attributes dropped
    RemovedContent removed;
    // The first formatting element no end tag closes, which the parser keeps open to the
    // chapter's end ("i", "b", "a"...), and the line of the chapter it opens on; or null.
    const char* unclosed = nullptr;
    qsizetype unclosed_line = 0;
    // In a document of one file longer than ChapterSizes::long_paragraph, the longest run of
    // its XHTML with no block (paragraph, heading, list...) beginning or ending in it; else 0.
    qsizetype longest_paragraph = 0;
    // The documents it is written as, where it is split into more than one; else 0.
    qsizetype split_files = 0;
    qsizetype images_without_alt = 0;  // given alt="": a reader reads them as decoration
    Anchors anchors;
};

}  // namespace bindery::epub
