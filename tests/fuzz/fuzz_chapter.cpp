// Raw bytes of one text file through the chapter rules and the chapter writer, read in every
// paragraph mode and as text, whole and cut at its headings: either a clean error, or chapter
// documents that are well-formed XML holding only characters that XML allows.
#include "chapter.h"
#include "error.h"
#include "chapter_engine.h"
#include "xml_text.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check_document(const QByteArray& xhtml)
{
    QXmlStreamReader reader(xhtml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        std::fprintf(stderr, "not well-formed: %s\n", qPrintable(reader.errorString()));
        std::fwrite(xhtml.constData(), 1, size_t(xhtml.size()), stderr);
        std::abort();
    }
    for (const char32_t c : QString::fromUtf8(xhtml).toUcs4()) {
        if (!bindery::epub::is_xml_char(c)) {
            std::fprintf(stderr, "forbidden character U+%04X\n", unsigned(c));
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bindery;
    using convert::MarkupReading;
    using convert::Paragraphs;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Every way of reading the lines; a body written a few bytes at a time as it is written whole.
    for (const convert::TextStyle style :
         {convert::TextStyle{}, convert::TextStyle{Paragraphs::Blank, {}}, convert::TextStyle{Paragraphs::Single, {}},
          convert::TextStyle{Paragraphs::Auto, {}}, convert::TextStyle{Paragraphs::Auto, MarkupReading::Text}}) {
        convert::Chapter chapter;
        try {
            chapter = convert::make_chapter(QStringLiteral("fuzz.txt"), bytes, style);
        } catch (const Error&) {
            return 0;  // empty or not UTF-8: refused cleanly
        }
        if (!style.is_default()) {
            qsizetype body = bytes.indexOf('\n');
            const qsizetype cr = bytes.indexOf('\r');
            if (cr >= 0 && (body < 0 || cr < body))
                body = cr + (cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? 1 : 0);
            const QByteArrayView text = body < 0 ? QByteArrayView() : QByteArrayView(bytes).sliced(body + 1);
            convert::BodyWriter writer(chapter.shape, style.markup);
            QByteArray parts;
            for (qsizetype at = 0; at < text.size(); at += 3)
                writer.write(text.sliced(at, std::min<qsizetype>(3, text.size() - at)), parts);
            writer.finish(parts);
            if (!chapter.markup.endsWith(parts) || !chapter.markup.chopped(parts.size()).endsWith("</h1>")) {
                std::fprintf(stderr, "written in parts, the body differs:\nwhole \"%s\"\nparts \"%s\"\n",
                             chapter.markup.constData(), parts.constData());
                std::abort();
            }
        }
        const convert::BookChapter book = convert::to_book(std::move(chapter), QStringLiteral("en"));
        QByteArray xhtml;
        epub::ChapterEngine(book.document).make_whole(xhtml);
        check_document(xhtml);
        // And cut at the headings inside it.
        for (convert::Chapter& part : convert::make_chapters(QStringLiteral("fuzz.txt"), bytes, style, {})) {
            const convert::BookChapter found = convert::to_book(std::move(part), QStringLiteral("en"));
            epub::ChapterEngine(found.document).make_whole(xhtml);
            check_document(xhtml);
        }
    }
    return 0;
}
