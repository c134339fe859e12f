// Writes a book: chapters are repaired and compressed on worker threads as they arrive and
// go into the container as they are done; the package documents follow them.
#include "writer.h"

#include "attribute_policy.h"
#include "buffers.h"
#include "error.h"
#include "names.h"
#include "package.h"
#include "xhtml.h"
#include "xml_text.h"
#include "zip.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bindery::epub {

namespace {

QDateTime modification_time()
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok && epoch >= 0)
        return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

}  // namespace

namespace {

// Kept short: each chapter is compressed on its own, so every byte of it costs.
void append_document_head(const ContentDocument& doc, QByteArray& out)
{
    const QByteArray lang = language_or_und(doc.language).toUtf8();
    // The declaration is optional in XML, but some readers take a document without one for
    // ISO-8859-1.
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"");
    append_xml_escaped(out, lang);
    out.append("\" xml:lang=\"");
    append_xml_escaped(out, lang);
    out.append("\"><head><title>");
    append_xml_escaped(out, shown_title(doc.title, doc.file_name).toUtf8());
    out.append("</title></head><body>");
}

void append_document_tail(QByteArray& out)
{
    out.append("</body></html>\n");
}

void make_room(QByteArray& out, qsizetype markup_size)
{
    const qsizetype room = markup_size + markup_size / 16 + 256;
    if (out.capacity() < room)
        out = reserve_buffer(room);
    out.truncate(0);
}

// Runs `work(argument)` on a thread of its own, or here and now when no thread can be had.
template <typename Work, typename Argument>
auto start(Work work, Argument argument) -> std::future<decltype(work(argument))>
{
    try {
        return std::async(std::launch::async, work, argument);
    } catch (const std::system_error&) {
        std::promise<decltype(work(argument))> done;
        done.set_value(work(argument));
        return done.get_future();
    }
}

}  // namespace

ContentProperties write_chapter_document(const ContentDocument& doc, QByteArray& out)
{
    make_room(out, doc.markup.size());
    append_document_head(doc, out);
    const ContentProperties properties = append_repaired(doc.markup, out);
    append_document_tail(out);
    return properties;
}

// Chapters are repaired and compressed by worker threads, one per core, while the caller
// goes on reading the next; a bounded queue keeps only a few chapters' markup in memory.
// A long chapter is cut into pieces that the workers take one by one, so that its repair
// and compression use every core and only a piece at a time is held as XHTML.
struct BookWriter::Pipeline {
    struct LongChapter;
    struct Result {
        ZipEntryData entry;
        ContentProperties properties;
        bool done = false;          // entry and properties are final
        bool whole_again = false;   // the pieces were set aside: the entry is the chapter repaired at once
        std::shared_ptr<LongChapter> cut;  // its pieces, which can be written before it is done
    };
    // A chapter long enough to be repaired and compressed in pieces.
    struct LongChapter {
        Result* result;
        ContentDocument document;
        std::unique_ptr<MarkupSource> source;
        PiecewiseRepair repair;
        std::vector<DeflatedPiece> compressed;
        std::vector<char> piece_done;  // under the pipeline's mutex
        std::vector<PiecewiseRepair::Tally> tallies;
        // Pieces queued and not done, and one more while they are still being cut: whoever
        // brings it to zero puts the chapter together.
        std::atomic<size_t> unfinished{1};

        LongChapter(Result* result, ContentDocument doc, std::unique_ptr<MarkupSource> markup, size_t piece_bytes)
            : result(result), document(std::move(doc)),
              source(markup ? std::move(markup) : markup_in_memory(document.markup)), repair(*source, piece_bytes),
              compressed(repair.max_pieces()), piece_done(repair.max_pieces()), tallies(repair.max_pieces())
        {
        }
    };
    struct Job {
        Result* result = nullptr;
        ContentDocument document;           // a whole chapter, or
        std::shared_ptr<LongChapter> piece_of;
        size_t piece = 0;                   // one piece of a long one
        qsizetype bytes = 0;                // of markup, as the queue counts it
    };

