// Writes a book: each chapter's document, made by the chapter engine and compressed on
// worker threads as it arrives, goes into the container as it is done; the package
// documents follow them.
#pragma once

#include "book.h"
#include "content_properties.h"
#include "markup_source.h"

#include <QDateTime>
#include <QString>

class QIODevice;

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace bindery::epub {

struct Package;         // container/package.h
class ZipWriter;        // container/zip.h
class ChapterPipeline;  // writing/pipeline.h
struct BookFile;        // writing/book_file.h
class UniqueNames;      // container/names.h

// A book whose chapters arrive one by one: each is repaired and compressed on worker
// threads as soon as it is added, and its markup freed, so that reading the next chapter
// overlaps with compressing the last. A book bound for a file is written into a temporary
// file as its chapters are done, which replaces the file only once the book is complete; a
// book bound for a device or pipe is held until write(), so that nothing reaches it from a
// conversion that fails.
class BookWriter {
public:
    // A book for the file at `path` (see write()), or with an empty path, for write(metadata,
    // out, name). Without `follow_link`, what is at the path (a link, a pipe, a device) is
    // replaced by the book, never followed or streamed into.
    explicit BookWriter(const QString& path = {}, bool follow_link = true);
    ~BookWriter();
    BookWriter(const BookWriter&) = delete;
    BookWriter& operator=(const BookWriter&) = delete;

    // Adds the next chapter in reading order. The title and label are cleaned of
    // characters a book cannot hold here, once. Throws bindery::Error if an earlier
    // chapter failed.
    void add_chapter(ContentDocument document, TocEntry entry);
    // The same for a long chapter whose markup is read from `markup` as it is repaired,
    // a piece at a time, instead of from the document. What the source throws while it is
    // read here is thrown on; later (when the chapter must be read again whole), write()
    // throws it.
    void add_chapter(ContentDocument document, TocEntry entry, std::unique_ptr<MarkupSource> markup);

    // Writes the book with the chapters added so far as an EPUB 3 file at the path given
    // when it was made, replacing a file of that name only once the new one is complete: on
    // failure an earlier file stays as it was and no temporary file remains. A device or
    // pipe is streamed into instead. The modification date comes from SOURCE_DATE_EPOCH when
    // it is set, so that the same book gives the same bytes. Throws bindery::Error naming the
    // path and the cause.
    void write(BookMetadata metadata);

    // The same, streamed into `out` (standard output, say), which is left open; `name`
    // names it in errors.
    void write(BookMetadata metadata, QIODevice& out, const QString& name);

    // Where the pictures the chapters show come from; without it, every picture is left out.
    void set_pictures(PictureSource source) { pictures_source_ = std::move(source); }

    // What the repair of chapter k (in the order added) found, once the book is written.
    const ContentProperties& properties(size_t k) const;

private:
    // Waits for the chapters, then works out what the package documents say.
    Package finish(BookMetadata metadata);
    // Writes into the file the chapters done so far, in reading order; with `wait`, all of them.
    void write_done(bool wait);
    void write_rest(const Package& package, ZipWriter& zip);
    void write_start(ZipWriter& zip);
    const QString& name_of(size_t chapter);
    void point_references(Package& package);

    struct Chapter {
        ContentDocument document;  // without its markup
        TocEntry entry;
        QString name;      // in the container: the one it asks for until it is given
        bool substituted;  // that is not its file name: it is given last
        bool named = false;
        // A split chapter's documents after the first: named after every chapter, and written last.
        std::vector<QString> part_names;
        bool links = false;  // it links to places in the book: held until they are known
    };
    QString path_;
    bool follow_link_ = true;
    QDateTime modified_;
    std::unique_ptr<ChapterPipeline> pipeline_;
    std::deque<Chapter> chapters_;  // grows without moving what it holds
    std::unique_ptr<UniqueNames> names_;
    std::unique_ptr<BookFile> output_;  // while the book is written as it is made
    PictureSource pictures_source_;
    // Packed and held for write(), by their names in the book: only where the book is held (a
    // book written as it is made takes each picture at once).
    std::vector<std::pair<QString, CoverImage>> pictures_;
};

}  // namespace bindery::epub
