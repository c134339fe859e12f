// The folder's own settings: book.yaml, read with yaml-cpp and checked key by key (the
// commented template that --init writes is in settings_template.cpp).
#include "settings.h"

#include "folder.h"
#include "language.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "yaml_cpp.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace bindery::convert {

namespace {

// A settings file is a few lines: a larger one is not one.
constexpr qint64 largest_settings_file = 256 << 10;

// Both the path that is opened and the name that errors and warnings carry come from this one
// value. The conversion reads up to the ending NUL of the array in settings.h.
const QString file_name = QString::fromUtf16(settings_file_name);

// Never returns, so a caller may use a value right after the test that refused its absence, as the
// readers do with their optionals. The line told is that of the node passed in: pass the item of a
// list rather than the list, and the message points at the item.
[[noreturn]] void refuse(const YAML::Node& node, const QString& reason)
{
    throw Error(file_name, QStringLiteral("line %1: %2").arg(node.Mark().line + 1).arg(reason));
}

// For scalar nodes only: callers test the kind first. Spaces at both ends go, even quoted ones, so
// a value of spaces alone comes out empty and is handled as an empty one.
QString text_of(const YAML::Node& node)
{
    return QString::fromStdString(node.Scalar()).trimmed();
}

// A value of control characters and spaces is not empty, but a book holds none of it: an
// element with nothing in it, which no reader takes.
void refuse_unless_text(const QString& key, const YAML::Node& value, const QString& t)
{
    // Called once the trimmed text is known not to be empty, so a failure here means characters
    // that trimming keeps but a book cannot show.
    if (!holds_text(t))
        refuse(value, QStringLiteral("%1: holds only control characters: a text is expected").arg(key));
}

// A value that must say something where it is given, and says nothing: refused.
void refuse_if_empty(const QString& key, const YAML::Node& value, const QString& raw)
{
    // The raw text is wanted, not the trimmed one, so that the message can tell an empty value
    // from one of spaces only. Keys without a rule in empty_value_problem come back from here and
    // the caller goes on with an empty value.
    if (const QString problem = empty_value_problem(key, raw); !problem.isEmpty())
        refuse(value, key + QStringLiteral(": ") + problem);
}

// A key's value as one text; nothing for an empty value, which leaves the key's default.
std::optional<QString> text(const QString& key, const YAML::Node& value)
{
    // A key with nothing after it, as in "subtitle:", is null to YAML and not a scalar, so it has
    // to be let through before the test for scalars below.
    if (value.IsNull())
        return std::nullopt;
    if (!value.IsScalar())
        refuse(value, QStringLiteral("%1: a text is expected").arg(key));
    // Quoted empty values arrive here rather than as null: subtitle: "" gives nothing and keeps
    // the default, while title: "" is refused.
    const QString t = text_of(value);
    if (t.isEmpty()) {
        refuse_if_empty(key, value, QString::fromStdString(value.Scalar()));
        return std::nullopt;
    }
    refuse_unless_text(key, value, t);
    return t;
}

// One text or a list of them.
QStringList texts(const QString& key, const YAML::Node& value)
{
    // Nothing becomes an empty list, and the readers that call this assign what they get:
    // "subject:" with no value clears the subjects, where text() would have left the option alone.
    if (value.IsNull())
        return {};
    // A single text is one entry, whatever it holds: "author: Ann, Bob" is one name with a comma
    // in it, not two names.
    if (value.IsScalar()) {
        const QString t = text_of(value);
        if (t.isEmpty()) {
            refuse_if_empty(key, value, QString::fromStdString(value.Scalar()));
            return {};
        }
        refuse_unless_text(key, value, t);
        return {t};
    }
    if (!value.IsSequence())
        refuse(value, QStringLiteral("%1: a text or a list of texts is expected").arg(key));
    // An empty list has no item to complain about, so it is judged as an empty value here:
    // "author: []" is refused, "subject: []" gives no subjects.
    if (value.size() == 0)
        refuse_if_empty(key, value, QString());
    QStringList list;
    for (const YAML::Node& item : value) {
        // An item with nothing after its dash is null, not a scalar, and is refused here for any
        // key. A nested list or a map is refused the same way.
        if (!item.IsScalar())
            refuse(item, QStringLiteral("%1: a list of texts is expected").arg(key));
        // An item of nothing but spaces is dropped from the list for a key that may be empty, and
        // refused for one such as author. The items kept stay in the order of the file.
        if (const QString t = text_of(item); !t.isEmpty()) {
            refuse_unless_text(key, item, t);
            list << t;
        } else {
            refuse_if_empty(key, item, QString::fromStdString(item.Scalar()));
        }
    }
    return list;
}

// A W3C date as EPUB takes it: 2024, 2024-05, 2024-05-17, or a date and time with its zone
// (2024-05-17T09:30Z, 2024-05-17T09:30:15.5+02:00), each field in its range.
bool is_date(const QString& text)
{
    // Each part is nested in the one before it, so a day needs a month and a time needs a full
    // date. A time must end in Z or an offset: 2024-05-17T09:30 alone does not match. Groups 1 to
    // 6 are year to seconds, 7 and 8 the offset's hours and minutes.
    static const QRegularExpression date(
        QStringLiteral("^([0-9]{4})(?:-([0-9]{2})(?:-([0-9]{2})(?:T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]+)?)?"
                       "(?:Z|[+-]([0-9]{2}):([0-9]{2})))?)?)?$"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return false;
    // A part that was not written takes a value that passes the checks: 1 for month and day, 0 for
    // the time. So 2024 is checked as 2024-01-01, at 00:00.
    auto field = [&m](int k, int otherwise) { return m.hasCaptured(k) ? m.captured(k).toInt() : otherwise; };
    const int year = field(1, 1);
    // The calendar decides on the day: 2024-02-29 passes, 2023-02-29 does not. The year 0000
    // matches the pattern and is turned away here.
    if (year < 1 || !QDate::isValid(year, field(2, 1), field(3, 1)))
        return false;
    // The pattern lets any two digits through, so the ranges are held here: 24:00, a 60th second
    // and an offset of 24 hours are refused.
    return field(4, 0) < 24 && field(5, 0) < 60 && field(6, 0) < 60 && field(7, 0) < 24 && field(8, 0) < 60;
}

// How many edits make one word the other: for the key meant by one that is not known.
int distance(const QString& a, const QString& b)
{
    // One row of the edit-distance table is kept and overwritten for each letter of a. Before any
    // letter, row[j] is j: the insertions that make the first j letters of b out of nothing.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The cell up and to the left, from the row being overwritten: it must be saved before
        // row[0] changes, and again in the inner loop before each cell does.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            // The cheapest of dropping a letter of a, adding one of b, or changing one into the
            // other, which is free where they are equal. "autor" to "author" costs 1, the added h;
            // two swapped letters, as in "tilte", cost 2.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

using Reader = std::function<void(const QString& key, const YAML::Node& value, Options& options)>;

// Makes the reader of a key that takes one of a few words: `named` turns the word into its value,
// and `names` is what the error lists, so the two must be changed together. It sets a member of
// Options itself; choices kept inside options.style have readers of their own in the table.
template <typename T>
Reader one_of(std::optional<T> (*named)(const QString&), const char* names, T Options::*member)
{
    // The pointer to the names is captured, not their text: it has to outlive the table, as a
    // string literal does.
    return [named, names, member](const QString& key, const YAML::Node& value, Options& options) {
        if (const std::optional<QString> t = text(key, value)) {
            const std::optional<T> v = named(*t);
            if (!v)
                refuse(value, QStringLiteral("%1: '%2' is not one of %3").arg(key, *t, QString::fromLatin1(names)));
            options.*member = *v;
        }
    };
}

// The words are matched exactly, capitals included. A word added here needs its place in the list
// given to one_of and in setting_text too.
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

// Makes the reader of a key whose text is stored as it stands, trimmed. An empty value leaves the
// member untouched.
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
    // Built at the first call and kept. A new key needs an entry here, which settings_keys() and
    // the suggestions for misspelt keys then pick up by themselves, and one in setting_text, or
    // its value shows as empty.
    static const std::vector<std::pair<QString, Reader>> table{
        {QStringLiteral("title"), plain(&Options::title)},
        {QStringLiteral("subtitle"), plain(&Options::subtitle)},
        {QStringLiteral("author"),
         [](const QString& key, const YAML::Node& value, Options& options) { options.authors = texts(key, value); }},
        {QStringLiteral("language"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 // Checked as written and stored as written: the canonical form is made only when
                 // setting_text shows it.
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
                 if (!is_date(*t))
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
                 // Up to six digits, then perhaps a point and up to three more: 2, 2.5 and 10.125
                 // pass; -1, .5 and "2." do not. The text is kept, not a number, so 2.50 stays
                 // 2.50.
                 static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
                 if (!number.match(*t).hasMatch())
                     refuse(value, QStringLiteral("%1: '%2' is not a number such as 2 or 2.5").arg(key, *t));
                 options.series_index = *t;
             }
         }},
        {QStringLiteral("cover-image"),
         [](const QString& key, const YAML::Node& value, Options& options) {
             if (const std::optional<QString> t = text(key, value)) {
                 // Only the path is taken here: the image is neither looked for nor opened.
                 options.cover = *t;
                 // What is wrong with the cover is found when it is read: told with this line.
                 options.cover_setting = QStringLiteral("line %1: %2").arg(value.Mark().line + 1).arg(key);
             }
         }},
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
                 // The presence of options.headings is the choice itself, so "files" drops a
                 // pattern set earlier, and "headings" puts in the default one only where none is
                 // set. Keys act in the file's order: chapter-pattern followed by "chapters:
                 // files" ends with files, the other way round with headings.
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
                 // A pattern turns splitting at headings on by itself, without the chapters key.
                 // An expression that is not accepted leaves no pattern, and `problem` goes into
                 // the error.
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

}  // namespace

// One character that counts is enough, and an empty text has none.
bool holds_text(const QString& value)
{
    // Nor one XML forbids (U+FFFF), which the book drops.
    const QList<uint> code_points = value.toUcs4();
    // Whole code points are tested, so a character outside the first 65,536 is judged as one and
    // not as its two halves; a half standing alone does not count. Only control characters proper
    // are excluded: an invisible format character such as U+200B still counts as text.
    return std::any_of(code_points.begin(), code_points.end(), [](uint c) {
        return !QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control && !QChar::isNonCharacter(c)
            && !QChar::isSurrogate(c);
    });
}

QString empty_value_problem(const QString& key, const QString& value)
{
    // Being in this table is what makes a key refuse an empty value; a key left out may be given
    // empty.
    static const QHash<QString, QString> expected{
        {QStringLiteral("title"), QStringLiteral("a text")},
        {QStringLiteral("identifier"), QStringLiteral("a text")},
        {QStringLiteral("language"), QStringLiteral("a language tag such as en or pt-BR")},
        {QStringLiteral("author"), QStringLiteral("a name, or a list of names")},
    };
    // A text of control characters that trimming keeps is not reported here: refuse_unless_text
    // catches those.
    const auto it = expected.constFind(key);
    if (it == expected.cend() || !value.trimmed().isEmpty())
        return {};
    return QStringLiteral("%1: %2 is expected")
        .arg(value.isEmpty() ? QStringLiteral("is empty") : QStringLiteral("holds only spaces"), *it);
}

const QStringList& settings_keys()
{
    // Taken from the readers' table once, so the list of keys cannot drift from the keys that are
    // read.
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
    // The reverse of the readers: options back to the words the file would use. Lists are joined
    // with a comma and a space, for showing only: read back, the result would be a single entry.
    static const QHash<QString, std::function<QString(const Options&)>> shown{
        {QStringLiteral("title"), [](const Options& o) { return o.title; }},
        {QStringLiteral("subtitle"), [](const Options& o) { return o.subtitle; }},
        {QStringLiteral("author"), [](const Options& o) { return o.authors.join(QStringLiteral(", ")); }},
        {QStringLiteral("language"), [](const Options& o) { return canonical_language_tag(o.language).tag; }},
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
             // Any order that is neither listing nor name is shown as natural, so a new SortOrder
             // needs its own case here.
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
    // An unknown key gives the same empty text as a key with no value: the caller cannot tell them
    // apart.
    return it == shown.cend() ? QString() : (*it)(o);
}

SettingsFile read_settings(const QString& folder, Options& options)
{
    SettingsFile result;
    const QFileInfo info(QDir(folder).filePath(file_name));
    // With no file the options stay as they came and `found` stays false, which is no error.
    if (!info.exists())
        return result;
    result.found = true;
    // Read only where it is a regular file of the folder's: a link out, a pipe or a device is
    // refused before it is opened.
    QFile file;
    open_entry(file, folder, file_name, QStringLiteral("a settings file"));
    // One byte more than is allowed, so that an oversized file is noticed without reading it
    // whole: 262,144 bytes pass, 262,145 are refused.
    const QByteArray bytes = file.read(largest_settings_file + 1);
    if (bytes.size() > largest_settings_file)
        throw Error(file_name,
                    QStringLiteral("is over %1 KB: a settings file is a few lines").arg(largest_settings_file >> 10));
    return read_settings_text(bytes, options);
}

SettingsFile read_settings_text(const QByteArray& bytes, Options& options)
{
    SettingsFile result;
    // Set before parsing: a file that is empty or holds only comments still counts as found.
    result.found = true;
    YAML::Node root;
    // The catch for too deep nesting has to stand before the general one: it is a kind of
    // YAML::Exception, and would otherwise be told as bad YAML.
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
    // Each key is applied as it is met, so when a later one is refused the options already hold
    // the earlier ones. A caller that catches the error should not go on with them.
    try {
        for (auto it = root.begin(); it != root.end(); ++it) {
            // Copies: what the iterator's -> points at lives only as long as the expression.
            const YAML::Node key_node = it->first;
            const YAML::Node value = it->second;
            if (!key_node.IsScalar())
                refuse(key_node, QStringLiteral("a key is a word, such as title"));
            const QString key = text_of(key_node);
            const qsizetype line = key_node.Mark().line + 1;
            // The lines map doubles as the set of keys seen. Unknown keys are never put in it, so
            // one given twice is warned of twice.
            if (result.lines.contains(key))
                refuse(key_node, QStringLiteral("%1 is given twice").arg(key));
            const auto& table = readers();
            // The key must match exactly: "Title" is unknown here, though the suggestion below,
            // which ignores capitals, finds title at no edits at all.
            const auto reader = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.first == key; });
            if (reader == table.end()) {
                QString nearest;
                int best = 4;  // a key further off than three edits is not a misspelling
                for (const QString& known : settings_keys())
                    if (const int d = distance(key.toLower(), known); d < best) {
                        // Only a strictly nearer key replaces the last one, so among equals the
                        // first in the table is suggested.
                        best = d;
                        nearest = known;
                    }
                // The key and the suggestion go in with one call, so that a %4 inside a key from
                // the file is shown as it is and not filled in.
                result.warnings << QStringLiteral("%1: line %2: unknown key '%3', passed over%4")
                                       .arg(file_name)
                                       .arg(line)
                                       .arg(key,
                                            nearest.isEmpty() ? QString()
                                                              : QStringLiteral(": did you mean '%1'?").arg(nearest));
                continue;
            }
            // Given with nothing, a value that must say something would leave its default unsaid.
            if (value.IsNull())
                refuse_if_empty(key, key_node, QString());
            reader->second(key, value, options);
            // Recorded once the reader has accepted the value, even an empty one that left the
            // default: the map tells which keys were given, and where.
            result.lines.insert(key, line);
        }
    } catch (const YAML::Exception& e) {
        // For what yaml-cpp itself throws while the nodes are walked, after a parse that
        // succeeded.
        throw Error(file_name, QStringLiteral("line %1: %2").arg(e.mark.line + 1).arg(QString::fromStdString(e.msg)));
    }
    return result;
}

Options folder_options(const QString& folder, SettingsFile* file)
{
    Options options;
    // Reads over fresh defaults, so a key the file leaves out keeps its default. Errors pass on to
    // the caller, and `file` is then not written to.
    SettingsFile read = read_settings(folder, options);
    options.warnings << read.warnings;  // told with the conversion's own
    // The warnings are copied into the options before this move empties `read`; a caller that asks
    // for the file's record finds them in both places.
    if (file)
        *file = std::move(read);
    return options;
}

}  // namespace bindery::convert
