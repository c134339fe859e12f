// The chapter engine: one chapter's markup made into its XHTML document, whole or in ordered
// pieces. Every choice of path is made here: a chapter is repaired in pieces when it is long
// or read from a source (ChapterSizes), else whole; a body, whole or a piece, is written by
// the fast path where its markup allows, else by the parser; the pieces' document is set
// aside for the whole one where they do not make it (pieces_properties()).
#include "chapter_engine.h"

#include "buffers.h"
#include "engine_paths.h"
#include "fast_path.h"
#include "parsed_repair.h"
#include "parser_input.h"
#include "pieces.h"
#include "book_links.h"
#include "split.h"
#include "xml_text.h"

#include <QStringDecoder>

#include <mutex>
#include <string_view>
#include <utility>

namespace bindery::epub {

namespace {

using std::string_view;

// The document around the body. Kept short: each chapter is compressed on its own, so every
// byte of it costs.
void append_document_head(const ContentDocument& doc, QByteArray& out)
{
    const QByteArray lang = language_or_und(doc.language).toUtf8();
    // The declaration is optional in XML, but some readers take a document without one for
    // ISO-8859-1.
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html "
               "xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"");
    append_xml_escaped(out, lang, XmlPlace::Attribute);
    out.append("\" xml:lang=\"");
    append_xml_escaped(out, lang, XmlPlace::Attribute);
    out.append("\"><head><title>");
    append_xml_escaped(out, shown_title(doc.title, doc.file_name).toUtf8());
    out.append("</title></head><body>");
}

void append_document_tail(QByteArray& out)
{
    out.append("</body></html>\n");
}

// Empties `out`, with room for the XHTML of `markup_size` bytes of markup.
void make_room(QByteArray& out, qsizetype markup_size)
{
    const qsizetype room = markup_size + markup_size / 16 + 256;
    if (out.capacity() < room)
        out = reserve_buffer(room);
    out.truncate(0);
}

// A body repaired at once: by the fast path where it can, else by the parser. The parser
// would turn control characters and non-characters into U+FFFD: they go first, and the fast
// path is tried again without them.
ContentProperties append_repaired(QByteArrayView html, QByteArray& out)
{
    const string_view s(html.data(), size_t(html.size()));
    ContentProperties properties;
    if (serialize_simple(s, out, properties, {}, {}, true))
        return properties;
    const std::optional<std::string> clean = without_dropped(s, &properties.dropped_characters);
    const string_view input = clean ? string_view(*clean) : s;
    if (clean && serialize_simple(input, out, properties, {}, {}, true))
        return properties;
    const qsizetype dropped = properties.dropped_characters;
    properties = parse_and_serialize(input, out);
    properties.dropped_characters += dropped;
    return properties;
}

// One piece of a body: by the fast path where the piece and the elements open at its ends
// allow it, else by the parser, after the start tags of what is open where it begins.
PiecewiseRepair::Tally append_piece(PiecewiseRepair& repair, size_t k, QByteArray& out)
{
    PiecewiseRepair::Tally tally;
    if (repair.append_simple(k, out, tally))
        return tally;
    return repair.append_parsed(k, out);
}

// A chapter's pieces made again one after another into `out`, sharing the ids taken: what
// the pieces made apart could not make (ids in several of them). Only a piece at a time is
// parsed, as before. Nothing when even so they do not make the whole.
std::optional<ContentProperties> append_in_order(MarkupSource& source, size_t piece_bytes, QByteArray& out)
{
    source.rewind();
    PiecewiseRepair repair(source, piece_bytes, true);
    std::vector<PiecewiseRepair::Tally> tallies;
    while (repair.cut_next())
        tallies.push_back(append_piece(repair, repair.pieces() - 1, out));
    return repair.properties(tallies);
}

}  // namespace

struct ChapterEngine::Pieces {
    Pieces(MarkupSource& source, size_t piece_bytes)
        : repair(source, piece_bytes), tallies(repair.max_pieces()), runs(repair.max_pieces()), piece_bytes(piece_bytes)
    {
    }
    PiecewiseRepair repair;
    std::vector<PiecewiseRepair::Tally> tallies;  // each written by the thread that makes its piece
    std::vector<ParagraphRuns> runs;              // the same
    size_t piece_bytes;
    // The pieces kept while every one made refers to places in the book: the document joined
    // from the first, and those made ahead of it.
    std::mutex kept_mutex;
    bool kept = true;
    QByteArray joined;
    size_t joined_pieces = 0;
    std::vector<QByteArray> ahead;
};

bool ChapterEngine::in_pieces(qsizetype markup_bytes, bool from_source)
{
    return from_source || markup_bytes >= ChapterSizes::in_pieces;
}

ChapterEngine::ChapterEngine(ContentDocument document, std::unique_ptr<MarkupSource> markup, size_t piece_bytes)
    : document_(std::move(document)), source_(std::move(markup))
{
    if (!in_pieces(document_.markup.size(), source_ != nullptr))
        return;
    if (!source_)
        source_ = markup_in_memory(document_.markup);
    pieces_ = std::make_unique<Pieces>(*source_, piece_bytes);
}

ChapterEngine::~ChapterEngine() = default;

ContentProperties ChapterEngine::make_whole(QByteArray& out)
{
    // A chapter in pieces is made again in order, a piece at a time; only where even that
    // does not make the whole is its markup read whole.
    if (pieces_) {
        const size_t piece_bytes = pieces_->piece_bytes;
        pieces_.reset();
        make_room(out, source_->max_size());
        append_document_head(document_, out);
        if (std::optional<ContentProperties> properties = append_in_order(*source_, piece_bytes, out)) {
            append_document_tail(out);
            measure_paragraphs(out, *properties);
            return *properties;
        }
    }
    if (document_.markup.isEmpty() && source_)
        document_.markup = read_whole(*source_);
    make_room(out, document_.markup.size());
    append_document_head(document_, out);
    ContentProperties properties = append_repaired(document_.markup, out);
    append_document_tail(out);
    document_.markup = QByteArray();  // while the document is compressed
    measure_paragraphs(out, properties);
    return properties;
}

// Only a document of one file is measured: one that is split has its paragraphs cut.
void ChapterEngine::measure_paragraphs(QByteArrayView xhtml, ContentProperties& properties) const
{
    if (!splits() && xhtml.size() > ChapterSizes::long_paragraph)
        properties.longest_paragraph = paragraph_runs(xhtml).longest_run();
}

std::vector<SplitFile> ChapterEngine::split(QByteArrayView xhtml, ContentProperties& properties) const
{
    if (!splits() || xhtml.size() <= document_.split_bytes)
        return {};
    std::vector<SplitFile> files = split_document(xhtml, document_.split_bytes);
    if (files.size() < 2)
        files.clear();
    properties.split_files = qsizetype(files.size());
    // Which document each id went into, for the links that point at it.
    if (!properties.anchors.ids.empty() && !files.empty()) {
        Anchors& anchors = properties.anchors;
        anchors.ids.clear();
        anchors.document_starts.clear();
        for (size_t d = 0; d < files.size(); ++d) {
            if (d > 0)
                anchors.document_starts.push_back(anchors.ids.size());
            for (std::string& id : document_ids(files[d].xhtml))
                anchors.ids.push_back(std::move(id));
        }
    }
    return files;
}

bool ChapterEngine::in_pieces() const
{
    return pieces_ != nullptr;
}

size_t ChapterEngine::max_pieces() const
{
    return pieces_ ? pieces_->repair.max_pieces() : 0;
}

bool ChapterEngine::cut_next()
{
    return pieces_ && pieces_->repair.cut_next();
}

size_t ChapterEngine::pieces() const
{
    return pieces_ ? pieces_->repair.pieces() : 0;
}

bool ChapterEngine::is_last(size_t k) const
{
    return pieces_->repair.is_last(k);
}

void ChapterEngine::make_piece(size_t k, QByteArray& out)
{
    make_room(out, qsizetype(ChapterSizes::piece));
    if (k == 0)
        append_document_head(document_, out);
    pieces_->tallies[k] = append_piece(pieces_->repair, k, out);
    if (pieces_->repair.is_last(k))
        append_document_tail(out);
    if (!splits())
        pieces_->runs[k] = paragraph_runs(out);
}

std::optional<ContentProperties> ChapterEngine::pieces_properties()
{
    std::vector<PiecewiseRepair::Tally>& tallies = pieces_->tallies;
    tallies.resize(pieces_->repair.pieces());
    std::optional<ContentProperties> properties = pieces_->repair.properties(tallies);
    // Links to places in the book are pointed at them once the book is made: the document is
    // held until then, made whole.
    if (properties && properties->anchors.refers()) {
        referring_ = std::move(properties);
        return std::nullopt;
    }
    if (properties && !splits()) {
        ParagraphRuns runs;
        for (size_t k = 0; k < pieces_->repair.pieces(); ++k)
            runs.append(pieces_->runs[k]);
        properties->longest_paragraph = runs.longest_run();
    }
    return properties;
}

bool ChapterEngine::piece_refers(size_t k) const
{
    return pieces_->tallies[k].found.anchors.refers();
}

bool ChapterEngine::keep_piece(size_t k, QByteArray& xhtml)
{
    Pieces& p = *pieces_;
    const std::lock_guard lock(p.kept_mutex);
    if (!p.kept)
        return false;
    if (!piece_refers(k)) {
        p.kept = false;
        p.joined = QByteArray();
        p.ahead.clear();
        return false;
    }
    if (p.ahead.empty()) {
        p.ahead.resize(p.repair.max_pieces());
        make_room(p.joined, source_->max_size());
    }
    p.ahead[k] = std::move(xhtml);
    xhtml = QByteArray();
    // Joined in order as they come, so that only the few made ahead are held apart.
    for (; p.joined_pieces < p.ahead.size() && !p.ahead[p.joined_pieces].isNull(); ++p.joined_pieces) {
        p.joined.append(p.ahead[p.joined_pieces]);
        p.ahead[p.joined_pieces] = QByteArray();
    }
    return true;
}

// The pieces made apart are the whole made in order wherever pieces_properties() takes them:
// what that would make again on one thread is the pieces, one after another.
std::optional<ContentProperties> ChapterEngine::join_pieces(QByteArray& out)
{
    if (!referring_ || !pieces_->kept || pieces_->joined_pieces != pieces_->repair.pieces())
        return std::nullopt;
    std::optional<ContentProperties> properties = std::move(referring_);
    referring_.reset();
    out = std::move(pieces_->joined);
    pieces_.reset();
    measure_paragraphs(out, *properties);
    return properties;
}

bool ChapterEngine::ids_apart() const
{
    return pieces_ && pieces_->repair.ids_apart();
}

ContentProperties measure_chapter(ContentDocument document, std::unique_ptr<MarkupSource> markup)
{
    ChapterEngine engine(std::move(document), std::move(markup));
    QByteArray xhtml;
    if (engine.splits()) {
        ContentProperties properties = engine.make_whole(xhtml);
        engine.split(xhtml, properties);
        return properties;
    }
    if (engine.in_pieces()) {
        while (engine.cut_next())
            engine.make_piece(engine.pieces() - 1, xhtml);
        if (const std::optional<ContentProperties> properties = engine.pieces_properties())
            return *properties;
    }
    return engine.make_whole(xhtml);
}

std::optional<QByteArray> svg_document(QByteArrayView bytes)
{
    string_view s(bytes.data(), size_t(bytes.size()));
    if (s.starts_with("\xEF\xBB\xBF"))
        s.remove_prefix(3);
    // What stands before the drawing in a file of its own: an XML declaration, a doctype,
    // comments.
    for (;;) {
        const size_t start = s.find_first_not_of(" \t\r\n");
        if (start == string_view::npos)
            return std::nullopt;
        s.remove_prefix(start);
        const string_view end = s.starts_with("<?") ? "?>" : s.starts_with("<!--") ? "-->" : s.starts_with("<!") ? ">" : "";
        if (end.empty())
            break;
        const size_t past = s.find(end);
        if (past == string_view::npos)
            return std::nullopt;
        s.remove_prefix(past + end.size());
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    if (!s.starts_with("<svg") || !s.ends_with("</svg>") || s.size() > (16 << 20))
        return std::nullopt;
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const qsizetype head = out.size();
    const ContentProperties found = append_repaired(QByteArrayView(s.data(), qsizetype(s.size())), out);
    const string_view drawing(out.constData() + head, size_t(out.size() - head));
    // One drawing, kept whole: not made text, nothing active or outside removed, nothing
    // before or after it.
    if (!found.svg || found.removed.total() > 0 || found.anchors.refers() || found.text_less_than > 0
        || !drawing.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"") || !drawing.ends_with("</svg>")
        || drawing.find("<svg", 4) != string_view::npos)
        return std::nullopt;
    out.append('\n');
    return out;
}

QString chapter_title(QByteArrayView markup)
{
    if (!markup.contains('<') && !markup.contains('&')) {
        // QString::fromUtf8() would drop a leading byte-order mark, which a title keeps.
        QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return written_text(decode(markup));
    }
    const string_view s(markup.data(), size_t(markup.size()));
    qsizetype dropped = 0;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    return parsed_text(clean ? string_view(*clean) : s);
}

XhtmlBody repair_fragment(QByteArrayView html)
{
    XhtmlBody body;
    static_cast<ContentProperties&>(body) = append_repaired(html, body.xhtml);
    return body;
}

std::optional<XhtmlBody> detail::repair_with_fast_path(QByteArrayView html)
{
    XhtmlBody body;
    if (!serialize_simple(string_view(html.data(), size_t(html.size())), body.xhtml, body, {}, {}, true))
        return std::nullopt;
    return body;
}

XhtmlBody detail::repair_with_parser(QByteArrayView html)
{
    const string_view s(html.data(), size_t(html.size()));
    qsizetype dropped = 0;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    XhtmlBody body;
    static_cast<ContentProperties&>(body) = parse_and_serialize(clean ? string_view(*clean) : s, body.xhtml);
    return body;
}

std::string detail::parser_input(QByteArrayView html)
{
    const string_view s(html.data(), size_t(html.size()));
    qsizetype dropped = 0;
    const std::optional<std::string> clean = without_dropped(s, &dropped);
    return prepare_parser_input(clean ? string_view(*clean) : s).html;
}

std::optional<XhtmlBody> detail::repair_in_pieces(QByteArrayView html, size_t piece_bytes, bool* ids_apart,
                                                  qsizetype read_bytes, bool* adopted, qsizetype* closed_in_order)
{
    const std::unique_ptr<MarkupSource> source = markup_in_memory(html, read_bytes);
    PiecewiseRepair repair(*source, piece_bytes);
    XhtmlBody body;
    std::vector<PiecewiseRepair::Tally> tallies;
    while (repair.cut_next())
        tallies.push_back(append_piece(repair, repair.pieces() - 1, body.xhtml));
    if (ids_apart)
        *ids_apart = repair.ids_apart();
    if (adopted)
        *adopted = repair.adopted();
    if (closed_in_order)
        *closed_in_order = repair.closed_in_order();
    std::optional<ContentProperties> properties = repair.properties(tallies);
    if (!properties) {
        // As the engine does: made again in order.
        body.xhtml.clear();
        properties = append_in_order(*source, piece_bytes, body.xhtml);
    }
    if (!properties)
        return std::nullopt;
    static_cast<ContentProperties&>(body) = *properties;
    return body;
}

}  // namespace bindery::epub
