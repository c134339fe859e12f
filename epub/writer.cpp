#include "writer.h"

#include "buffers.h"
#include "error.h"
#include "names.h"
#include "xhtml.h"
#include "zip.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>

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

const QString package_dir = QStringLiteral("EPUB/");
const QString opf_name = QStringLiteral("content.opf");
const QString nav_name = QStringLiteral("nav.xhtml");
const QString ncx_name = QStringLiteral("toc.ncx");

QDateTime modification_time()
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok && epoch >= 0)
        return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

// The chapter as the reader sees it named: its title, or its file name without extension.
QString shown_title(const QString& title, const QString& file_name)
{
    const QString clean = written_text(title);
    if (!clean.trimmed().isEmpty())
        return clean;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return written_text(dot > 0 ? file_name.left(dot) : file_name);
}

struct Item {
    QString id;
    QString name;  // inside package_dir
    ContentProperties properties;
};

// Everything the package documents need, worked out once from the book.
struct Plan {
    std::vector<Item> chapters;          // parallel to book.documents
    QHash<QString, qsizetype> by_file;   // document file_name -> index
};

void start_xhtml(QXmlStreamWriter& xml, const QString& language, const QString& title)
{
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE html>"));
    xml.writeStartElement(QStringLiteral("html"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/1999/xhtml"));
    xml.writeNamespace(QStringLiteral("http://www.idpf.org/2007/ops"), QStringLiteral("epub"));
    xml.writeAttribute(QStringLiteral("lang"), language);
    xml.writeAttribute(QStringLiteral("xml:lang"), language);
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeEndElement();
}

struct TocLine {
    QString id;
    QByteArray href;
    QString label;
};

std::vector<TocLine> toc_lines(const Book& book, const Plan& plan, const QString& reserved_id)
{
    std::vector<TocLine> lines;
    QSet<QString> used{reserved_id};
    for (const TocEntry& entry : book.toc) {
        const qsizetype index = plan.by_file.value(entry.target, -1);
        const ContentDocument& doc = book.documents[size_t(index)];
        const QString& label = entry.label.trimmed().isEmpty() ? doc.title : entry.label;
        lines.push_back({xml_id(entry.identifier, used), href_for(plan.chapters[size_t(index)].name),
                         shown_title(label, doc.file_name)});
    }
    if (lines.empty())  // the formats require one entry at least: point at the contents
        lines.push_back({xml_id(QStringLiteral("contents"), used), href_for(nav_name),
                         written_text(book.title)});
    return lines;
}

QByteArray nav_document(const Book& book, const std::vector<TocLine>& lines)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    start_xhtml(xml, book.language, written_text(book.title));
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeStartElement(QStringLiteral("nav"));
    xml.writeAttribute(QStringLiteral("http://www.idpf.org/2007/ops"), QStringLiteral("type"),
                       QStringLiteral("toc"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("toc"));
    xml.writeAttribute(QStringLiteral("role"), QStringLiteral("doc-toc"));  // epub:type's ARIA twin
    xml.writeTextElement(QStringLiteral("h1"), QStringLiteral("Table of Contents"));
    xml.writeStartElement(QStringLiteral("ol"));
    for (const TocLine& line : lines) {
        xml.writeStartElement(QStringLiteral("li"));
        xml.writeAttribute(QStringLiteral("id"), line.id);
        xml.writeStartElement(QStringLiteral("a"));
        xml.writeAttribute(QStringLiteral("href"), QString::fromLatin1(line.href));
        xml.writeCharacters(line.label);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

QByteArray ncx_document(const Book& book, const std::vector<TocLine>& lines)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ncx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.daisy.org/z3986/2005/ncx/"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2005-1"));
    xml.writeAttribute(QStringLiteral("xml:lang"), book.language);
    xml.writeStartElement(QStringLiteral("head"));
    auto meta = [&xml](const QString& name, const QString& content) {
        xml.writeEmptyElement(QStringLiteral("meta"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("content"), content);
    };
    meta(QStringLiteral("dtb:uid"), written_text(book.identifier));
    meta(QStringLiteral("dtb:depth"), QStringLiteral("1"));
    meta(QStringLiteral("dtb:totalPageCount"), QStringLiteral("0"));
    meta(QStringLiteral("dtb:maxPageNumber"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("docTitle"));
    xml.writeTextElement(QStringLiteral("text"), written_text(book.title));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("navMap"));
    int order = 0;
    for (const TocLine& line : lines) {
        xml.writeStartElement(QStringLiteral("navPoint"));
        xml.writeAttribute(QStringLiteral("id"), line.id);
        xml.writeAttribute(QStringLiteral("playOrder"), QString::number(++order));
        xml.writeStartElement(QStringLiteral("navLabel"));
        xml.writeTextElement(QStringLiteral("text"), line.label);
        xml.writeEndElement();
        xml.writeEmptyElement(QStringLiteral("content"));
        xml.writeAttribute(QStringLiteral("src"), QString::fromLatin1(line.href));
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

QString property_list(const ContentProperties& p)
{
    QStringList properties;
    if (p.mathml)
        properties << QStringLiteral("mathml");
    if (p.scripted)
        properties << QStringLiteral("scripted");
    if (p.svg)
        properties << QStringLiteral("svg");
    return properties.join(u' ');
}

// Accessibility metadata, true to what the chapters hold: text with headings and a table of
// contents; SVG adds a visual mode; a script makes the hazards unknown.
template <typename Meta>
void write_accessibility(Meta meta, const Plan& plan)
{
    auto any = [&plan](bool ContentProperties::*property) {
        return std::any_of(plan.chapters.begin(), plan.chapters.end(),
                           [&](const Item& c) { return c.properties.*property; });
    };
    const bool svg = any(&ContentProperties::svg);
    meta(QStringLiteral("schema:accessMode"), QStringLiteral("textual"));
    if (svg)
        meta(QStringLiteral("schema:accessMode"), QStringLiteral("visual"));
    meta(QStringLiteral("schema:accessModeSufficient"), QStringLiteral("textual"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("structuralNavigation"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("tableOfContents"));
    if (any(&ContentProperties::mathml))
        meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("MathML"));
    meta(QStringLiteral("schema:accessibilityHazard"),
         any(&ContentProperties::scripted) ? QStringLiteral("unknown") : QStringLiteral("none"));
    meta(QStringLiteral("schema:accessibilitySummary"),
         svg ? QStringLiteral("Text in chapters, one per source file, each opening with its title as a "
                              "heading, and a table of contents. Some chapters hold drawings (SVG) "
                              "that have no text alternative.")
             : QStringLiteral("Text in chapters, one per source file, each opening with its title as a "
                              "heading, and a table of contents. There are no images or media."));
}

QByteArray package_document(const Book& book, const Plan& plan, const QDateTime& modified)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("package"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.idpf.org/2007/opf"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    xml.writeAttribute(QStringLiteral("unique-identifier"), QStringLiteral("pub-id"));
    xml.writeAttribute(QStringLiteral("xml:lang"), book.language);

    const QString dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
    xml.writeStartElement(QStringLiteral("metadata"));
    xml.writeNamespace(dc, QStringLiteral("dc"));
    xml.writeStartElement(dc, QStringLiteral("identifier"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("pub-id"));
    xml.writeCharacters(written_text(book.identifier));
    xml.writeEndElement();
    xml.writeTextElement(dc, QStringLiteral("title"), written_text(book.title));
    xml.writeTextElement(dc, QStringLiteral("language"), book.language);
    for (const QString& creator : book.creators)
        xml.writeTextElement(dc, QStringLiteral("creator"), written_text(creator));
    auto meta = [&xml](const QString& property, const QString& value) {
        xml.writeStartElement(QStringLiteral("meta"));
        xml.writeAttribute(QStringLiteral("property"), property);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    meta(QStringLiteral("dcterms:modified"), modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    write_accessibility(meta, plan);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("manifest"));
    auto item = [&xml](const QString& id, const QString& name, const QString& type,
                       const QString& properties) {
        xml.writeEmptyElement(QStringLiteral("item"));
        xml.writeAttribute(QStringLiteral("id"), id);
        xml.writeAttribute(QStringLiteral("href"), QString::fromLatin1(href_for(name)));
        xml.writeAttribute(QStringLiteral("media-type"), type);
        if (!properties.isEmpty())
            xml.writeAttribute(QStringLiteral("properties"), properties);
    };
    const QString xhtml_type = QStringLiteral("application/xhtml+xml");
    for (const Item& chapter : plan.chapters)
        item(chapter.id, chapter.name, xhtml_type, property_list(chapter.properties));
    if (book.has_ncx)
        item(QStringLiteral("ncx"), ncx_name, QStringLiteral("application/x-dtbncx+xml"), {});
    item(QString::fromUtf16(nav_item_id), nav_name, xhtml_type, QStringLiteral("nav"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("spine"));
    if (book.has_ncx)
        xml.writeAttribute(QStringLiteral("toc"), QStringLiteral("ncx"));
    for (const QString& entry : book.spine) {
        xml.writeEmptyElement(QStringLiteral("itemref"));
        xml.writeAttribute(QStringLiteral("idref"),
                           entry == nav_item_id ? entry
                                                : plan.chapters[size_t(plan.by_file.value(entry))].id);
    }
    xml.writeEndDocument();
    return out;
}

QByteArray container_document()
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("container"));
    xml.writeDefaultNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("rootfiles"));
    xml.writeEmptyElement(QStringLiteral("rootfile"));
    xml.writeAttribute(QStringLiteral("full-path"), package_dir + opf_name);
    xml.writeAttribute(QStringLiteral("media-type"), QStringLiteral("application/oebps-package+xml"));
    xml.writeEndDocument();
    return out;
}

Plan make_plan(const Book& book)
{
    Plan plan;
    UniqueNames names;
    names.take(opf_name);
    names.take(nav_name);
    names.take(ncx_name);
    plan.chapters.reserve(book.documents.size());
    for (size_t k = 0; k < book.documents.size(); ++k) {
        const ContentDocument& doc = book.documents[k];
        if (plan.by_file.contains(doc.file_name))
            throw Error(QStringLiteral("%1: two documents have this name").arg(doc.file_name));
        plan.by_file.insert(doc.file_name, qsizetype(k));
        plan.chapters.push_back({QStringLiteral("chapter-%1").arg(k + 1),
                                 names.take(container_name(doc.file_name)), {}});
    }
    for (const TocEntry& entry : book.toc)
        if (!plan.by_file.contains(entry.target))
            throw Error(QStringLiteral("%1: the table of contents points at a missing document")
                            .arg(entry.target));
    for (const QString& entry : book.spine)
        if (entry != nav_item_id && !plan.by_file.contains(entry))
            throw Error(QStringLiteral("%1: the reading order names a missing document").arg(entry));
    return plan;
}

}  // namespace

// Kept short: each chapter is compressed on its own, so every byte of it costs.
ContentProperties write_chapter_document(const ContentDocument& doc, QByteArray& out)
{
    const QByteArray lang = doc.language.isEmpty() ? QByteArrayLiteral("und") : doc.language.toUtf8();
    const qsizetype room = doc.markup.size() + doc.markup.size() / 16 + 256;
    if (out.capacity() < room)
        out = reserve_buffer(room);
    out.truncate(0);
    out.append("<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"");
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

void BookWriter::add_document(ContentDocument document)
{
    ContentDocument entry = document;  // what the package documents need; the markup goes on
    entry.markup = QByteArray();
    pipeline_->add(documents_.size(), std::move(document));
    documents_.push_back(std::move(entry));
}

void BookWriter::write(Book book, const QString& path)
{
    for (ContentDocument& doc : book.documents) {
        if (doc.language.isEmpty())
            doc.language = book.language;
        add_document(std::move(doc));
    }
    book.documents = std::move(documents_);
    pipeline_->close();
    if (pipeline_->failure)
        std::rethrow_exception(pipeline_->failure);
    const QFileInfo target(path);
    if (target.isDir())
        throw Error(QStringLiteral("%1: is a folder").arg(path));

    Plan plan = make_plan(book);
    for (size_t k = 0; k < plan.chapters.size(); ++k)
        plan.chapters[k].properties = pipeline_->results[k].properties;
    const QDateTime modified = modification_time();
    const std::vector<TocLine> lines = toc_lines(book, plan, QStringLiteral("toc"));

    // The new book goes to a temporary file that replaces `path` only once complete. A device
    // or a pipe (/dev/stdout, a FIFO) cannot be replaced, and must not be: the book streams
    // into it, which the container format allows since nothing is written twice.
    QSaveFile replacing(path);
    QFile streaming(path);
    const bool stream = target.exists() && !target.isFile();
    QFileDevice& file = stream ? static_cast<QFileDevice&>(streaming) : replacing;
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    ZipWriter zip(file, path, modified);
    zip.add(QStringLiteral("mimetype"), stored("application/epub+zip"));  // first, stored
    Deflater deflater;
    zip.add(QStringLiteral("META-INF/container.xml"), deflater.compress(container_document()));
    zip.add(package_dir + opf_name, deflater.compress(package_document(book, plan, modified)));
    zip.add(package_dir + nav_name, deflater.compress(nav_document(book, lines)));
    if (book.has_ncx)
        zip.add(package_dir + ncx_name, deflater.compress(ncx_document(book, lines)));
    for (size_t k = 0; k < plan.chapters.size(); ++k) {
        ZipEntryData& entry = pipeline_->results[k].entry;
        zip.add(package_dir + plan.chapters[k].name, entry);
        entry.data = QByteArray();
    }
    zip.finish();
    if (stream ? !streaming.flush() : !replacing.commit())
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

void write_book(Book book, const QString& path)
{
    BookWriter().write(std::move(book), path);
}

}  // namespace bindery::epub
