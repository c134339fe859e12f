// The characters a book may hold, and text escaped for XML: used by the repair, the writer
// and the chapter rules.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace bindery::epub {

// True for characters that XML 1.0 allows in a document.
bool is_xml_char(char32_t c);

// True for the characters a book holds: those XML allows, less the ones it discourages and
// the HTML parser would turn into U+FFFD (C1 controls, DEL, non-characters).
bool is_written_char(char32_t c);

// The text without the characters a book does not hold.
QString written_text(const QString& text);

// Empty or white space alone (as trimmed() sees it), without making a trimmed copy.
bool is_blank(const QString& text);

// Where escaped text stands, which decides what is escaped besides '<', '>' and '&' (and a
// carriage return, which a parser would read as a line feed).
enum class XmlPlace {
    Text,
    Attribute,   // in double quotes: '"' too, and tab and line feed, which a parser would read as spaces
    QuotedText,  // text with '"' escaped as well, as the package documents write it
};

// Appends UTF-8 `text` escaped for `place`, the characters a book does not hold left out;
// returns how many were left out. The one escaper of everything the book writes.
qsizetype append_xml_escaped(QByteArray& out, std::string_view text, XmlPlace place = XmlPlace::Text);
inline qsizetype append_xml_escaped(QByteArray& out, QByteArrayView text, XmlPlace place = XmlPlace::Text)
{
    return append_xml_escaped(out, std::string_view(text.data(), size_t(text.size())), place);
}

// UTF-8 `text` without the characters a book does not hold, or nothing when it holds none;
// adds how many there were to `dropped`.
std::optional<std::string> without_dropped(std::string_view text, qsizetype* dropped);

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD, or nothing
// when all of it is valid.
std::optional<std::string> repaired_utf8(std::string_view text);

// ASCII character classes, as HTML and XML names use them.
constexpr bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alnum(char c)
{
    return is_ascii_alpha(c) || is_ascii_digit(c);
}

// ASCII letters in lower case, as HTML folds names; other bytes as they are.
constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
std::string ascii_lower(std::string_view s);

// An ID or attribute name that every XML parser accepts: an ASCII NCName.
bool is_ascii_ncname(std::string_view s);

}  // namespace bindery::epub
