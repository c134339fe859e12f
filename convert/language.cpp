// Language tags a reader accepts: BCP 47 in form, with a registered primary language.
#include "language.h"

#include "language_codes.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <vector>

namespace bindery::convert {

namespace {

// language (2-3 letters, or 5-8), script, region, variants, extensions, private use.
const QRegularExpression& bcp47()
{
    // Built once, on the first call. A primary subtag of four letters is refused, and a
    // four-character variant has to begin with a digit, so four letters after the language can
    // only be the script. The singleton class leaves out x, which opens the private-use part and
    // must come last.
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z]{2,3}|[A-Za-z]{5,8})(-[A-Za-z]{4})?(-([A-Za-z]{2}|[0-9]{3}))?"
                       "(-([A-Za-z0-9]{5,8}|[0-9][A-Za-z0-9]{3}))*(-[0-9A-WY-Za-wy-z](-[A-Za-z0-9]{2,8})+)*"
                       "(-[xX](-[A-Za-z0-9]{1,8})+)?$"));
    return re;
}

// Whether `code` (lower case) is among the sorted run of fixed-width codes.
bool among_codes(const char* run, const QString& code)
{
    const size_t width = size_t(code.size());
    const size_t count = std::strlen(run) / width;
    const QByteArray wanted = code.toLatin1();
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int order = std::strncmp(run + mid * width, wanted.constData(), width);
        if (order == 0)
            return true;
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return false;
}

bool is_registered_language(const QString& code)
{
    // qaa to qtz are for private use, and registered as such.
    if (code.size() == 3 && code[0] == u'q' && code[1] >= u'a' && code[1] <= u't')
        return true;
    if (code.size() == 2)
        return among_codes(two_letter_languages, code);
    if (code.size() == 3)
        return among_codes(three_letter_languages, code);
    return false;
}

// The code written in place of `code` (lower case) in `pairs`, sorted by code; empty where none is.
QString written_for(const CodePair* pairs, size_t count, const QString& code)
{
    const QByteArray wanted = code.toLatin1();
    const CodePair* end = pairs + count;
    const CodePair* found = std::lower_bound(pairs, end, wanted, [](const CodePair& p, const QByteArray& c) {
        return std::strcmp(p.code, c.constData()) < 0;
    });
    return found != end && wanted == found->code ? QString::fromLatin1(found->written) : QString();
}

// The languages spoken in a territory, most widely used first, as tags: "en-US".
QStringList tags_for_territory(QLocale::Territory territory)
{
    struct Candidate {
        QString tag;
        qsizetype spread;
    };
    std::vector<Candidate> candidates;
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, territory)) {
        const QString tag = QLocale::languageToCode(locale.language()) + u'-' + QLocale::territoryToCode(territory);
        // A language written in two scripts comes up once for each, with the same tag.
        if (std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.tag == tag; }))
            candidates.push_back(
                {tag, QLocale::matchingLocales(locale.language(), QLocale::AnyScript, QLocale::AnyTerritory).size()});
    }
    // Stable, so languages of equal spread keep Qt's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.spread > b.spread; });
    QStringList tags;
    for (const Candidate& c : candidates)
        tags << c.tag;
    return tags;
}

QString did_you_mean(QStringList tags)
{
    if (tags.size() > 2)
        tags = tags.mid(0, 2);
    return QStringLiteral("did you mean %1?").arg(tags.join(QStringLiteral(" or ")));
}

}  // namespace

QString language_tag_problem(const QString& tag)
{
    const QString quoted = u'\'' + tag + u'\'';
    if (bcp47().match(tag).hasMatch()) {
        const QString primary = tag.section(u'-', 0, 0).toLower();
        if (is_registered_language(primary)
            || !written_for(withdrawn_languages, withdrawn_language_count, primary).isEmpty())
            return {};
        if (primary.size() == 2) {
            const QLocale::Territory territory = QLocale::codeToTerritory(primary.toUpper());
            if (territory != QLocale::AnyTerritory) {
                const QStringList tags = tags_for_territory(territory);
                if (!tags.isEmpty())
                    return QStringLiteral("%1 is a country code, not a language: %2").arg(quoted, did_you_mean(tags));
            }
        }
        if (primary.size() > 3) {  // a language's name: "english"
            for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
                const auto language = QLocale::Language(l);
                if (QLocale::languageToString(language).compare(primary, Qt::CaseInsensitive) == 0)
                    return QStringLiteral("%1 is not a language tag: %2")
                        .arg(quoted, did_you_mean({QLocale::languageToCode(language)}));
            }
        }
        return QStringLiteral("%1 is not a registered language").arg(quoted);
    }
    QString dashed = tag;
    dashed.replace(u'_', u'-');
    if (dashed != tag && language_tag_problem(dashed).isEmpty())
        return QStringLiteral("%1 is not a language tag: %2").arg(quoted, did_you_mean({dashed}));
    return QStringLiteral("%1 is not a language tag such as en or pt-BR").arg(quoted);
}

LanguageTag canonical_language_tag(const QString& tag)
{
    LanguageTag canonical{tag, {}};
    if (!bcp47().match(tag).hasMatch())
        return canonical;
    // Each subtag in the registry's case: the language in lower case, a script in title case
    // (Hant), a region in capitals (BR); after a singleton (x-, u-) all in lower case.
    QStringList subtags = tag.toLower().split(u'-');
    bool extension = false;
    for (qsizetype k = 1; k < subtags.size(); ++k) {
        QString& subtag = subtags[k];
        extension = extension || subtag.size() == 1;
        if (extension)
            continue;
        if (subtag.size() == 2 && subtag[0].isLetter())
            subtag = subtag.toUpper();
        else if (subtag.size() == 4 && subtag[0].isLetter())
            subtag[0] = subtag[0].toUpper();
    }
    QString& language = subtags[0];
    if (const QString replacement = written_for(withdrawn_languages, withdrawn_language_count, language);
        !replacement.isEmpty()) {
        canonical.withdrawn = language;
        language = replacement;
    }
    // A language with a two-letter code is written with it: BCP 47 registers no other.
    if (const QString shorter = written_for(shorter_languages, shorter_language_count, language); !shorter.isEmpty())
        language = shorter;
    canonical.tag = subtags.join(u'-');
    return canonical;
}

QString language_tag_note(const LanguageTag& tag)
{
    if (tag.withdrawn.isEmpty())
        return {};
    return QStringLiteral("language: '%1' is a withdrawn code: the book says %2, the code that replaced it")
        .arg(tag.withdrawn, tag.tag.section(u'-', 0, 0));
}

}  // namespace bindery::convert
