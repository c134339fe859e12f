// The folder's own settings: book.yaml, read with yaml-cpp, checked key by key, and the
// commented template that --init writes.
#include "settings.h"

#include "folder.h"
#include "language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

// yaml-cpp 0.7's headers draw GCC 12's dangling-pointer warning on code of theirs.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace bindery::convert {

namespace {

// A settings file is a few lines: a larger one is not one.
constexpr qint64 largest_settings_file = 256 << 10;

const QString file_name = QString::fromUtf16(settings_file_name);

[[noreturn]] void refuse(const YAML::Node& node, const QString& reason)
{
    throw Error(file_name, QStringLiteral("line %1: %2").arg(node.Mark().line + 1).arg(reason));
}

QString text_of(const YAML::Node& node)
{
    return QString::fromStdString(node.Scalar()).trimmed();
}

// A value of control characters and spaces is not empty, but a book holds none of it: an
// element with nothing in it, which no reader takes.
void refuse_unless_text(const QString& key, const YAML::Node& value, const QString& t)
{
    if (!holds_text(t))
        refuse(value, QStringLiteral("%1: holds only control characters: a text is expected").arg(key));
}

// A key's value as one text; nothing for an empty value, which leaves the key's default.
std::optional<QString> text(const QString& key, const YAML::Node& value)
{
    if (value.IsNull())
        return std::nullopt;
    if (!value.IsScalar())
        refuse(value, QStringLiteral("%1: a text is expected").arg(key));
    const QString t = text_of(value);
    if (t.isEmpty())
        return std::nullopt;
    refuse_unless_text(key, value, t);
    return t;
}

// One text or a list of them.
QStringList texts(const QString& key, const YAML::Node& value)
{
    if (value.IsNull())
        return {};
    if (value.IsScalar()) {
        const QString t = text_of(value);
        if (t.isEmpty())
            return {};
        refuse_unless_text(key, value, t);
        return {t};
    }
    if (!value.IsSequence())
        refuse(value, QStringLiteral("%1: a text or a list of texts is expected").arg(key));
    QStringList list;
    for (const YAML::Node& item : value) {
        if (!item.IsScalar())
            refuse(item, QStringLiteral("%1: a list of texts is expected").arg(key));
        if (const QString t = text_of(item); !t.isEmpty()) {
            refuse_unless_text(key, item, t);
            list << t;
        }
    }
    return list;
}

// How many edits make one word the other: for the key meant by one that is not known.
int distance(const QString& a, const QString& b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

using Reader = std::function<void(const QString& key, const YAML::Node& value, Options& options)>;

template <typename T>
Reader one_of(std::optional<T> (*named)(const QString&), const char* names, T Options::*member)
{
    return [named, names, member](const QString& key, const YAML::Node& value, Options& options) {
        if (const std::optional<QString> t = text(key, value)) {
            const std::optional<T> v = named(*t);
            if (!v)
                refuse(value, QStringLiteral("%1: '%2' is not one of %3").arg(key, *t, QString::fromLatin1(names)));
            options.*member = *v;
        }
    };
}

std::optional<SortOrder> sort_named(const QString& name)
{
    if (name == u"listing")
        return SortOrder::Listing;
    if (name == u"name")
        return SortOrder::Name;
    if (name == u"natural")
        return SortOrder::Natural;
    return std::nullopt;
}

Reader plain(QString Options::*member)
{
    return [member](const QString& key, const YAML::Node& value, Options& options) {
        if (const std::optional<QString> t = text(key, value))
            options.*member = *t;
    };
}

// Each key, with how it is read, in the order the template writes them.
const std::vector<std::pair<QString, Reader>>& readers()
{
    static const std::vector<std::pair<QString, Reader>> table{
        {QStringLiteral("title"), plain(&Options::title)},
        {QStringLiteral("subtitle"), plain(&Options::subtitle)},
        {QStringLiteral("author"),
         [](const QString& key, const YAML::Node& value, Options& options) { options.authors = texts(key, value); }},
        {QStringLiteral("language"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 if (const QString problem = language_tag_problem(*t); !problem.isEmpty())
                     refuse(value, key + QStringLiteral(": ") + problem);
                 options.language = *t;
             }
         }},
        {QStringLiteral("identifier"), plain(&Options::identifier)},
        {QStringLiteral("description"), plain(&Options::description)},
        {QStringLiteral("publisher"), plain(&Options::publisher)},
        {QStringLiteral("date"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 static const QRegularExpression date(QStringLiteral("^[0-9]{4}(-[0-9]{2}(-[0-9]{2})?)?$"));
                 if (!date.match(*t).hasMatch())
                     refuse(value, QStringLiteral("%1: '%2' is not a date such as 2024 or 2024-05-17").arg(key, *t));
                 options.date = *t;
             }
         }},
        {QStringLiteral("rights"), plain(&Options::rights)},
        {QStringLiteral("subject"),
         [](const QString& key, const YAML::Node& value, Options& options) { options.subjects = texts(key, value); }},
        {QStringLiteral("series"), plain(&Options::series)},
        {QStringLiteral("series-index"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
                 if (!number.match(*t).hasMatch())
                     refuse(value, QStringLiteral("%1: '%2' is not a number such as 2 or 2.5").arg(key, *t));
                 options.series_index = *t;
             }
         }},
        {QStringLiteral("cover-image"), plain(&Options::cover)},
        {QStringLiteral("sort"), one_of(&sort_named, "listing, name, natural", &Options::sort)},
        {QStringLiteral("paragraphs"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 const std::optional<Paragraphs> p = paragraphs_named(*t);
                 if (!p)
                     refuse(value, QStringLiteral("%1: '%2' is not one of lines, blank, single, auto").arg(key, *t));
                 options.style.paragraphs = *p;
             }
         }},
        {QStringLiteral("chapters"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 const std::optional<ChapterSplit> split = chapter_split_named(*t);
                 if (!split)
                     refuse(value, QStringLiteral("%1: '%2' is not one of files, headings").arg(key, *t));
                 if (*split == ChapterSplit::Files)
                     options.headings.reset();
                 else if (!options.headings)
                     options.headings = HeadingPattern();
             }
         }},
        {QStringLiteral("chapter-pattern"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 QString problem;
                 options.headings = HeadingPattern::from_expression(*t, &problem);
                 if (!options.headings)
                     refuse(value, key + QStringLiteral(": ") + problem);
             }
         }},
        {QStringLiteral("split-size"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 const std::optional<qsizetype> kb = split_size_named(*t);
                 if (!kb)
                     refuse(
                         value,
                         QStringLiteral("%1: '%2' is not %3").arg(key, *t, QString::fromLatin1(split_size_expected)));
                 options.split_kb = *kb;
             }
         }},
        {QStringLiteral("markup"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 const std::optional<MarkupReading> m = markup_named(*t);
                 if (!m)
                     refuse(value, QStringLiteral("%1: '%2' is not one of html, text").arg(key, *t));
                 options.style.markup = *m;
             }
         }},
    };
    return table;
}

