// Names inside the container: file names made fit for it and unique, and XML ids.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace bindery::epub {

// Makes a file name fit for the container: characters that the container format forbids,
// that a reference cannot reach ('#', '{', '}', '^', '`'), or that readers decoding a
// reference twice mistake ('%'), become '_'; a name longer
// than 255 bytes is shortened before its extension.
QString container_name(const QString& file_name);

// The name of the document `part` (from 2) of a chapter written as several: "a.txt.xhtml"
// -> "a.txt-2.xhtml".
QString part_name(const QString& name, qsizetype part);

// Hands out names that stay distinct after case folding and normalization, as the container
// format requires: a repeated name gets "-2", "-3", ... before its extension.
class UniqueNames {
public:
    QString take(const QString& name);

private:
    QSet<QString> taken_;
};

// A valid XML ID made from any text, distinct from those in `used` (which it joins).
QByteArray xml_id(const QString& text, QSet<QByteArray>& used);

// A file name as a relative URL: everything but unreserved characters and '/' percent-encoded.
QByteArray href_for(const QString& file_name);

}  // namespace bindery::epub
