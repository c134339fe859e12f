// The characters a book may hold, and text escaped for XML: used by the repair, the writer
// and the chapter rules.
#include "xml_text.h"

#include "halves.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace bindery::epub {

bool is_xml_char(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c <= 0xD7FF)
        return true;
    if (c < 0xE000)
        return false;
    if (c <= 0xFFFD)
        return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

bool is_written_char(char32_t c)
{
    return is_xml_char(c) && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xFDD0 && c <= 0xFDEF) && (c & 0xFFFE) != 0xFFFE;
}

QString written_text(const QString& text)
{
    // Printable ASCII, as most titles are, is all written.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }))
        return text;
    const QList<uint> code_points = text.toUcs4();
    if (std::all_of(code_points.begin(), code_points.end(), [](uint c) { return is_written_char(c); }))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (const uint c : code_points)
        if (is_written_char(c))
            clean += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    return clean;
}

namespace {

// The length of the UTF-8 sequence at p if it encodes a character that is not written
// (see is_written_char()), else 0. Valid UTF-8 is assumed: only the lead bytes 00-1F, 7F,
// C2, EF and F0-F4 can begin one.
size_t dropped_length(const unsigned char* p, size_t available)
{
    const unsigned char c = p[0];
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
    if (c == 0x7F)
        return 1;
    if (c == 0xC2)  // U+0080 to U+009F
        return available >= 2 && p[1] >= 0x80 && p[1] <= 0x9F ? 2 : 0;
    if (c == 0xEF && available >= 3) {  // U+FDD0 to U+FDEF, U+FFFE, U+FFFF
        if (p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF)
            return 3;
        return p[1] == 0xBF && (p[2] & 0xFE) == 0xBE ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4 && available >= 4)  // U+1FFFE, U+1FFFF, ... U+10FFFF
        return (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && (p[3] & 0xFE) == 0xBE ? 4 : 0;
    return 0;
}

// Bytes that need a look: markup characters, controls (some escaped, the others not
// written) and the lead bytes of characters not written.
constexpr std::array<bool, 256> make_notable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    for (const int c : {int('<'), int('>'), int('&'), int('"'), 0x7F, 0xC2, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4})
        t[size_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> notable = make_notable();

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = 0x8080808080808080;

// Whether the eight bytes of `word` are all printable ASCII: none below 0x20, none of 0x7F
// or above.
bool printable_ascii(std::uint64_t word)
{
    const std::uint64_t control = (word - 0x20 * ones) & ~word & highs;
    const std::uint64_t high = (word | (word + ones)) & highs;
    return (control | high) == 0;
}

// The same, and none of them '<', '>', '&' or '"'.
bool plain_ascii(std::uint64_t word)
{
    // A byte that is zero sets its high bit here; a byte above one that is may too, which
    // does not matter, as only whether there is one counts.
    auto any_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    return printable_ascii(word)
        && (any_zero(word ^ ('<' * ones)) | any_zero(word ^ ('>' * ones)) | any_zero(word ^ ('&' * ones))
            | any_zero(word ^ ('"' * ones)))
        == 0;
}

// Only the lead bytes of characters not written: a long chapter is looked through for them
// before it is cut into pieces, while nothing else can start.
constexpr std::array<bool, 256> make_droppable()
{
    std::array<bool, 256> t = make_notable();
    for (const int c : {int('<'), int('>'), int('&'), int('"'), int('\t'), int('\n'), int('\r')})
        t[size_t(c)] = false;
    return t;
}
constexpr std::array<bool, 256> droppable = make_droppable();

}  // namespace

bool is_blank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

qsizetype append_xml_escaped(QByteArray& out, std::string_view text, XmlPlace place)
{
    const bool attribute = place == XmlPlace::Attribute;
    const bool quote = place != XmlPlace::Text;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t run = 0;
    qsizetype dropped = 0;
    for (size_t i = 0; i < n; ++i) {
        // Eight bytes at a time while none of them is notable, or above 0x7E: most of any text.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (!plain_ascii(word))
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (!notable[c])
            continue;
        const char* replacement = "";
        size_t length = 1;
        if (c == '<') {
            replacement = "&lt;";
        } else if (c == '>') {
            replacement = "&gt;";
        } else if (c == '&') {
            replacement = "&amp;";
        } else if (c == '"') {
            if (!quote)
                continue;
            replacement = "&quot;";
        } else if (c == '\r') {
            replacement = "&#13;";
        } else if (c == '\t' || c == '\n') {
            if (!attribute)
                continue;
            replacement = c == '\t' ? "&#9;" : "&#10;";
        } else {
            length = dropped_length(p + i, n - i);
            if (length == 0)
                continue;
            ++dropped;
        }
        out.append(text.data() + run, qsizetype(i - run));
        out.append(replacement);
        i += length - 1;
        run = i + 1;
    }
    out.append(text.data() + run, qsizetype(n - run));
    return dropped;
}

namespace {

std::optional<std::string> without_dropped_in(std::string_view text, qsizetype* dropped)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::optional<std::string> clean;
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        // Eight printable ASCII bytes at a time: most of any text.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (!printable_ascii(word))
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const size_t length = droppable[p[i]] ? dropped_length(p + i, n - i) : 0;
        if (length == 0)
            continue;
        if (!clean)
            clean.emplace().reserve(n);
        ++*dropped;
        clean->append(text.substr(run, i - run));
        i += length - 1;
        run = i + 1;
    }
    if (clean)
        clean->append(text.substr(run));
    return clean;
}

}  // namespace

std::optional<std::string> without_dropped(std::string_view text, qsizetype* dropped)
{
    std::optional<std::string> clean[2];  // of each half
    qsizetype count[2] = {0, 0};
    size_t split = 0;
    if (!look_in_halves(text.data(), text.size(), [&](size_t from, size_t to) {
            if (from == 0)
                split = to;
            clean[from != 0] = without_dropped_in(text.substr(from, to - from), &count[from != 0]);
        }))
        return without_dropped_in(text, dropped);
    *dropped += count[0] + count[1];
    if (!clean[0] && !clean[1])
        return std::nullopt;
    std::string whole;
    whole.reserve(text.size());
    whole.append(clean[0] ? std::string_view(*clean[0]) : text.substr(0, split));
    whole.append(clean[1] ? std::string_view(*clean[1]) : text.substr(split));
    return whole;
}

std::optional<std::string> repaired_utf8(std::string_view text)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    if (bytes.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes).toUtf8().toStdString();  // invalid sequences become U+FFFD
}

std::string ascii_lower(std::string_view s)
{
    std::string lower(s);
    for (char& c : lower)
        c = ascii_lower(c);
    return lower;
}

bool is_ascii_ncname(std::string_view s)
{
    if (s.empty() || !(is_ascii_alpha(s[0]) || s[0] == '_'))
        return false;
    return std::all_of(s.begin() + 1, s.end(),
                       [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; });
}

}  // namespace bindery::epub
