// How a text file's lines become a chapter's body: line by line, or as paragraphs with scene
// breaks as rules; and whether its '<' and '&' are markup or text.
#include "paragraphs.h"

#include "chapter_engine.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace bindery::convert {

namespace {

// Characters, not bytes: a line of Cyrillic is as long as a line of Latin letters. The bytes
// that continue a character are counted eight at a time.
qsizetype characters(QByteArrayView text)
{
    const char* p = text.data();
    qsizetype n = text.size();
    qsizetype continuing = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // 10xxxxxx: the high bit set and the next one clear.
        const std::uint64_t marks = (w & ~(w << 1)) & 0x8080808080808080ULL;
        continuing += qsizetype(((marks >> 7) * 0x0101010101010101ULL) >> 56);  // the sum of the eight
    }
    for (; n > 0; ++p, --n)
        continuing += (static_cast<unsigned char>(*p) & 0xC0) == 0x80 ? 1 : 0;
    return text.size() - continuing;
}

// A list item's start: "1. ", "12) ", "- ", "* ", "• ", "– ".
bool starts_list_item(QByteArrayView t)
{
    if (t.isEmpty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '-' || t[0] == '*' || t[0] == '\xE2'))
        return false;
    qsizetype k = 0;
    while (k < t.size() && k < 3 && t[k] >= '0' && t[k] <= '9')
        ++k;
    if (k > 0)
        return k + 1 < t.size() && (t[k] == '.' || t[k] == ')') && is_line_space(t[k + 1]);
    for (const QByteArrayView mark : {QByteArrayView("-"), QByteArrayView("*"), QByteArrayView("\xE2\x80\xA2"),
                                      QByteArrayView("\xE2\x80\x93"), QByteArrayView("\xE2\x80\x94")})
        if (t.startsWith(mark) && t.size() > mark.size() && is_line_space(t[mark.size()]))
            return true;
    return false;
}

}  // namespace

std::optional<Paragraphs> paragraphs_named(const QString& name)
{
    if (name == u"lines")
        return Paragraphs::Lines;
    if (name == u"blank")
        return Paragraphs::Blank;
    if (name == u"single")
        return Paragraphs::Single;
    if (name == u"auto")
        return Paragraphs::Auto;
    return std::nullopt;
}

QString paragraphs_name(Paragraphs paragraphs)
{
    switch (paragraphs) {
    case Paragraphs::Lines:
        return QStringLiteral("lines");
    case Paragraphs::Blank:
        return QStringLiteral("blank");
    case Paragraphs::Single:
        return QStringLiteral("single");
    case Paragraphs::Auto:
        break;
    }
    return QStringLiteral("auto");
}

std::optional<MarkupReading> markup_named(const QString& name)
{
    if (name == u"html")
        return MarkupReading::Html;
    if (name == u"text")
        return MarkupReading::Text;
    return std::nullopt;
}

QByteArray heading_markup(QByteArrayView title, MarkupReading markup)
{
    QByteArray heading;
    if (markup == MarkupReading::Html) {
        // "<h2", "</H3": a heading's tag, which the parser reads as closing the chapter's.
        for (qsizetype at = title.indexOf('<'); at >= 0; at = title.indexOf('<', at + 1)) {
            const qsizetype h = at + (at + 1 < title.size() && title[at + 1] == '/' ? 2 : 1);
            if (h + 2 < title.size() && (title[h] | 0x20) == 'h' && title[h + 1] >= '1' && title[h + 1] <= '6'
                && (title[h + 2] == '>' || title[h + 2] == '/' || is_line_space(title[h + 2])
                    || title[h + 2] == '\n')) {
                append_markup(epub::chapter_title(title).toUtf8(), MarkupReading::Text, heading);
                return heading;
            }
        }
    }
    append_markup(title, markup, heading);
    return heading;
}

bool is_scene_break(QByteArrayView line)
{
    const QByteArrayView t = trimmed_line(line);
    // Every mark begins so: most lines are passed over here.
    if (t.isEmpty() || t[0] == '\0' || !std::strchr("*#-~=_+\xE2\xC2", t[0]))
        return false;
    // Marks that stand alone, and marks that are a break only in a row of three or more.
    static constexpr std::array<const char*, 8> alone = {
        "*", "#", "\xE2\x80\xA2", "\xE2\x81\x82", "\xE2\x9D\xA6", "\xE2\x9D\xA7", "\xC2\xA7", "+"};
    static constexpr std::array<const char*, 4> in_a_row = {"-", "~", "=", "_"};
    auto count_of = [&](QByteArrayView mark) -> qsizetype {
        qsizetype count = 0;
        for (qsizetype k = 0; k < t.size();) {
            if (is_line_space(t[k])) {
                ++k;
            } else if (t.sliced(k).startsWith(mark)) {
                ++count;
                k += mark.size();
            } else {
                return 0;
            }
        }
        return count;
    };
    for (const char* mark : alone)
        if (count_of(QByteArrayView(mark)) >= 1)
            return true;
    for (const char* mark : in_a_row)
        if (count_of(QByteArrayView(mark)) >= 3)
            return true;
    return false;
}

