// A long chapter's markup cut into pieces that are repaired apart, on any thread, and
// together give the XHTML of the whole.
#include "pieces.h"

#include "attribute_policy.h"
#include "fast_path.h"
#include "html_tree.h"
#include "parsed_repair.h"
#include "parser_input.h"
#include "serializer.h"
#include "xml_text.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

namespace bindery::epub {

using std::string_view;

struct PiecewiseRepair::Data {
    // A piece holds its own text: the start tags of the elements open where it begins, then
    // the markup of the piece itself, text[begin, end). Open elements point into it.
    struct Piece {
        std::string text;
        size_t begin;
        size_t end;
        std::vector<OpenElement> open_at_begin;
        std::vector<OpenElement> open_at_end;
        InputPreparer::IgnoredEnds ignored_ends_at_begin;
        qsizetype start_tags;  // elements the piece opens, when all of them are well nested
        bool last;
    };
    MarkupSource* source = nullptr;
    bool source_done = false;
    // What is read and not yet cut, from `from` on, after the start tags of the elements
    // open there (the cutter's open elements point into it); without the characters a book
    // does not hold. Cut, it becomes the piece.
    std::string window;
    size_t from = 0;
    bool all_cut = false;
    qsizetype dropped = 0;
    size_t piece_bytes = 1;
    size_t max_pieces = 1;
    // Reserved for the most pieces there can be, so that cutting the next never moves those
    // being repaired.
    std::vector<Piece> pieces;
    InputPreparer preparer;
    qsizetype pieces_with_ids = 0;
    // Made in order: one policy for every piece, so that an id is taken where the whole takes it.
    bool in_order = false;
    AttributePolicy attributes;
    // The texts of pieces repaired, for the next pieces: fresh memory costs more than a copy.
    std::mutex spare_mutex;
    std::vector<std::string> spare_texts;

    // Reads on until the window holds `size` bytes, or all there is.
    void fill(size_t size)
    {
        while (window.size() < size && !source_done) {
            const size_t at = window.size();
            if (!source->read(window, qsizetype(std::max<size_t>(size - at, 64 << 10)))) {
                source_done = true;
                break;
            }
            // The parser would turn control characters and non-characters into U+FFFD; they
            // go first.
            if (std::optional<std::string> clean = without_dropped(string_view(window).substr(at), &dropped)) {
                window.resize(at);
                window.append(*clean);
            }
        }
    }

    // The start tags of `open`, which point into `text`, appended to `to`; where they are
    // there.
    static std::vector<OpenElement> copy_tags(const std::vector<OpenElement>& open, string_view text, std::string& to)
    {
        std::vector<OpenElement> moved;
        moved.reserve(open.size());
        for (const OpenElement& e : open) {
            const size_t at = to.size();
            to.append(text.substr(e.begin, e.end - e.begin));
            moved.push_back({e.tag, at, to.size(), e.active, e.depth});
        }
        return moved;
    }

    // A piece repaired: its text is kept for a piece to come.
    void let_go(Piece& piece)
    {
        const std::lock_guard lock(spare_mutex);
        spare_texts.push_back(std::move(piece.text));
        piece.text = std::string();
    }

