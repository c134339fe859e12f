// Language tags a reader accepts: BCP 47 in form, with a registered primary language.
#pragma once

#include <QString>

namespace bindery::convert {

// Empty when `tag` is a BCP 47 tag whose primary subtag is a registered language (ISO 639);
// else why not, with the likely tag meant when there is one:
// "'us' is a country code, not a language: did you mean en-US or es-US?"
QString language_tag_problem(const QString& tag);

// A tag as the registry writes it, and the withdrawn code it replaced, if any.
struct LanguageTag {
    QString tag;        // "pt-BR" for "pt-br", "zh-Hant" for "zh-hant", "en" for "eng", "he" for "iw"
    QString withdrawn;  // "iw": a code the registry withdrew, replaced; empty where none was
};

// `tag` in its canonical form: each subtag in the registry's case, a three-letter language
// that has a two-letter code written with it, a withdrawn one with the code that replaced it.
// A tag that is none is returned as it is.
LanguageTag canonical_language_tag(const QString& tag);

// The warning for a tag that named a withdrawn code, "language: 'iw' is a withdrawn code: ...";
// empty where it named none.
QString language_tag_note(const LanguageTag& tag);

}  // namespace bindery::convert
