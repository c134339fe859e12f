#include "writer.h"

#include "error.h"
#include "names.h"
#include "xhtml.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>

#include <zip.h>

#include <memory>
#include <vector>

namespace bindery::epub {

namespace {

const QString package_dir = QStringLiteral("EPUB/");
const QString opf_name = QStringLiteral("content.opf");
const QString nav_name = QStringLiteral("nav.xhtml");
const QString ncx_name = QStringLiteral("toc.ncx");

// Text without the characters that XML forbids, which QXmlStreamWriter would write as they are.
QString xml_clean(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (is_xml_char(c))
            clean += QString::fromUcs4(&c, 1);
    }
    return clean;
}

QDateTime modification_time()
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok && epoch >= 0)
        return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

// The chapter as the reader sees it named: its title, or its file name without extension.
QString shown_title(const QString& title, const QString& file_name)
{
    const QString clean = xml_clean(title);
    if (!clean.trimmed().isEmpty())
        return clean;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return xml_clean(dot > 0 ? file_name.left(dot) : file_name);
}

struct Item {
    QString id;
    QString name;  // inside package_dir
    QString properties;
};

// Everything the package documents need, worked out once from the book.
struct Plan {
    std::vector<Item> chapters;          // parallel to book.documents
    QHash<QString, qsizetype> by_file;   // document file_name -> index
    std::vector<XhtmlBody> bodies;       // parallel to book.documents
};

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

QByteArray chapter_document(const ContentDocument& doc, const QString& language,
                            const XhtmlBody& body)
{
    QByteArray head;
    QXmlStreamWriter xml(&head);
    start_xhtml(xml, language, shown_title(doc.title, doc.file_name));
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeCharacters(QString());  // closes the start tag, so the body can follow
    QByteArray out;
    out.reserve(head.size() + body.xhtml.size() + 32);
    out.append(head).append(body.xhtml).append("</body></html>\n");
    return out;
}

struct TocLine {
    QString id;
    QByteArray href;
    QString label;
};

std::vector<TocLine> toc_lines(const Book& book, const Plan& plan, const QString& reserved_id)
{
    std::vector<TocLine> lines;
    QSet<QString> used{reserved_id};
    for (const TocEntry& entry : book.toc) {
        const qsizetype index = plan.by_file.value(entry.target, -1);
        const ContentDocument& doc = book.documents[size_t(index)];
        const QString label = entry.label.trimmed().isEmpty() ? shown_title(doc.title, doc.file_name)
                                                              : xml_clean(entry.label);
        lines.push_back({xml_id(entry.identifier, used), href_for(plan.chapters[size_t(index)].name),
                         shown_title(label, doc.file_name)});
    }
    if (lines.empty())  // the formats require one entry at least: point at the contents
        lines.push_back({xml_id(QStringLiteral("contents"), used), href_for(nav_name),
                         xml_clean(book.title)});
    return lines;
}

