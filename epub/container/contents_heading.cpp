// The heading of a book's table of contents, in the book's language where it is one that
// people write books in most.
#include "contents_heading.h"

#include <QHash>
#include <QStringList>

namespace bindery::epub {

// Turns a language tag into a heading by trying keys from the most specific to the least: the
// language joined with its second subtag, then with its third, then the language alone, and at
// last English. The table is built once, on the first call, and only read after that, so its keys
// must be written in lower case with hyphens, as the lowered tag is matched against them exactly.
// A regional entry is needed only where the heading differs from the plain language's: "pt-BR"
// finds "Sumário" by its own key, while "pt-PT" has none and ends at "Índice".
ContentsHeading contents_heading(const QString& language)
{
    // By the language subtag; a script or region that writes it otherwise, by the whole tag.
    static const QHash<QString, QString> headings{
        {QStringLiteral("en"), QStringLiteral("Table of Contents")},
        {QStringLiteral("de"), QStringLiteral("Inhaltsverzeichnis")},
        {QStringLiteral("fr"), QStringLiteral("Table des matières")},
        {QStringLiteral("es"), QStringLiteral("Índice")},
        {QStringLiteral("it"), QStringLiteral("Indice")},
        {QStringLiteral("pt"), QStringLiteral("Índice")},
        {QStringLiteral("pt-br"), QStringLiteral("Sumário")},
        {QStringLiteral("ca"), QStringLiteral("Índex")},
        {QStringLiteral("gl"), QStringLiteral("Índice")},
        {QStringLiteral("eu"), QStringLiteral("Aurkibidea")},
        {QStringLiteral("nl"), QStringLiteral("Inhoudsopgave")},
        {QStringLiteral("sv"), QStringLiteral("Innehåll")},
        {QStringLiteral("da"), QStringLiteral("Indholdsfortegnelse")},
        {QStringLiteral("nb"), QStringLiteral("Innhold")},
        {QStringLiteral("nn"), QStringLiteral("Innhald")},
        {QStringLiteral("no"), QStringLiteral("Innhold")},
        {QStringLiteral("is"), QStringLiteral("Efnisyfirlit")},
        {QStringLiteral("fi"), QStringLiteral("Sisällys")},
        {QStringLiteral("et"), QStringLiteral("Sisukord")},
        {QStringLiteral("lv"), QStringLiteral("Saturs")},
        {QStringLiteral("lt"), QStringLiteral("Turinys")},
        {QStringLiteral("pl"), QStringLiteral("Spis treści")},
        {QStringLiteral("cs"), QStringLiteral("Obsah")},
        {QStringLiteral("sk"), QStringLiteral("Obsah")},
        {QStringLiteral("sl"), QStringLiteral("Kazalo")},
        {QStringLiteral("hr"), QStringLiteral("Sadržaj")},
        {QStringLiteral("bs"), QStringLiteral("Sadržaj")},
        {QStringLiteral("sr"), QStringLiteral("Садржај")},
        {QStringLiteral("sr-latn"), QStringLiteral("Sadržaj")},
        {QStringLiteral("hu"), QStringLiteral("Tartalomjegyzék")},
        {QStringLiteral("ro"), QStringLiteral("Cuprins")},
        {QStringLiteral("bg"), QStringLiteral("Съдържание")},
        {QStringLiteral("ru"), QStringLiteral("Содержание")},
        {QStringLiteral("uk"), QStringLiteral("Зміст")},
        {QStringLiteral("be"), QStringLiteral("Змест")},
        {QStringLiteral("el"), QStringLiteral("Περιεχόμενα")},
        {QStringLiteral("tr"), QStringLiteral("İçindekiler")},
        {QStringLiteral("ga"), QStringLiteral("Clár ábhair")},
        {QStringLiteral("cy"), QStringLiteral("Cynnwys")},
        {QStringLiteral("eo"), QStringLiteral("Enhavo")},
        {QStringLiteral("la"), QStringLiteral("Index")},
        {QStringLiteral("ar"), QStringLiteral("المحتويات")},
        {QStringLiteral("fa"), QStringLiteral("فهرست مطالب")},
        {QStringLiteral("he"), QStringLiteral("תוכן העניינים")},
        {QStringLiteral("hi"), QStringLiteral("विषय सूची")},
        {QStringLiteral("bn"), QStringLiteral("সূচিপত্র")},
        {QStringLiteral("th"), QStringLiteral("สารบัญ")},
        {QStringLiteral("vi"), QStringLiteral("Mục lục")},
        {QStringLiteral("id"), QStringLiteral("Daftar Isi")},
        {QStringLiteral("ms"), QStringLiteral("Kandungan")},
        {QStringLiteral("ja"), QStringLiteral("目次")},
        {QStringLiteral("ko"), QStringLiteral("목차")},
        {QStringLiteral("zh"), QStringLiteral("目录")},
        {QStringLiteral("zh-hant"), QStringLiteral("目錄")},
        {QStringLiteral("zh-tw"), QStringLiteral("目錄")},
        {QStringLiteral("zh-hk"), QStringLiteral("目錄")},
        {QStringLiteral("zh-mo"), QStringLiteral("目錄")},
    };
    // Lowering the case lets "zh-Hant" and "ZH-hant" meet the same key. Only hyphens separate
    // subtags: a tag written "pt_BR" stays in one piece, matches no key and gets the English
    // heading.
    const QStringList subtags = language.toLower().split(u'-');
    // Splitting an empty string still gives one empty part, so there is a first element even for
    // an empty language, which then falls through to English. The reference points into the list,
    // which must outlive it.
    const QString& primary = subtags.front();
    // The first of language-script or language-region that has a heading of its own.
    for (qsizetype k = 1; k < subtags.size() && k < 3; ++k)
        if (const auto it = headings.constFind(primary + u'-' + subtags[k]); it != headings.cend())
            return {*it, false};
    // Reached when no longer key matched: "sr-Cyrl-RS" tries "sr-cyrl" and "sr-rs", then takes the
    // Cyrillic heading of "sr" here.
    if (const auto it = headings.constFind(primary); it != headings.cend())
        return {*it, false};
    // The "en" entry must stay in the table, since a missing key would give an empty heading here.
    // English tags such as "en-GB" have already returned by the lookup above with the flag false,
    // so what arrives here is a language without an entry, and the flag tells the caller that the
    // heading is not in the book's language.
    return {headings.value(QStringLiteral("en")), primary != u"en"};
}

}  // namespace bindery::epub
