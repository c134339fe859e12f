// A long text file read as its chapter is repaired: its first line read at once, its body a
// part at a time as the chapter engine asks for it, so that the file is never held whole.
#include "streamed_text.h"

#include "error.h"
#include "text.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace bindery::convert {

namespace {

// The reason the file's bytes are not UTF-8, found on reading it whole again: the reason
// tells where and guesses the encoding from all of it.
[[noreturn]] void refuse_invalid_utf8(const QString& filename, QFile& file, qint64 offset)
{
    QByteArray bytes;
    if (file.seek(0))
        bytes = file.readAll();
    if (bytes.size() <= offset)  // changed since: what was read is all there is to tell
        throw Error(filename, QStringLiteral("not valid UTF-8 at byte %1").arg(offset));
    throw Error(filename, invalid_utf8_reason(filename, bytes, offset));
}

// A long file's markup, as make_chapter() writes it, read from the file a part at a time:
// the heading, then the body with each line end as <br/>, then the paragraph's end. The
// body is checked for UTF-8 as it is read.
class TextMarkup final : public epub::MarkupSource {
public:
    TextMarkup(QString filename, QFile& from, QByteArray head, qint64 content, qint64 size, qsizetype read_bytes,
               std::optional<BodyShape> shape, MarkupReading markup)
        : filename_(std::move(filename)), head_(std::move(head)), content_(content), size_(size),
          read_bytes_(std::max<qsizetype>(read_bytes, 1)), shape_(shape), markup_(markup)
    {
#ifdef Q_OS_UNIX
        // The file already open, not its name again: that could be another file by now, or
        // a pipe that would keep the open waiting.
        const int fd = ::dup(from.handle());
        if (fd < 0 || !file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            throw Error(filename_, fd < 0 ? qt_error_string(errno) : file_.errorString());
        }
#else
        file_.setFileName(from.fileName());
        if (!file_.open(QIODevice::ReadOnly))
            throw Error(filename_, file_.errorString());
#endif
        chunk_.reserve(read_bytes_ + 4);
        rewind();
    }

    qsizetype max_size() const override
    {
        // Each byte of the body gives at most five ("<br/>" for a line feed), or in a style of
        // its own what the writer says.
        const qsizetype body = qsizetype(size_ - content_);
        return head_.size() + (shape_ ? BodyWriter::max_size(body) : body * 5 + 4);
    }

    bool read(std::string& out, qsizetype bytes) override
    {
        switch (stage_) {
        case Stage::Head:
            out.append(head_.constData(), size_t(head_.size()));
            stage_ = Stage::Body;
            return true;
        case Stage::Tail:
            if (writer_) {
                written_.truncate(0);
                writer_->finish(written_);
                out.append(written_.constData(), size_t(written_.size()));
            } else {
                out.append("</p>");
            }
            stage_ = Stage::Done;
            return true;
        case Stage::Done:
            return false;
        case Stage::Body:
            break;
        }
        // Read only as far as the size the file had: a file that grows meanwhile is taken as
        // it was measured.
        const qint64 want = std::min<qint64>(std::clamp<qsizetype>(bytes, 1, read_bytes_), size_ - at_);
        const qsizetype carried = chunk_.size();
        chunk_.resize(carried + qsizetype(want));
        const qint64 got = want > 0 ? file_.read(chunk_.data() + carried, want) : 0;
        if (got < 0)
            throw Error(filename_, file_.errorString());
        if (got == 0 && want > 0)  // shorter now than when it was measured
            throw Error(filename_, QStringLiteral("changed while it was read"));
        chunk_.resize(carried + qsizetype(got));
        at_ += got;
        const bool at_end = got == 0 || at_ >= size_;
        // Held back for the next read: a character not yet complete, and a carriage return
        // that may begin CR LF.
        qsizetype held = 0;
        if (!at_end) {
            const auto* p = reinterpret_cast<const unsigned char*>(chunk_.constData());
            qsizetype lead = chunk_.size();
            while (lead > 0 && chunk_.size() - lead < 3 && (p[lead - 1] & 0xC0) == 0x80)
                --lead;
            if (lead > 0 && p[lead - 1] >= 0xC0) {
                const int length = p[lead - 1] < 0xE0 ? 2 : p[lead - 1] < 0xF0 ? 3 : 4;
                if (chunk_.size() - (lead - 1) < length)
                    held = chunk_.size() - (lead - 1);
            }
            if (chunk_.size() - held > 0 && chunk_[chunk_.size() - held - 1] == '\r')
                ++held;
        }
        const QByteArrayView text(chunk_.constData(), chunk_.size() - held);
        if (const std::optional<qsizetype> bad = first_invalid_utf8(text))
            refuse_invalid_utf8(filename_, file_, at_ - chunk_.size() + *bad);
        // No CR LF is split: a CR at the end is held.
        if (writer_) {
            written_.truncate(0);
            writer_->write(text, written_);
            out.append(written_.constData(), size_t(written_.size()));
        } else {
            append_lines(text, out);
        }
        // What is held moves to the front, and the buffer is kept for the next read.
        std::memmove(chunk_.data(), chunk_.constData() + text.size(), size_t(held));
        chunk_.truncate(held);
        if (at_end)
            stage_ = Stage::Tail;
        return true;
    }

