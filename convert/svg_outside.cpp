// An SVG file made safe to draw: written again as the XML reader reads it, with everything
// that points out of it left out.
#include "svg_outside.h"

#include "error.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace bindery::convert {

namespace {

// The name without its prefix: "xlink:href" is an href, whatever the prefix is bound to.
QStringView local_name(QStringView qualified)
{
    const qsizetype colon = qualified.lastIndexOf(u':');
    return colon < 0 ? qualified : qualified.sliced(colon + 1);
}

bool named(QStringView qualified, QStringView name)
{
    return local_name(qualified).compare(name, Qt::CaseInsensitive) == 0;
}

// "#id" alone: a reference to an element of the drawing itself, and nothing else in it (not
// "#a url(/x.png" of a url() left open).
bool is_fragment(QStringView target)
{
    if (!target.startsWith(u'#'))
        return false;
    return std::none_of(target.begin(), target.end(), [](QChar c) {
        return c.isSpace() || c == u'(' || c == u')' || c == u'\'' || c == u'"' || c == u';' || c == u'{' || c == u'}'
            || c == u',';
    });
}

}  // namespace

QString css_without_outside_references(const QString& css)
{
    // An escape can spell url( or @import in a way a plain search misses: such CSS goes whole.
    if (css.contains(u'\\'))
        return {};
    static const QRegularExpression start(QStringLiteral("@import|url\\s*\\("),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype i = 0;
    for (;;) {
        const QRegularExpressionMatch found = start.match(css, i);
        if (!found.hasMatch()) {
            out += QStringView(css).sliced(i);
            return out;
        }
        out += QStringView(css).sliced(i, found.capturedStart() - i);
        qsizetype j = found.capturedEnd();
        if (found.captured().startsWith(u'@')) {
            const qsizetype end = css.indexOf(u';', j);
            i = end < 0 ? css.size() : end + 1;
            continue;
        }
        while (j < css.size() && css[j].isSpace())
            ++j;
        qsizetype target = j;
        qsizetype target_end = -1;
        if (j < css.size() && (css[j] == u'"' || css[j] == u'\'')) {
            const qsizetype quote = css.indexOf(css[j], j + 1);
            target = j + 1;
            target_end = quote < 0 ? css.size() : quote;
            j = quote < 0 ? css.size() : quote + 1;
        }
        const qsizetype close = css.indexOf(u')', j);
        if (target_end < 0)
            target_end = close < 0 ? css.size() : close;
        i = close < 0 ? css.size() : close + 1;
        if (is_fragment(QStringView(css).sliced(target, target_end - target).trimmed()))
            out += QStringView(css).sliced(found.capturedStart(), i - found.capturedStart());
        else
            out += QStringLiteral("none");
    }
}

QByteArray svg_without_outside_references(const QString& name, const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    // Names and namespace declarations as written, so that the drawing is written back as it
    // was: an href is one whatever prefix it has.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement: {
            const QString element = reader.qualifiedName().toString();
            // A picture drawn into the drawing is loaded from wherever it names: never drawn.
            if (named(element, u"image")) {
                reader.skipCurrentElement();
                break;
            }
            writer.writeStartElement(element);
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QString attribute_name = attribute.qualifiedName().toString();
                const QString value = attribute.value().toString();
                if (named(attribute_name, u"href")) {
                    if (value.startsWith(u'#'))
                        writer.writeAttribute(attribute_name, value);
                    continue;
                }
                const QString clean = css_without_outside_references(value);
                if (!clean.isEmpty() || value.isEmpty())
                    writer.writeAttribute(attribute_name, clean);
            }
            // A style sheet as a whole, which comments and sections inside it could cut into
            // pieces that each look harmless.
            if (named(element, u"style")) {
                const QString css = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                writer.writeCharacters(css_without_outside_references(css));
                writer.writeEndElement();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        default:
            // Doctypes, processing instructions (an xml-stylesheet names a file), comments,
            // and references to entities the reader does not expand (external ones).
            break;
        }
    }
    if (reader.hasError())
        throw Error(name, QStringLiteral("not a JPEG, PNG, GIF or SVG image: ") + reader.errorString());
    return out;
}

}  // namespace bindery::convert