    static constexpr qsizetype queue_bytes = 32 << 20;
    static constexpr size_t queue_jobs = 256;
    // A sleeping worker is woken for several small chapters at once, not for each: with a
    // folder of small files the reading thread bounds the time, and each wake-up costs it a
    // system call.
    static constexpr size_t wake_jobs = 8;
    static constexpr qsizetype wake_bytes = 256 << 10;
    static constexpr qsizetype long_chapter_bytes = 4 << 20;
    static constexpr size_t piece_bytes = 1 << 20;
    // A piece counts for more in the queue than its size: the cutter keeps well ahead of the
    // workers with a few queued, and each piece queued holds a buffer of its own.
    static constexpr qsizetype piece_queue_bytes = 4 * qsizetype(piece_bytes);

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable space_ready;
    std::condition_variable output_ready;  // a chapter or a piece is done, or a worker failed
    std::deque<Job> queue;
    qsizetype queued_bytes = 0;
    std::deque<Result> results;  // references stay valid as it grows
    bool closing = false;
    std::exception_ptr failure;
    std::vector<std::thread> workers;

    Pipeline()
    {
        const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned k = 0; k < threads; ++k) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (workers.empty())
                    throw;
                break;  // fewer threads still do the work
            }
        }
    }

    ~Pipeline() { close(); }

    // What each worker keeps between jobs, to spare allocations.
    struct Worker {
        Deflater deflater;
        QByteArray xhtml;
    };

    void work()
    {
        try {
            Worker worker;
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex);
                    work_ready.wait(lock, [this] { return closing || failure || !queue.empty(); });
                    if (failure || queue.empty())
                        return;
                    job = std::move(queue.front());
                    queue.pop_front();
                    queued_bytes -= job.bytes;
                }
                space_ready.notify_one();
                if (job.piece_of)
                    write_piece(worker, *job.piece_of, job.piece);
                else
                    write_chapter(worker, *job.result, std::move(job.document));
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
            work_ready.notify_all();
            space_ready.notify_all();
            output_ready.notify_all();
        }
    }

    // The jobs of a long chapter hold it while they run: it ends with the last of them.
    void mark_done(Result& r)
    {
        {
            const std::lock_guard lock(mutex);
            r.done = true;
            r.cut.reset();
        }
        output_ready.notify_one();
    }

    void write_chapter(Worker& worker, Result& r, ContentDocument document)
    {
        r.properties = write_chapter_document(document, worker.xhtml);
        document.markup = QByteArray();
        r.entry = worker.deflater.compress(worker.xhtml);
        mark_done(r);
    }

    void write_piece(Worker& worker, LongChapter& chapter, size_t k)
    {
        make_room(worker.xhtml, qsizetype(piece_bytes));
        if (k == 0)
            append_document_head(chapter.document, worker.xhtml);
        chapter.tallies[k] = chapter.repair.append(k, worker.xhtml);
        const bool last = chapter.repair.is_last(k);
        if (last)
            append_document_tail(worker.xhtml);
        chapter.compressed[k] = worker.deflater.compress_piece(worker.xhtml, last);
        {
            const std::lock_guard lock(mutex);
            chapter.piece_done[k] = 1;
        }
        output_ready.notify_one();
        finish_piece(worker, chapter);
    }

    void finish_piece(Worker& worker, LongChapter& chapter)
    {
        if (chapter.unfinished.fetch_sub(1) != 1)
            return;
        Result& r = *chapter.result;
        const size_t count = chapter.repair.pieces();
        chapter.tallies.resize(count);
        if (const std::optional<ContentProperties> properties = chapter.repair.properties(chapter.tallies)) {
            r.properties = *properties;
            std::vector<DeflatedPiece> pieces;
            {
                // Those written out already are taken, and only their sums are left.
                const std::lock_guard lock(mutex);
                pieces.assign(chapter.compressed.begin(), chapter.compressed.begin() + qsizetype(count));
            }
            r.entry = join(std::move(pieces));
            mark_done(r);
        } else {
            // The pieces do not make the whole: the chapter is repaired at once.
            r.whole_again = true;
            if (chapter.document.markup.isEmpty())
                chapter.document.markup = read_whole(*chapter.source);
            write_chapter(worker, r, std::move(chapter.document));
        }
    }

    // What of chapter `index` can be written out now: whether it is done, else its pieces from
    // `from` on that are, in order, which with `take` are no longer held here. With `wait`,
    // waits until there is one or the other, or a failure; without, there may be neither.
    struct Ready {
        Result* done = nullptr;
        std::vector<DeflatedPiece> pieces;
    };
    Ready ready(size_t index, size_t from, bool take, bool wait)
    {
        if (wait)
            work_ready.notify_all();  // for what is queued, however little
        std::unique_lock lock(mutex);
        for (;;) {
            Ready got;
            if (failure || index >= results.size())
                return got;
            Result& r = results[index];
            if (r.done) {
                got.done = &r;
                return got;
            }
            if (r.cut) {
                for (size_t k = from; k < r.cut->piece_done.size() && r.cut->piece_done[k]; ++k) {
                    DeflatedPiece& piece = r.cut->compressed[k];
                    got.pieces.push_back(piece);
                    if (take) {
                        piece.data = QByteArray();
                        piece.block.reset();
                    }
                }
            }
            if (!got.pieces.empty() || !wait)
                return got;
            output_ready.wait(lock);
        }
    }

    void push(Job job)
    {
        std::unique_lock lock(mutex);
        space_ready.wait(lock, [this] {
            return failure || queue.empty() || (queued_bytes < queue_bytes && queue.size() < queue_jobs);
        });
        if (failure)
            std::rethrow_exception(failure);
        queued_bytes += job.bytes;
        queue.push_back(std::move(job));
        const bool wake = queue.size() >= wake_jobs || queued_bytes >= wake_bytes;
        lock.unlock();
        if (wake)
            work_ready.notify_one();
    }


    // `written` is called after each piece of a long chapter is handed over.
    template <typename Written>
    void add(ContentDocument document, std::unique_ptr<MarkupSource> markup, Written written)
    {
        Result* result = nullptr;
        {
            const std::lock_guard lock(mutex);
            result = &results.emplace_back();  // where it stays: a deque grows at its ends
        }
        if (!markup && document.markup.size() < long_chapter_bytes) {
            const qsizetype bytes = document.markup.size();
            push({result, std::move(document), nullptr, 0, bytes});
            return;
        }
        // Pieces go to the workers as they are cut.
        auto chapter = std::make_shared<LongChapter>(result, std::move(document), std::move(markup), piece_bytes);
        {
            const std::lock_guard lock(mutex);
            result->cut = chapter;
        }
        while (chapter->repair.cut_next()) {
            const size_t k = chapter->repair.pieces() - 1;
            chapter->unfinished.fetch_add(1);
            push({result, {}, chapter, k, piece_queue_bytes});
            written();
        }
        Worker worker;  // only for a chapter whose pieces were all done before the last was cut
        finish_piece(worker, *chapter);
    }

    // Waits until every chapter is done; rethrows a worker's failure.
    void close()
    {
        {
            const std::lock_guard lock(mutex);
            closing = true;
        }
        work_ready.notify_all();
        for (std::thread& t : workers)
            t.join();
        workers.clear();
    }
};

