// The package documents of a book: the container file, the package document (metadata,
// manifest, reading order), the navigation document and the NCX.
#include "package.h"

#include "names.h"
#include "xml_text.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace bindery::epub {

namespace {

// Indented XML, four spaces a level, an element of text alone on one line: the package
// documents of a folder of 20,000 files run to megabytes, and a general XML writer took a
// tenth of a second over them.
class XmlOut {
public:
    using Attributes = std::initializer_list<std::pair<const char*, QString>>;

    // `lines`: about how many lines the document will have, to spare growing it.
    explicit XmlOut(size_t lines = 0)
    {
        out_.reserve(lines * 64 + 1024);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }

    // Written as given, neither indented nor escaped, so it suits fixed markup alone.
    void raw_line(const char* line) { out_.append(line) += '\n'; }

    // Each open() needs a close() with the same name, innermost first. Nothing checks this: a
    // missing or misnamed one gives a document that is not well-formed.
    void open(const char* name, Attributes attributes = {})
    {
        start_tag(name, attributes);
        out_ += ">\n";
        ++depth_;
    }

    // The depth drops before the indent is written, so that the end tag lines up with its start
    // tag.
    void close(const char* name)
    {
        --depth_;
        indent();
        out_.append("</").append(name) += ">\n";
    }

    void empty(const char* name, Attributes attributes = {})
    {
        start_tag(name, attributes);
        out_ += "/>\n";
    }

    // Text and both tags share one line because a line break or indent inside the element would
    // become part of its text.
    void text(const char* name, const QString& text, Attributes attributes = {})
    {
        start_tag(name, attributes);
        out_ += '>';
        escaped(text, false);
        out_.append("</").append(name) += ">\n";
    }

    // Copies the bytes, so the result stays valid after the writer is gone.
    QByteArray take() const { return QByteArray(out_.data(), qsizetype(out_.size())); }

private:
    void indent() { out_.append(size_t(depth_) * 4, ' '); }

    // Stops short of the closing bracket, which the caller adds: ">" for an element with content,
    // "/>" for an empty one. Only attribute values are escaped; element and attribute names go out
    // as they are.
    void start_tag(const char* name, Attributes attributes)
    {
        indent();
        out_.append("<").append(name);
        for (const auto& [attribute, value] : attributes) {
            out_.append(" ").append(attribute) += "=\"";
            escaped(value, true);
            out_ += '"';
        }
    }

    // The markup characters and the quote everywhere, carriage returns too, and in an
    // attribute the tabs and line feeds that a parser would otherwise turn into spaces.
    void escaped(const QString& text, bool attribute)
    {
        // Going byte by byte works on UTF-8 because every byte of a multi-byte character is 0x80
        // or above and so cannot match one of the ASCII cases. A title such as A&B comes out as
        // A&amp;B.
        const QByteArray utf8 = text.toUtf8();
        for (const char c : utf8) {
            switch (c) {
            case '<': out_ += "&lt;"; break;
            case '>': out_ += "&gt;"; break;
            case '&': out_ += "&amp;"; break;
            case '"': out_ += "&quot;"; break;
            case '\r': out_ += "&#13;"; break;  // a parser reads a bare one as a line feed
            case '\t': attribute ? out_ += "&#9;" : out_ += c; break;
            case '\n': attribute ? out_ += "&#10;" : out_ += c; break;
            default: out_ += c; break;
            }
        }
    }

