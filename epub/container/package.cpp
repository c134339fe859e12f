// The package documents of a book: the container file, the package document (metadata,
// manifest, reading order), the navigation document and the NCX.
#include "package.h"

#include "contents_heading.h"
#include "names.h"
#include "xml_text.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace bindery::epub {

namespace {

// An attribute's value or an element's text: UTF-8 as it stands, or a QString. The package
// documents of a large folder hold tens of thousands of names: what is already UTF-8 is
// written without a conversion.
class Text {
public:
    Text(const QString& text) : utf16_(&text) {}   // NOLINT: converts implicitly on purpose
    Text(QByteArrayView utf8) : utf8_(utf8) {}     // NOLINT
    Text(const QByteArray& utf8) : utf8_(utf8) {}  // NOLINT
    Text(const char* utf8) : utf8_(utf8) {}        // NOLINT

    // The UTF-8, converted into `room` if it must be.
    QByteArrayView utf8(QByteArray& room) const
    {
        if (!utf16_)
            return utf8_;
        room = utf16_->toUtf8();
        return room;
    }

private:
    const QString* utf16_ = nullptr;
    QByteArrayView utf8_;
};

// Indented XML, four spaces a level, an element of text alone on one line: the package
// documents of a folder of 20,000 files run to megabytes, and a general XML writer took a
// tenth of a second over them. Bytes are copied in place: QByteArray::append() costs more
// than the copy for the short strings a document is made of.
class XmlOut {
public:
    using Attributes = std::initializer_list<std::pair<const char*, Text>>;

    // `lines`: about how many lines the document will have, to spare growing it.
    explicit XmlOut(size_t lines = 0)
    {
        out_.resize(qsizetype(lines) * 64 + 1024);
        data_ = out_.data();
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    }

    void raw_line(const char* line)
    {
        put(line);
        put('\n');
    }

    void open(const char* name, Attributes attributes = {})
    {
        start_tag(name, attributes);
        put(">\n");
        ++depth_;
    }

    void close(const char* name)
    {
        --depth_;
        indent();
        end_tag(name);
    }

    void empty(const char* name, Attributes attributes = {})
    {
        start_tag(name, attributes);
        put("/>\n");
    }

    void text(const char* name, const Text& text, Attributes attributes = {})
    {
        start_tag(name, attributes);
        put('>');
        escaped(text, false);
        end_tag(name);
    }

    QByteArray take()
    {
        out_.truncate(qsizetype(used_));
        return std::move(out_);
    }

