// A folder of text files to a book: the options, the conversion, and the pre-flight
// listing.
#include "conversion.h"

#include "chapter.h"
#include "cover.h"
#include "folder.h"
#include "language.h"
#include "notes.h"
#include "pictures.h"
#include "settings.h"
#include "book_links.h"
#include "chapter_engine.h"
#include "writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace bindery::convert {

namespace {

const QString standard_output = QStringLiteral("-");

QString output_path(const QString& folder, const Options& options)
{
    const QString default_name = QStringLiteral("output.epub");
    if (options.output.isEmpty())
        return QDir(folder).filePath(default_name);
    if (options.output != standard_output && QFileInfo(options.output).isDir())
        return QDir(options.output).filePath(default_name);
    return options.output;
}

// The book may not take the place of a source: neither one of the chapters (however the
// path is spelled) nor a name the next conversion would read as a chapter. Each chapter is
// compared with the book as it is read, from the identity its reading takes anyway. The book
// being a chapter is the fault reported first: before another is, the chapters from `from`
// on, not yet read, are compared here.
void refuse_book_among_chapters(const std::optional<ExistingBook>& book, const QString& folder,
                                const QStringList& chapters, qsizetype from)
{
    if (!book)
        return;
    const QDir dir(folder);
    for (qsizetype k = from; k < chapters.size(); ++k)
        if (const std::optional<FileIdentity> chapter = file_identity(dir.filePath(chapters[k])))
            refuse_book_as_chapter(*book, *chapter);
}

// An output path whose name no option gave, FOLDER/output.epub (or output.epub in the folder
// -o names), is the folder's: a downloaded folder may hold anything there. Only a regular file or nothing is a place for the book;
// a link is never followed (it could point at any file of the user's), a pipe or a device
// never opened. Throws naming the path, what is there and where it points.
void refuse_unless_book_place(const QString& output, const QString& elsewhere)
{
    const QString remedy = QStringLiteral(": remove it") + (elsewhere.isEmpty() ? QString() : QStringLiteral(", or ") + elsewhere);
#ifdef Q_OS_UNIX
    struct stat st;
    if (::lstat(QFile::encodeName(output).constData(), &st) != 0)
        return;  // nothing there, or what the writing tells of
    if (S_ISLNK(st.st_mode))
        throw Error(output, QStringLiteral("is a link to %1").arg(printable_name(link_text(output))) + remedy);
    if (S_ISDIR(st.st_mode))
        throw Error(output, QStringLiteral("is a folder"));
    if (S_ISFIFO(st.st_mode))
        throw Error(output, QStringLiteral("is a named pipe") + remedy);
    if (S_ISSOCK(st.st_mode))
        throw Error(output, QStringLiteral("is a socket") + remedy);
    if (!S_ISREG(st.st_mode))
        throw Error(output, QStringLiteral("is a device") + remedy);
#else
    const QFileInfo info(output);
    if (info.isSymLink() || info.isJunction())
        throw Error(output, QStringLiteral("is a link to %1").arg(printable_name(link_text(output))) + remedy);
    if (info.isDir())
        throw Error(output, QStringLiteral("is a folder"));
    if (info.exists() && !info.isFile())
        throw Error(output, QStringLiteral("is not a regular file") + remedy);
#endif
}

// The book that the conversion will replace, if there is one; throws when the output path is
// not a place for the book.
std::optional<ExistingBook> check_output(const QString& folder, const QString& output, const QStringList& chapters,
                                         bool given, const QString& elsewhere)
{
    if (output == standard_output)
        return std::nullopt;
    if (!given)
        refuse_unless_book_place(output, elsewhere);
    std::optional<ExistingBook> book;
    if (const std::optional<FileIdentity> identity = file_identity(output))
        book = ExistingBook{output, *identity};
    const QFileInfo info(output);
    if (is_chapter_name(info.fileName()) && same_file(info.absolutePath(), folder)) {
        refuse_book_among_chapters(book, folder, chapters, 0);
        throw Error(
            output,
            QStringLiteral("ends in .txt inside the folder: the next conversion would read the book as a chapter"));
    }
    return book;
}

// A picture without alt text is given alt="": a reader takes it for decoration.
QString missing_alt_note(const epub::ContentProperties& repair)
{
    return repair.images_without_alt == 1
        ? QStringLiteral("a picture without alt text, given alt=\"\": readers take it for decoration")
        : QStringLiteral("%1 pictures without alt text, given alt=\"\": readers take them for decoration")
              .arg(repair.images_without_alt);
}

// "removed: 1 script, 2 event handlers, 1 style attribute"
QString removal_note(const epub::RemovedContent& removed)
{
    QStringList parts;
    auto count = [&parts](qsizetype n, const char* one, const char* many) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
    };
    count(removed.scripts, "script", "scripts");
    count(removed.handlers, "event handler", "event handlers");
    count(removed.links, "link that is not to the web or mail", "links that are not to the web or mail");
    count(removed.resources, "image or outside reference", "images or outside references");
    count(removed.styles, "style attribute", "style attributes");
    count(removed.style_sheets, "style sheet in a drawing", "style sheets in drawings");
    count(removed.animations, "animation in a drawing", "animations in drawings");
    count(removed.missing_targets, "link to a place the book does not hold",
          "links to places the book does not hold");
    return QStringLiteral("removed: ") + parts.join(QStringLiteral(", "));
}

