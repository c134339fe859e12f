// The repair of a chapter's markup into XHTML: the entry points, and the fast path for
// chapters that hold no markup beyond headings, paragraphs and line breaks.
#pragma once

#include "content_properties.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bindery::epub {

// A chapter body as well-formed XHTML.
struct XhtmlBody : ContentProperties {
    QByteArray xhtml;  // content of <body>, UTF-8
};

// Repairs an HTML fragment, read as the content of <body>, into XHTML that reading systems
// accept: broken markup is mended the way a browser mends it, then written back as XML with
// only the elements and attributes a valid content document may hold (others are unwrapped,
// so their text stays). A '<' that begins no real tag and an '&' that begins no known
// character reference are text. `html` must be valid UTF-8.
XhtmlBody repair_fragment(QByteArrayView html);

// The same, appended to `out`.
ContentProperties append_repaired(QByteArrayView html, QByteArray& out);

// A chapter's markup handed over a part at a time, in order, so that a long one is never
// held whole.
class MarkupSource {
public:
    virtual ~MarkupSource() = default;
    // The most bytes it can give.
    virtual qsizetype max_size() const = 0;
    // Appends about `bytes` more to `out` (perhaps nothing, if there is more), ending where a
    // character ends; false, appending nothing, once all is given. Throws what keeps it from
    // reading on.
    virtual bool read(std::string& out, qsizetype bytes) = 0;
    // Starts again from the beginning.
    virtual void rewind() = 0;
};

// A source over markup held whole, given `read_bytes` at a time at most (tests make that
// small).
std::unique_ptr<MarkupSource> markup_in_memory(QByteArrayView html, qsizetype read_bytes = 1 << 20);

// All that a source gives, from its beginning.
QByteArray read_whole(MarkupSource& source);

// A long chapter's markup repaired in pieces of about `piece_bytes`, cut where the parser
// holds nothing but plain elements open: the pieces together give the same XHTML as
// repair_fragment(), while only one piece at a time is parsed, and different pieces may be
// repaired on different threads while the next are still being cut. The markup is read from
// its source as the cutting goes, and each piece holds its own copy until it is repaired:
// the whole is never held.
class PiecewiseRepair {
public:
    // `source` must outlive this; only cut_next() reads it.
    PiecewiseRepair(MarkupSource& source, size_t piece_bytes);
    ~PiecewiseRepair();
    PiecewiseRepair(const PiecewiseRepair&) = delete;
    PiecewiseRepair& operator=(const PiecewiseRepair&) = delete;

    // The most pieces there can be.
    size_t max_pieces() const;
    // Cuts the next piece; false when all are cut. One thread cuts; the pieces cut so far
    // may meanwhile be repaired on others.
    bool cut_next();
    // The pieces cut so far, and whether the last of them ends the text.
    size_t pieces() const;
    bool is_last(size_t k) const;

    // What one piece's repair found, for properties().
    struct Tally {
        ContentProperties found;
        qsizetype elements = 0;
        qsizetype changes = 0;
        bool cut_as_expected = true;
    };

    // Appends piece `k` as XHTML to `out`, once: its text is let go of then.
    Tally append(size_t k, QByteArray& out);

    // What the whole declares, from every piece's tally; nothing when a piece did not come
    // out as it was cut, or ids in one piece decide what another keeps: then the whole
    // must be repaired at once instead.
    std::optional<ContentProperties> properties(const std::vector<Tally>& tallies) const;

    // Whether more than one piece holds ids, so that the pieces cannot be repaired apart.
    bool ids_apart() const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// What the repair of a long chapter's markup finds (what write_chapter_document() returns
// for it), repaired a piece at a time and the XHTML let go of: its markup and its XHTML are
// never held whole.
ContentProperties repaired_properties(MarkupSource& source);

// The text a reader sees of an HTML fragment: tags removed, references resolved.
QString fragment_text(QByteArrayView html);

namespace detail {
// The parser path alone, without the fast path; tests compare the two.
XhtmlBody repair_with_parser(QByteArrayView html);
// The fast path alone: nothing when the fragment needs the parser.
std::optional<XhtmlBody> repair_with_fast_path(QByteArrayView html);
// What the parser is given: stray '<' and '&' escaped, too deep nesting made text.
std::string parser_input(QByteArrayView html);
// The repair in pieces of about `piece_bytes`, the markup read `read_bytes` at a time, put
// together in one thread; nothing where the whole must be repaired at once, and then
// `ids_apart` says whether ids were why.
std::optional<XhtmlBody> repair_in_pieces(QByteArrayView html, size_t piece_bytes, bool* ids_apart = nullptr,
                                          qsizetype read_bytes = 1 << 20);
}  // namespace detail

}  // namespace bindery::epub
