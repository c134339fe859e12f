// The chapter engine: one chapter's markup made into its XHTML document, whole or in ordered
// pieces, with what the manifest must declare for it. The one place that decides how a
// chapter is repaired (the fast path, the parser, or in pieces) and owns the sizes that
// decide it; the writer only schedules, compresses and places what it makes.
#pragma once

#include "book.h"
#include "content_properties.h"
#include "markup_source.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace bindery::epub {

struct SplitFile;  // repair/split.h

// The sizes that decide a chapter's path, here only.
struct ChapterSizes {
    // A text file this long reaches the engine as a source read as it is repaired, so that it
    // is never held whole.
    static constexpr qint64 streamed_file = 8 << 20;
    // Markup this long, or from a source, is repaired and compressed in pieces of about
    // piece bytes, so that every core works on it and only a piece at a time is held as XHTML.
    static constexpr qsizetype in_pieces = 4 << 20;
    static constexpr size_t piece = 1 << 20;
    // A document holding a paragraph this long is measured for it (ContentProperties::
    // longest_paragraph): readers built on web engines take seconds a page on one.
    static constexpr qsizetype long_paragraph = 250 << 10;
};

// One chapter's XHTML document. A short chapter is made whole by make_whole(); a long one
// is cut into pieces by one thread (cut_next()) while others make the pieces cut so far
// (make_piece()), and once all are made, pieces_properties() tells what the whole declares,
// or that the pieces do not make the whole: then make_whole() makes it again at once.
class ChapterEngine {
public:
    // `markup`, when given, is read instead of the document's markup; `piece_bytes` is for
    // tests, which cut small pieces.
    explicit ChapterEngine(ContentDocument document, std::unique_ptr<MarkupSource> markup = nullptr,
                           size_t piece_bytes = ChapterSizes::piece);
    ~ChapterEngine();
    ChapterEngine(const ChapterEngine&) = delete;
    ChapterEngine& operator=(const ChapterEngine&) = delete;

    // The document made at once into `out` (replacing what it held); what the manifest must
    // declare. Once: the markup is let go of. For a chapter in pieces, its markup is read
    // whole again. Throws what the source throws.
    ContentProperties make_whole(QByteArray& out);

    bool in_pieces() const;
    // The most pieces there can be.
    size_t max_pieces() const;
    // Cuts the next piece; false when all are cut. Throws what the source throws.
    bool cut_next();
    // The pieces cut so far, and whether piece k is the last.
    size_t pieces() const;
    bool is_last(size_t k) const;
    // Appends piece k of the document to `out`: the document's head before the first, its
    // end after the last. Once for each piece, on any thread.
    void make_piece(size_t k, QByteArray& out);
    // Once every piece is made: what the whole declares, or nothing when the pieces do not
    // make the whole, or refer to places in the book (make_whole() then makes it, or
    // join_pieces() where each piece's XHTML was kept).
    std::optional<ContentProperties> pieces_properties();
    // Whether piece k, once made, links to places in the book or shows pictures of the
    // folder's: the chapter is then held whole until the book knows where they lead.
    bool piece_refers(size_t k) const;
    // Takes piece k's XHTML as make_piece() wrote it (on any thread) while every piece made
    // refers: the pieces are joined in order as they come. False once one does not (none is
    // kept then).
    bool keep_piece(size_t k, QByteArray& xhtml);
    // After pieces_properties() said nothing of a chapter whose every piece was kept: the
    // document joined from them into `out`, where the pieces make the whole, with what it
    // declares; else nothing, and make_whole() makes it.
    std::optional<ContentProperties> join_pieces(QByteArray& out);
    // Whether more than one piece holds ids, which is why the pieces could not be repaired
    // apart.
    bool ids_apart() const;

    // The document made, as the documents it is written as where the chapter is split
    // (ContentDocument::split_bytes) and it is long enough, which `properties` is told; else
    // none: it is one.
    std::vector<SplitFile> split(QByteArrayView xhtml, ContentProperties& properties) const;
    // A chapter that may be split is made whole, so that its documents can be cut from it.
    bool splits() const { return document_.split_bytes > 0; }

    // Whether markup of this size, from a source or not, is made in pieces.
    static bool in_pieces(qsizetype markup_bytes, bool from_source);

private:
    struct Pieces;
    void measure_paragraphs(QByteArrayView xhtml, ContentProperties& properties) const;
    ContentDocument document_;
    std::unique_ptr<MarkupSource> source_;
    std::unique_ptr<Pieces> pieces_;
    std::optional<ContentProperties> referring_;  // what pieces that refer declare, for join_pieces()
};

// What the chapter's repair finds, made the way the book makes it, and let go of piece by
// piece: what a listing tells of a chapter without writing a book.
ContentProperties measure_chapter(ContentDocument document, std::unique_ptr<MarkupSource> markup);

// An SVG file as a document of the book, where it keeps to what a chapter's drawings may
// hold (the model of inline SVG): one <svg> drawing, nothing removed from it but attributes
// the model does not know, and no reference out of it; written as the repair writes a
// drawing. Nothing for any other file (then it is drawn as a picture, or left out).
std::optional<QByteArray> svg_document(QByteArrayView bytes);

// A chapter's title as the reader sees it, from its markup (UTF-8): tags removed, references
// resolved, characters a book does not hold left out.
QString chapter_title(QByteArrayView markup);

}  // namespace bindery::epub