// "1.2 MB", "310 KB"
QString shown_size(qsizetype bytes)
{
    if (bytes >= (1 << 20))
        return QStringLiteral("%1 MB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
    return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
}

// What is told of a chapter whose document holds one long paragraph, where it is not split.
QString long_paragraph_note(const epub::ContentProperties& repair)
{
    return QStringLiteral("one paragraph of %1: readers built on web engines take seconds to turn a page in it; "
                          "--paragraphs auto makes paragraphs of its lines, --split-size 260 cuts it into files")
        .arg(shown_size(repair.longest_paragraph));
}

bool has_long_paragraph(const epub::ContentProperties& repair)
{
    return repair.longest_paragraph > epub::ChapterSizes::long_paragraph;
}

// Where a chapter stands in its file, for what is told of its lines.
struct ChapterPlace {
    qsizetype heading_line = 1;  // the file's line its heading is read from
    qsizetype body_line = 2;     // the file's line its text begins at
    bool lines_kept = true;      // its markup has a line break for each line end of its text
};

ChapterPlace place_of(const Chapter& chapter)
{
    return {chapter.line, chapter.body_line, chapter.shape.paragraphs == Paragraphs::Lines};
}

// "<i> opened at line 12 is never closed: the rest of the chapter is italic"; the line is
// the file's, where the chapter's markup still tells it.
QString unclosed_note(const epub::ContentProperties& repair, const ChapterPlace& place)
{
    const QString name = QString::fromLatin1(repair.unclosed);
    static const QHash<QString, QString> looks{{QStringLiteral("i"), QStringLiteral("italic")},
                                               {QStringLiteral("em"), QStringLiteral("italic")},
                                               {QStringLiteral("b"), QStringLiteral("bold")},
                                               {QStringLiteral("strong"), QStringLiteral("bold")},
                                               {QStringLiteral("u"), QStringLiteral("underlined")},
                                               {QStringLiteral("s"), QStringLiteral("struck through")},
                                               {QStringLiteral("code"), QStringLiteral("in code type")},
                                               {QStringLiteral("small"), QStringLiteral("small")},
                                               {QStringLiteral("a"), QStringLiteral("a link")}};
    const QString rest = looks.value(name, QStringLiteral("inside it"));
    // Read as paragraphs, the chapter's markup no longer counts its text's lines.
    if (!place.lines_kept && repair.unclosed_line > 1)
        return QStringLiteral("<%1> is never closed: the rest of the chapter is %2").arg(name, rest);
    const qsizetype line = repair.unclosed_line <= 1 ? place.heading_line : place.body_line + repair.unclosed_line - 2;
    return QStringLiteral("<%1> opened at line %2 is never closed: the rest of the chapter is %3")
        .arg(name)
        .arg(line)
        .arg(rest);
}

// How the conversion reads a file: a long one as its pieces are repaired, never held whole;
// its headings searched only while the conversion is not called off.
Reading streamed_reading(const Options& options, const std::atomic<bool>* cancelled = nullptr)
{
    Reading reading;
    reading.streamed = true;
    reading.style = options.style;
    reading.headings = options.headings;
    if (reading.headings)
        reading.headings->heed(cancelled);
    return reading;
}

// A long chapter's markup, read only while the conversion is not called off: its repair is
// the longest work of one file, and a closed window waits for none of it.
class HeededSource final : public epub::MarkupSource {
public:
    HeededSource(std::unique_ptr<epub::MarkupSource> source, const std::atomic<bool>* cancelled)
        : source_(std::move(source)), cancelled_(cancelled)
    {
    }
    qsizetype max_size() const override { return source_->max_size(); }
    bool read(std::string& out, qsizetype bytes) override
    {
        if (cancelled_->load())
            throw Error(QString(), QString::fromUtf16(cancelled_reason));
        return source_->read(out, bytes);
    }
    void rewind() override { source_->rewind(); }

private:
    std::unique_ptr<epub::MarkupSource> source_;
    const std::atomic<bool>* cancelled_;
};

// A chapter as the book holds it, with the conversion's choices for its document.
BookChapter book_chapter(Chapter read, const Options& options)
{
    BookChapter chapter = to_book(std::move(read), canonical_language_tag(options.language).tag);
    chapter.document.split_bytes = options.split_kb << 10;
    return chapter;
}

// A chapter as messages name it: its file, and for one found at a heading, its line there.
QString chapter_name(const Chapter& chapter)
{
    const QString name = printable_name(chapter.filename);
    return chapter.part == 1 ? name : name + QStringLiteral(":%1").arg(chapter.line);
}

// The book's cover; what is wrong with one that the settings file named is told with its line.
Cover cover_named(const QString& folder, const Options& options)
{
    try {
        return make_cover(folder, options);
    } catch (const Error& e) {
        if (options.cover_setting.isEmpty())
            throw;
        throw Error(QString::fromUtf16(settings_file_name), options.cover_setting + QStringLiteral(": ") + e.message());
    }
}

}  // namespace

