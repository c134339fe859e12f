// A long chapter's markup cut into pieces that are repaired apart, on any thread, and
// together give the XHTML of the whole.
#pragma once

#include "content_properties.h"
#include "markup_source.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

namespace bindery::epub {

// A long chapter's markup repaired in pieces of about `piece_bytes`, cut where the start
// tags of the elements open rebuild the parser's state (InputPreparer): the pieces together
// give the same XHTML as the whole repaired at once, while only one piece at a time is
// parsed, and different pieces may be repaired on different threads while the next are
// still being cut. The markup is read from
// its source as the cutting goes, and each piece holds its own copy until it is repaired:
// the whole is never held.
class PiecewiseRepair {
public:
    // `source` must outlive this; only cut_next() reads it. Pieces made `in_order`, one after
    // another on one thread, share the ids taken: ids in several pieces then come out as in
    // the whole.
    PiecewiseRepair(MarkupSource& source, size_t piece_bytes, bool in_order = false);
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

    // Appends piece `k` to `out` by the fast path where its text and the elements open at its
    // ends allow it: true then, with what it found in `tally`, and the piece's text let go of;
    // else false, having appended nothing.
    bool append_simple(size_t k, QByteArray& out, Tally& tally);
    // Appends piece `k` as the parser repairs it, once: its text is let go of then.
    Tally append_parsed(size_t k, QByteArray& out);

    // What the whole declares, from every piece's tally; nothing when a piece did not come
    // out as it was cut, or (unless made in order) ids in one piece decide what another
    // keeps: then the pieces must be made again in order, or the whole at once.
    // The tallies' anchors are taken from them.
    std::optional<ContentProperties> properties(std::vector<Tally>& tallies) const;

    // Whether more than one piece holds ids, so that the pieces cannot be repaired apart.
    bool ids_apart() const;
    // Whether a formatting element was closed out of order: where the pieces do not come out
    // as cut, this is why (see NestingGuard::adopted()).
    bool adopted() const;
    // How often what the parser would adopt was closed in order (InputPreparer::close_in_order()):
    // where the pieces write other than the whole repair.
    qsizetype closed_in_order() const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace bindery::epub