    void rewind() override
    {
        if (!file_.seek(content_))
            throw Error(filename_, file_.errorString());
        stage_ = Stage::Head;
        at_ = content_;
        chunk_.truncate(0);
        if (shape_)
            writer_.emplace(*shape_, markup_);
    }

private:
    enum class Stage { Head, Body, Tail, Done };
    QString filename_;
    QFile file_;
    QByteArray head_;  // <h1>title</h1><p>
    qint64 content_;   // where the body begins in the file
    qint64 size_;
    qsizetype read_bytes_;
    Stage stage_ = Stage::Head;
    qint64 at_ = 0;     // where the file is read next
    QByteArray chunk_;  // bytes held back, then what is read after them: the file's up to at_
    // A body in a style of its own is written by its writer (else each line end is a <br/>).
    std::optional<BodyShape> shape_;
    MarkupReading markup_;
    std::optional<BodyWriter> writer_;
    QByteArray written_;
};

}  // namespace

std::optional<StreamedText> open_streamed(const QString& filename, QFile& file, qint64 size, qsizetype read_bytes,
                                          const TextStyle& style)
{
    constexpr qint64 first_line_bytes = 1 << 20;
    const QByteArray start = file.read(std::min(size, first_line_bytes));
    if (start.size() < std::min(size, first_line_bytes))
        throw Error(filename, QStringLiteral("changed while it was read"));
    // The first line must end before the last byte read, which may be the CR of a CR LF.
    const qsizetype lf = start.indexOf('\n');
    const qsizetype cr = start.indexOf('\r');
    const qsizetype end = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
    if (end < 0 || end + 1 >= start.size())
        return std::nullopt;
    const QByteArrayView line(start.constData(), end);
    if (const std::optional<qsizetype> bad = first_invalid_utf8(line))
        refuse_invalid_utf8(filename, file, *bad);
    if (!first_invalid_utf8(start))  // a character cut at the end is for the reading to tell
        if (const std::optional<QString> reason = not_text_reason(start))
            throw Error(filename, *reason);
    const QByteArrayView title = trim_title(line);
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString title_text = decode(title);
    const qint64 content = end + (start[end] == '\r' && start[end + 1] == '\n' ? 2 : 1);
    if (style.is_default()) {
        QByteArray head = "<h1>" + heading_markup(title, style.markup) + "</h1><p>";
        auto source = std::make_unique<TextMarkup>(filename, file, std::move(head), content, size, read_bytes,
                                                   std::nullopt, style.markup);
        return StreamedText{std::move(title_text), std::move(source), {}};
    }
    // The shape is told by the beginning, which is read already; a character cut at the end of
    // what was read is left out of it.
    QByteArrayView sample =
        QByteArrayView(start).sliced(content, std::min<qsizetype>(start.size() - content, shape_sample_bytes));
    while (!sample.isEmpty() && (static_cast<unsigned char>(sample.back()) & 0x80) != 0)
        sample.chop(1);
    const BodyShape shape = body_shape(sample, style.paragraphs);
    QByteArray title_markup;
    append_markup(title, style.markup, title_markup);
    QByteArray head = "<h1>" + heading_markup(title, style.markup) + "</h1>";
    auto source =
        std::make_unique<TextMarkup>(filename, file, std::move(head), content, size, read_bytes, shape, style.markup);
    return StreamedText{decode(title_markup), std::move(source), shape};
}

}  // namespace bindery::convert
