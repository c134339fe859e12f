// Raw bytes as a folder's book.yaml, read as the window and the command line read it: either
// a clean refusal (bindery::Error naming the file and a line), or options whose every value the
// book can hold, and whose chapter pattern, if it has one, matches a line in bounded time.
// Nothing else may leave the reader: no crash, no hang, no other exception.
#include "error.h"
#include "settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Printed as it would be, a message holds no control character a terminal acts on.
void check_printable(const QString& text)
{
    for (const QChar c : bindery::convert::printable_text(text))
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            fail("not printable", text);
}

// A value the book shows is its default, nothing, or text: never an empty element.
void check_value(const char* key, const QString& value)
{
    if (!value.isEmpty() && !bindery::convert::holds_text(value))
        fail("a value without text taken", QString::fromLatin1(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bindery;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    convert::Options options;
    convert::SettingsFile file;
    try {
        file = convert::read_settings_text(bytes, options);
    } catch (const Error& e) {
        if (e.object() != u"book.yaml" || !e.reason().startsWith(u"line "))
            fail("refused without the file and its line", e.object() + QStringLiteral(": ") + e.reason());
        check_printable(e.reason());
        return 0;
    } catch (const std::exception& e) {
        fail("not a bindery::Error", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail("not a bindery::Error", QStringLiteral("an exception of another type"));
    }
    for (const QString& warning : file.warnings)
        check_printable(warning);
    for (const QString& key : convert::settings_keys())
        check_printable(convert::setting_text(options, key));
    check_value("title", options.title);
    check_value("identifier", options.identifier);
    check_value("subtitle", options.subtitle);
    check_value("description", options.description);
    check_value("publisher", options.publisher);
    check_value("rights", options.rights);
    check_value("series", options.series);
    for (const QString& author : options.authors)
        check_value("author", author);
    for (const QString& subject : options.subjects)
        check_value("subject", subject);
    // A pattern of one's own either matches or costs too much, which it says: never longer.
    if (options.headings) {
        for (const QByteArrayView line :
             {QByteArrayView("Chapter 1"), QByteArrayView("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"),
              QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 80))}) {
            try {
                options.headings->matches(line);
            } catch (const Error& e) {
                check_printable(e.reason());
            }
        }
    }
    return 0;
}