BodyShape body_shape(QByteArrayView sample, Paragraphs paragraphs)
{
    BodyShape shape;
    shape.paragraphs = paragraphs;
    if (paragraphs != Paragraphs::Auto)
        return shape;
    shape.chosen_by_shape = true;
    // Lines by length (in characters, the last bucket for all longer), blocks of lines
    // between blank lines, and lines indented.
    std::array<qsizetype, 257> by_length{};
    qsizetype lines = 0;
    qsizetype blocks = 0;
    qsizetype indented = 0;
    bool in_block = false;
    for_each_line(sample, [&](QByteArrayView line, qsizetype, qsizetype) {
        const QByteArrayView t = trimmed_line(line);
        if (t.isEmpty()) {
            in_block = false;
            return;
        }
        ++lines;
        blocks += in_block ? 0 : 1;
        in_block = true;
        indented += is_line_space(line[0]) ? 1 : 0;
        ++by_length[size_t(std::min<qsizetype>(characters(line), 256))];
    });
    auto length_at = [&](qsizetype rank) {
        qsizetype seen = 0;
        for (size_t k = 0; k < by_length.size(); ++k) {
            seen += by_length[k];
            if (seen > rank)
                return qsizetype(k);
        }
        return qsizetype(by_length.size() - 1);
    };
    if (lines == 0) {
        shape.paragraphs = Paragraphs::Blank;
        return shape;
    }
    const qsizetype median = length_at(lines / 2);
    // Blocks of several lines between blank lines are paragraphs, hard-wrapped: the length
    // most lines reach is where the text was wrapped.
    if (blocks >= 2 && lines * 2 >= blocks * 3) {
        shape.paragraphs = Paragraphs::Blank;
        shape.keep_verse = true;
        shape.short_line = std::max<qsizetype>(length_at(lines * 9 / 10), 60) * 3 / 4;
        shape.indent_is_verse = indented * 2 < lines;
        return shape;
    }
    // Lines standing alone between blank lines, or long ones: each is a paragraph. Short lines
    // with no blank line between them are lines.
    shape.paragraphs = blocks >= 2 || median >= 100 || lines == 1 ? Paragraphs::Single : Paragraphs::Lines;
    return shape;
}

BodyWriter::BodyWriter(BodyShape shape, MarkupReading markup) : shape_(shape), markup_(markup)
{
}

namespace {

// Appends `text` to `out` (anything with append()), its '<' and '&' as references where the
// markup is read as text.
template <typename Out>
void append_as(QByteArrayView text, MarkupReading markup, Out& out)
{
    if (markup == MarkupReading::Html) {
        out.append(text);
        return;
    }
    qsizetype run = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c != '<' && c != '&')
            continue;
        out.append(text.sliced(run, k - run));
        out.append(c == '<' ? QByteArrayView("&lt;") : QByteArrayView("&amp;"));
        run = k + 1;
    }
    out.append(text.sliced(run));
}

}  // namespace

void append_markup(QByteArrayView text, MarkupReading markup, QByteArray& out)
{
    append_as(text, markup, out);
}

BodyWriter::Sink::Sink(QByteArray& out, qsizetype most) : out_(out)
{
    const qsizetype at = out.size();
    out.resize(at + most);
    w_ = out.data() + at;
}

BodyWriter::Sink::~Sink()
{
    out_.truncate(w_ - out_.constData());
}

qsizetype BodyWriter::most(qsizetype text_bytes) const
{
    // What this part and what is held from the parts before can give: a held line's bytes are
    // written at most five times over, with a line break or a space between them.
    return max_size(text_bytes + partial_.size()) + block_.size() * 10 + qsizetype(lines_.size()) * 8;
}

void BodyWriter::append_text(QByteArrayView text, Sink& out) const
{
    append_as(text, markup_, out);
}

