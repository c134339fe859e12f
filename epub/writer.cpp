// Writes a book: chapters are repaired and compressed on worker threads as they arrive,
// then the package documents and the container are written in one step.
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
    struct Result {
        ZipEntryData entry;
        ContentProperties properties;
    };
    // A chapter long enough to be repaired and compressed in pieces.
    struct LongChapter {
        size_t index;
        ContentDocument document;
        PiecewiseRepair repair;
        std::vector<DeflatedPiece> compressed;
        std::vector<PiecewiseRepair::Tally> tallies;
        // Pieces queued and not done, and one more while they are still being cut: whoever
        // brings it to zero puts the chapter together.
        std::atomic<size_t> unfinished{1};

        LongChapter(size_t index, ContentDocument doc, size_t piece_bytes)
            : index(index), document(std::move(doc)), repair(document.markup, piece_bytes),
              compressed(repair.max_pieces()), tallies(repair.max_pieces())
        {
        }
    };
    struct Job {
        size_t index = 0;
        ContentDocument document;           // a whole chapter, or
        std::shared_ptr<LongChapter> piece_of;
        size_t piece = 0;                   // one piece of a long one
        qsizetype bytes = 0;                // of markup, as the queue counts it
    };

    static constexpr qsizetype queue_bytes = 32 << 20;
    static constexpr size_t queue_jobs = 256;
    static constexpr qsizetype long_chapter_bytes = 4 << 20;
    static constexpr size_t piece_bytes = 1 << 20;

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable space_ready;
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
                    write_chapter(worker, job.index, std::move(job.document));
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
            work_ready.notify_all();
            space_ready.notify_all();
        }
    }

    Result& result(size_t index)
    {
        const std::lock_guard lock(mutex);
        return results[index];
    }

    void write_chapter(Worker& worker, size_t index, ContentDocument document)
    {
        Result& r = result(index);
        r.properties = write_chapter_document(document, worker.xhtml);
        document.markup = QByteArray();
        r.entry = worker.deflater.compress(worker.xhtml);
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
        finish_piece(worker, chapter);
    }

    void finish_piece(Worker& worker, LongChapter& chapter)
    {
        if (chapter.unfinished.fetch_sub(1) != 1)
            return;
        Result& r = result(chapter.index);
        const size_t count = chapter.repair.pieces();
        chapter.tallies.resize(count);
        chapter.compressed.resize(count);
        if (const std::optional<ContentProperties> properties = chapter.repair.properties(chapter.tallies)) {
            r.properties = *properties;
            r.entry = join(std::move(chapter.compressed));
        } else {
            // The pieces do not make the whole: the chapter is repaired at once.
            chapter.compressed.clear();
            write_chapter(worker, chapter.index, std::move(chapter.document));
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
        lock.unlock();
        work_ready.notify_one();
    }

    void add(size_t index, ContentDocument document)
    {
        {
            const std::lock_guard lock(mutex);
            results.emplace_back();
        }
        if (document.markup.size() < long_chapter_bytes) {
            const qsizetype bytes = document.markup.size();
            push({index, std::move(document), nullptr, 0, bytes});
            return;
        }
        // Pieces go to the workers as they are cut.
        auto chapter = std::make_shared<LongChapter>(index, std::move(document), piece_bytes);
        while (chapter->repair.cut_next()) {
            const size_t k = chapter->repair.pieces() - 1;
            chapter->unfinished.fetch_add(1);
            push({index, {}, chapter, k, qsizetype(piece_bytes)});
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

BookWriter::BookWriter() : pipeline_(std::make_unique<Pipeline>()) {}

BookWriter::~BookWriter() = default;

void BookWriter::add_chapter(ContentDocument document, TocEntry entry)
{
    document.title = written_text(document.title);
    entry.label = written_text(entry.label);
    Chapter chapter{document, std::move(entry)};  // what the package documents need
    chapter.document.markup = QByteArray();
    pipeline_->add(chapters_.size(), std::move(document));
    chapters_.push_back(std::move(chapter));
}

Package BookWriter::finish(BookMetadata metadata)
{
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
    package.modified = modification_time();
    package.chapters.reserve(chapters_.size());
    for (size_t k = 0; k < chapters_.size(); ++k) {
        const ContentDocument& doc = chapters_[k].document;
        package.chapters.push_back({QStringLiteral("chapter-") + QString::number(k + 1), {}, shown_title(doc.title, doc.file_name),
                                    chapters_[k].entry, pipeline_->results[k].properties});
    }
    // A name that needs no substitution keeps it, whatever the order: names made by
    // substitution take what is left.
    UniqueNames names;
    for (const QString& taken : {opf_name, nav_name, ncx_name})
        names.take(taken);
    for (const bool substituted : {false, true}) {
        for (size_t k = 0; k < chapters_.size(); ++k) {
            const QString& file_name = chapters_[k].document.file_name;
            const QString name = container_name(file_name);
            if ((name != file_name) == substituted)
                package.chapters[k].name = names.take(name);
        }
    }
    return package;
}

void BookWriter::write_container(const Package& package, QIODevice& out, const QString& name)
{
    // With a chapter per file of a large folder the package documents run to megabytes: they
    // are written and compressed side by side.
    using Document = QByteArray (*)(const Package&);
    auto compressed = [&package](Document document) { return Deflater().compress(document(package)); };
    std::future<ZipEntryData> opf = start(compressed, Document(package_document));
    std::future<ZipEntryData> nav = start(compressed, Document(nav_document));
    const ZipEntryData ncx = compressed(ncx_document);
    ZipWriter zip(out, name, package.modified);
    zip.add(QStringLiteral("mimetype"), stored("application/epub+zip"));  // first, stored
    zip.add(QStringLiteral("META-INF/container.xml"), Deflater().compress(container_document()));
    zip.add(package_dir + opf_name, opf.get());
    zip.add(package_dir + nav_name, nav.get());
    zip.add(package_dir + ncx_name, ncx);
    for (size_t k = 0; k < package.chapters.size(); ++k) {
        ZipEntryData& entry = pipeline_->results[k].entry;
        zip.add(package_dir + package.chapters[k].name, entry);
        entry.parts.clear();
        entry.blocks.clear();
    }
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

void BookWriter::write(BookMetadata metadata, const QString& path)
{
    const QFileInfo target(path);
    const Package package = finish(std::move(metadata));
    if (target.isDir())
        throw Error(path, QStringLiteral("is a folder"));
    // The new book goes to a temporary file that replaces `path` only once complete. A device
    // or a pipe (/dev/stdout, a FIFO) cannot be replaced, and must not be: the book streams
    // into it, which the container format allows since nothing is written twice.
#ifdef Q_OS_WIN
    const QString device = windows_device(path);
#else
    const QString device;
#endif
    QSaveFile replacing(path);
    QFile streaming(device.isEmpty() ? path : device);
    const bool stream = !device.isEmpty() || (target.exists() && !target.isFile());
    QFileDevice& file = stream ? static_cast<QFileDevice&>(streaming) : replacing;
    if (!file.open(QIODevice::WriteOnly))
        throw Error(path, file.errorString());
    write_container(package, file, path);
    if (stream ? !streaming.flush() : !replacing.commit())
        throw Error(path, file.errorString());
}

void BookWriter::write(BookMetadata metadata, QIODevice& out, const QString& name)
{
    write_container(finish(std::move(metadata)), out, name);
}

}  // namespace bindery::epub
