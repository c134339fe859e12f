// Text as bindery reads it: UTF-8 checked and explained, a title trimmed, line ends found.
#include "text.h"

#include "halves.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bindery::convert {

namespace {

bool is_title_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the valid UTF-8 sequence at p (of `length` bytes).
char32_t decode(const unsigned char* p, int length)
{
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

int sequence_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The offset of the first byte of p[0, n) that does not begin a valid UTF-8 sequence.
std::optional<qsizetype> first_invalid_in(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        auto continuation = [&](qsizetype k) { return k < n && (p[k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1))
                return i;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (i + 1 >= n)
                return i;
            const unsigned char c1 = p[i + 1];
            const bool ok1 = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF)  // no overlong forms
                : c == 0xED            ? (c1 >= 0x80 && c1 <= 0x9F)  // no surrogates
                                       : (c1 & 0xC0) == 0x80;
            if (!ok1 || !continuation(i + 2))
                return i;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (i + 1 >= n)
                return i;
            const unsigned char c1 = p[i + 1];
            const bool ok1 = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF)
                : c == 0xF4            ? (c1 >= 0x80 && c1 <= 0x8F)  // nothing above U+10FFFF
                                       : (c1 & 0xC0) == 0x80;
            if (!ok1 || !continuation(i + 2) || !continuation(i + 3))
                return i;
            i += 4;
        } else {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<qsizetype> first_invalid_utf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::optional<qsizetype> found[2];  // in each half
    if (look_in_halves(bytes.data(), size_t(bytes.size()), [&](size_t from, size_t to) {
            if (const std::optional<qsizetype> at = first_invalid_in(p + from, qsizetype(to - from)))
                found[from != 0] = qsizetype(from) + *at;
        }))
        return found[0] ? found[0] : found[1];
    return first_invalid_in(p, bytes.size());
}

QString invalid_utf8_reason(const QString& filename, QByteArrayView bytes, qsizetype offset)
{
    // Lines end at LF, CR LF or a lone CR, as the chapter rules read them; the column counts
    // characters, which are valid UTF-8 up to the offset.
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype k = 0; k < offset; ++k) {
        const char c = bytes[k];
        if (c == '\n' || (c == '\r' && (k + 1 >= bytes.size() || bytes[k + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    QString reason =
        QStringLiteral("not valid UTF-8 at byte %1 (line %2, column %3)").arg(offset).arg(line).arg(column);
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const bool has_nul = bytes.contains('\0');
    const bool windows_1252 = std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    });
    if (filename.startsWith(QStringLiteral("._")))
        reason += QStringLiteral("; it is a macOS resource file: delete it");
    else if (utf16)
        reason += QStringLiteral("; it was saved as UTF-16: save it as UTF-8");
    else if (!has_nul && windows_1252)
        reason += QStringLiteral("; it looks like Windows-1252: save it as UTF-8");
    else if (!has_nul)
        reason += QStringLiteral("; it looks like Latin-1 (ISO-8859-1): save it as UTF-8");
    return reason;
}

std::optional<QString> not_text_reason(QByteArrayView bytes)
{
    const QByteArrayView sample = bytes.first(std::min<qsizetype>(bytes.size(), 64 << 10));
    qsizetype controls[2] = {0, 0};  // at even and at odd offsets
    auto count = [&](qsizetype k) {
        const auto c = static_cast<unsigned char>(sample[k]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F)
            ++controls[k % 2];
    };
    // Every file is read through here: eight bytes at a time where none is below 0x20 or
    // 0x7F (bytes of 0x80 and up may set the test off; those words are read byte by byte).
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    qsizetype k = 0;
    for (; k + 8 <= sample.size(); k += 8) {
        std::uint64_t word;
        std::memcpy(&word, sample.data() + k, 8);
        const std::uint64_t below_space = word - ones * 0x20;
        const std::uint64_t del = (word ^ (ones * 0x7F)) - ones;
        if (((below_space | del) & highs) == 0)
            continue;
        for (qsizetype j = k; j < k + 8; ++j)
            count(j);
    }
    for (; k < sample.size(); ++k)
        count(k);
    const qsizetype all = controls[0] + controls[1];
    if (all < 2 || all * 3 < sample.size())
        return std::nullopt;
    // UTF-16 puts its zero or high bytes on every other byte.
    const bool utf16 = std::max(controls[0], controls[1]) * 5 >= all * 4;
    return QStringLiteral("not text: %1 of its first %2 bytes are control characters; %3")
        .arg(all)
        .arg(sample.size())
        .arg(utf16 ? QStringLiteral("it looks like UTF-16 without a byte-order mark: save it as UTF-8")
                   : QStringLiteral("it looks like a binary file, not a text file"));
}

QByteArrayView trim_title(QByteArrayView text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const int length = sequence_length(p[begin]);
        if (!is_title_space(decode(p + begin, length)))
            break;
        begin += length;
    }
    while (end > begin) {
        qsizetype start = end - 1;
        while (start > begin && (p[start] & 0xC0) == 0x80)
            --start;
        if (!is_title_space(decode(p + start, int(end - start))))
            break;
        end = start;
    }
    return text.sliced(begin, end - begin);
}

}  // namespace bindery::convert
