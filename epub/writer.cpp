// Writes a book: each chapter's document, made by the chapter engine and compressed on
// worker threads as it arrives, goes into the container as it is done; the package
// documents follow them.
#include "writer.h"

#include "background.h"
#include "book_file.h"
#include "book_links.h"
#include "error.h"
#include "names.h"
#include "package.h"
#include "pipeline.h"
#include "workers.h"
#include "xml_text.h"
#include "zip.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <unordered_map>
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

// What one EPUB file holds: a ZIP without ZIP64.
constexpr quint64 most_picture_bytes = 0xFFFFFFFFU;

ZipEntryData picture_entry(const CoverImage& image)
{
    // JPEG, PNG and GIF are compressed already; a drawing is text.
    return image.extension == u"svg" ? Deflater().compress(image.bytes) : stored(image.bytes);
}

}  // namespace

BookWriter::BookWriter(const QString& path, bool follow_link)
    : path_(path), follow_link_(follow_link), modified_(modification_time()),
      pipeline_(std::make_unique<ChapterPipeline>()), names_(std::make_unique<UniqueNames>())
{
    for (const QString& taken : {opf_name, nav_name, ncx_name, cover_page_name})
        names_->take(taken);
    if (path.isEmpty() || (follow_link && (QFileInfo(path).isDir() || !stream_target(path).isEmpty())))
        return;
    // When the file cannot be made now, the chapters are held and write() tells why, after
    // any chapter's own failure.
    auto output = std::make_unique<BookFile>(path, follow_link);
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
    Chapter chapter{document, std::move(entry), std::move(name), substituted, false,
                    {}};  // what the package documents need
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
        chapter.name = names_->take(chapter.name);
        chapter.named = true;
    }
    return chapter.name;
}

void BookWriter::write_done(bool wait)
{
    if (!output_)
        return;
    BookFile& out = *output_;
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
        const ChapterPipeline::Ready ready = pipeline_->ready(k, out.pieces, !held && !out.failed, wait);
        if (ready.done) {
            // A chapter whose links point at places of the book not yet known is held too.
            const bool held_now = held || (chapters_[k].links = !ready.done->unresolved.empty());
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
                if (!held_now)
                    out.zip->add(package_dir + name_of(k), entry);
            });
            if (!held_now || out.failed)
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
    if (pipeline_->failure())
        std::rethrow_exception(pipeline_->failure());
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
    // The names of split chapters' later documents come last, so that no chapter's own name
    // is taken by one of them.
    for (size_t k = 0; k < chapters_.size(); ++k) {
        const std::vector<ChapterPipeline::SplitEntry>& split = pipeline_->result(k).split;
        for (size_t d = 1; d < split.size(); ++d)
            chapters_[k].part_names.push_back(names_->take(part_name(chapters_[k].name, qsizetype(d) + 1)));
    }
    point_references(package);
    package.chapters.reserve(chapters_.size());
    for (size_t k = 0; k < chapters_.size(); ++k) {
        const ContentDocument& doc = chapters_[k].document;
        const ChapterPipeline::Result& result = pipeline_->result(k);
        PackageChapter& chapter = package.chapters.emplace_back(PackageChapter{
            chapters_[k].name, shown_title(doc.title, doc.file_name), chapters_[k].entry, result.properties, {}});
        for (size_t d = 0; d < result.split.size(); ++d)
            chapter.documents.push_back(
                {d == 0 ? chapter.name : chapters_[k].part_names[d - 1], result.split[d].svg, result.split[d].mathml});
    }
    return package;
}