    std::string out_;
    int depth_ = 0;
};

// Leaves the html element open, with the depth at 1, for the caller to add a body and close it.
// The language is given twice because HTML reads lang and XML reads xml:lang.
void start_xhtml(XmlOut& xml, const QString& language, const QString& title)
{
    xml.raw_line("<!DOCTYPE html>");
    xml.open("html", {{"xmlns", QStringLiteral("http://www.w3.org/1999/xhtml")},
                      {"xmlns:epub", QStringLiteral("http://www.idpf.org/2007/ops")},
                      {"lang", language},
                      {"xml:lang", language}});
    xml.open("head");
    xml.text("title", title);
    xml.close("head");
}

// Empty or white space alone (as trimmed() sees it), without making a trimmed copy.
bool is_blank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

struct TocLine {
    QString id;
    QByteArray href;
    QString label;
};

// The table of contents, as both the navigation document and the NCX list it.
std::vector<TocLine> toc_lines(const Package& package)
{
    // The navigation document and the NCX each call this, starting from a fresh `used` set, so
    // both list the same chapters in the same order with the same labels.
    std::vector<TocLine> lines;
    lines.reserve(package.chapters.size() + 1);
    QSet<QString> used{QStringLiteral("toc")};  // the nav element's own id
    used.reserve(qsizetype(package.chapters.size()) + 1);
    for (const PackageChapter& chapter : package.chapters) {
        // A label of white space alone counts as missing and gives way to the chapter's title, so
        // that an entry does not show as a blank link.
        const QString& label = is_blank(chapter.entry.label) ? chapter.title : chapter.entry.label;
        lines.push_back({xml_id(chapter.entry.identifier, used), href_for(chapter.name), label});
    }
    if (lines.empty())  // the formats require one entry at least: point at the contents
        lines.push_back({xml_id(QStringLiteral("contents"), used), href_for(nav_name), package.metadata.title});
    return lines;
}

// Names separated by spaces, as the manifest's properties attribute takes them: a chapter with
// both gives "mathml svg". One with neither gives an empty string, on which package_document()
// leaves the attribute out.
QString property_list(const ContentProperties& p)
{
    QStringList properties;
    if (p.mathml)
        properties << QStringLiteral("mathml");
    if (p.svg)
        properties << QStringLiteral("svg");
    return properties.join(u' ');
}

// Accessibility metadata, true to what the chapters hold: text with headings and a table of
// contents; SVG adds a visual mode. Nothing moves or flashes: scripts and animations never
// reach a book.
template <typename Meta>
void write_accessibility(Meta meta, const Package& package)
{
    // Takes a pointer to one of the bool members, so one search serves both SVG and MathML. It
    // stops at the first chapter that has it, and is false for a package without chapters.
    auto any = [&package](bool ContentProperties::*property) {
        return std::any_of(package.chapters.begin(), package.chapters.end(),
                           [&](const PackageChapter& c) { return c.properties.*property; });
    };
    const bool svg = any(&ContentProperties::svg);
    meta(QStringLiteral("schema:accessMode"), QStringLiteral("textual"));
    if (svg)
        meta(QStringLiteral("schema:accessMode"), QStringLiteral("visual"));
    meta(QStringLiteral("schema:accessModeSufficient"), QStringLiteral("textual"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("structuralNavigation"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("tableOfContents"));
    if (any(&ContentProperties::mathml))
        meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("MathML"));
    meta(QStringLiteral("schema:accessibilityHazard"), QStringLiteral("none"));
    meta(QStringLiteral("schema:accessibilitySummary"),
         svg ? QStringLiteral("Text in chapters, one per source file, each opening with its title as a "
                              "heading, and a table of contents. Some chapters hold drawings (SVG) "
                              "that have no text alternative.")
             : QStringLiteral("Text in chapters, one per source file, each opening with its title as a "
                              "heading, and a table of contents. There are no images or media."));
}

}  // namespace

// A title that is not blank comes back unchanged, outer spaces included. Otherwise the file name
// serves without its last extension: "notes.tar.gz" gives "notes.tar". A dot at position 0 starts
// no extension, so ".profile" stays whole, as does a name without a dot.
QString shown_title(const QString& title, const QString& file_name)
{
    if (!is_blank(title))
        return title;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return written_text(dot > 0 ? file_name.left(dot) : file_name);
}

// "und" is the standard language tag for undetermined. The documents below write the metadata's
// language as it stands, so an empty one has to be replaced before it reaches them.
QString language_or_und(const QString& language)
{
    return language.isEmpty() ? QStringLiteral("und") : language;
}

QByteArray container_document()
{
    XmlOut xml;
    xml.open("container", {{"xmlns", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container")},
                           {"version", QStringLiteral("1.0")}});
    xml.open("rootfiles");
    // The path counts from the root of the archive, hence the directory in front; the manifest's
    // hrefs count from the package document itself. The two names are joined with nothing between
    // them, so package_dir must bring its own separator.
    xml.empty("rootfile", {{"full-path", package_dir + opf_name},
                           {"media-type", QStringLiteral("application/oebps-package+xml")}});
    xml.close("rootfiles");
    xml.close("container");
    return xml.take();
}

QByteArray package_document(const Package& package)
{
    const BookMetadata& book = package.metadata;
    // Two lines a chapter: its manifest item and its spine itemref.
    XmlOut xml(package.chapters.size() * 2);
    // unique-identifier refers to the dc:identifier element by its id, so "pub-id" here and there
    // must stay the same.
    xml.open("package", {{"xmlns", QStringLiteral("http://www.idpf.org/2007/opf")},
                         {"version", QStringLiteral("3.0")},
                         {"unique-identifier", QStringLiteral("pub-id")},
                         {"xml:lang", book.language}});
    xml.open("metadata", {{"xmlns:dc", QStringLiteral("http://purl.org/dc/elements/1.1/")}});
    xml.text("dc:identifier", book.identifier, {{"id", QStringLiteral("pub-id")}});
    xml.text("dc:title", book.title);
    xml.text("dc:language", book.language);
    for (const QString& creator : book.creators)
        xml.text("dc:creator", creator);
    // Holds the writer by reference, so the copy that write_accessibility() receives still writes
    // into this document, at the current depth.
    auto meta = [&xml](const QString& property, const QString& value) {
        xml.text("meta", value, {{"property", property}});
    };
    // The T and Z in the format are literal letters and toString() converts nothing, so `modified`
    // must already be in UTC for the Z to be true.
    meta(QStringLiteral("dcterms:modified"), package.modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    write_accessibility(meta, package);
    xml.close("metadata");

    xml.open("manifest");
    auto item = [&xml](const QString& id, const QString& name, const QString& type, const QString& properties) {
        const QString href = QString::fromLatin1(href_for(name));
        if (properties.isEmpty())
            xml.empty("item", {{"id", id}, {"href", href}, {"media-type", type}});
        else
            xml.empty("item", {{"id", id}, {"href", href}, {"media-type", type}, {"properties", properties}});
    };
    const QString xhtml_type = QStringLiteral("application/xhtml+xml");
    // The spine refers to these ids, so each must be unique in the manifest and differ from "ncx"
    // and nav_item_id.
    for (const PackageChapter& chapter : package.chapters)
        item(chapter.id, chapter.name, xhtml_type, property_list(chapter.properties));
    // The spine's toc attribute names this id.
    item(QStringLiteral("ncx"), ncx_name, QStringLiteral("application/x-dtbncx+xml"), {});
    // The "nav" property is what tells a reading system which item is the navigation document.
    item(QString::fromUtf16(nav_item_id), nav_name, xhtml_type, QStringLiteral("nav"));
    xml.close("manifest");

    xml.open("spine", {{"toc", QStringLiteral("ncx")}});
    // The contents page comes first in the reading order, before the first chapter.
    xml.empty("itemref", {{"idref", QString::fromUtf16(nav_item_id)}});
    for (const PackageChapter& chapter : package.chapters)
        xml.empty("itemref", {{"idref", chapter.id}});
    xml.close("spine");
    xml.close("package");
    return xml.take();
}

QByteArray nav_document(const Package& package)
{
    // Three lines a chapter: the li start tag, the link and the li end tag.
    XmlOut xml(package.chapters.size() * 3);
    start_xhtml(xml, package.metadata.language, package.metadata.title);
    xml.open("body");
    xml.open("nav", {{"epub:type", QStringLiteral("toc")},
                     {"id", QStringLiteral("toc")},
                     {"role", QStringLiteral("doc-toc")}});  // epub:type's ARIA twin
    xml.text("h1", QStringLiteral("Table of Contents"));
    xml.open("ol");
    for (const TocLine& line : toc_lines(package)) {
        xml.open("li", {{"id", line.id}});
        xml.text("a", line.label, {{"href", QString::fromLatin1(line.href)}});
        xml.close("li");
    }
    xml.close("ol");
    xml.close("nav");
    xml.close("body");
    xml.close("html");
    return xml.take();
}

QByteArray ncx_document(const Package& package)
{
    const BookMetadata& book = package.metadata;
    // Six lines a chapter, from the navPoint start tag to its end tag.
    XmlOut xml(package.chapters.size() * 6);
    xml.open("ncx", {{"xmlns", QStringLiteral("http://www.daisy.org/z3986/2005/ncx/")},
                     {"version", QStringLiteral("2005-1")},
                     {"xml:lang", book.language}});
    xml.open("head");
    auto meta = [&xml](const QString& name, const QString& content) {
        xml.empty("meta", {{"name", name}, {"content", content}});
    };
    // Must equal the dc:identifier of the package document, which ties the NCX to its book; both
    // come from the same field.
    meta(QStringLiteral("dtb:uid"), book.identifier);
    // The navPoints below are not nested, so the depth is 1; nested entries would need a higher
    // number.
    meta(QStringLiteral("dtb:depth"), QStringLiteral("1"));
    meta(QStringLiteral("dtb:totalPageCount"), QStringLiteral("0"));
    meta(QStringLiteral("dtb:maxPageNumber"), QStringLiteral("0"));
    xml.close("head");
    xml.open("docTitle");
    xml.text("text", book.title);
    xml.close("docTitle");
    xml.open("navMap");
    int order = 0;
    for (const TocLine& line : toc_lines(package)) {
        // playOrder counts from 1 in the order of the contents: the increment comes before the
        // use, so the first navPoint gets 1 and the third gets 3.
        xml.open("navPoint", {{"id", line.id}, {"playOrder", QString::number(++order)}});
        xml.open("navLabel");
        xml.text("text", line.label);
        xml.close("navLabel");
        xml.empty("content", {{"src", QString::fromLatin1(line.href)}});
        xml.close("navPoint");
    }
    xml.close("navMap");
    xml.close("ncx");
    return xml.take();
}

}  // namespace bindery::epub
