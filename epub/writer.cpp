// Writes a book: chapters are repaired and compressed on worker threads as they arrive,
// then the package documents and the container are written in one step.
#include "writer.h"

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
#include <condition_variable>
#include <deque>
#include <exception>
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

// Kept short: each chapter is compressed on its own, so every byte of it costs.
ContentProperties write_chapter_document(const ContentDocument& doc, QByteArray& out)
{
    const QByteArray lang = language_or_und(doc.language).toUtf8();
    const qsizetype room = doc.markup.size() + doc.markup.size() / 16 + 256;
    if (out.capacity() < room)
        out = reserve_buffer(room);
    out.truncate(0);
    // The declaration is optional in XML, but some readers take a document without one for
    // ISO-8859-1.
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"");
    append_xml_escaped(out, lang);
    out.append("\" xml:lang=\"");
    append_xml_escaped(out, lang);
    out.append("\"><head><title>");
    append_xml_escaped(out, shown_title(doc.title, doc.file_name).toUtf8());
    out.append("</title></head><body>");
    const ContentProperties properties = append_repaired(doc.markup, out);
    out.append("</body></html>\n");
    return properties;
}

// Chapters are repaired and compressed by worker threads, one per core, while the caller
// goes on reading the next; a bounded queue keeps only a few chapters' markup in memory.
struct BookWriter::Pipeline {
    struct Job {
        size_t index;
        ContentDocument document;
    };
    struct Result {
        ZipEntryData entry;
        ContentProperties properties;
    };

    static constexpr qsizetype queue_bytes = 32 << 20;
    static constexpr size_t queue_jobs = 256;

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

    void work()
    {
        try {
            Deflater deflater;
            QByteArray xhtml;  // reused: one buffer per thread, not one per chapter
            for (;;) {
                Job job;
                Result* result;
                {
                    std::unique_lock lock(mutex);
                    work_ready.wait(lock, [this] { return closing || failure || !queue.empty(); });
                    if (failure || queue.empty())
                        return;
                    job = std::move(queue.front());
                    queue.pop_front();
                    queued_bytes -= job.document.markup.size();
                    result = &results[job.index];
                }
                space_ready.notify_one();
                result->properties = write_chapter_document(job.document, xhtml);
                job.document.markup = QByteArray();
                result->entry = deflater.compress(xhtml);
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

    void add(size_t index, ContentDocument document)
    {
        std::unique_lock lock(mutex);
        space_ready.wait(lock, [this] {
            return failure || queue.empty() || (queued_bytes < queue_bytes && queue.size() < queue_jobs);
        });
        if (failure)
            std::rethrow_exception(failure);
        results.emplace_back();
        queued_bytes += document.markup.size();
        queue.push_back({index, std::move(document)});
        lock.unlock();
        work_ready.notify_one();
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
        package.chapters.push_back({QStringLiteral("chapter-%1").arg(k + 1), {}, shown_title(doc.title, doc.file_name),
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
    ZipWriter zip(out, name, package.modified);
    zip.add(QStringLiteral("mimetype"), stored("application/epub+zip"));  // first, stored
    Deflater deflater;
    zip.add(QStringLiteral("META-INF/container.xml"), deflater.compress(container_document()));
    zip.add(package_dir + opf_name, deflater.compress(package_document(package)));
    zip.add(package_dir + nav_name, deflater.compress(nav_document(package)));
    zip.add(package_dir + ncx_name, deflater.compress(ncx_document(package)));
    for (size_t k = 0; k < package.chapters.size(); ++k) {
        ZipEntryData& entry = pipeline_->results[k].entry;
        zip.add(package_dir + package.chapters[k].name, entry);
        entry.parts.clear();
    }
    zip.finish();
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
    QSaveFile replacing(path);
    QFile streaming(path);
    const bool stream = target.exists() && !target.isFile();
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
