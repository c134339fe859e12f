#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>

namespace bindery::epub {

// What the manifest must declare for a content document, and what its repair changed.
struct ContentProperties {
    bool scripted = false;
    bool svg = false;
    bool mathml = false;
    qsizetype dropped_characters = 0;  // characters a book does not hold
    qsizetype text_less_than = 0;      // '<' kept as text (no tag, or a tag nested too deep)
    bool markup_repaired = false;      // tags closed, moved, unwrapped or dropped; attributes dropped
};

// A chapter body as well-formed XHTML.
struct XhtmlBody : ContentProperties {
    QByteArray xhtml;  // content of <body>, UTF-8
};

// Repairs an HTML fragment, read as the content of <body>, into XHTML that reading systems
// accept: broken markup is mended the way a browser mends it, then written back as XML with
// only the elements and attributes a valid content document may hold (others are unwrapped,
// so their text stays). A '<' that begins no real tag and an '&' that begins no known
// character reference are text. `html` must be valid UTF-8.
XhtmlBody repair_fragment(QByteArrayView html);

// The same, appended to `out`.
ContentProperties append_repaired(QByteArrayView html, QByteArray& out);

// Appends `text` (UTF-8) escaped for XML, without the characters XML forbids.
void append_xml_escaped(QByteArray& out, QByteArrayView text);

// The text a reader sees of an HTML fragment: tags removed, references resolved.
QString fragment_text(QByteArrayView html);

namespace detail {
// The parser path alone, without the fast path; tests compare the two.
XhtmlBody repair_with_parser(QByteArrayView html);
// What the parser is given: stray '<' and '&' escaped, too deep nesting made text.
std::string parser_input(QByteArrayView html);
}  // namespace detail

// True for characters that XML 1.0 allows in a document.
bool is_xml_char(char32_t c);

// True for the characters a book holds: those XML allows, less the ones it discourages and
// the HTML parser would turn into U+FFFD (C1 controls, DEL, non-characters).
bool is_written_char(char32_t c);

// The text without the characters a book does not hold.
QString written_text(const QString& text);

}  // namespace bindery::epub
