// The folder's own settings: book.yaml, read by the window and the command line alike, for
// the book's title, authors, identifier, series and the rest, and the conversion's choices.
#pragma once

#include "conversion.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace bindery::convert {

inline constexpr char16_t settings_file_name[] = u"book.yaml";

// What the folder's settings file said, beside the options it set.
struct SettingsFile {
    bool found = false;
    QMap<QString, qsizetype> lines;  // each key it set, and its line
    QStringList warnings;            // "book.yaml: line 4: unknown key 'autor': did you mean 'author'?"
};

// Whether a value says something a book can show: a character that is neither a space nor a
// control character. A title, a name or another value of the book's that does not is refused.
bool holds_text(const QString& value);

// Why a value of `key` that says nothing is refused ("is empty: a text is expected"), for the
// keys that must say something where they are given (title, identifier, language, author);
// empty where the value says something, or the key may be empty.
QString empty_value_problem(const QString& key, const QString& value);

// The keys the file may hold, in the order the template writes them.
const QStringList& settings_keys();

// The value of a key in `options`, as --list shows it; empty when it says nothing.
QString setting_text(const Options& options, const QString& key);

// Reads FOLDER/book.yaml, when there is one, into `options`: each key it holds replaces the
// option's value. Throws bindery::Error naming the file when it is not YAML or a value is
// not what its key takes: "line 3: paragraphs: 'blnk' is not one of lines, blank, single, auto".
SettingsFile read_settings(const QString& folder, Options& options);
// The same for the file's bytes, as read.
SettingsFile read_settings_text(const QByteArray& bytes, Options& options);

// The options of a conversion of `folder` as the window makes it: the defaults, and what the
// folder's settings file says.
Options folder_options(const QString& folder, SettingsFile* file = nullptr);

// Writes a commented FOLDER/book.yaml: every key with its default and what it does, a title
// from the folder's name, and a new identifier (urn:uuid:...); each key of `keys` with its
// value in `given` instead (the options given with --init). Never over a file that is
// there: throws bindery::Error then, or when it cannot be written. Returns its path.
QString write_settings_template(const QString& folder, const Options& given = {}, const QStringList& keys = {});

}  // namespace bindery::convert