void BodyWriter::write(QByteArrayView text, QByteArray& into)
{
    Sink out(into, most(text.size()));
    if (!started_) {
        started_ = true;
        if (shape_.paragraphs == Paragraphs::Lines)
            out.append("<p>");
    }
    if (skip_lf_ && !text.isEmpty()) {
        skip_lf_ = false;
        if (text[0] == '\n')
            text = text.sliced(1);
    }
    if (text.isEmpty())
        return;
    if (shape_.paragraphs == Paragraphs::Lines) {
        // Every line end a line break, as the chapter has always been written.
        bool first = true;
        for_each_line(text, [&](QByteArrayView line, qsizetype, qsizetype) {
            if (!first)
                out.append("<br/>");
            first = false;
            append_text(line, out);
        });
        skip_lf_ = text.back() == '\r';
        return;
    }
    // The line that the last part left unended goes first; what this part leaves unended
    // waits for the next.
    const char* const p = text.data();
    const qsizetype n = text.size();
    qsizetype last_end = n;
    while (last_end > 0 && p[last_end - 1] != '\n' && p[last_end - 1] != '\r')
        --last_end;
    if (last_end == 0) {
        partial_.append(text);
        return;
    }
    skip_lf_ = last_end == n && p[n - 1] == '\r';  // a CR that ends the part may begin CR LF
    const QByteArrayView ended(p, last_end - 1 - (p[last_end - 1] == '\n' && last_end >= 2 && p[last_end - 2] == '\r'));
    bool first = true;
    for_each_line(ended, [&](QByteArrayView l, qsizetype, qsizetype) {
        if (first && !partial_.isEmpty()) {
            partial_.append(l);
            line(partial_, out);
            partial_.clear();
        } else {
            line(l, out);
        }
        first = false;
    });
    partial_.append(text.sliced(last_end));
}

void BodyWriter::finish(QByteArray& into)
{
    if (!started_)
        write({}, into);
    Sink out(into, most(0));
    if (shape_.paragraphs == Paragraphs::Lines) {
        out.append("</p>");
        return;
    }
    if (!partial_.isEmpty())
        line(partial_, out);
    partial_.clear();
    end_block(out);
}

void BodyWriter::line(QByteArrayView l, Sink& out)
{
    const QByteArrayView t = trimmed_line(l);
    if (shape_.paragraphs == Paragraphs::Single) {
        if (t.isEmpty())
            return;
        if (is_scene_break(t)) {
            out.append("<hr/>");
            return;
        }
        out.append("<p>");
        append_text(t, out);
        out.append("</p>");
        return;
    }
    if (t.isEmpty()) {
        end_block(out);
        return;
    }
    if (paragraph_open_) {
        // A block too long to be verse: its lines go straight into its paragraph.
        out.append(' ');
        append_text(t, out);
        return;
    }
    const qsizetype begin = block_.size();
    block_.append(t);
    // A line of four bytes for each character a short line may have is long, whatever it holds.
    const qsizetype chars = l.size() >= 4 * shape_.short_line ? l.size() : characters(l);
    lines_.push_back({begin, block_.size(), chars, t.data() - l.data(), starts_list_item(t)});
    // Verse, an address or a list is a few lines; a block longer than this is a paragraph,
    // which need not be held to its end.
    constexpr size_t longest_verse = 64;
    if (lines_.size() > longest_verse) {
        out.append("<p>");
        for (size_t k = 0; k < lines_.size(); ++k) {
            if (k > 0)
                out.append(' ');
            append_text(QByteArrayView(block_).sliced(lines_[k].begin, lines_[k].end - lines_[k].begin), out);
        }
        block_.clear();
        lines_.clear();
        paragraph_open_ = true;
    }
}

bool BodyWriter::block_is_verse() const
{
    if (!shape_.keep_verse || lines_.size() < 2)
        return false;
    const auto count = [&](auto test) { return size_t(std::count_if(lines_.begin(), lines_.end(), test)); };
    if (count([](const Line& l) { return l.listed; }) * 2 >= lines_.size())
        return true;
    // Lines indented unlike each other, past the first, which a paragraph may indent alone:
    // a quotation indented as a whole is prose.
    if (shape_.indent_is_verse
        && std::any_of(lines_.begin() + 1, lines_.end(), [&](const Line& l) { return l.indent != lines_[1].indent; }))
        return true;
    // The last line of a paragraph is short: the others tell.
    const size_t short_lines = size_t(
        std::count_if(lines_.begin(), lines_.end() - 1, [&](const Line& l) { return l.chars < shape_.short_line; }));
    return short_lines * 2 > lines_.size() - 1;
}

void BodyWriter::end_block(Sink& out)
{
    if (paragraph_open_) {
        out.append("</p>");
        paragraph_open_ = false;
        return;
    }
    if (lines_.empty())
        return;
    const QByteArrayView block(block_);
    if (lines_.size() == 1 && is_scene_break(block)) {
        out.append("<hr/>");
    } else {
        const char* between = block_is_verse() ? "<br/>" : " ";
        out.append("<p>");
        for (size_t k = 0; k < lines_.size(); ++k) {
            if (k > 0)
                out.append(between);
            append_text(block.sliced(lines_[k].begin, lines_[k].end - lines_[k].begin), out);
        }
        out.append("</p>");
    }
    block_.clear();
    lines_.clear();
}

}  // namespace bindery::convert