QByteArray nav_document(const Book& book, const std::vector<TocLine>& lines)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    start_xhtml(xml, book.language, xml_clean(book.title));
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeStartElement(QStringLiteral("nav"));
    xml.writeAttribute(QStringLiteral("http://www.idpf.org/2007/ops"), QStringLiteral("type"),
                       QStringLiteral("toc"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("toc"));
    xml.writeTextElement(QStringLiteral("h1"), QStringLiteral("Table of Contents"));
    xml.writeStartElement(QStringLiteral("ol"));
    for (const TocLine& line : lines) {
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

QByteArray ncx_document(const Book& book, const std::vector<TocLine>& lines)
{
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
    meta(QStringLiteral("dtb:uid"), xml_clean(book.identifier));
    meta(QStringLiteral("dtb:depth"), QStringLiteral("1"));
    meta(QStringLiteral("dtb:totalPageCount"), QStringLiteral("0"));
    meta(QStringLiteral("dtb:maxPageNumber"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("docTitle"));
    xml.writeTextElement(QStringLiteral("text"), xml_clean(book.title));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("navMap"));
    int order = 0;
    for (const TocLine& line : lines) {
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

QByteArray package_document(const Book& book, const Plan& plan, const QDateTime& modified)
{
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
    xml.writeCharacters(xml_clean(book.identifier));
    xml.writeEndElement();
    xml.writeTextElement(dc, QStringLiteral("title"), xml_clean(book.title));
    xml.writeTextElement(dc, QStringLiteral("language"), book.language);
    for (const QString& creator : book.creators)
        xml.writeTextElement(dc, QStringLiteral("creator"), xml_clean(creator));
    xml.writeStartElement(QStringLiteral("meta"));
    xml.writeAttribute(QStringLiteral("property"), QStringLiteral("dcterms:modified"));
    xml.writeCharacters(modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("manifest"));
    auto item = [&xml](const QString& id, const QString& name, const QString& type,
                       const QString& properties) {
        xml.writeEmptyElement(QStringLiteral("item"));
        xml.writeAttribute(QStringLiteral("id"), id);
        xml.writeAttribute(QStringLiteral("href"), QString::fromLatin1(href_for(name)));
        xml.writeAttribute(QStringLiteral("media-type"), type);
        if (!properties.isEmpty())
            xml.writeAttribute(QStringLiteral("properties"), properties);
    };
    const QString xhtml_type = QStringLiteral("application/xhtml+xml");
    for (const Item& chapter : plan.chapters)
        item(chapter.id, chapter.name, xhtml_type, chapter.properties);
    if (book.has_ncx)
        item(QStringLiteral("ncx"), ncx_name, QStringLiteral("application/x-dtbncx+xml"), {});
    item(QString::fromUtf16(nav_item_id), nav_name, xhtml_type, QStringLiteral("nav"));
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("spine"));
    if (book.has_ncx)
        xml.writeAttribute(QStringLiteral("toc"), QStringLiteral("ncx"));
    for (const QString& entry : book.spine) {
        xml.writeEmptyElement(QStringLiteral("itemref"));
        xml.writeAttribute(QStringLiteral("idref"),
                           entry == nav_item_id ? entry
                                                : plan.chapters[size_t(plan.by_file.value(entry))].id);
    }
    xml.writeEndDocument();
    return out;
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

Plan make_plan(const Book& book)
{
    Plan plan;
    UniqueNames names;
    names.take(opf_name);
    names.take(nav_name);
    names.take(ncx_name);
    plan.chapters.reserve(book.documents.size());
    plan.bodies.reserve(book.documents.size());
    for (size_t k = 0; k < book.documents.size(); ++k) {
        const ContentDocument& doc = book.documents[k];
        if (plan.by_file.contains(doc.file_name))
            throw Error(QStringLiteral("%1: two documents have this name").arg(doc.file_name));
        plan.by_file.insert(doc.file_name, qsizetype(k));
        XhtmlBody body = repair_fragment(doc.markup);
        QStringList properties;
        if (body.mathml)
            properties << QStringLiteral("mathml");
        if (body.scripted)
            properties << QStringLiteral("scripted");
        if (body.svg)
            properties << QStringLiteral("svg");
        plan.chapters.push_back({QStringLiteral("chapter-%1").arg(k + 1),
                                 names.take(container_name(doc.file_name)),
                                 properties.join(u' ')});
        plan.bodies.push_back(std::move(body));
    }
    for (const TocEntry& entry : book.toc)
        if (!plan.by_file.contains(entry.target))
            throw Error(QStringLiteral("%1: the table of contents points at a missing document")
                            .arg(entry.target));
    for (const QString& entry : book.spine)
        if (entry != nav_item_id && !plan.by_file.contains(entry))
            throw Error(QStringLiteral("%1: the reading order names a missing document").arg(entry));
    return plan;
}

// libzip: the archive is written to a temporary file beside `path` and renamed over it
// by zip_close(); zip_discard() drops everything without touching `path`.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

class Container {
public:
    Container(const QString& path, const QDateTime& modified)
        : path_(path), mtime_(std::max<qint64>(modified.toSecsSinceEpoch(), 315532800))
    {
        int code = 0;
        archive_.reset(zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!archive_) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
            zip_error_fini(&error);
            fail(reason);
        }
    }

    // The data must stay alive until close().
    void add(const QString& name, const QByteArray& data, bool compress)
    {
        zip_source_t* source = zip_source_buffer(archive_.get(), data.constData(), zip_uint64_t(data.size()), 0);
        if (!source)
            fail_archive();
        const zip_int64_t index = zip_file_add(archive_.get(), name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            fail_archive();
        }
        const auto at = zip_uint64_t(index);
        if (zip_set_file_compression(archive_.get(), at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0
            || zip_file_set_mtime(archive_.get(), at, time_t(mtime_), 0) != 0)
            fail_archive();
    }

    void close()
    {
        if (zip_close(archive_.get()) != 0)
            fail_archive();
        archive_.release();  // zip_close() freed it
    }

private:
    [[noreturn]] void fail(const QString& reason) const
    {
        throw Error(QStringLiteral("%1: %2").arg(path_, reason));
    }
    [[noreturn]] void fail_archive() const
    {
        fail(QString::fromLocal8Bit(zip_strerror(archive_.get())));
    }

    QString path_;
    qint64 mtime_;
    std::unique_ptr<zip_t, ZipDiscard> archive_;
};

}  // namespace

void write_book(const Book& book, const QString& path)
{
    if (QFileInfo(path).isDir())
        throw Error(QStringLiteral("%1: is a folder").arg(path));
    const Plan plan = make_plan(book);
    const QDateTime modified = modification_time();
    const std::vector<TocLine> lines = toc_lines(book, plan, QStringLiteral("toc"));

    // Every entry's bytes, kept alive until the archive is closed.
    std::vector<std::pair<QString, QByteArray>> entries;
    entries.reserve(book.documents.size() + 5);
    entries.emplace_back(QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"));
    entries.emplace_back(QStringLiteral("META-INF/container.xml"), container_document());
    entries.emplace_back(package_dir + opf_name, package_document(book, plan, modified));
    entries.emplace_back(package_dir + nav_name, nav_document(book, lines));
    if (book.has_ncx)
        entries.emplace_back(package_dir + ncx_name, ncx_document(book, lines));
    for (size_t k = 0; k < book.documents.size(); ++k) {
        const ContentDocument& doc = book.documents[k];
        const QString language = doc.language.isEmpty() ? book.language : doc.language;
        entries.emplace_back(package_dir + plan.chapters[k].name,
                             chapter_document(doc, language, plan.bodies[k]));
    }

    Container container(path, modified);
    bool first = true;
    for (const auto& [name, data] : entries) {
        container.add(name, data, !first);  // the mimetype comes first, stored
        first = false;
    }
    container.close();
}

}  // namespace bindery::epub