// "Long Road" from "long-road".
QString title_from_folder(const QString& folder)
{
    QString name = QFileInfo(QDir(folder).absolutePath()).fileName();
    name.replace(u'-', u' ').replace(u'_', u' ');
    name = name.simplified();
    if (!holds_text(name))
        return QStringLiteral("Untitled");
    bool word_start = true;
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

}  // namespace

bool holds_text(const QString& value)
{
    // Nor one XML forbids (U+FFFF), which the book drops.
    const QList<uint> code_points = value.toUcs4();
    return std::any_of(code_points.begin(), code_points.end(), [](uint c) {
        return !QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control && !QChar::isNonCharacter(c)
            && !QChar::isSurrogate(c);
    });
}

const QStringList& settings_keys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& [key, reader] : readers())
            k << key;
        return k;
    }();
    return keys;
}

QString setting_text(const Options& o, const QString& key)
{
    static const QHash<QString, std::function<QString(const Options&)>> shown{
        {QStringLiteral("title"), [](const Options& o) { return o.title; }},
        {QStringLiteral("subtitle"), [](const Options& o) { return o.subtitle; }},
        {QStringLiteral("author"), [](const Options& o) { return o.authors.join(QStringLiteral(", ")); }},
        {QStringLiteral("language"), [](const Options& o) { return o.language; }},
        {QStringLiteral("identifier"), [](const Options& o) { return o.identifier; }},
        {QStringLiteral("description"), [](const Options& o) { return o.description; }},
        {QStringLiteral("publisher"), [](const Options& o) { return o.publisher; }},
        {QStringLiteral("date"), [](const Options& o) { return o.date; }},
        {QStringLiteral("rights"), [](const Options& o) { return o.rights; }},
        {QStringLiteral("subject"), [](const Options& o) { return o.subjects.join(QStringLiteral(", ")); }},
        {QStringLiteral("series"), [](const Options& o) { return o.series; }},
        {QStringLiteral("series-index"), [](const Options& o) { return o.series_index; }},
        {QStringLiteral("cover-image"), [](const Options& o) { return o.cover; }},
        {QStringLiteral("sort"),
         [](const Options& o) {
             return o.sort == SortOrder::Listing ? QStringLiteral("listing")
                 : o.sort == SortOrder::Name     ? QStringLiteral("name")
                                                 : QStringLiteral("natural");
         }},
        {QStringLiteral("paragraphs"), [](const Options& o) { return paragraphs_name(o.style.paragraphs); }},
        {QStringLiteral("chapters"),
         [](const Options& o) { return o.headings ? QStringLiteral("headings") : QStringLiteral("files"); }},
        {QStringLiteral("chapter-pattern"),
         [](const Options& o) { return o.headings ? o.headings->expression() : QString(); }},
        {QStringLiteral("split-size"),
         [](const Options& o) { return o.split_kb > 0 ? QString::number(o.split_kb) : QStringLiteral("0"); }},
        {QStringLiteral("markup"),
         [](const Options& o) {
             return o.style.markup == MarkupReading::Html ? QStringLiteral("html") : QStringLiteral("text");
         }},
    };
    const auto it = shown.constFind(key);
    return it == shown.cend() ? QString() : (*it)(o);
}

