// One text file as one chapter: the file read, its first line the title, its lines the body.
#include "chapter.h"

#include "buffers.h"
#include "chapter_engine.h"
#include "error.h"
#include "folder.h"
#include "halves.h"
#include "streamed_text.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bindery::convert {

namespace {

// Where the last `c` in [begin, end) is, from begin, or -1. Looked for in windows from the
// end: it is usually near, and a checker that reads the whole range on every call (as
// AddressSanitizer does) would make the search through a long text quadratic.
qsizetype last_of(const char* begin, const char* end, char c)
{
    for (const char* high = end; high != begin;) {
        const char* low = high - std::min<std::ptrdiff_t>(high - begin, 4096);
#ifdef __GLIBC__
        if (const auto* at = static_cast<const char*>(memrchr(low, c, size_t(high - low))))
            return at - begin;
#else
        for (const char* at = high; at != low;)
            if (*--at == c)
                return at - begin;
#endif
        high = low;
    }
    return -1;
}

// Why a file cannot be opened, and what it is when its name tells: Emacs marks a file it
// edits with a link named ".#name" that points nowhere.
Error unreadable(const QString& filename, const QString& reason)
{
    if (filename.startsWith(QStringLiteral(".#")))
        return Error(filename, reason + QStringLiteral("; it is an editor's lock file: close the editor or delete it"));
    return Error(filename, reason);
}

// A file cut short while it was read would give a chapter short of its end, and success.
Error changed_while_read(const QString& filename)
{
    return Error(filename, QStringLiteral("changed while it was read"));
}

// A pipe or device would block the read or never end: only regular files are text files.
void refuse_unless_file(const QString& filename, bool is_folder, bool is_file)
{
    if (is_folder)
        throw Error(filename, QStringLiteral("is a folder"));
    if (!is_file)
        throw Error(filename, QStringLiteral("not a regular file"));
}

// Reads up to `size` bytes of `file` from its start into `to`, and leaves it after them;
// how many it read, or -1 with the file's error set. A long file is read in two halves at
// once: most of the time of reading it goes to the fresh memory it lands in, which the
// system prepares page by page, and two cores do that twice as fast.
qint64 read_halves(QFile& file, const QString& path, char* to, qint64 size)
{
    const qint64 half = size / 2;
    qint64 second_got = -1;
    std::thread reader;
#ifdef Q_OS_UNIX
    // The second half from the same open file, at its own offset: a name opened again could
    // be another file by now.
    Q_UNUSED(path);
    const int fd = file.handle();
    if (size >= qint64(halves_from) && fd >= 0) {
        try {
            reader = std::thread([&] {
                qint64 got = 0;
                while (got < size - half) {
                    const ssize_t n = ::pread(fd, to + half + got, size_t(size - half - got), off_t(half + got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        if (n < 0)
                            got = -1;
                        break;
                    }
                    got += n;
                }
                second_got = got;
            });
        } catch (const std::system_error&) {
        }
    }
#else
    QFile second(path);
    if (size >= qint64(halves_from) && second.open(QIODevice::ReadOnly) && second.seek(half)) {
        try {
            reader = std::thread([&] { second_got = second.read(to + half, size - half); });
        } catch (const std::system_error&) {
        }
    }
#endif
    if (!reader.joinable())
        return file.read(to, size);
    const qint64 first_got = file.read(to, half);
    reader.join();
    if (first_got < 0)
        return -1;
    if (first_got < half)  // shorter now than when it was measured
        return first_got;
    if (second_got < 0)
        return file.read(to + half, size - half);  // the error, if it is the file's
    const qint64 got = half + second_got;
    return file.seek(got) ? got : -1;
}

#ifdef Q_OS_UNIX
// Reads a file that is not long with the system's calls alone: open, read to the end, close.
// A folder of small files spends most of its reading time in calls, and QFile and QFileInfo
// make twice as many.
QByteArray read_small(const QString& filename, int opened, qint64 size)
{
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } const file{opened};
    const int fd = file.fd;
    // With room for the markup, which is written over the text, and for one byte more than
    // the size, so that a read that fills exactly the size is known to be at the end.
    QByteArray bytes = reserve_buffer(size + size / 8 + 64);
    bytes.resize(size + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size())  // the file grew since its size was taken
            bytes.resize(got * 2);
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(filename, qt_error_string(errno));
        if (n == 0)
            break;
        got += n;
        // Short of the room, at the size the file had: at its end. The read that would
        // return nothing to say so is spared, a system call in five per file.
        if (got == size)
            break;
    }
    if (got < size)
        throw changed_while_read(filename);
    bytes.truncate(got);
    return bytes;
}
#endif