    // Characters beyond the Basic Multilingual Plane written as references: the XML reader
    // EPUBCheck reads the NCX with (Xerces 2.12) fails on some of their four-byte sequences,
    // where every reading system reads them.
    void write_beyond_bmp_as_references() { references_ = true; }

private:
    void put(const char* bytes, size_t length)
    {
        if (used_ + length > size_t(out_.size())) {
            out_.resize(std::max(out_.size() * 2, qsizetype(used_ + length)));
            data_ = out_.data();
        }
        std::memcpy(data_ + used_, bytes, length);
        used_ += length;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(char c) { put(&c, 1); }

    void indent()
    {
        static constexpr char spaces[] = "                                                                ";
        for (size_t left = size_t(depth_) * 4; left > 0;) {
            const size_t now = std::min(left, sizeof spaces - 1);
            put(spaces, now);
            left -= now;
        }
    }

    void end_tag(const char* name)
    {
        put("</");
        put(name);
        put(">\n");
    }

    void start_tag(const char* name, Attributes attributes)
    {
        indent();
        put('<');
        put(name);
        for (const auto& [attribute, value] : attributes) {
            put(' ');
            put(attribute);
            put("=\"");
            escaped(value, true);
            put('"');
        }
    }

    // The quote in text too, as these documents have always been written.
    void escaped(const Text& text, bool attribute)
    {
        QByteArray room;
        out_.truncate(qsizetype(used_));
        const qsizetype from = out_.size();
        append_xml_escaped(out_, text.utf8(room), attribute ? XmlPlace::Attribute : XmlPlace::QuotedText);
        if (references_ && std::any_of(out_.cbegin() + from, out_.cend(), [](char c) {
                return static_cast<unsigned char>(c) >= 0xF0;
            })) {
            const QByteArray written = out_.sliced(from);
            out_.truncate(from);
            for (const char32_t c : QString::fromUtf8(written).toUcs4()) {
                if (c >= 0x10000)
                    out_.append("&#x").append(QByteArray::number(uint(c), 16).toUpper()).append(';');
                else
                    out_.append(QString::fromUcs4(&c, 1).toUtf8());
            }
        }
        used_ = size_t(out_.size());
        out_.resize(std::max(out_.capacity(), out_.size()));  // room again, as put() expects it
        data_ = out_.data();
    }

    QByteArray out_;  // its size is room; what is written ends at used_
    char* data_ = nullptr;
    size_t used_ = 0;
    int depth_ = 0;
    bool references_ = false;
};

void start_xhtml(XmlOut& xml, const QString& language, const QString& title)
{
    xml.raw_line("<!DOCTYPE html>");
    xml.open("html",
             {{"xmlns", QStringLiteral("http://www.w3.org/1999/xhtml")},
              {"xmlns:epub", QStringLiteral("http://www.idpf.org/2007/ops")},
              {"lang", language},
              {"xml:lang", language}});
    xml.open("head");
    xml.text("title", title);
    xml.close("head");
}

}  // namespace

std::vector<TocLine> toc_lines(const Package& package)
{
    std::vector<TocLine> lines;
    lines.reserve(package.chapters.size() + 1);
    QSet<QByteArray> used{QByteArrayLiteral("toc")};  // the nav element's own id
    used.reserve(qsizetype(package.chapters.size()) + 1);
    for (const PackageChapter& chapter : package.chapters) {
        const QString& label = is_blank(chapter.entry.label) ? chapter.title : chapter.entry.label;
        lines.push_back({xml_id(chapter.entry.identifier, used), href_for(chapter.name), label.toUtf8()});
    }
    if (lines.empty())  // the formats require one entry at least: point at the contents
        lines.push_back(
            {xml_id(QStringLiteral("contents"), used), href_for(nav_name), package.metadata.title.toUtf8()});
    return lines;
}

namespace {

// The manifest id of the chapter at a position, written in place: a large folder has tens of
// thousands of them.
class ChapterId {
public:
    QByteArrayView of(size_t k)
    {
        const char* const end = std::to_chars(id_ + prefix, id_ + sizeof id_, k + 1).ptr;
        return QByteArrayView(id_, end - id_);
    }

private:
    static constexpr size_t prefix = 8;
    char id_[32] = "chapter-";
};

const char* property_list(bool svg, bool mathml)
{
    if (mathml)
        return svg ? "mathml svg" : "mathml";
    return svg ? "svg" : "";
}

// The manifest id of a split chapter's document after its first.
QByteArray document_id(QByteArrayView chapter_id, size_t k)
{
    return chapter_id.toByteArray() + '-' + QByteArray::number(qulonglong(k + 1));
}

// Accessibility metadata, true to what the chapters hold: text with headings and a table of
// contents; SVG adds a visual mode. Nothing moves or flashes: scripts and animations never
// reach a book.
template <typename Meta>
void write_accessibility(Meta meta, const Package& package)
{
    auto any = [&package](bool ContentProperties::*property) {
        return std::any_of(package.chapters.begin(), package.chapters.end(),
                           [&](const PackageChapter& c) { return c.properties.*property; });
    };
    const bool svg = any(&ContentProperties::svg);
    const bool cover = !package.metadata.cover.bytes.isEmpty();
    const bool pictures = !package.pictures.empty();
    meta(QStringLiteral("schema:accessMode"), QStringLiteral("textual"));
    if (svg || cover || pictures)
        meta(QStringLiteral("schema:accessMode"), QStringLiteral("visual"));
    meta(QStringLiteral("schema:accessModeSufficient"), QStringLiteral("textual"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("structuralNavigation"));
    meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("tableOfContents"));
    if (any(&ContentProperties::mathml))
        meta(QStringLiteral("schema:accessibilityFeature"), QStringLiteral("MathML"));
    meta(QStringLiteral("schema:accessibilityHazard"), QStringLiteral("none"));
    QString summary = QStringLiteral("Text in chapters, one per source file, each opening with its title as a "
                                     "heading, and a table of contents.");
    if (cover)
        summary += QStringLiteral(" The cover is an image, described by the book's title.");
    if (pictures)
        summary += QStringLiteral(" Some chapters hold pictures, described by the text alternative their source "
                                  "gives, or marked as decoration where it gives none.");
    if (svg)
        summary += QStringLiteral(" Some chapters hold drawings (SVG) that have no text alternative.");
    else if (!cover && !pictures)
        summary += QStringLiteral(" There are no images or media.");
    meta(QStringLiteral("schema:accessibilitySummary"), summary);
}

}  // namespace

QByteArray container_document()
{
    XmlOut xml;
    xml.open("container",
             {{"xmlns", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container")},
              {"version", QStringLiteral("1.0")}});
    xml.open("rootfiles");
    xml.empty("rootfile",
              {{"full-path", package_dir + opf_name}, {"media-type", QStringLiteral("application/oebps-package+xml")}});
    xml.close("rootfiles");
    xml.close("container");
    return xml.take();
}

QByteArray package_document(const Package& package)
{
    const BookMetadata& book = package.metadata;
    XmlOut xml(package.chapters.size() * 2);
    xml.open("package",
             {{"xmlns", QStringLiteral("http://www.idpf.org/2007/opf")},
              {"version", QStringLiteral("3.0")},
              {"unique-identifier", QStringLiteral("pub-id")},
              {"xml:lang", book.language}});
    xml.open("metadata", {{"xmlns:dc", QStringLiteral("http://purl.org/dc/elements/1.1/")}});
    xml.text("dc:identifier", book.identifier, {{"id", QStringLiteral("pub-id")}});
    auto meta = [&xml](const QString& property, const QString& value) {
        xml.text("meta", value, {{"property", property}});
    };
    auto refining = [&xml](const QString& id, const QString& property, const QString& value) {
        xml.text("meta", value, {{"refines", u'#' + id}, {"property", property}});
    };
    if (book.subtitle.isEmpty()) {
        xml.text("dc:title", book.title);
    } else {
        // Both titles, each said to be what it is: readers that know one title show the first.
        xml.text("dc:title", book.title, {{"id", QStringLiteral("title")}});
        refining(QStringLiteral("title"), QStringLiteral("title-type"), QStringLiteral("main"));
        xml.text("dc:title", book.subtitle, {{"id", QStringLiteral("subtitle")}});
        refining(QStringLiteral("subtitle"), QStringLiteral("title-type"), QStringLiteral("subtitle"));
    }
    xml.text("dc:language", book.language);
    for (const QString& creator : book.creators)
        xml.text("dc:creator", creator);
    auto optional = [&xml](const char* element, const QString& value) {
        if (!value.isEmpty())
            xml.text(element, value);
    };
    optional("dc:description", book.description);
    optional("dc:publisher", book.publisher);
    optional("dc:date", book.date);
    optional("dc:rights", book.rights);
    for (const QString& subject : book.subjects)
        xml.text("dc:subject", subject);
    meta(QStringLiteral("dcterms:modified"), package.modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    if (!book.series.isEmpty()) {
        // As EPUB 3 says it, and as calibre and KOReader read it.
        xml.text("meta", book.series, {{"property", "belongs-to-collection"}, {"id", QStringLiteral("series")}});
        refining(QStringLiteral("series"), QStringLiteral("collection-type"), QStringLiteral("series"));
        if (!book.series_index.isEmpty())
            refining(QStringLiteral("series"), QStringLiteral("group-position"), book.series_index);
        xml.empty("meta", {{"name", "calibre:series"}, {"content", book.series}});
        if (!book.series_index.isEmpty())
            xml.empty("meta", {{"name", "calibre:series_index"}, {"content", book.series_index}});
    }
    write_accessibility(meta, package);
    const bool cover = !book.cover.bytes.isEmpty();
    if (cover)  // for readers that know only the EPUB 2 way of naming a cover
        xml.empty("meta", {{"name", "cover"}, {"content", "cover-image"}});
    xml.close("metadata");

    xml.open("manifest");
    auto item = [&xml](const Text& id, const QString& name, const char* type, const char* properties) {
        const QByteArray href = href_for(name);
        if (*properties == '\0')
            xml.empty("item", {{"id", id}, {"href", href}, {"media-type", type}});
        else
            xml.empty("item", {{"id", id}, {"href", href}, {"media-type", type}, {"properties", properties}});
    };
    const char* const xhtml_type = "application/xhtml+xml";
    ChapterId id;
    for (size_t k = 0; k < package.chapters.size(); ++k) {
        const PackageChapter& chapter = package.chapters[k];
        if (chapter.documents.empty()) {
            item(id.of(k), chapter.name, xhtml_type, property_list(chapter.properties.svg, chapter.properties.mathml));
            continue;
        }
        for (size_t d = 0; d < chapter.documents.size(); ++d) {
            const ChapterDocument& doc = chapter.documents[d];
            const char* const properties = property_list(doc.svg, doc.mathml);
            if (d == 0)
                item(id.of(k), doc.name, xhtml_type, properties);
            else
                item(document_id(id.of(k), d), doc.name, xhtml_type, properties);
        }
    }
    for (size_t k = 0; k < package.pictures.size(); ++k) {
        const QByteArray media_type = package.pictures[k].media_type.toUtf8();
        item(QStringLiteral("image-%1").arg(k + 1), package.pictures[k].name, media_type.constData(), "");
    }
    const QString nav_id = QString::fromUtf16(nav_item_id);
    item("ncx", ncx_name, "application/x-dtbncx+xml", "");
    item(nav_id, nav_name, xhtml_type, "nav");
    if (cover) {
        const QByteArray media_type = book.cover.media_type.toUtf8();
        item("cover-image", cover_image_name(book.cover), media_type.constData(), "cover-image");
        item("cover", cover_page_name, xhtml_type, "");
    }
    xml.close("manifest");

    xml.open("spine", {{"toc", "ncx"}});
    if (cover)
        xml.empty("itemref", {{"idref", "cover"}});
    xml.empty("itemref", {{"idref", nav_id}});
    for (size_t k = 0; k < package.chapters.size(); ++k) {
        xml.empty("itemref", {{"idref", id.of(k)}});
        for (size_t d = 1; d < package.chapters[k].documents.size(); ++d)
            xml.empty("itemref", {{"idref", document_id(id.of(k), d)}});
    }
    xml.close("spine");
    xml.close("package");
    return xml.take();
}

QByteArray nav_document(const Package& package, const std::vector<TocLine>& toc)
{
    XmlOut xml(package.chapters.size() * 3);
    start_xhtml(xml, package.metadata.language, package.metadata.title);
    xml.open("body");
    xml.open("nav",
             {{"epub:type", QStringLiteral("toc")},
              {"id", QStringLiteral("toc")},
              {"role", QStringLiteral("doc-toc")}});  // epub:type's ARIA twin
    // In the book's language; where it has no heading here, an English one, said to be English.
    const ContentsHeading heading = contents_heading(language_or_und(package.metadata.language));
    if (heading.english)
        xml.text("h1", heading.text, {{"lang", QStringLiteral("en")}, {"xml:lang", QStringLiteral("en")}});
    else
        xml.text("h1", heading.text);
    xml.open("ol");
    for (const TocLine& line : toc) {
        xml.open("li", {{"id", line.id}});
        xml.text("a", line.label, {{"href", line.href}});
        xml.close("li");
    }
    xml.close("ol");
    xml.close("nav");
    xml.close("body");
    xml.close("html");
    return xml.take();
}

QByteArray ncx_document(const Package& package, const std::vector<TocLine>& toc)
{
    const BookMetadata& book = package.metadata;
    XmlOut xml(package.chapters.size() * 6);
    xml.write_beyond_bmp_as_references();
    xml.open("ncx",
             {{"xmlns", QStringLiteral("http://www.daisy.org/z3986/2005/ncx/")},
              {"version", QStringLiteral("2005-1")},
              {"xml:lang", book.language}});
    xml.open("head");
    auto meta = [&xml](const QString& name, const QString& content) {
        xml.empty("meta", {{"name", name}, {"content", content}});
    };
    meta(QStringLiteral("dtb:uid"), book.identifier);
    meta(QStringLiteral("dtb:depth"), QStringLiteral("1"));
    meta(QStringLiteral("dtb:totalPageCount"), QStringLiteral("0"));
    meta(QStringLiteral("dtb:maxPageNumber"), QStringLiteral("0"));
    xml.close("head");
    xml.open("docTitle");
    xml.text("text", book.title);
    xml.close("docTitle");
    xml.open("navMap");
    int order = 0;
    for (const TocLine& line : toc) {
        char number[24];
        const char* const end = std::to_chars(number, number + sizeof number, ++order).ptr;
        xml.open("navPoint", {{"id", line.id}, {"playOrder", QByteArrayView(number, end - number)}});
        xml.open("navLabel");
        xml.text("text", line.label);
        xml.close("navLabel");
        xml.empty("content", {{"src", line.href}});
        xml.close("navPoint");
    }
    xml.close("navMap");
    xml.close("ncx");
    return xml.take();
}

QString cover_image_name(const CoverImage& cover)
{
    return QStringLiteral("cover.") + cover.extension;
}

QByteArray cover_document(const Package& package)
{
    XmlOut xml;
    start_xhtml(xml, package.metadata.language, package.metadata.title);
    xml.open("body", {{"epub:type", QStringLiteral("cover")}});
    xml.empty("img",
              {{"src", href_for(cover_image_name(package.metadata.cover))},
               {"alt", package.metadata.title},
               {"role", QStringLiteral("doc-cover")}});
    xml.close("body");
    xml.close("html");
    return xml.take();
}

QByteArray nav_document(const Package& package)
{
    return nav_document(package, toc_lines(package));
}

QByteArray ncx_document(const Package& package)
{
    return ncx_document(package, toc_lines(package));
}

}  // namespace bindery::epub