    std::string spare_text()
    {
        const std::lock_guard lock(spare_mutex);
        if (spare_texts.empty())
            return {};
        std::string text = std::move(spare_texts.back());
        spare_texts.pop_back();
        text.clear();
        return text;
    }
};

PiecewiseRepair::PiecewiseRepair(MarkupSource& source, size_t piece_bytes, bool in_order)
    : data_(std::make_unique<Data>())
{
    Data& d = *data_;
    d.source = &source;
    d.in_order = in_order;
    d.preparer.close_in_order();
    d.piece_bytes = std::max<size_t>(piece_bytes, 1);
    // Every piece but the last is at least piece_bytes long.
    d.max_pieces = size_t(std::max<qsizetype>(source.max_size(), 0)) / d.piece_bytes + 1;
    d.pieces.reserve(d.max_pieces);
}

PiecewiseRepair::~PiecewiseRepair() = default;

size_t PiecewiseRepair::max_pieces() const
{
    return data_->max_pieces;
}

bool PiecewiseRepair::cut_next()
{
    Data& d = *data_;
    if (d.all_cut)
        return false;
    const qsizetype start_tags = d.preparer.counts().start_tags;
    const qsizetype id_tags = d.preparer.id_tags();
    std::vector<OpenElement> open_at_begin = d.preparer.open_elements();
    const InputPreparer::IgnoredEnds ignored_ends = d.preparer.ignored_ends();
    // A source that gives more than it said it would (a file that grew) ends in one piece
    // more, whatever its length: the pieces' places are reserved.
    const size_t min_cut = d.pieces.size() + 1 >= d.max_pieces ? string_view::npos : d.from + d.piece_bytes;
    // Where the window ends the text seems to end: a cut found before its end is the one the
    // whole text gives, but one that runs into it is tried again on more. What is read past
    // the cut is copied into the next window: a little is read ahead at first.
    size_t ahead = d.piece_bytes + (64 << 10);
    size_t end = 0;
    for (;;) {
        d.fill(d.from + ahead);
        InputPreparer attempt = d.preparer;
        end = attempt.run(d.window, d.from, min_cut, nullptr, !d.source_done);
        if (end < d.window.size() || d.source_done) {
            d.preparer = std::move(attempt);
            break;
        }
        ahead *= 2;
    }
    const bool last = end == d.window.size();

    // The window up to the cut is the piece: the elements open at either end point into it.
    Data::Piece& piece = d.pieces.emplace_back();
    piece.begin = d.from;
    piece.end = end;
    piece.last = last;
    piece.start_tags = d.preparer.counts().start_tags - start_tags;
    piece.open_at_begin = std::move(open_at_begin);
    piece.ignored_ends_at_begin = ignored_ends;
    // Where the text ends, the parser closes what is open.
    piece.open_at_end = last ? std::vector<OpenElement>{} : d.preparer.open_elements();
    d.pieces_with_ids += d.preparer.id_tags() > id_tags ? 1 : 0;
    if (last) {
        d.all_cut = true;
        piece.text = std::move(d.window);
        d.window = std::string();
        return true;
    }
    // The next window starts with the start tags of what is open, then what was read past
    // the cut.
    std::string next = d.spare_text();
    next.reserve(d.piece_bytes + d.piece_bytes / 4 + (128 << 10));
    d.preparer.move_open_elements(Data::copy_tags(piece.open_at_end, d.window, next));
    d.from = next.size();
    next.append(string_view(d.window).substr(end));
    d.window.resize(end);
    piece.text = std::move(d.window);
    d.window = std::move(next);
    return true;
}

size_t PiecewiseRepair::pieces() const
{
    return data_->pieces.size();
}

bool PiecewiseRepair::is_last(size_t k) const
{
    return data_->pieces[k].last;
}

bool PiecewiseRepair::append_simple(size_t k, QByteArray& out, Tally& tally)
{
    Data& d = *data_;
    Data::Piece& piece = d.pieces[k];
    const string_view all(piece.text);
    const std::optional<SimpleState> begin = simple_state(all, piece.open_at_begin);
    const std::optional<SimpleState> end = simple_state(all, piece.open_at_end);
    tally = Tally();
    if (!begin || !end
        || !serialize_simple(all.substr(piece.begin, piece.end - piece.begin), out, tally.found, *begin, *end))
        return false;
    tally.elements = piece.start_tags;
    d.let_go(piece);
    return true;
}

PiecewiseRepair::Tally PiecewiseRepair::append_parsed(size_t k, QByteArray& out)
{
    Data& d = *data_;
    Data::Piece& piece = d.pieces[k];
    const string_view all(piece.text);
    const string_view text = all.substr(piece.begin, piece.end - piece.begin);
    Tally tally;
    // The parser reads the piece after the start tags of what is open where it begins.
    std::string input;
    input.reserve(text.size() + text.size() / 16);
    for (const OpenElement& e : piece.open_at_begin)
        html::append_tag(input, all.substr(e.begin, e.end - e.begin));
    InputPreparer preparer(piece.open_at_begin);
    preparer.close_in_order();
    preparer.expect_ignored_ends(piece.ignored_ends_at_begin);
    const size_t stop = preparer.run(all, piece.begin, piece.end, &input);
    auto tags = [](const std::vector<OpenElement>& open) {
        std::vector<html::TagId> result;
        for (const OpenElement& e : open)
            result.push_back(e.tag);
        return result;
    };
    const std::vector<html::TagId> open_at_begin = tags(piece.open_at_begin);
    const std::vector<html::TagId> open_at_end = tags(piece.open_at_end);
    d.let_go(piece);
    const HtmlTree tree = parse_body_fragment(input);
    // Apart, ids taken in other pieces do not matter: see properties().
    AttributePolicy apart;
    const SerializedTree written =
        serialize_piece(tree->root, out, input.size(), d.in_order ? d.attributes : apart, open_at_begin, open_at_end);
    tally.found = written.properties;
    tally.elements = written.counts.elements;
    tally.changes = written.counts.changes;
    tally.cut_as_expected = written.cut_as_expected && stop == piece.end;
    return tally;
}

std::optional<ContentProperties> PiecewiseRepair::properties(std::vector<Tally>& tallies) const
{
    const Data& d = *data_;
    // An id kept in one piece may be a duplicate another piece had to drop.
    if (!d.in_order && ids_apart())
        return std::nullopt;
    const TagCounts& tags = d.preparer.counts();
    ContentProperties whole;
    whole.dropped_characters = d.dropped;
    whole.text_less_than = tags.text_less_than;
    qsizetype elements = 0;
    qsizetype changes = 0;
    for (Tally& t : tallies) {
        if (!t.cut_as_expected)
            return std::nullopt;
        whole.svg |= t.found.svg;
        whole.mathml |= t.found.mathml;
        whole.dropped_characters += t.found.dropped_characters;
        whole.removed += t.found.removed;
        whole.anchors.append(std::move(t.found.anchors));
        elements += t.elements;
        changes += t.changes;
    }
    whole.markup_repaired =
        changes > 0 || tags.misnested > 0 || tags.closed_tags != tags.end_tags || elements != tags.start_tags;
    set_unclosed(d.preparer.first_unclosed(), whole);
    return whole;
}

bool PiecewiseRepair::ids_apart() const
{
    return data_->pieces_with_ids > 1;
}

bool PiecewiseRepair::adopted() const
{
    return data_->preparer.adopted();
}

qsizetype PiecewiseRepair::closed_in_order() const
{
    return data_->preparer.closed_in_order();
}

}  // namespace bindery::epub
