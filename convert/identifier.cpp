// The book's unique identifier where none is given: a name-based UUID (version 5, SHA-1) of
// the folder's own name and the book's title.
#include "conversion.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace bindery::convert {

namespace {

// Made once for bindery's books, never to change: every identifier made so far hangs on it.
const QUuid books_namespace(QStringLiteral("23901f2a-c973-4058-9544-daf3fe4a4088"));

// The folder's own name, however it was named: "." or a link to it give the folder's real
// name. Not its path: a folder moved elsewhere, or a disk mounted at another place, holds the
// same book. NFC, as a file system that keeps names decomposed (macOS) gives the same name.
QString folder_name(const QString& folder)
{
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir(folder).absolutePath();
    return QFileInfo(path).fileName().normalized(QString::NormalizationForm_C);
}

}  // namespace

QString book_identifier(const QString& folder, const Options& options)
{
    if (!options.identifier.isEmpty())
        return options.identifier;
    // No folder name holds a NUL, so the name ends at the first one, whatever the title holds.
    const QByteArray name =
        folder_name(folder).toUtf8() + '\0' + options.title.normalized(QString::NormalizationForm_C).toUtf8();
    return QStringLiteral("urn:uuid:") + QUuid::createUuidV5(books_namespace, name).toString(QUuid::WithoutBraces);
}

}  // namespace bindery::convert
