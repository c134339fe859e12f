// How a text file's lines become a chapter's body: line by line (each line end a <br/>), or
// as paragraphs, between blank lines or a line each, with scene breaks as rules; and whether
// its '<' and '&' are markup or text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <optional>
#include <vector>

namespace bindery::convert {

enum class Paragraphs {
    Lines,   // one paragraph, each line end a line break: the book as it always was
    Blank,   // a blank line ends a paragraph; the line ends inside one are spaces
    Single,  // each line that is not blank is a paragraph
    Auto,    // one of the three, as the text's shape says, per chapter
};

enum class MarkupReading {
    Html,  // the tags a book keeps are markup
    Text,  // every '<' and '&' is the character itself
};

// How the text of a chapter is read; the defaults give the book as it always was.
struct TextStyle {
    Paragraphs paragraphs = Paragraphs::Lines;
    MarkupReading markup = MarkupReading::Html;
    bool is_default() const { return paragraphs == Paragraphs::Lines && markup == MarkupReading::Html; }
};

// The names a person gives them, and the mode a name stands for.
std::optional<Paragraphs> paragraphs_named(const QString& name);
QString paragraphs_name(Paragraphs paragraphs);
std::optional<MarkupReading> markup_named(const QString& name);

// What a chapter's body is taken as: a mode other than Auto, and for Auto what it saw.
struct BodyShape {
    Paragraphs paragraphs = Paragraphs::Lines;
    bool chosen_by_shape = false;  // Auto chose it
    // Auto, between blank lines: a block of lines that looks like verse, an address or a list
    // keeps its line ends. Lines shorter than short_line (in characters) are short; lines
    // indented unlike each other say so only where most of the text is not indented.
    bool keep_verse = false;
    qsizetype short_line = 0;
    bool indent_is_verse = false;
};

// How much of a body's beginning body_shape() looks at.
inline constexpr qsizetype shape_sample_bytes = 512 << 10;

// The body's shape for `style`, looking at the beginning of the body (`sample`) where the
// style is Auto: hard-wrapped lines with blank lines between them are paragraphs between
// blank lines; long lines, or lines each standing alone between blank lines, a paragraph each;
// short lines without a blank line between them stay lines.
BodyShape body_shape(QByteArrayView sample, Paragraphs paragraphs);

// Appends `text` as markup read `markup`: as it is, or its '<' and '&' as references.
void append_markup(QByteArrayView text, MarkupReading markup, QByteArray& out);

// The markup of a chapter's heading from its title (its first line): the title as markup
// read `markup`, or, where it holds a heading's own tags (which would close the chapter's
// heading and leave it empty), its text.
QByteArray heading_markup(QByteArrayView title, MarkupReading markup);

// Whether a line, without its white space, is a scene break: only a break mark ("***",
// "* * *", "#", "~~~", "---", a row of the same mark).
bool is_scene_break(QByteArrayView line);

// Writes a chapter's body as its shape says, from the text after its first line (valid UTF-8)
// handed over in parts of any size: the markup that follows the chapter's heading.
class BodyWriter {
public:
    BodyWriter(BodyShape shape, MarkupReading markup);

    void write(QByteArrayView text, QByteArray& out);
    // After the last part.
    void finish(QByteArray& out);

    // The most bytes the markup of `text_bytes` of text can take.
    static qsizetype max_size(qsizetype text_bytes) { return text_bytes * 8 + 64; }

private:
    // Where a part's markup goes: room for the most it can take made at once, then written
    // without a call for each piece of it.
    class Sink {
    public:
        Sink(QByteArray& out, qsizetype most);
        ~Sink();
        void append(QByteArrayView s)
        {
            std::memcpy(w_, s.data(), size_t(s.size()));
            w_ += s.size();
        }
        void append(char c) { *w_++ = c; }

    private:
        QByteArray& out_;
        char* w_;
    };

    qsizetype most(qsizetype text_bytes) const;
    void line(QByteArrayView line, Sink& out);
    void end_block(Sink& out);
    void append_text(QByteArrayView text, Sink& out) const;
    bool block_is_verse() const;

    BodyShape shape_;
    MarkupReading markup_;
    bool started_ = false;
    bool skip_lf_ = false;  // the last part ended in CR, which a LF may follow
    QByteArray partial_;    // a line not yet ended
    // The block of lines read since the last blank line: kept until its end decides how it
    // is written, or, when long, written as a paragraph already open.
    struct Line {
        qsizetype begin;
        qsizetype end;
        qsizetype chars;
        qsizetype indent;  // in characters of white space
        bool listed;
    };
    QByteArray block_;
    std::vector<Line> lines_;
    bool paragraph_open_ = false;
};

}  // namespace bindery::convert