// The links of chapters to places in the book pointed at where those places were written,
// now that every document has its name, and their pictures at the pictures packed (each file
// once, in the order the chapters first show them); then the chapters are compressed, side
// by side.
void BookWriter::point_references(Package& package)
{
    std::vector<std::pair<size_t, size_t>> documents;  // chapter, document
    for (size_t k = 0; k < chapters_.size(); ++k)
        for (size_t d = 0; d < pipeline_->result(k).unresolved.size(); ++d)
            documents.emplace_back(k, d);
    if (documents.empty())
        return;
    BookPlaces places;
    for (size_t k = 0; k < chapters_.size(); ++k) {
        std::vector<QString> names{chapters_[k].name};
        names.insert(names.end(), chapters_[k].part_names.begin(), chapters_[k].part_names.end());
        places.add(chapters_[k].document.text_file, std::move(names), pipeline_->result(k).properties.anchors);
    }
    std::unordered_map<std::string, std::optional<std::string>> picture_of;  // a source as written: its href
    QHash<QString, std::string> packed;                                      // a picture's identity: its href
    quint64 held_picture_bytes = 0;
    for (size_t k = 0; k < chapters_.size(); ++k) {
        for (const std::string& src : pipeline_->result(k).properties.anchors.images) {
            if (picture_of.count(src))
                continue;
            std::optional<Picture> picture =
                pictures_source_ ? pictures_source_(QUrl::fromPercentEncoding(QByteArray::fromStdString(src)))
                                 : std::nullopt;
            std::optional<std::string>& href = picture_of[src];
            if (!picture)
                continue;
            if (const auto same = packed.constFind(picture->identity); same != packed.constEnd()) {
                href = *same;
                continue;
            }
            const QString name = names_->take(QStringLiteral("images/")
                                              + container_name(picture->base_name + u'.' + picture->image.extension));
            href = href_for(name).toStdString();
            packed.insert(picture->identity, *href);
            package.pictures.push_back({name, picture->image.media_type});
            if (output_) {
                // Into the book at once, and let go of: however many pictures it packs, one
                // is held at a time. A book given up already takes none.
                if (!output_->failed) {
                    try {
                        output_->zip->add(package_dir + name, picture_entry(picture->image));
                        output_->send_to_disk();
                    } catch (const Error& e) {
                        output_->failed = e;
                    }
                }
                continue;
            }
            // A book held for a device or pipe holds its pictures too, up to what one book can
            // hold: past that no book could be written, and memory would grow for nothing.
            held_picture_bytes += quint64(picture->image.bytes.size());
            if (held_picture_bytes > most_picture_bytes)
                throw Error(QUrl::fromPercentEncoding(QByteArray::fromStdString(src)),
                            QStringLiteral("with it the book's pictures come to %1 MB, more than one EPUB file "
                                           "holds (4 GiB at most)")
                                .arg(held_picture_bytes >> 20));
            pictures_.emplace_back(name, std::move(picture->image));
        }
    }
    std::vector<qsizetype> missing(documents.size());
    std::vector<qsizetype> left_out(documents.size());
    std::vector<ZipEntryData> entries(documents.size());
    std::atomic<size_t> next{0};
    auto work = [&](int) {
        Deflater deflater;
        int made = 0;
        size_t j = 0;
        try {
            for (j = next++; j < documents.size(); j = next++) {
                const size_t k = documents[j].first;
                const size_t d = documents[j].second;
                QByteArray& xhtml = pipeline_->result(k).unresolved[d];
                missing[j] = resolve_links(xhtml, [&](std::string_view href) { return places.resolve(k, d, href); });
                left_out[j] = resolve_images(xhtml, [&](std::string_view src) {
                    const auto found = picture_of.find(std::string(src));
                    return found == picture_of.end() ? std::nullopt : found->second;
                });
                entries[j] = deflater.compress(xhtml);
                xhtml = QByteArray();
                ++made;
            }
        } catch (...) {
            rethrow_naming(pipeline_->result(documents[j].first).text_file);
        }
        return made;
    };
    std::vector<std::future<int>> helpers;
    const unsigned threads = std::max(1u, std::min(worker_count(), unsigned(documents.size())));
    for (unsigned t = 1; t < threads; ++t)
        helpers.push_back(start(work, int(t)));
    work(0);
    for (std::future<int>& helper : helpers)
        helper.get();
    for (size_t j = 0; j < documents.size(); ++j) {
        const auto [k, d] = documents[j];
        ChapterPipeline::Result& r = pipeline_->result(k);
        r.properties.removed.missing_targets += missing[j];
        r.properties.removed.resources += left_out[j];
        if (r.split.empty())
            r.entry = std::move(entries[j]);
        else
            r.split[d].entry = std::move(entries[j]);
    }
    for (size_t k = 0; k < chapters_.size(); ++k) {
        ChapterPipeline::Result& r = pipeline_->result(k);
        if (!r.unresolved.empty() && !r.split.empty())
            r.entry = std::move(r.split.front().entry);
        r.unresolved.clear();
    }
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
        for (size_t k = 0; k < package.chapters.size(); ++k) {
            if (chapters_[k].substituted != substituted)
                continue;
            if (output_ && !substituted && !chapters_[k].links)
                continue;  // written as it was made
            ZipEntryData& entry = pipeline_->result(k).entry;
            zip.add(package_dir + package.chapters[k].name, entry);
            entry.release();
        }
    }
    for (size_t k = 0; k < package.chapters.size(); ++k) {
        std::vector<ChapterPipeline::SplitEntry>& split = pipeline_->result(k).split;
        for (size_t d = 1; d < split.size(); ++d) {
            zip.add(package_dir + chapters_[k].part_names[d - 1], split[d].entry);
            split[d].entry.release();
        }
    }
    const ZipEntryData ncx = Deflater().compress(ncx_document(package, toc));
    for (const auto& [name, image] : pictures_)
        zip.add(package_dir + name, picture_entry(image));
    if (const CoverImage& cover = package.metadata.cover; !cover.bytes.isEmpty()) {
        zip.add(package_dir + cover_image_name(cover), stored(cover.bytes));  // compressed already
        zip.add(package_dir + cover_page_name, Deflater().compress(cover_document(package)));
    }
    zip.add(package_dir + opf_name, opf.get());
    zip.add(package_dir + nav_name, nav.get());
    zip.add(package_dir + ncx_name, ncx);
    zip.finish();
}

const ContentProperties& BookWriter::properties(size_t k) const
{
    return pipeline_->result(k).properties;
}

void BookWriter::write(BookMetadata metadata)
{
    const Package package = finish(std::move(metadata));
    if (output_) {
        BookFile& out = *output_;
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
    if (follow_link_ && QFileInfo(path_).isDir())
        throw Error(path_, QStringLiteral("is a folder"));
    // The new book goes to a temporary file that replaces the path only once complete. A
    // device or a pipe (/dev/stdout, a FIFO) cannot be replaced, and must not be: the book
    // streams into it, which the container format allows since nothing is written twice;
    // unless links are not followed, where whatever is at the path is replaced.
    const QString device = follow_link_ ? stream_target(path_) : QString();
    ReplacingFile replacing(path_, follow_link_);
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