// An empty file, or bytes that are not UTF-8 or not text, are no chapter.
void refuse_unless_text(const QString& filename, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        throw Error(filename, QStringLiteral("the file is empty"));
    if (const auto offset = first_invalid_utf8(bytes))
        throw Error(filename, invalid_utf8_reason(filename, bytes, *offset));
    if (const std::optional<QString> reason = not_text_reason(bytes))
        throw Error(filename, *reason);
}

// Where the first line of `text` ends, and where the next begins; the end of the text when
// it has one line.
std::pair<qsizetype, qsizetype> first_line_end(QByteArrayView text)
{
    const qsizetype lf = text.indexOf('\n');
    const qsizetype cr = text.indexOf('\r');
    const qsizetype end = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
    if (end < 0)
        return {text.size(), text.size()};
    return {end, end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1)};
}

// The text without the blank lines at its end: the blank lines before a heading are not the
// chapter's before it.
QByteArrayView without_blank_end(QByteArrayView text)
{
    qsizetype end = text.size();
    qsizetype kept = end;
    while (end > 0) {
        const char c = text[end - 1];
        if (c == '\n' || c == '\r')
            kept = end - 1;
        else if (c != ' ' && c != '\t' && c != '\f' && c != '\v')
            break;
        --end;
    }
    return end == 0 ? QByteArrayView() : text.first(kept);
}

// The chapter of a body read in a style of its own: its paragraphs, or its '<' and '&' as text.
Chapter styled_chapter(const QString& filename, QByteArrayView body, QByteArrayView title, const TextStyle& style,
                       std::optional<BodyShape> known = std::nullopt)
{
    // The beginning shows the text's shape: a long text is not read through twice for it.
    const BodyShape shape =
        known ? *known : body_shape(body.first(std::min<qsizetype>(body.size(), shape_sample_bytes)), style.paragraphs);
    const QByteArray heading = heading_markup(title, style.markup);
    QByteArray markup = reserve_buffer(heading.size() + body.size() + body.size() / 8 + 64);
    markup.append("<h1>").append(heading).append("</h1>");
    BodyWriter writer(shape, style.markup);
    writer.write(body, markup);
    writer.finish(markup);
    // QString::fromUtf8() would drop a leading byte-order mark, which belongs to the title.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QByteArray title_markup;
    append_markup(title, style.markup, title_markup);
    return Chapter{filename, decode(title_markup), std::move(markup), shape, nullptr};
}

}  // namespace

bool is_chapter_name(const QString& name)
{
    return name.endsWith(u".txt", Qt::CaseSensitive);
}