// The book written into its file as it is made.
struct BookWriter::Output {
    explicit Output(const QString& path) : file(path) {}
    QSaveFile file;
    std::optional<ZipWriter> zip;
    size_t next = 0;    // the first chapter not yet written out or set aside
    size_t pieces = 0;  // of it, the pieces taken so far
    bool open = false;  // whether it is being written piece by piece
    std::optional<Error> failed;  // a write failed: the book is given up, and this told at the end
    quint64 sent = 0;   // bytes whose way to the disk has begun
    std::future<int> syncing;  // the sync behind the writing, if one was started

    // The book's bytes start on their way to the disk while the rest is made, and are made
    // safe there behind the writing, on a thread of its own: the commit's sync then waits for
    // the last of them only. What kept that sync 20-45 ms on a book of tens of megabytes was
    // the file system's journal, not the data. Only starts, whose failure the commit's own
    // sync reports.
    void send_to_disk()
    {
#ifdef Q_OS_LINUX
        constexpr quint64 batch = 8 << 20;
        constexpr quint64 unsure = 2 << 20;  // what may still be in the writers' buffers
        const quint64 size = zip->size();
        if (size < sent + batch + unsure)
            return;
        ::sync_file_range(file.handle(), off64_t(sent), off64_t(size - unsure - sent), SYNC_FILE_RANGE_WRITE);
        sent = size - unsure;
        if (!syncing.valid() || syncing.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            syncing = sync();
#endif
    }

    // Once the chapters are written: all of them made safe while the package documents are
    // made, which on a large folder take a tenth of a second.
    void sync_chapters()
    {
#ifdef Q_OS_LINUX
        wait_for_sync();
        syncing = sync();
#endif
    }

    void wait_for_sync()
    {
        if (syncing.valid())
            syncing.wait();
    }

private:
#ifdef Q_OS_LINUX
    std::future<int> sync()
    {
        return start([](int fd) { return ::fdatasync(fd); }, file.handle());
    }
#endif
};

namespace {

// Where a book streams into a device or pipe instead of replacing a file: the device's
// path, or an empty string.
QString stream_target(const QString& path)
{
#ifdef Q_OS_WIN
    if (QString device = windows_device(path); !device.isEmpty())
        return device;
#endif
    const QFileInfo target(path);
    return target.exists() && !target.isFile() && !target.isDir() ? path : QString();
}

// Replaces the file with the book. What is still buffered is written first: commit() closes
// the file before it tells of a failure, and the system's reason is lost with it.
void commit(QSaveFile& file, const QString& path)
{
    if (!file.flush() || !file.commit())
        throw Error(path, file.errorString());
}

}  // namespace

BookWriter::BookWriter(const QString& path)
    : path_(path), modified_(modification_time()), pipeline_(std::make_unique<Pipeline>())
{
    for (const QString& taken : {opf_name, nav_name, ncx_name})
        names_.take(taken);
    if (path.isEmpty() || QFileInfo(path).isDir() || !stream_target(path).isEmpty())
        return;
    // When the file cannot be made now, the chapters are held and write() tells why, after
    // any chapter's own failure.
    auto output = std::make_unique<Output>(path);
    if (!output->file.open(QIODevice::WriteOnly))
        return;
    try {
        output->zip.emplace(output->file, path, modified_);
        write_start(*output->zip);
    } catch (const Error&) {
        return;
    }
    output_ = std::move(output);
}

BookWriter::~BookWriter() = default;

void BookWriter::add_chapter(ContentDocument document, TocEntry entry)
{
    add_chapter(std::move(document), std::move(entry), nullptr);
}

void BookWriter::add_chapter(ContentDocument document, TocEntry entry, std::unique_ptr<MarkupSource> markup)
{
    document.title = written_text(document.title);
    entry.label = written_text(entry.label);
    QString name = container_name(document.file_name);
    const bool substituted = name != document.file_name;
    Chapter chapter{document, std::move(entry), std::move(name), substituted};  // what the package documents need
    chapter.document.markup = QByteArray();
    chapters_.push_back(std::move(chapter));
    pipeline_->add(std::move(document), std::move(markup), [this] { write_done(false); });
    write_done(false);
}

// Names are given in reading order, those that need no substitution first: such a name is
// kept whatever the order, and names made by substitution take what is left.
const QString& BookWriter::name_of(size_t k)
{
    Chapter& chapter = chapters_[k];
    if (!chapter.named) {
        chapter.name = names_.take(chapter.name);
        chapter.named = true;
    }
    return chapter.name;
}

void BookWriter::write_done(bool wait)
{
    if (!output_)
        return;
    Output& out = *output_;
    // A failed write gives the book up: the error is told once every chapter has been read.
    auto guarded = [&out](auto write) {
        if (out.failed)
            return;
        try {
            write();
        } catch (const Error& e) {
            out.failed = e;
            out.open = false;
        }
    };
    while (out.next < chapters_.size()) {
        const size_t k = out.next;
        // A chapter whose name is given last is held until then.
        const bool held = chapters_[k].substituted;
        const Pipeline::Ready ready = pipeline_->ready(k, out.pieces, !held && !out.failed, wait);
        if (ready.done) {
            ZipEntryData& entry = ready.done->entry;
            guarded([&] {
                if (out.open && ready.done->whole_again)
                    out.zip->cancel();
                else if (out.open) {
                    for (size_t p = out.pieces; p < entry.parts.size(); ++p)
                        out.zip->append(entry.parts[p]);
                    out.zip->end(entry.crc, entry.size);
                    return;
                }
                if (!held)
                    out.zip->add(package_dir + name_of(k), entry);
            });
            if (!held || out.failed)
                entry.release();
            ++out.next;
            out.pieces = 0;
            out.open = false;
            if (!out.failed)
                out.send_to_disk();
        } else if (!ready.pieces.empty()) {
            guarded([&] {
                if (held)
                    return;
                if (!out.open)
                    out.zip->begin(package_dir + name_of(k));
                out.open = true;
                for (const DeflatedPiece& piece : ready.pieces)
                    out.zip->append(piece.data);
            });
            out.pieces += ready.pieces.size();
            if (!out.failed)
                out.send_to_disk();
        } else {
            return;  // not yet, or a worker failed, which finish() tells
        }
    }
}

Package BookWriter::finish(BookMetadata metadata)
{
    write_done(true);
    pipeline_->close();
    if (pipeline_->failure)
        std::rethrow_exception(pipeline_->failure);
    Package package;
    metadata.identifier = written_text(metadata.identifier);
    metadata.title = written_text(metadata.title);
    metadata.language = language_or_und(metadata.language);
    for (QString& creator : metadata.creators)
        creator = written_text(creator);
    package.metadata = std::move(metadata);
    package.modified = modified_;
    for (const bool substituted : {false, true})
        for (size_t k = 0; k < chapters_.size(); ++k)
            if (chapters_[k].substituted == substituted)
                name_of(k);
    package.chapters.reserve(chapters_.size());
    for (size_t k = 0; k < chapters_.size(); ++k) {
        const ContentDocument& doc = chapters_[k].document;
        package.chapters.push_back({chapters_[k].name, shown_title(doc.title, doc.file_name), chapters_[k].entry,
                                    pipeline_->results[k].properties});
    }
    return package;
}

void BookWriter::write_start(ZipWriter& zip)
{
    zip.add(QStringLiteral("mimetype"), stored("application/epub+zip"));  // first, stored
    // A compressor of its own, let go of at once with its 8 MB block: glibc, once it has freed
    // a mapped block that large, serves smaller buffers from memory it reuses. A compressor
    // kept for the run cost a folder of small files a third more page faults.
    zip.add(QStringLiteral("META-INF/container.xml"), Deflater().compress(container_document()));
}

// The chapters not yet written, those whose names need no substitution first, then the
// package documents and the directory.
void BookWriter::write_rest(const Package& package, ZipWriter& zip)
{
    // With a chapter per file of a large folder the package documents run to megabytes: they
    // are written and compressed side by side, while the held chapters are written.
    std::future<ZipEntryData> opf =
        start([](const Package* p) { return Deflater().compress(package_document(*p)); }, &package);
    const std::vector<TocLine> toc = toc_lines(package);
    std::future<ZipEntryData> nav =
        start([&toc](const Package* p) { return Deflater().compress(nav_document(*p, toc)); }, &package);
    // A book written as it is made has only the chapters held for their names left.
    for (const bool substituted : {false, true}) {
        if (output_ && !substituted)
            continue;
        for (size_t k = 0; k < package.chapters.size(); ++k) {
            if (chapters_[k].substituted != substituted)
                continue;
            ZipEntryData& entry = pipeline_->results[k].entry;
            zip.add(package_dir + package.chapters[k].name, entry);
            entry.release();
        }
    }
    const ZipEntryData ncx = Deflater().compress(ncx_document(package, toc));
    zip.add(package_dir + opf_name, opf.get());
    zip.add(package_dir + nav_name, nav.get());
    zip.add(package_dir + ncx_name, ncx);
    zip.finish();
}

QString windows_device(const QString& path)
{
    if (path.startsWith(u"\\\\.\\") || path.startsWith(u"//./"))
        return QString(path).replace(u'/', u'\\');
    // The last component as Windows reads it: a drive, trailing dots and spaces and a colon
    // do not count ("C:NUL", "nul:" and "NUL." are all the device).
    QStringView name(path);
    name = name.sliced(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        name = name.sliced(2);
    if (name.endsWith(u':'))
        name.chop(1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    const bool port = name.size() == 4 && name[3] >= u'1' && name[3] <= u'9'
        && (name.startsWith(u"COM", Qt::CaseInsensitive) || name.startsWith(u"LPT", Qt::CaseInsensitive));
    if (!port && !devices.contains(name, Qt::CaseInsensitive))
        return {};
    // Qt opens an absolute path in its \\?\ form, where NUL would be a file's name.
    return QStringLiteral("\\\\.\\") + name.toString();
}

const ContentProperties& BookWriter::properties(size_t k) const { return pipeline_->results[k].properties; }

void BookWriter::write(BookMetadata metadata)
{
    const Package package = finish(std::move(metadata));
    if (output_) {
        Output& out = *output_;
        if (out.failed)
            throw *out.failed;
        out.sync_chapters();
        write_rest(package, *out.zip);
        // A chapter written again at once may have left bytes past the end.
        if (out.file.size() > qint64(out.zip->size()) && !out.file.resize(qint64(out.zip->size())))
            throw Error(path_, out.file.errorString());
        out.wait_for_sync();
        commit(out.file, path_);
        return;
    }
    if (QFileInfo(path_).isDir())
        throw Error(path_, QStringLiteral("is a folder"));
    // The new book goes to a temporary file that replaces the path only once complete. A
    // device or a pipe (/dev/stdout, a FIFO) cannot be replaced, and must not be: the book
    // streams into it, which the container format allows since nothing is written twice.
    const QString device = stream_target(path_);
    QSaveFile replacing(path_);
    QFile streaming(device);
    const bool stream = !device.isEmpty();
    QFileDevice& file = stream ? static_cast<QFileDevice&>(streaming) : replacing;
    if (!file.open(QIODevice::WriteOnly))
        throw Error(path_, file.errorString());
    ZipWriter zip(file, path_, package.modified);
    write_start(zip);
    write_rest(package, zip);
    if (!stream)
        commit(replacing, path_);
    else if (!streaming.flush())
        throw Error(path_, file.errorString());
}

void BookWriter::write(BookMetadata metadata, QIODevice& out, const QString& name)
{
    const Package package = finish(std::move(metadata));
    ZipWriter zip(out, name, package.modified);
    write_start(zip);
    write_rest(package, zip);
}

}  // namespace bindery::epub
