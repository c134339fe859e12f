// How a book names what it holds where the text leaves it blank.
#include "book.h"

#include "xml_text.h"

namespace bindery::epub {

QString shown_title(const QString& title, const QString& file_name)
{
    if (!is_blank(title))
        return title;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    return written_text(dot > 0 ? file_name.left(dot) : file_name);
}

QString language_or_und(const QString& language)
{
    return language.isEmpty() ? QStringLiteral("und") : language;
}

}  // namespace bindery::epub