Chapter make_chapter(const QString& filename, QByteArray bytes, const TextStyle& style)
{
    refuse_unless_text(filename, bytes);

    // Line ends are LF, CR LF or a lone CR; they are read where they stand rather than
    // rewritten first, which would take one more pass over the whole text.
    const char* const p = bytes.constData();
    const qsizetype n = bytes.size();
    const bool has_cr = std::memchr(p, '\r', size_t(n)) != nullptr;
    auto line_end = [&](qsizetype from) -> qsizetype {
        const char* at = static_cast<const char*>(std::memchr(p + from, '\n', size_t(n - from)));
        if (has_cr) {
            const auto* cr = static_cast<const char*>(std::memchr(p + from, '\r', size_t((at ? at - p : n) - from)));
            if (cr)
                at = cr;
        }
        return at ? at - p : -1;
    };
    auto next_line = [&](qsizetype end) { return end + (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? 2 : 1); };

    const qsizetype first_end = line_end(0);
    const QByteArrayView title = trim_title(QByteArrayView(p, first_end < 0 ? n : first_end));
    const qsizetype content = first_end < 0 ? n : next_line(first_end);

    static constexpr QByteArrayView line_break = "<br/>";
    // QString::fromUtf8() would drop a leading byte-order mark, which belongs to the title.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString title_text = decode(title);

    // A title that holds a heading's tags is written as its text: the body is written apart.
    if (!style.is_default() || heading_markup(title, style.markup) != title)
        return styled_chapter(filename, QByteArrayView(p + content, n - content), title, style);

    // The markup is written over the text itself, from its end backwards, where it can be:
    // a long file is then held once, not twice.
    const qsizetype header = 4 + title.size() + 8;  // <h1>title</h1><p>
    if (header >= content) {
        qsizetype line_ends = 0;
        qsizetype line_end_bytes = 0;
        for (qsizetype end = line_end(content); end >= 0; end = line_end(next_line(end))) {
            ++line_ends;
            line_end_bytes += next_line(end) - end;
            if (next_line(end) >= n)
                break;
        }
        const qsizetype size = header + (n - content - line_end_bytes) + line_ends * line_break.size() + 4;
        const qsizetype title_at = title.data() - p;
        bytes.resize(size);
        char* const q = bytes.data();  // the text, where p was
        // The last line end at or after `from` and before `to`, or -1.
        auto last_line_end = [&](qsizetype from, qsizetype to) -> qsizetype {
            qsizetype at = last_of(q + from, q + to, '\n');
            at = at < 0 ? -1 : from + at;
            if (has_cr) {
                const qsizetype after_lf = std::max(from, at + 1);
                const qsizetype cr = last_of(q + after_lf, q + to, '\r');
                if (cr >= 0)
                    at = after_lf + cr;
                else if (at > from && q[at - 1] == '\r')
                    --at;  // CR LF
            }
            return at;
        };
        qsizetype w = size - 4;
        std::memcpy(q + w, "</p>", 4);
        qsizetype r = n;
        for (qsizetype end = last_line_end(content, r); end >= 0; end = last_line_end(content, r)) {
            const qsizetype after = end + (q[end] == '\r' && end + 1 < n && q[end + 1] == '\n' ? 2 : 1);
            w -= r - after;
            std::memmove(q + w, q + after, size_t(r - after));
            w -= line_break.size();
            std::memcpy(q + w, line_break.data(), size_t(line_break.size()));
            r = end;
        }
        w -= r - content;
        std::memmove(q + w, q + content, size_t(r - content));
        Q_ASSERT(w == header);
        std::memmove(q + 4, q + title_at, size_t(title.size()));
        std::memcpy(q, "<h1>", 4);
        std::memcpy(q + 4 + title.size(), "</h1><p>", 8);
        return Chapter{filename, std::move(title_text), std::move(bytes), {}, nullptr};
    }

    const qsizetype breaks = qsizetype(std::count(p + content, p + n, '\n'))
        + (has_cr ? qsizetype(std::count(p + content, p + n, '\r')) : 0);
    QByteArray markup = reserve_buffer(title.size() + (n - content) + breaks * (line_break.size() - 1) + 20);
    markup.append("<h1>").append(title).append("</h1><p>");
    append_lines(QByteArrayView(p + content, n - content), markup);
    markup.append("</p>");
    return Chapter{filename, std::move(title_text), std::move(markup), {}, nullptr};
}

namespace {

// A file read: a long one as the source of its chapter, else its bytes.
struct FileRead {
    std::optional<Chapter> streamed;
    QByteArray bytes;
};

// Reads folder/filename as read_chapter() says. Throws as it does.
FileRead read_file(const QString& folder, const QString& filename, const ExistingBook* book, const Reading& reading);

}  // namespace

