// Text as bindery reads it: UTF-8 checked and explained, a title trimmed, line ends found.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <optional>

namespace bindery::convert {

// The byte offset of the first sequence that is not valid UTF-8, or nothing when all is valid.
std::optional<qsizetype> first_invalid_utf8(QByteArrayView bytes);

// Why `bytes`, read from the file `filename`, is not valid UTF-8 at `offset`: where (byte,
// line and column) and, when the bytes say what they are, what to do about it:
// "not valid UTF-8 at byte 9 (line 2, column 4); it looks like Windows-1252: save it as UTF-8".
QString invalid_utf8_reason(const QString& filename, QByteArrayView bytes, qsizetype offset);

// Why valid UTF-8 `bytes` are still not text, when a third or more of the first 64 KB are
// control characters other than tab, line ends and form feed (a file saved as UTF-16
// without a byte-order mark passes as UTF-8, its zero bytes and high bytes controls):
// "not text: 11 of its first 20 bytes are control characters; it looks like UTF-16 without
// a byte-order mark: save it as UTF-8". Nothing when they are text.
std::optional<QString> not_text_reason(QByteArrayView bytes);

// The text without leading and trailing white space (tab to carriage return, U+001C to
// U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). The text must be valid UTF-8.
QByteArrayView trim_title(QByteArrayView text);

// White space inside a line: space, tab, form feed, vertical tab.
inline bool is_line_space(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// A line without the white space at its ends.
inline QByteArrayView trimmed_line(QByteArrayView line)
{
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && is_line_space(line[b]))
        ++b;
    while (e > b && is_line_space(line[e - 1]))
        --e;
    return line.sliced(b, e - b);
}

// Calls f(line, begin, next) for each line of `text` that a line end (LF, CR LF or a lone
// CR) ends, and for what follows the last line end, empty or not: where the line begins in
// `text`, and where the next one does.
template <typename F>
void for_each_line(QByteArrayView text, F f)
{
    const char* const p = text.data();
    const qsizetype n = text.size();
    for (qsizetype from = 0;;) {
        const char* lf = static_cast<const char*>(std::memchr(p + from, '\n', size_t(n - from)));
        const qsizetype lf_at = lf ? lf - p : n;
        const char* cr = static_cast<const char*>(std::memchr(p + from, '\r', size_t(lf_at - from)));
        const qsizetype end = cr ? cr - p : lf_at;
        const qsizetype next = end == n ? n : end + (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? 2 : 1);
        f(QByteArrayView(p + from, end - from), from, next);
        if (end == n)
            return;
        from = next;
    }
}

// Appends `text` with each line end (LF, CR LF or a lone CR) as <br/>; a CR at its end is a
// line end of its own.
template <typename Out>
void append_lines(QByteArrayView text, Out& out)
{
    const char* const p = text.data();
    const qsizetype n = text.size();
    const bool has_cr = std::memchr(p, '\r', size_t(n)) != nullptr;
    qsizetype from = 0;
    for (;;) {
        const char* at = static_cast<const char*>(std::memchr(p + from, '\n', size_t(n - from)));
        if (has_cr) {
            const auto* cr = static_cast<const char*>(std::memchr(p + from, '\r', size_t((at ? at - p : n) - from)));
            if (cr)
                at = cr;
        }
        if (!at)
            break;
        const qsizetype end = at - p;
        out.append(p + from, end - from);
        out.append("<br/>");
        from = end + (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? 2 : 1);
    }
    out.append(p + from, n - from);
}

}  // namespace bindery::convert
