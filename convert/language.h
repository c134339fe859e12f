// Language tags a reader accepts: BCP 47 in form, with a registered primary language.
#pragma once

#include <QString>

namespace bindery::convert {

// Empty when `tag` is a BCP 47 tag whose primary subtag is a registered language (ISO 639);
// else why not, with the likely tag meant when there is one:
// "'us' is a country code, not a language: did you mean en-US or es-US?"
QString language_tag_problem(const QString& tag);

}  // namespace bindery::convert
