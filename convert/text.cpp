#include "text.h"

#include <cstdint>
#include <cstring>

namespace bindery::convert {

namespace {

bool is_title_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the valid UTF-8 sequence at p (of `length` bytes).
char32_t decode(const unsigned char* p, int length)
{
    switch (length) {
    case 1: return p[0];
    case 2: return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
            | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

int sequence_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::optional<qsizetype> first_invalid_utf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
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
            const bool ok1 = c == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF)    // no overlong forms
                           : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)  // no surrogates
                                       : (c1 & 0xC0) == 0x80;
            if (!ok1 || !continuation(i + 2))
                return i;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (i + 1 >= n)
                return i;
            const unsigned char c1 = p[i + 1];
            const bool ok1 = c == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF)
                           : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F)  // nothing above U+10FFFF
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