SettingsFile read_settings(const QString& folder, Options& options)
{
    SettingsFile result;
    const QFileInfo info(QDir(folder).filePath(file_name));
    if (!info.exists())
        return result;
    result.found = true;
    // Read only where it is a regular file of the folder's: a link out, a pipe or a device is
    // refused before it is opened.
    QFile file;
    open_entry(file, folder, file_name, QStringLiteral("a settings file"));
    const QByteArray bytes = file.read(largest_settings_file + 1);
    if (bytes.size() > largest_settings_file)
        throw Error(file_name,
                    QStringLiteral("is over %1 KB: a settings file is a few lines").arg(largest_settings_file >> 10));
    return read_settings_text(bytes, options);
}

SettingsFile read_settings_text(const QByteArray& bytes, Options& options)
{
    SettingsFile result;
    result.found = true;
    YAML::Node root;
    try {
        root = YAML::Load(bytes.toStdString());
    } catch (const YAML::DeepRecursion& e) {
        // Which yaml-cpp tells as "bad file", a file's fault it is not.
        throw Error(file_name,
                    QStringLiteral("line %1: nested %2 levels deep, too deep to be read: a settings file "
                                   "holds keys and their values")
                        .arg(e.mark.line + 1)
                        .arg(e.depth()));
    } catch (const YAML::Exception& e) {
        throw Error(file_name,
                    QStringLiteral("line %1: not YAML: %2").arg(e.mark.line + 1).arg(QString::fromStdString(e.msg)));
    }
    if (root.IsNull())
        return result;  // empty, or only comments
    if (!root.IsMap())
        refuse(root, QStringLiteral("keys and their values are expected, such as title: The Long Road"));
    try {
        for (auto it = root.begin(); it != root.end(); ++it) {
            // Copies: what the iterator's -> points at lives only as long as the expression.
            const YAML::Node key_node = it->first;
            const YAML::Node value = it->second;
            if (!key_node.IsScalar())
                refuse(key_node, QStringLiteral("a key is a word, such as title"));
            const QString key = text_of(key_node);
            const qsizetype line = key_node.Mark().line + 1;
            if (result.lines.contains(key))
                refuse(key_node, QStringLiteral("%1 is given twice").arg(key));
            const auto& table = readers();
            const auto reader = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.first == key; });
            if (reader == table.end()) {
                QString nearest;
                int best = 4;  // a key further off than three edits is not a misspelling
                for (const QString& known : settings_keys())
                    if (const int d = distance(key.toLower(), known); d < best) {
                        best = d;
                        nearest = known;
                    }
                result.warnings << QStringLiteral("%1: line %2: unknown key '%3', passed over%4")
                                       .arg(file_name)
                                       .arg(line)
                                       .arg(key,
                                            nearest.isEmpty() ? QString()
                                                              : QStringLiteral(": did you mean '%1'?").arg(nearest));
                continue;
            }
            reader->second(key, value, options);
            result.lines.insert(key, line);
        }
    } catch (const YAML::Exception& e) {
        throw Error(file_name, QStringLiteral("line %1: %2").arg(e.mark.line + 1).arg(QString::fromStdString(e.msg)));
    }
    return result;
}

Options folder_options(const QString& folder, SettingsFile* file)
{
    Options options;
    SettingsFile read = read_settings(folder, options);
    options.warnings << read.warnings;  // told with the conversion's own
    if (file)
        *file = std::move(read);
    return options;
}

QString write_settings_template(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        throw Error(folder, QStringLiteral("no such folder"));
    const QString path = QDir(folder).filePath(file_name);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw Error(path, QStringLiteral("is there already: it is left as it is"));
    const Options defaults;
    const QString identifier = QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString text;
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
                       "# How the chapters are made. The order of the files: listing (as the file system\n"
                       "# lists them), name, or natural (Chapter 2 before Chapter 10).\n"
                       "sort: listing\n"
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
    // Made only where no file is, even one made meanwhile.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo::exists(path))
            throw Error(path, QStringLiteral("is there already: it is left as it is"));
        throw Error(path, out.errorString());
    }
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.remove();
        throw Error(path, reason);
    }
    return path;
}

}  // namespace bindery::convert