std::vector<Chapter> make_chapters(const QString& filename, QByteArray bytes, const TextStyle& style,
                                   const HeadingPattern& headings)
{
    refuse_unless_text(filename, bytes);
    const auto [title_end, content] = first_line_end(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(content);
    std::vector<FoundHeading> found;
    try {
        found = find_headings(body, headings);
    } catch (const Error& e) {
        throw Error(filename, e.reason());  // told of as the file's
    }
    std::vector<Chapter> chapters;
    if (found.empty()) {
        chapters.push_back(make_chapter(filename, std::move(bytes), style));
        return chapters;
    }
    const QByteArrayView title = trim_title(QByteArrayView(bytes).first(title_end));
    // One text, one shape: its chapters are read alike, however short.
    const BodyShape shape =
        body_shape(body.first(std::min<qsizetype>(body.size(), shape_sample_bytes)), style.paragraphs);
    chapters.push_back(styled_chapter(filename, without_blank_end(body.first(found[0].begin)), title, style, shape));
    for (size_t k = 0; k < found.size(); ++k) {
        const qsizetype end = k + 1 < found.size() ? found[k + 1].begin : body.size();
        const QByteArrayView text =
            found[k].text < end ? without_blank_end(body.sliced(found[k].text, end - found[k].text)) : QByteArrayView();
        Chapter& chapter = chapters.emplace_back(styled_chapter(filename, text, found[k].title, style, shape));
        chapter.part = int(k) + 2;
        chapter.line = found[k].line + 1;  // the title's line comes first
        // Past the heading, its subtitle and the blank lines under them.
        const QByteArrayView skipped = body.sliced(found[k].begin, std::min(found[k].text, end) - found[k].begin);
        chapter.body_line = chapter.line + skipped.count('\n') + skipped.count('\r') - skipped.count("\r\n");
        chapter.text_bytes = end - found[k].begin;
    }
    chapters.front().text_bytes = content + found[0].begin;
    return chapters;
}

BookChapter to_book(Chapter chapter, const QString& language)
{
    // The title as a reader sees it: markup in the first line is shown, not spelled out.
    const QString title = epub::chapter_title(chapter.title.toUtf8());
    // A chapter found at a heading is named for its file and its place in it.
    const QString name =
        chapter.part == 1 ? chapter.filename : chapter.filename + QStringLiteral("-%1").arg(chapter.part);
    return BookChapter{{title, name + QStringLiteral(".xhtml"), chapter.filename, language, std::move(chapter.markup)},
                       {title, name},
                       std::move(chapter.source)};
}

std::vector<Chapter> read_chapters(const QString& folder, const QString& filename, const ExistingBook* book,
                                   const Reading& reading)
{
    std::vector<Chapter> chapters;
    if (!reading.headings) {
        chapters.push_back(read_chapter(folder, filename, book, reading));
        return chapters;
    }
    // Read whole, then cut at its headings.
    Reading whole = reading;
    whole.streamed = false;
    FileRead read = read_file(folder, filename, book, whole);
    return make_chapters(filename, std::move(read.bytes), reading.style, *reading.headings);
}

Chapter read_chapter(const QString& folder, const QString& filename, const ExistingBook* book, const Reading& reading)
{
    FileRead read = read_file(folder, filename, book, reading);
    if (read.streamed)
        return std::move(*read.streamed);
    return make_chapter(filename, std::move(read.bytes), reading.style);
}

namespace {

FileRead read_file(const QString& folder, const QString& filename, const ExistingBook* book, const Reading& reading)
{
    const QString path = QDir(folder).filePath(filename);
    const QString what = QStringLiteral("a chapter");
    QFile file(path);
#ifdef Q_OS_UNIX
    // Looked at without following a link: a link that points out of the folder is refused,
    // and the file is opened only as what was looked at.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    bool found = ::lstat(native.constData(), &st) == 0;
    const bool link = found && S_ISLNK(st.st_mode);
    if (link) {
        refuse_link_out(folder, filename, what);
        found = ::stat(native.constData(), &st) == 0;  // a link to nowhere fails as it opens
    }
    if (!found)
        throw unreadable(filename, qt_error_string(errno));
    if (book)
        refuse_book_as_chapter(*book, FileIdentity{quint64(st.st_dev), quint64(st.st_ino), {}});
    refuse_unless_file(filename, S_ISDIR(st.st_mode), S_ISREG(st.st_mode));
    const int fd = open_checked(filename, native, st, link);
    const bool streamed = reading.streamed && st.st_size >= reading.long_file;
    if (!streamed && st.st_size < qint64(halves_from))
        return FileRead{std::nullopt, read_small(filename, fd, st.st_size)};
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw unreadable(filename, file.errorString());
    }
#else
    if (const QFileInfo info(path); info.isSymLink() || info.isJunction())
        refuse_link_out(folder, filename, what);
    if (book)
        if (const std::optional<FileIdentity> identity = file_identity(path))
            refuse_book_as_chapter(*book, *identity);
    if (const QFileInfo info(path); info.exists())
        refuse_unless_file(filename, info.isDir(), info.isFile());
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(filename, file.errorString());
#endif
    auto fail = [&] { throw Error(filename, file.errorString()); };
    const qint64 size = file.size();
    if (reading.streamed && size >= reading.long_file && size > 0) {
        if (std::optional<StreamedText> text = open_streamed(filename, file, size, reading.read_bytes, reading.style))
            return FileRead{Chapter{filename, std::move(text->title), {}, text->shape, std::move(text->markup)}, {}};
        if (!file.seek(0))
            fail();
    }
    // With room for the markup, which is written over the text: line breaks grow by a few
    // bytes each.
    QByteArray bytes = reserve_buffer(size + size / 8 + 64);
    bytes.resize(size);
    const qint64 got = read_halves(file, path, bytes.data(), size);
    if (got < 0)
        fail();
    if (got < size)
        throw changed_while_read(filename);
    bytes.truncate(got);
    bytes.append(file.readAll());  // whatever a growing file gained since its size was taken
    if (file.error() != QFileDevice::NoError)
        fail();
    file.close();
    return FileRead{std::nullopt, std::move(bytes)};
}

}  // namespace

}  // namespace bindery::convert
