// The package documents of a book: the container file, the package document (metadata,
// manifest, reading order), the navigation document and the NCX.
#include "package.h"

#include "names.h"
#include "xml_text.h"

#include <QSet>
#include <QXmlStreamWriter>

#include <algorithm>

namespace bindery::epub {

namespace {

void start_xhtml(QXmlStreamWriter& xml, const QString& language, const QString& title)
{
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE html>"));
    xml.writeStartElement(QStringLiteral("html"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/1999/xhtml"));
    xml.writeNamespace(QStringLiteral("http://www.idpf.org/2007/ops"), QStringLiteral("epub"));
    xml.writeAttribute(QStringLiteral("lang"), language);
    xml.writeAttribute(QStringLiteral("xml:lang"), language);
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeEndElement();
}

struct TocLine {
    QString id;
    QByteArray href;
    QString label;
};

// The table of contents, as both the navigation document and the NCX list it.
std::vector<TocLine> toc_lines(const Package& package)
{
    std::vector<TocLine> lines;
    QSet<QString> used{QStringLiteral("toc")};  // the nav element's own id
    for (const PackageChapter& chapter : package.chapters) {
        const QString& label = chapter.entry.label.trimmed().isEmpty() ? chapter.title : chapter.entry.label;
        lines.push_back({xml_id(chapter.entry.identifier, used), href_for(chapter.name), label});
    }
    if (lines.empty())  // the formats require one entry at least: point at the contents
        lines.push_back({xml_id(QStringLiteral("contents"), used), href_for(nav_name), package.metadata.title});
    return lines;
}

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

QString shown_title(const QString& title, const QString& file_name)
{
    if (!title.trimmed().isEmpty())
        return title;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return written_text(dot > 0 ? file_name.left(dot) : file_name);
}

QString language_or_und(const QString& language)
{
    return language.isEmpty() ? QStringLiteral("und") : language;
}

QByteArray container_document()
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("container"));
    xml.writeDefaultNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("rootfiles"));
    xml.writeEmptyElement(QStringLiteral("rootfile"));
    xml.writeAttribute(QStringLiteral("full-path"), package_dir + opf_name);
    xml.writeAttribute(QStringLiteral("media-type"), QStringLiteral("application/oebps-package+xml"));
    xml.writeEndDocument();
    return out;
}

QByteArray package_document(const Package& package)
{
    const BookMetadata& book = package.metadata;
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("package"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.idpf.org/2007/opf"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    xml.writeAttribute(QStringLiteral("unique-identifier"), QStringLiteral("pub-id"));
    xml.writeAttribute(QStringLiteral("xml:lang"), book.language);

    const QString dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
    xml.writeStartElement(QStringLiteral("metadata"));
    xml.writeNamespace(dc, QStringLiteral("dc"));
    xml.writeStartElement(dc, QStringLiteral("identifier"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("pub-id"));
    xml.writeCharacters(book.identifier);
    xml.writeEndElement();
    xml.writeTextElement(dc, QStringLiteral("title"), book.title);
    xml.writeTextElement(dc, QStringLiteral("language"), book.language);
    for (const QString& creator : book.creators)
        xml.writeTextElement(dc, QStringLiteral("creator"), creator);
    auto meta = [&xml](const QString& property, const QString& value) {
        xml.writeStartElement(QStringLiteral("meta"));
        xml.writeAttribute(QStringLiteral("property"), property);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    meta(QStringLiteral("dcterms:modified"), package.modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    write_accessibility(meta, package);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("manifest"));
    auto item = [&xml](const QString& id, const QString& name, const QString& type, const QString& properties) {
        xml.writeEmptyElement(QStringLiteral("item"));
        xml.writeAttribute(QStringLiteral("id"), id);
        xml.writeAttribute(QStringLiteral("href"), QString::fromLatin1(href_for(name)));
        xml.writeAttribute(QStringLiteral("media-type"), type);
        if (!properties.isEmpty())
            xml.writeAttribute(QStringLiteral("properties"), properties);
    };
    const QString xhtml_type = QStringLiteral("application/xhtml+xml");
    for (const PackageChapter& chapter : package.chapters)
        item(chapter.id, chapter.name, xhtml_type, property_list(chapter.properties));
    item(QStringLiteral("ncx"), ncx_name, QStringLiteral("application/x-dtbncx+xml"), {});
    item(QString::fromUtf16(nav_item_id), nav_name, xhtml_type, QStringLiteral("nav"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("spine"));
    xml.writeAttribute(QStringLiteral("toc"), QStringLiteral("ncx"));
    xml.writeEmptyElement(QStringLiteral("itemref"));
    xml.writeAttribute(QStringLiteral("idref"), QString::fromUtf16(nav_item_id));
    for (const PackageChapter& chapter : package.chapters) {
        xml.writeEmptyElement(QStringLiteral("itemref"));
        xml.writeAttribute(QStringLiteral("idref"), chapter.id);
    }
    xml.writeEndDocument();
    return out;
}

QByteArray nav_document(const Package& package)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    start_xhtml(xml, package.metadata.language, package.metadata.title);
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeStartElement(QStringLiteral("nav"));
    xml.writeAttribute(QStringLiteral("http://www.idpf.org/2007/ops"), QStringLiteral("type"), QStringLiteral("toc"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("toc"));
    xml.writeAttribute(QStringLiteral("role"), QStringLiteral("doc-toc"));  // epub:type's ARIA twin
    xml.writeTextElement(QStringLiteral("h1"), QStringLiteral("Table of Contents"));
    xml.writeStartElement(QStringLiteral("ol"));
    for (const TocLine& line : toc_lines(package)) {
        xml.writeStartElement(QStringLiteral("li"));
        xml.writeAttribute(QStringLiteral("id"), line.id);
        xml.writeStartElement(QStringLiteral("a"));
        xml.writeAttribute(QStringLiteral("href"), QString::fromLatin1(line.href));
        xml.writeCharacters(line.label);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

QByteArray ncx_document(const Package& package)
{
    const BookMetadata& book = package.metadata;
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ncx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.daisy.org/z3986/2005/ncx/"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2005-1"));
    xml.writeAttribute(QStringLiteral("xml:lang"), book.language);
    xml.writeStartElement(QStringLiteral("head"));
    auto meta = [&xml](const QString& name, const QString& content) {
        xml.writeEmptyElement(QStringLiteral("meta"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("content"), content);
    };
    meta(QStringLiteral("dtb:uid"), book.identifier);
    meta(QStringLiteral("dtb:depth"), QStringLiteral("1"));
    meta(QStringLiteral("dtb:totalPageCount"), QStringLiteral("0"));
    meta(QStringLiteral("dtb:maxPageNumber"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("docTitle"));
    xml.writeTextElement(QStringLiteral("text"), book.title);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("navMap"));
    int order = 0;
    for (const TocLine& line : toc_lines(package)) {
        xml.writeStartElement(QStringLiteral("navPoint"));
        xml.writeAttribute(QStringLiteral("id"), line.id);
        xml.writeAttribute(QStringLiteral("playOrder"), QString::number(++order));
        xml.writeStartElement(QStringLiteral("navLabel"));
        xml.writeTextElement(QStringLiteral("text"), line.label);
        xml.writeEndElement();
        xml.writeEmptyElement(QStringLiteral("content"));
        xml.writeAttribute(QStringLiteral("src"), QString::fromLatin1(line.href));
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

}  // namespace bindery::epub