FolderReport inspect_folder(const QString& folder, const Options& options)
{
    FolderReport report;
    const FolderListing listing = read_listing(folder);
    QStringList names = listing.chapters;
    sort_names(names, options.sort);
    report.output = output_path(folder, options);
    report.subfolders = listing.subfolders;
    report.other_case = listing.other_case;
    sort_names(report.subfolders, SortOrder::Name);
    sort_names(report.other_case, SortOrder::Name);
    report.identifier = book_identifier(folder, options);
    struct Removal {
        size_t chapter;  // in report.chapters
        qsizetype note;  // where its note goes
        epub::RemovedContent removed;
    };
    std::vector<Removal> removals;  // of each chapter read and repaired, in order
    std::vector<epub::Anchors> anchors;
    epub::BookPlaces places;
    for (const QString& name : names) {
        const QFileInfo info(QDir(folder).filePath(name));
        const qint64 file_size = info.isFile() ? info.size() : 0;
        report.bytes += file_size;
        std::vector<Chapter> chapters;
        // A file that cannot be read is listed with why.
        auto unread = [&](const QString& reason) {
            ChapterReport& chapter_report = report.chapters.emplace_back();
            chapter_report.filename = name;
            chapter_report.size = file_size;
            chapter_report.error = reason;
        };
        try {
            // A long file is read and repaired a piece at a time, as the conversion does.
            chapters = read_chapters(folder, name, nullptr, streamed_reading(options));
        } catch (const Error& e) {
            unread(e.reason());
            continue;
        } catch (const std::bad_alloc&) {
            unread(out_of_memory());
            continue;
        }
        for (Chapter& read : chapters) {
            ChapterReport& chapter_report = report.chapters.emplace_back();
            chapter_report.filename = name;
            chapter_report.line = read.line;
            // A file's size, or of a chapter found in it, the bytes of its markup's text.
            chapter_report.size = chapters.size() == 1 ? file_size : read.text_bytes;
            const BodyShape shape = read.shape;
            const ChapterPlace place = place_of(read);
            const int read_part = read.part;
            try {
                BookChapter chapter = book_chapter(std::move(read), options);
                chapter_report.title = chapter.document.title;
                const epub::ContentProperties repair =
                    epub::measure_chapter(std::move(chapter.document), std::move(chapter.markup));
                QStringList& notes = chapter_report.notes;
                if (options.headings && chapters.size() == 1)
                    notes << QStringLiteral("no chapter heading found in it");
                if (shape.chosen_by_shape)
                    notes << QStringLiteral("paragraphs: %1, as its lines look").arg(paragraphs_name(shape.paragraphs));
                if (read_part == 1)
                    if (const QString note = long_title_note(chapter_report.title); !note.isEmpty())
                        notes << note;
                if (chapter_report.title.trimmed().isEmpty())
                    notes << QStringLiteral("empty title: the table of contents shows the file name");
                if (chapter_report.title.startsWith(QChar(0xFEFF)))
                    notes << QStringLiteral("byte-order mark kept in the title");
                if (repair.dropped_characters > 0)
                    notes << QStringLiteral("%1 control or non-character code point(s) dropped")
                                 .arg(repair.dropped_characters);
                // Told once the links to other chapters can be followed, below.
                removals.push_back({report.chapters.size() - 1, notes.size(), repair.removed});
                places.add(name, {}, repair.anchors);
                anchors.push_back(repair.anchors);
                if (repair.images_without_alt > 0)
                    notes << missing_alt_note(repair);
                if (repair.markup_repaired)
                    notes << QStringLiteral("markup repaired");
                if (repair.text_less_than > 0)
                    notes << QStringLiteral("%1 '<' kept as text").arg(repair.text_less_than);
                if (repair.unclosed)
                    notes << unclosed_note(repair, place);
                if (has_long_paragraph(repair))
                    notes << long_paragraph_note(repair);
                if (repair.split_files > 1)
                    notes << QStringLiteral("written as %1 files of at most about %2 KB")
                                 .arg(repair.split_files)
                                 .arg(options.split_kb);
            } catch (const Error& e) {
                chapter_report.error = e.reason();
            } catch (const std::bad_alloc&) {
                chapter_report.error = out_of_memory();
            }
        }
    }
    // What was removed, with the links to places the book does not hold and the pictures it
    // cannot have, each told of where a chapter first shows it.
    FolderPictures pictures(folder);
    for (size_t k = 0; k < removals.size(); ++k) {
        Removal& removal = removals[k];
        removal.removed.missing_targets = places.missing(k, anchors[k]);
        const qsizetype told = pictures.warnings().size();
        for (const std::string& src : anchors[k].images)
            if (!pictures(QUrl::fromPercentEncoding(QByteArray::fromStdString(src))))
                ++removal.removed.resources;
        QStringList& notes = report.chapters[removal.chapter].notes;
        notes.insert(removal.note, pictures.warnings().mid(told).join(QStringLiteral("; ")));
        if (notes[removal.note].isEmpty())
            notes.removeAt(removal.note);
        if (removal.removed.total() > 0)
            notes.insert(removal.note, removal_note(removal.removed));
    }
    return report;
}

