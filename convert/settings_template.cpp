// The commented book.yaml that --init writes: every key with its default and what it does,
// and the options given with it in place of their defaults.
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include "yaml_cpp.h"

namespace bindery::convert {

namespace {

// Builds the text of a new settings file and writes it into a book folder, refusing to touch one
// that is there. The text begins as a fixed template holding a title made from the folder's name,
// the default language and a fresh identifier. Then the lines of the given keys are swapped for
// the caller's values, so a given title wins over the folder's. Values pass through the YAML
// emitter before they enter the text, and the file is opened only once the text is complete.
const QString file_name = QString::fromUtf16(settings_file_name);

// "Long Road" from "long-road".
QString title_from_folder(const QString& folder)
{
    // The absolute path gives a name even for "." or a path with a trailing slash, where the last
    // part as typed would be "." or empty.
    QString name = QFileInfo(QDir(folder).absolutePath()).fileName();
    name.replace(u'-', u' ').replace(u'_', u' ');
    // Runs of separators shrink to one space and those at the ends go: "_long--road" becomes "long
    // road".
    name = name.simplified();
    if (!holds_text(name))
        return QStringLiteral("Untitled");
    bool word_start = true;
    // Only the first letter of each word changes, so "USA-trip" gives "USA Trip".
    for (QChar& c : name) {
        if (word_start)
            c = c.toUpper();
        word_start = c == u' ';
    }
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

// A text as a YAML scalar that reads back as itself.
QString yaml_text(const QString& text)
{
    YAML::Emitter out;
    out << text.toStdString();
    return QString::fromStdString(out.c_str());
}

// The value of `key` in `options` as the template writes it: a text, or a list of names.
QString yaml_value(const Options& options, const QString& key)
{
    // No authors give an empty list and two give [A, B]; exactly one is written as a plain text
    // below.
    if (key == u"author" && options.authors.size() != 1) {
        YAML::Emitter out;
        // Flow style keeps the list on the key's own line; with_values() puts the value straight
        // after the colon.
        out << YAML::Flow << YAML::BeginSeq;
        for (const QString& name : options.authors)
            out << name.toStdString();
        out << YAML::EndSeq;
        return QString::fromStdString(out.c_str());
    }
    return yaml_text(setting_text(options, key));
}

// The template with each key of `keys` set to its value in `options`, in place of the line
// that writes it (commented out or not), under that line's own comment.
QString with_values(QString text, const Options& options, const QStringList& keys)
{
    for (const QString& key : keys) {
        // The anchor and the colon keep similar keys apart: "title" does not match "# subtitle: ",
        // nor "series" "# series-index: ". The dot stops at the line end, so the newline stays
        // when the line is replaced.
        const QRegularExpression line(QStringLiteral("^(# )?%1:.*$").arg(QRegularExpression::escape(key)),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(text);
        const QString set = key + QStringLiteral(": ") + yaml_value(options, key);
        if (m.hasMatch())
            text.replace(m.capturedStart(), m.capturedLength(), set);
        else
            text += set + u'\n';
    }
    return text;
}

}  // namespace

QString write_settings_template(const QString& folder, const Options& given, const QStringList& keys)
{
    if (!QFileInfo(folder).isDir())
        throw Error(folder, QStringLiteral("no such folder"));
    const QString path = QDir(folder).filePath(file_name);
    // exists() follows links and is false for a dangling one, so links are asked about separately.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw Error(path, QStringLiteral("is there already: it is left as it is"));
    // Only the language is taken from here; the sort, paragraphs, chapters, split-size and markup
    // values are spelled out in the text below and do not follow a change in Options.
    const Options defaults;
    const QString identifier = QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString text;
    // One arg() call fills all three places at once, so a "%2" in the folder's name stays as it
    // is.
    text +=
        QStringLiteral("# The book this folder makes. bindery reads this file when it converts the folder, from\n"
                       "# the window and from the command line alike; an option given on the command line\n"
                       "# overrides it. A line that starts with # is a comment: remove the # to use its key.\n"
                       "\n"
                       "# The book's title, as readers show it in their library.\n"
                       "title: %1\n"
                       "# A line under the title.\n"
                       "# subtitle: \n"
                       "# Who wrote it: one name, or a list of them: [A. Writer, B. Writer]\n"
                       "# author: \n"
                       "# The language it is written in, a BCP 47 tag: en, de, pt-BR.\n"
                       "language: %2\n"
                       "# The book's own identifier, made once for it: readers tell books apart by it. Keep it.\n"
                       "identifier: %3\n"
                       "# What the book is about, in a sentence or two.\n"
                       "# description: \n"
                       "# Who publishes it.\n"
                       "# publisher: \n"
                       "# When it was published: 2024, or 2024-05-17.\n"
                       "# date: \n"
                       "# Its licence or copyright: CC BY 4.0.\n"
                       "# rights: \n"
                       "# What it is about, as a library shelves it: [Travel, Fiction]\n"
                       "# subject: \n"
                       "# The series it belongs to, and its place in it: 1, 2, 2.5.\n"
                       "# series: \n"
                       "# series-index: \n"
                       "# The cover: an image in this folder (JPEG, PNG, GIF or SVG), or generate to draw one\n"
                       "# from the title, subtitle, author and series.\n"
                       "# cover-image: \n"
                       "\n"
                       "# How the chapters are made. The order of the files: natural (as file managers show\n"
                       "# them, Chapter 2 before Chapter 10), name, or listing (as the file system lists them).\n"
                       "sort: natural\n"
                       "# How lines become paragraphs: lines (each line end a line break), blank (a blank line\n"
                       "# ends a paragraph), single (each line a paragraph), or auto (as each chapter's lines look).\n"
                       "paragraphs: lines\n"
                       "# files (each file a chapter) or headings (also a chapter at each heading in a file).\n"
                       "chapters: files\n"
                       "# The headings to find chapters at, as a regular expression: 'Kapitel \\d+'.\n"
                       "# chapter-pattern: \n"
                       "# Cut a chapter whose file in the book is larger than this many KB into several files,\n"
                       "# between paragraphs: 260 suits e-ink readers. 0: each chapter one file.\n"
                       "split-size: 0\n"
                       "# html (the tags a book keeps are markup) or text (every < and & as written).\n"
                       "markup: html\n")
            .arg(yaml_text(title_from_folder(folder)), defaults.language, identifier);
    text = with_values(text, given, keys);
    // Made only where no file is, even one made meanwhile.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // NewOnly fails when the file has appeared since the first check, which is told apart here
        // from failures such as a folder that cannot be written to.
        if (QFileInfo::exists(path))
            throw Error(path, QStringLiteral("is there already: it is left as it is"));
        throw Error(path, out.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    // Written bytes may still sit in QFile's buffer, so a full disk may show only at the flush.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        // Taken before remove(), which can reset the error.
        const QString reason = out.errorString();
        // A partial file left here would make the next call refuse the folder.
        out.remove();
        throw Error(path, reason);
    }
    return path;
}

}  // namespace bindery::convert
