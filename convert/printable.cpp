// Names and texts as a terminal or a label can show them: control characters escaped, as ls
// escapes them in file names.
#include "conversion.h"

namespace bindery::convert {

namespace {

QString printable(const QString& name, [[maybe_unused]] bool backslash)
{
    QString shown;
    shown.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        switch (c) {
        case '\a':
            shown += QStringLiteral("\\a");
            continue;
        case '\b':
            shown += QStringLiteral("\\b");
            continue;
        case '\t':
            shown += QStringLiteral("\\t");
            continue;
        case '\n':
            shown += QStringLiteral("\\n");
            continue;
        case '\v':
            shown += QStringLiteral("\\v");
            continue;
        case '\f':
            shown += QStringLiteral("\\f");
            continue;
        case '\r':
            shown += QStringLiteral("\\r");
            continue;
        default:
            break;
        }
#ifndef Q_OS_WIN  // there it separates folders, and no name holds one
        if (c == '\\' && backslash) {
            shown += QStringLiteral("\\\\");
            continue;
        }
#endif
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            for (const char byte : QString::fromUcs4(&c, 1).toUtf8())  // octal bytes, as ls writes them
                shown += QStringLiteral("\\%1").arg(uint(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
            continue;
        }
        // Appended as UTF-16 itself: a decoder takes U+FEFF for a byte-order mark, and drops it.
        if (QChar::requiresSurrogates(c)) {
            shown += QChar(QChar::highSurrogate(c));
            shown += QChar(QChar::lowSurrogate(c));
        } else {
            shown += QChar(c);
        }
    }
    return shown;
}

}  // namespace

QString printable_name(const QString& name)
{
    return printable(name, true);
}

QString printable_text(const QString& text)
{
    return printable(text, false);
}

QString printable_message(const Error& error)
{
    return printable_name(error.object()) + QStringLiteral(": ") + printable_text(error.reason());
}

}  // namespace bindery::convert