Outcome convert_folder(const QString& folder, const Options& options, const Watch& watch)
{
    Outcome outcome;
    outcome.output = output_path(folder, options);
    const QStringList names = chapter_names(folder, options.sort);
    // A path the user named is theirs; output.epub in a folder, whether the book's own or one
    // named by -o, is bindery's name for what that folder may already hold.
    const bool given = !options.output.isEmpty() && outcome.output == options.output;
    const std::optional<ExistingBook> book = check_output(folder, outcome.output, names, given, options.elsewhere);
    // Before any chapter is read: a cover that cannot be had ends the conversion at once.
    Cover cover = cover_named(folder, options);
    // At the folder's own path for the book, whatever is there when the book is done is
    // replaced, never followed.
    epub::BookWriter writer(outcome.output == standard_output ? QString() : outcome.output, given);
    auto called_off = [&watch] { return watch.cancelled && watch.cancelled->load(); };
    // Once the conversion is called off, whatever stops it is told as that.
    auto heeding = [&](const auto& work) {
        try {
            work();
        } catch (...) {
            if (called_off())
                throw Error(folder, QString::fromUtf16(cancelled_reason));
            throw;
        }
    };
    // The pictures the chapters show, asked for once the book knows them all.
    FolderPictures pictures(folder);
    writer.set_pictures([&](const QString& path) {
        if (called_off())
            throw Error(folder, QString::fromUtf16(cancelled_reason));
        return pictures(path);
    });
    QStringList chapter_names;  // as messages name them, in the book's order
    std::vector<ChapterPlace> places;
    QStringList title_notes;  // of each chapter, empty where its title is no paragraph
    // The files' sizes only for one who watches: a folder of thousands of files would pay
    // for them.
    Progress progress;
    progress.files = names.size();
    std::vector<qint64> sizes;
    if (watch.progress) {
        const QDir dir(folder);
        for (const QString& name : names) {
            const QFileInfo info(dir.filePath(name));
            sizes.push_back(info.isFile() ? info.size() : 0);
            progress.bytes += sizes.back();
        }
        watch.progress(progress);
    }
    const Reading reading = streamed_reading(options, watch.cancelled);
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (called_off())
            throw Error(folder, QString::fromUtf16(cancelled_reason));
        try {
            // A long file is read as its pieces are repaired, never held whole.
            for (Chapter& read : read_chapters(folder, names[k], book ? &*book : nullptr, reading)) {
                chapter_names << chapter_name(read);
                places.push_back(place_of(read));
                const bool heading = read.part > 1;
                BookChapter chapter = book_chapter(std::move(read), options);
                title_notes << (heading ? QString() : long_title_note(chapter.document.title));
                if (chapter.markup && watch.cancelled)
                    chapter.markup = std::make_unique<HeededSource>(std::move(chapter.markup), watch.cancelled);
                writer.add_chapter(std::move(chapter.document), std::move(chapter.entry), std::move(chapter.markup));
            }
        } catch (...) {
            if (called_off())
                throw Error(folder, QString::fromUtf16(cancelled_reason));
            refuse_book_among_chapters(book, folder, names, k + 1);
            rethrow_naming(names[k]);
        }
        if (watch.progress) {
            progress.files_done = k + 1;
            progress.bytes_done += sizes[size_t(k)];
            watch.progress(progress);
        }
    }
    if (called_off())
        throw Error(folder, QString::fromUtf16(cancelled_reason));
    epub::BookMetadata metadata;
    metadata.identifier = book_identifier(folder, options);
    metadata.title = options.title;
    // As the registry writes it: readers key hyphenation and fonts on it.
    const LanguageTag language = canonical_language_tag(options.language);
    metadata.language = language.tag;
    metadata.creators = options.authors;
    metadata.subtitle = options.subtitle;
    metadata.description = options.description;
    metadata.publisher = options.publisher;
    metadata.date = options.date;
    metadata.rights = options.rights;
    metadata.subjects = options.subjects;
    metadata.series = options.series;
    metadata.series_index = options.series_index;
    metadata.cover = std::move(cover.image);
    if (outcome.output == standard_output) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            throw Error(QStringLiteral("standard output"), out.errorString());
        heeding([&] { writer.write(std::move(metadata), out, QStringLiteral("standard output")); });
        if (!out.flush())
            throw Error(QStringLiteral("standard output"), out.errorString());
    } else {
        heeding([&] { writer.write(std::move(metadata)); });
    }
    outcome.chapters = chapter_names.size();
    // What reading the options said first, so that every warning of a conversion, the
    // window's as the command line's, is told from here.
    outcome.warnings << options.warnings;
    if (names.isEmpty())
        outcome.warnings << no_chapters_warning(folder);
    if (const QString note = language_tag_note(language); !note.isEmpty())
        outcome.warnings << note;
    outcome.warnings << cover.warnings << pictures.warnings();
    for (qsizetype k = 0; k < chapter_names.size(); ++k) {
        const epub::ContentProperties& repair = writer.properties(size_t(k));
        if (!title_notes[k].isEmpty())
            outcome.warnings << chapter_names[k] + QStringLiteral(": ") + title_notes[k];
        if (repair.images_without_alt > 0)
            outcome.warnings << chapter_names[k] + QStringLiteral(": ") + missing_alt_note(repair);
        if (repair.unclosed)
            outcome.warnings << chapter_names[k] + QStringLiteral(": ") + unclosed_note(repair, places[size_t(k)]);
        if (has_long_paragraph(repair))
            outcome.warnings << chapter_names[k] + QStringLiteral(": ") + long_paragraph_note(repair);
    }
    return outcome;
}

std::optional<qsizetype> split_size_named(const QString& text)
{
    bool ok = false;
    const qlonglong kb = text.trimmed().toLongLong(&ok);
    // Up to a GB: past that no reader takes one document.
    if (!ok || kb < 0 || kb > (1 << 20))
        return std::nullopt;
    return qsizetype(kb);
}

}  // namespace bindery::convert
