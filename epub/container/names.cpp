// Names inside the container: file names made fit for it and unique, and XML ids.
#include "names.h"

#include <QUrl>

#include <algorithm>

namespace bindery::epub {

namespace {

bool is_forbidden_in_container(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    // clang-format off
    case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|': case '/':
    case '#': case '{': case '}': case '^': case '`':
    // clang-format on
    case '%':  // some readers decode a reference twice
        return true;
    default:
        break;
    }
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xFFF0 && c <= 0xFFFF)
        || (c >= 0xE0000 && c <= 0xE0FFF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE;
}

// The name with `suffix` put before its last extension: ("a.txt.xhtml", "-2") -> "a.txt-2.xhtml".
QString with_suffix(const QString& name, const QString& suffix)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

}  // namespace

QString part_name(const QString& name, qsizetype part)
{
    return with_suffix(name, QStringLiteral("-%1").arg(part));
}

QString container_name(const QString& file_name)
{
    // Most names are short and plain: kept as they are without a look at each code point.
    const bool plain = !file_name.isEmpty() && file_name.size() <= 255 && file_name.front() != u' '
        && std::all_of(file_name.begin(), file_name.end(),
                       [](QChar c) { return c.unicode() < 0x7F && !is_forbidden_in_container(c.unicode()); });
    if (plain)
        return file_name;
    QString safe;
    safe.reserve(file_name.size());
    for (const char32_t c : file_name.toUcs4()) {
        // A space that begins a name is lost on the way from a reference to the file: a reader
        // (and EPUBCheck) finds no such file.
        if (is_forbidden_in_container(c) || (safe.isEmpty() && QChar::isSpace(c)))
            safe += u'_';
        else
            safe += QString::fromUcs4(&c, 1);
    }
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    constexpr qsizetype longest = 255;
    if (safe.toUtf8().size() > longest) {
        const qsizetype dot = safe.lastIndexOf(u'.');
        const QString extension = dot > 0 ? safe.mid(dot) : QString();
        QString stem = safe.left(safe.size() - extension.size());
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > longest) {
            stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        }
        safe = stem + extension;
    }
    return safe;
}

QString UniqueNames::take(const QString& name)
{
    auto key = [](const QString& n) {
        // ASCII is its own normal form; normalising costs more than the rest of a book's names.
        const bool ascii = std::all_of(n.begin(), n.end(), [](QChar c) { return c.unicode() < 0x80; });
        return (ascii ? n : n.normalized(QString::NormalizationForm_C)).toCaseFolded();
    };
    QString candidate = name;
    QString candidate_key = key(candidate);
    for (int k = 2; taken_.contains(candidate_key); ++k) {
        candidate = with_suffix(name, QStringLiteral("-%1").arg(k));
        candidate_key = key(candidate);
    }
    taken_.insert(std::move(candidate_key));
    return candidate;
}

QByteArray xml_id(const QString& text, QSet<QByteArray>& used)
{
    // ASCII alone: every other character becomes '_'. An id begins with a letter or '_', so
    // one goes before nothing, a digit, '-' or '.'.
    const char16_t first = text.isEmpty() ? u'0' : text.front().unicode();
    const bool prefixed = (first >= u'0' && first <= u'9') || first == u'-' || first == u'.';
    QByteArray id(text.size() + (prefixed ? 1 : 0), Qt::Uninitialized);
    char* out = id.data();
    if (prefixed)
        *out++ = '_';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-' || u == u'.';
        *out++ = keep ? char(u) : '_';
    }
    QByteArray candidate = id;
    for (int k = 2;; ++k) {
        const qsizetype before = used.size();
        used.insert(candidate);
        if (used.size() > before)
            return candidate;
        candidate = id + '-' + QByteArray::number(k);
    }
}

QByteArray href_for(const QString& file_name)
{
    // Names of letters, digits and "-._~" alone, most of them, need no encoding; a '/' is a
    // folder's (pictures are in one), as no chapter's name holds one.
    const bool plain = std::all_of(file_name.begin(), file_name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'.' || u == u'_' || u == u'~' || u == u'/';
    });
    return plain ? file_name.toLatin1() : QUrl::toPercentEncoding(file_name, "/");
}

}  // namespace bindery::epub
