// Raw bytes as an SVG file of the folder's, through the picture path: held to the drawings'
// model, or made safe and drawn by Qt SVG. Either a clean error, or a picture: a drawing the
// model keeps, or a PNG within the limits; and what is drawn points at nothing outside it
// (no <image>, no href but to a fragment, no url() but url(#id), no @import, no processing
// instruction), the same when made safe twice.
#include "chapter_engine.h"
#include "error.h"
#include "pictures.h"
#include "svg_outside.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "%s\n", what);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Whether CSS text still names something outside: url() to anything but a fragment, or an
// @import. The text is CSS as the sanitizer left it, so no escape is in it.
bool css_points_out(const QString& css)
{
    // Possessive spaces: the target is what follows all of them.
    static const QRegularExpression outside(QStringLiteral("@import|url\\s*\\(\\s*+(?![\"']?\\s*#)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return css.contains(u'\\') || outside.match(css).hasMatch();
}

void check_safe(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    bool in_style = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            const QStringView local = name.sliced(name.lastIndexOf(u':') + 1);
            if (local.compare(u"image", Qt::CaseInsensitive) == 0)
                broken("an <image> left in", svg);
            in_style = local.compare(u"style", Qt::CaseInsensitive) == 0;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView attribute_name = attribute.qualifiedName();
                const QStringView attribute_local = attribute_name.sliced(attribute_name.lastIndexOf(u':') + 1);
                if (attribute_local.compare(u"href", Qt::CaseInsensitive) == 0 && !attribute.value().startsWith(u'#'))
                    broken("an href out left in", svg);
                if (css_points_out(attribute.value().toString()))
                    broken("a url() or @import left in an attribute", svg);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            in_style = false;
            break;
        case QXmlStreamReader::Characters:
            if (in_style && css_points_out(reader.text().toString()))
                broken("a url() or @import left in a style sheet", svg);
            break;
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            broken("a processing instruction, doctype or entity left in", svg);
        default:
            break;
        }
    }
    if (reader.hasError())
        broken("not well-formed once made safe", svg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Drawing takes a QGuiApplication, which needs no display here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    // Fonts are found once, on the first text drawn, and kept: drawn here, that is not taken
    // for a leak of the first input with text.
    try {
        bindery::convert::checked_image(QStringLiteral("warm.svg"),
                                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><filter "
                                        "id=\"b\"/><text y=\"10\" filter=\"url(#b)\">Aa</text></svg>",
                                        QStringLiteral("a picture"));
    } catch (const bindery::Error&) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bindery;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The model's drawing refers to nothing by its own rules; it is left to the chapter fuzz
    // targets. Every other file is made safe before Qt SVG sees it.
    if (epub::svg_document(bytes))
        return 0;
    QByteArray safe;
    try {
        safe = convert::svg_without_outside_references(QStringLiteral("fuzz.svg"), bytes);
    } catch (const Error&) {
        return 0;  // not XML: refused cleanly
    }
    check_safe(safe);
    if (convert::svg_without_outside_references(QStringLiteral("fuzz.svg"), safe) != safe)
        broken("made safe again, it changed", safe);
    try {
        const convert::CheckedImage checked =
            convert::checked_image(QStringLiteral("fuzz.svg"), bytes, QStringLiteral("a picture"));
        const QImage drawn = QImage::fromData(checked.image.bytes);
        if (checked.drawing && (checked.image.media_type != u"image/png" || drawn.isNull()
                                || qint64(drawn.width()) * drawn.height() > convert::ImageLimits::pixels))
            broken("drawn, but not a PNG within the limits", checked.image.bytes);
    } catch (const Error&) {
    }
    return 0;
}
