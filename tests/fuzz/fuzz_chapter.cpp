// Raw bytes of one text file through the chapter rules and the chapter writer: either a
// clean error, or a chapter document that is well-formed XML holding only characters that
// XML allows.
#include "chapter.h"
#include "error.h"
#include "chapter_engine.h"
#include "xml_text.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bindery;
    convert::Chapter chapter;
    try {
        chapter = convert::make_chapter(QStringLiteral("fuzz.txt"),
                                        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Error&) {
        return 0;  // empty or not UTF-8: refused cleanly
    }
    const convert::BookChapter book = convert::to_book(std::move(chapter), QStringLiteral("en"));
    QByteArray xhtml;
    epub::ChapterEngine(book.document).make_whole(xhtml);

    QXmlStreamReader reader(xhtml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        std::fprintf(stderr, "not well-formed: %s\n", qPrintable(reader.errorString()));
        std::fwrite(xhtml.constData(), 1, size_t(xhtml.size()), stderr);
        std::abort();
    }
    for (const char32_t c : QString::fromUtf8(xhtml).toUcs4()) {
        if (!epub::is_xml_char(c)) {
            std::fprintf(stderr, "forbidden character U+%04X\n", unsigned(c));
            std::abort();
        }
    }
    return 0;
}
