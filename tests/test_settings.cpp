// The folder's own settings file: each key read into the conversion's options, what is not
// one refused with its line, an unknown key warned of, and the template --init writes.
#include "error.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bindery;
using namespace bindery::convert;

namespace {

void write(const QString& folder, const QByteArray& yaml)
{
    QFile file(QDir(folder).filePath(QStringLiteral("book.yaml")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(yaml);
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void every_key()
    {
        const QTemporaryDir folder;
        write(folder.path(),
              "title: The Long Road\n"
              "subtitle: A Journey\n"
              "author: [A. Writer, B. Writer]\n"
              "language: de-CH\n"
              "identifier: urn:uuid:12345678-1234-1234-1234-123456789abc\n"
              "description: About a road.\n"
              "publisher: Small Press\n"
              "date: 2024-05-17\n"
              "rights: CC BY 4.0\n"
              "subject: Travel\n"
              "series: Roads\n"
              "series-index: 2.5\n"
              "cover-image: art/cover.png\n"
              "sort: listing\n"
              "paragraphs: auto\n"
              "chapters: headings\n"
              "split-size: 260\n"
              "markup: text\n");
        SettingsFile file;
        const Options o = folder_options(folder.path(), &file);
        QVERIFY(file.found);
        QVERIFY(file.warnings.isEmpty());
        QCOMPARE(o.title, QStringLiteral("The Long Road"));
        QCOMPARE(o.subtitle, QStringLiteral("A Journey"));
        QCOMPARE(o.authors, (QStringList{QStringLiteral("A. Writer"), QStringLiteral("B. Writer")}));
        QCOMPARE(o.language, QStringLiteral("de-CH"));
        QCOMPARE(o.identifier, QStringLiteral("urn:uuid:12345678-1234-1234-1234-123456789abc"));
        QCOMPARE(o.description, QStringLiteral("About a road."));
        QCOMPARE(o.publisher, QStringLiteral("Small Press"));
        QCOMPARE(o.date, QStringLiteral("2024-05-17"));
        QCOMPARE(o.rights, QStringLiteral("CC BY 4.0"));
        QCOMPARE(o.subjects, QStringList{QStringLiteral("Travel")});  // one, or a list
        QCOMPARE(o.series, QStringLiteral("Roads"));
        QCOMPARE(o.series_index, QStringLiteral("2.5"));
        QCOMPARE(o.sort, SortOrder::Listing);  // natural is the default
        QCOMPARE(o.style.paragraphs, Paragraphs::Auto);
        QVERIFY(o.headings.has_value());
        QCOMPARE(o.style.markup, MarkupReading::Text);
        QCOMPARE(o.split_kb, 260);
        QCOMPARE(o.cover, QStringLiteral("art/cover.png"));
        QCOMPARE(file.lines.value(QStringLiteral("series")), 11);
        QCOMPARE(setting_text(o, QStringLiteral("author")), QStringLiteral("A. Writer, B. Writer"));
    }
    // Empty values, comments only, no file at all: the defaults, as the window has them.
    void defaults_stay_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("comments only") << QByteArray("# title: x\n\n");
        // What a book may do without: its title, identifier, language and authors may not be
        // given empty (refused below).
        QTest::newRow("empty values") << QByteArray("subtitle:\nsubject:\nseries: \"\"\n");
        QTest::newRow("spaces only") << QByteArray("subtitle: \"  \"\nsubject: [\" \"]\nseries: \"\\t\"\n");
    }
    void defaults_stay()
    {
        QFETCH(QByteArray, yaml);
        const QTemporaryDir folder;
        if (!yaml.isEmpty())
            write(folder.path(), yaml);
        SettingsFile file;
        const Options o = folder_options(folder.path(), &file);
        const Options defaults;
        QCOMPARE(file.found, !yaml.isEmpty());
        QCOMPARE(o.title, defaults.title);
        QCOMPARE(o.identifier, defaults.identifier);
        QCOMPARE(o.language, defaults.language);
        QVERIFY(o.authors.isEmpty() && o.series.isEmpty());
        QVERIFY(o.style.is_default() && !o.headings);
    }
    // What is not a settings file, or not a value its key takes, ends the conversion with
    // the file, the line and what is expected.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a wrong choice") << QByteArray("title: T\n\nparagraphs: blnk\n")
                                        << "line 3: paragraphs: 'blnk' is not one of lines, blank, single, auto";
        QTest::newRow("a list for a text") << QByteArray("title: [a, b]\n") << "line 1: title: a text is expected";
        QTest::newRow("a map in a list") << QByteArray("author:\n  - a\n  - {b: c}\n")
                                         << "line 3: author: a list of texts is expected";
        QTest::newRow("a language that is none") << QByteArray("language: us\n")
                                                 << "line 1: language: 'us' is a country code, not a language: did you "
                                                    "mean en-US or es-US?";
        QTest::newRow("a date that is none")
            << QByteArray("date: May 2024\n") << "line 1: date: 'May 2024' is not a date such as 2024 or 2024-05-17";
        // In the shape of a date, and none on the calendar, or a time without its zone.
        for (const char* date : {"2024-13-45", "2024-00", "2023-02-29", "2024-04-31", "0000", "2024-05-17T24:00Z",
                                 "2024-05-17T09:60Z", "2024-05-17T09:30", "2024-05-17T09:30:15+25:00", "2024-5-17"})
            QTest::newRow(date) << "title: T\ndate: " + QByteArray(date) + '\n'
                                << QStringLiteral("line 2: date: '%1' is not a date such as 2024 or 2024-05-17")
                                       .arg(QString::fromLatin1(date));
        // Given and empty, each would leave the book's own value unsaid: a default in its place.
        QTest::newRow("an empty title") << QByteArray("title: \"\"\n") << "line 1: title: is empty: a text is expected";
        QTest::newRow("a title given with nothing") << QByteArray("author: A. Writer\ntitle:\nseries: Roads\n")
                                                    << "line 2: title: is empty: a text is expected";
        QTest::newRow("an identifier of spaces")
            << QByteArray("identifier: \"  \"\n") << "line 1: identifier: holds only spaces: a text is expected";
        QTest::newRow("an identifier of a tab") << QByteArray("title: T\nidentifier: \"\\t\"\n")
                                                << "line 2: identifier: holds only spaces: a text is expected";
        QTest::newRow("an empty language")
            << QByteArray("language: ''\n")
            << "line 1: language: is empty: a language tag such as en or pt-BR is expected";
        QTest::newRow("a language given with nothing")
            << QByteArray("language:\n")
            << "line 1: language: is empty: a language tag such as en or pt-BR is expected";
        QTest::newRow("an author given with nothing")
            << QByteArray("title: T\nauthor:\n") << "line 2: author: is empty: a name, or a list of names is expected";
        QTest::newRow("an empty list of authors")
            << QByteArray("author: []\n") << "line 1: author: is empty: a name, or a list of names is expected";
        QTest::newRow("an author of spaces in a list")
            << QByteArray("author:\n  - A. Writer\n  - \" \"\n")
            << "line 3: author: holds only spaces: a name, or a list of names is expected";
        QTest::newRow("a place that is no number")
            << QByteArray("series-index: two\n") << "line 1: series-index: 'two' is not a number such as 2 or 2.5";
        QTest::newRow("a size that is none")
            << QByteArray("split-size: 260KB\n")
            << "line 1: split-size: '260KB' is not a whole number of KB such as 260, or 0 for no split";
        QTest::newRow("a pattern that is none") << QByteArray("chapter-pattern: 'Kapitel ('\n")
                                                << "line 1: chapter-pattern: 'Kapitel (' is not a regular expression: "
                                                   "missing closing parenthesis at offset 9";
        // Each would be an empty element in the book, which no reader takes.
        QTest::newRow("a value of control characters")
            << QByteArray("title: T\nauthor: \"\\x01\"\n")
            << "line 2: author: holds only control characters: a text is expected";
        QTest::newRow("control characters and spaces")
            << QByteArray("identifier: \"\\x01 \\t\\u0085\"\n")
            << "line 1: identifier: holds only control characters: a text is expected";
        QTest::newRow("a list item of control characters")
            << QByteArray("subject:\n  - Travel\n  - \"\\x7f\\uFFFF\"\n")
            << "line 3: subject: holds only control characters: a text is expected";
        QTest::newRow("a key twice") << QByteArray("title: a\ntitle: b\n") << "line 2: title is given twice";
        QTest::newRow("not keys") << QByteArray("- a\n- b\n")
                                  << "line 1: keys and their values are expected, such "
                                     "as title: The Long Road";
        QTest::newRow("nested too deep") << "title: " + QByteArray(3000, '[')
                                         << "line 1: nested 500 levels deep, too deep to be read: a settings file "
                                            "holds keys and their values";
        QTest::newRow("not YAML") << QByteArray("title: a\nauthor: [b\n")
                                  << "line 3: not YAML: end of sequence flow not found";
    }
    void refused()
    {
        QFETCH(QByteArray, yaml);
        const QTemporaryDir folder;
        write(folder.path(), yaml);
        try {
            folder_options(folder.path());
            QFAIL("not refused");
        } catch (const Error& e) {
            QCOMPARE(e.object(), QStringLiteral("book.yaml"));
            QTEST(e.reason(), "reason");
        }
    }
    // A date as EPUB takes it (the W3C's profile of ISO 8601), each written as given.
    void dates_data()
    {
        QTest::addColumn<QString>("date");
        for (const char* date :
             {"2024", "2024-05", "2024-05-17", "2024-02-29", "2000-02-29", "1605-11-05", "2024-05-17T09:30Z",
              "2024-05-17T23:59:59Z", "2024-05-17T09:30:15+02:00", "2024-05-17T09:30:15.25-05:30"})
            QTest::newRow(date) << QString::fromLatin1(date);
    }
    void dates()
    {
        QFETCH(QString, date);
        Options o;
        read_settings_text("date: " + date.toUtf8() + '\n', o);
        QCOMPARE(o.date, date);
    }
    void unknown_key_is_a_warning()
    {
        const QTemporaryDir folder;
        write(folder.path(), "title: T\nautor: me\nzzzzzz: 1\n");
        SettingsFile file;
        const Options o = folder_options(folder.path(), &file);
        QCOMPARE(o.title, QStringLiteral("T"));
        QCOMPARE(file.warnings,
                 (QStringList{QStringLiteral("book.yaml: line 2: unknown key 'autor', passed over: "
                                             "did you mean 'author'?"),
                              QStringLiteral("book.yaml: line 3: unknown key 'zzzzzz', passed over")}));
    }
    // Without an identifier of its own, the book's is a name-based UUID of the folder's name
    // and the title, pinned here: a book's identifier must never change from one release of
    // bindery to the next (the values are those of Python's uuid.uuid5 for the same name).
    void identifier_of_the_folder_data()
    {
        QTest::addColumn<QString>("name");   // the folder's
        QTest::addColumn<QString>("named");  // how the conversion is given it: a link's name, or the folder's
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the folder's name and the default title")
            << "novel"
            << "novel" << QByteArray() << "urn:uuid:7c6dfd5f-4bed-5ecb-b706-fda71345d7a8";
        QTest::newRow("the title from book.yaml")
            << "novel"
            << "novel" << QByteArray("title: The Long Road\n") << "urn:uuid:c6bb0b6c-32d7-5002-90fe-d3ab6e73ea46";
        QTest::newRow("a composed name") << QStringLiteral("Am\u00e9lie") << QStringLiteral("Am\u00e9lie")
                                         << QByteArray() << "urn:uuid:de8ffbf8-78a1-56d0-880c-40e86dd76b71";
        // As a file system that keeps names decomposed gives it: the same book.
        QTest::newRow("a decomposed name") << QStringLiteral("Ame\u0301lie") << QStringLiteral("Ame\u0301lie")
                                           << QByteArray() << "urn:uuid:de8ffbf8-78a1-56d0-880c-40e86dd76b71";
        QTest::newRow("the folder's name ends at its path")
            << "novel"
            << "novel/." << QByteArray() << "urn:uuid:7c6dfd5f-4bed-5ecb-b706-fda71345d7a8";
#ifdef Q_OS_UNIX
        QTest::newRow("named through a link: the folder's own name")
            << "novel"
            << "alias" << QByteArray() << "urn:uuid:7c6dfd5f-4bed-5ecb-b706-fda71345d7a8";
#endif
        QTest::newRow("given in book.yaml")
            << "novel"
            << "novel" << QByteArray("identifier: urn:isbn:9780000000000\n") << "urn:isbn:9780000000000";
    }
    void identifier_of_the_folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, named);
        QFETCH(QByteArray, yaml);
        const QTemporaryDir parent;
        const QDir dir(parent.path());
        QVERIFY(dir.mkpath(name));
        if (!yaml.isEmpty())
            write(dir.filePath(name), yaml);
        if (named == u"alias")
            QVERIFY(QFile::link(name, dir.filePath(named)));
        const QString folder = dir.filePath(named);
        QTEST(book_identifier(folder, folder_options(folder)), "expected");
    }
    // The template names every key and reads back to the defaults it states, with a title
    // from the folder's name and an identifier of its own; it is never written over a file.
    void template_reads_back()
    {
        const QTemporaryDir parent;
        const QString folder = QDir(parent.path()).filePath(QStringLiteral("the-long_road"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = write_settings_template(folder);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const QString& key : settings_keys())
            QVERIFY2(text.contains(key.toUtf8() + ':'), qPrintable(key));
        SettingsFile read;
        const Options o = folder_options(folder, &read);
        QVERIFY(read.warnings.isEmpty());
        const Options defaults;
        QCOMPARE(o.title, QStringLiteral("The Long Road"));
        QVERIFY2(o.identifier.startsWith(QStringLiteral("urn:uuid:")) && o.identifier.size() == 45,
                 qPrintable(o.identifier));
        QCOMPARE(o.language, defaults.language);
        QCOMPARE(o.sort, defaults.sort);
        QVERIFY(o.style.is_default() && !o.headings && o.authors.isEmpty());
        // Never over a file, and each folder its own identifier.
        try {
            write_settings_template(folder);
            QFAIL("written over");
        } catch (const Error& e) {
            QVERIFY(e.reason().contains(QStringLiteral("is there already")));
        }
        const QString other = QDir(parent.path()).filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        write_settings_template(other);
        QVERIFY(folder_options(other).identifier != o.identifier);
    }
    // The options given with --init are written in place of their defaults, each under its
    // own comment, and read back as given.
    void template_takes_values_given()
    {
        const QTemporaryDir folder;
        Options given;
        given.title = QStringLiteral("Tales: a #1 \"Road\"");
        given.authors = QStringList{QStringLiteral("Writer, A."), QStringLiteral("B. Writer")};
        given.language = QStringLiteral("pt-br");
        given.identifier = QStringLiteral("urn:isbn:9780000000000");
        given.sort = SortOrder::Name;
        given.style.paragraphs = Paragraphs::Auto;
        given.style.markup = MarkupReading::Text;
        given.headings = HeadingPattern::from_expression(QStringLiteral("Kapitel \\d+"), nullptr);
        given.split_kb = 260;
        const QStringList keys{"title",      "author", "language", "identifier",      "sort",
                               "paragraphs", "markup", "chapters", "chapter-pattern", "split-size"};
        QFile file(write_settings_template(folder.path(), given, keys));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& key : settings_keys()) {
            const QRegularExpression line(QStringLiteral("^(# )?%1:").arg(key), QRegularExpression::MultilineOption);
            QCOMPARE(text.count(line), 1);  // each key once, given or not
            if (keys.contains(key))
                QVERIFY2(text.contains(u'\n' + key + u':'), qPrintable(key));  // set, not commented out
        }
        QVERIFY(text.contains(QStringLiteral("# The book's title, as readers show it in their library.\ntitle: ")));
        QVERIFY(text.contains(QStringLiteral("\nlanguage: pt-BR\n")));  // as the registry writes it
        QVERIFY(text.contains(QStringLiteral("\n# subtitle: \n")));     // the others as they were
        SettingsFile read;
        const Options o = folder_options(folder.path(), &read);
        QVERIFY(read.warnings.isEmpty());
        QCOMPARE(o.title, given.title);
        QCOMPARE(o.authors, given.authors);
        QCOMPARE(o.language, QStringLiteral("pt-BR"));
        QCOMPARE(o.identifier, given.identifier);
        QCOMPARE(o.sort, SortOrder::Name);
        QCOMPARE(o.style.paragraphs, Paragraphs::Auto);
        QCOMPARE(o.style.markup, MarkupReading::Text);
        QVERIFY(o.headings.has_value());
        QCOMPARE(o.headings->expression(), QStringLiteral("Kapitel \\d+"));
        QCOMPARE(o.split_kb, 260);
        // One author is written as one name, a comma in it kept.
        const QTemporaryDir other;
        given.authors = QStringList{QStringLiteral("Writer, A.")};
        write_settings_template(other.path(), given, {QStringLiteral("author")});
        QCOMPARE(folder_options(other.path()).authors, given.authors);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
