// Chapters found inside one text at their headings: which lines read as headings, and the
// chapters a file becomes, with their titles and text.
#include "chapter.h"
#include "error.h"
#include "headings.h"

#include <QTest>

#include <atomic>

using namespace bindery;
using namespace bindery::convert;

// Runs Qt Test cases over the chain from one line of text to a book's documents: a pattern judges
// single lines, a text is cut at the lines that match, and each piece becomes a chapter with
// title, markup, line and part number. QTest calls the private slots itself, and a slot with a
// partner named with _data runs once for each row the partner adds, fetching the columns by name.
// The slots share no members, so each one builds its own pattern and text. The later slots cover
// what stops the work: a pattern that doesn't compile, one that costs too much to match, and a
// cancel flag.
class TestHeadings : public QObject {
    Q_OBJECT

private slots:
    void standard_pattern_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("heading");
        // Each line serves as its own row name, so a failure shows the text at fault. The
        // comparison makes every row here expect true but "Chapter the Last", which has no number
        // after the word.
        for (const char* line :
             {"Chapter 12", "CHAPTER XII.", "Chapter Twelve", "chapter twenty-one", "Part One", "Book II", "Volume 3",
              "Prologue", "EPILOGUE", "Preface.", "IV", "XII.", "Chapter 12: The Storm", "CHAPTER I. THE BEGINNING",
              "Part Two - Winter", "Chapter the Last"})
            QTest::newRow(line) << QByteArray(line) << (QByteArray(line) != "Chapter the Last");
        // The reverse of the loop above: every row expects false but "I". Case counts for a bare
        // numeral, as "IV" is a heading and "iv" is not, though "chapter twenty-one" passes in
        // small letters. "MIXED" begins with numeral letters but isn't a numeral as a whole.
        for (const char* line :
             {"Chapter 12 of the book tells of it", "The chapter", "Chapters 1 and 2", "Part of the plan", "I", "iv",
              "Booking", "Prologue to a war", "MIXED", "Chapter", "Chapter 12 and more"})
            QTest::newRow(line) << QByteArray(line) << (QByteArray(line) == "I");
    }
    void standard_pattern()
    {
        QFETCH(QByteArray, line);
        QTEST(HeadingPattern().matches(line), "heading");
    }

    // A file's chapters: its own, titled by its first line, then one at each heading.
    void chapters_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("pattern");  // empty: the standard one
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<QByteArray>>("markup");
        // Line numbers count from 1 in the whole text and name the heading's own line. In the
        // first row "CHAPTER I." comes after two lines of text and a blank one, hence 4.
        QTest::addColumn<QList<qsizetype>>("lines");
        QTest::newRow("a heading with a subtitle, text before it")
            << QByteArray("The Book\nA foreword.\n\nCHAPTER I.\nThe Beginning\n\nIt began.\n") << QString()
            << QStringList{"The Book", "CHAPTER I. The Beginning"}
            << QList<QByteArray>{"<h1>The Book</h1><p>A foreword.</p>",
                                 "<h1>CHAPTER I. The Beginning</h1><p>It began.</p>"}
            << QList<qsizetype>{1, 4};
        // "Two." stands right under its heading but has no blank line after it, so it is text and
        // not a subtitle. The CR of each line end must not reach titles or markup.
        QTest::newRow("headings without subtitles, CRLF")
            << QByteArray("T\r\nChapter 1\r\n\r\nOne.\r\n\r\nChapter 2\r\nTwo.") << QString()
            << QStringList{"T", "Chapter 1", "Chapter 2"}
            << QList<QByteArray>{"<h1>T</h1><p></p>", "<h1>Chapter 1</h1><p>One.</p>", "<h1>Chapter 2</h1><p>Two.</p>"}
            << QList<qsizetype>{1, 2, 6};
        // "Yes." is short and has a blank line under it, as a subtitle would; the quotation mark
        // it opens with is what sets it apart.
        QTest::newRow("a short line of dialogue is no subtitle")
            << QByteArray("T\n\nChapter 3\n\"Yes.\"\n\nNo.") << QString() << QStringList{"T", "Chapter 3"}
            << QList<QByteArray>{"<h1>T</h1><p></p>", "<h1>Chapter 3</h1><p>\"Yes.\"<br/><br/>No.</p>"}
            << QList<qsizetype>{1, 3};
        QTest::newRow("a subtitle without a blank line under it is text")
            << QByteArray("T\nChapter 4\nShort line\nmore text") << QString() << QStringList{"T", "Chapter 4"}
            << QList<QByteArray>{"<h1>T</h1><p></p>", "<h1>Chapter 4</h1><p>Short line<br/>more text</p>"}
            << QList<qsizetype>{1, 2};
        // A heading with nothing under it still makes a chapter, with an empty paragraph, rather
        // than being dropped or joined to the next.
        QTest::newRow("a heading at the end, and one after another")
            << QByteArray("T\nPrologue\n\nChapter 1\n\nEpilogue\n") << QString()
            << QStringList{"T", "Prologue", "Chapter 1", "Epilogue"}
            << QList<QByteArray>{"<h1>T</h1><p></p>", "<h1>Prologue</h1><p></p>", "<h1>Chapter 1</h1><p></p>",
                                 "<h1>Epilogue</h1><p></p>"}
            << QList<qsizetype>{1, 2, 4, 6};
        // The expression is written in small letters and must still find "KAPITEL 1", so case is
        // ignored for given patterns too.
        QTest::newRow("a pattern of one's own")
            << QByteArray("Buch\nKAPITEL 1\n\nEins.\n\nKapitel 2\n\nZwei.\n") << QStringLiteral("kapitel \\d+")
            << QStringList{"Buch", "KAPITEL 1", "Kapitel 2"}
            << QList<QByteArray>{"<h1>Buch</h1><p></p>", "<h1>KAPITEL 1</h1><p>Eins.</p>",
                                 "<h1>Kapitel 2</h1><p>Zwei.</p>"}
            << QList<qsizetype>{1, 2, 6};
        // Settings that only a pattern's start may hold stay there, before the anchors.
        QTest::newRow("a pattern that starts with a setting")
            << QByteArray("Buch\nKAPITEL 1\n\nEins.\n\nKapitel 2\n\nZwei.\n")
            << QStringLiteral("(*UTF)(*UCP)kapitel \\d+") << QStringList{"Buch", "KAPITEL 1", "Kapitel 2"}
            << QList<QByteArray>{"<h1>Buch</h1><p></p>", "<h1>KAPITEL 1</h1><p>Eins.</p>",
                                 "<h1>Kapitel 2</h1><p>Zwei.</p>"}
            << QList<qsizetype>{1, 2, 6};
        // A given pattern replaces the standard one and doesn't add to it: "Chapter 1" stays in
        // the text here. With no split, the line end after "x" is also kept as a break, whereas
        // the split texts above lose theirs.
        QTest::newRow("a pattern that matches nothing")
            << QByteArray("T\nChapter 1\n\nx\n") << QStringLiteral("§ \\d+") << QStringList{"T"}
            << QList<QByteArray>{"<h1>T</h1><p>Chapter 1<br/><br/>x<br/></p>"} << QList<qsizetype>{1};
        QTest::newRow("no heading: the file as it always was")
            << QByteArray("T\nbody\n\n") << QString() << QStringList{"T"}
            << QList<QByteArray>{"<h1>T</h1><p>body<br/><br/></p>"} << QList<qsizetype>{1};
    }
    void chapters()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, pattern);
        QFETCH(QStringList, titles);
        QFETCH(QList<QByteArray>, markup);
        QFETCH(QList<qsizetype>, lines);
        QString error;
        const std::optional<HeadingPattern> headings =
            pattern.isEmpty() ? HeadingPattern() : HeadingPattern::from_expression(pattern, &error);
        // Ends the row with the pattern's error message before the optional is dereferenced below.
        QVERIFY2(headings, qPrintable(error));
        const std::vector<Chapter> chapters = make_chapters(QStringLiteral("x.txt"), text, {}, *headings);
        // Must come before the loop, which indexes the expected lists by chapter number; a failed
        // QCOMPARE leaves the function.
        QCOMPARE(qsizetype(chapters.size()), titles.size());
        for (size_t k = 0; k < chapters.size(); ++k) {
            QCOMPARE(chapters[k].title, titles[qsizetype(k)]);
            QCOMPARE(chapters[k].markup, markup[qsizetype(k)]);
            QCOMPARE(chapters[k].line, lines[qsizetype(k)]);
            QCOMPARE(chapters[k].part, int(k) + 1);
            // Each chapter has a document of its own, named for its file and place.
            const BookChapter book = to_book(
                Chapter{chapters[k].filename, chapters[k].title, chapters[k].markup, {}, nullptr, chapters[k].part},
                QStringLiteral("en"));
            // The first chapter keeps the plain name and later ones add their part number: k = 1
            // is part 2 and gives "x.txt-2.xhtml".
            QCOMPARE(book.document.file_name,
                     k == 0 ? QStringLiteral("x.txt.xhtml") : QStringLiteral("x.txt-%1.xhtml").arg(k + 1));
        }
    }
    // Paragraph modes read a file's chapters alike, and a title read as text stays text.
    void chapters_in_a_style()
    {
        const QByteArray wrapped("Hard-wrapped text keeps its lines of about the same length, and\n"
                                 "a blank line between its paragraphs, as this one does here.\n\n");
        // The title line and the last line hold angle brackets, so that reading them as markup
        // would show in the results.
        const QByteArray text("<Notes>\n" + wrapped + "Chapter 1\n\n" + wrapped + "a <b> tag.\n");
        // The line end inside the paragraph becomes a space, while the blank line after it ends
        // the paragraph.
        const QByteArray paragraph("<p>Hard-wrapped text keeps its lines of about the same length, and a blank "
                                   "line between its paragraphs, as this one does here.</p>");
        const std::vector<Chapter> chapters =
            make_chapters(QStringLiteral("x.txt"), text, {Paragraphs::Auto, MarkupReading::Text}, HeadingPattern());
        QCOMPARE(chapters.size(), size_t(2));
        // Only the opening bracket is escaped; the closing one stays as it is.
        QCOMPARE(chapters[0].title, QStringLiteral("&lt;Notes>"));
        QCOMPARE(chapters[0].markup, "<h1>&lt;Notes></h1>" + paragraph);
        // Short as it is, the second chapter is read as the file is.
        QCOMPARE(chapters[1].markup, "<h1>Chapter 1</h1>" + paragraph + "<p>a &lt;b> tag.</p>");
        // Auto was asked for, and the chapter reports the mode that was settled on.
        QCOMPARE(chapters[1].shape.paragraphs, Paragraphs::Blank);
    }
    // A pattern that backtracks without end on a line is told of, naming the line and the
    // pattern, where each such line cost the full default limit and read as no heading.
    void pattern_too_costly_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("nested repeats") << QStringLiteral("(a+)+$");
        QTest::newRow("its own higher limit") << QStringLiteral("(*LIMIT_MATCH=100000000)(a|aa)+$");
    }
    void pattern_too_costly()
    {
        QFETCH(QString, pattern);
        QString error;
        const std::optional<HeadingPattern> headings = HeadingPattern::from_expression(pattern, &error);
        QVERIFY2(headings, qPrintable(error));
        const QByteArray text = "Title\nChapter 1\n\n" + QByteArray(QByteArray(79, 'a') + "!\n").repeated(4000);
        try {
            make_chapters(QStringLiteral("x.txt"), text, {}, *headings);
            // Reached only if no error was thrown.
            QFAIL("not refused");
        } catch (const Error& e) {
            QCOMPARE(e.object(), QStringLiteral("x.txt"));
            QCOMPARE(e.reason(),
                     QStringLiteral("line 4: the chapter pattern '%1' costs too much to match (it "
                                    "backtracks without end): write it without nested repeats such as "
                                    "(a+)+")
                         .arg(pattern));
        }
    }
    // A conversion called off stops the search of a text's headings.
    void search_called_off()
    {
        // Declared before the pattern that is given its address, so it outlives it.
        std::atomic<bool> cancelled = true;
        HeadingPattern headings;
        headings.heed(&cancelled);
        QVERIFY_THROWS_EXCEPTION(Error, find_headings("Chapter 1\n\nText.\n", headings));
        // Clearing the flag is enough for the same pattern object to work again: the flag is read
        // at each search, not copied by heed().
        cancelled = false;
        QCOMPARE(find_headings("Chapter 1\n\nText.\n", headings).size(), size_t(1));
    }
    void pattern_refused()
    {
        QString error;
        QVERIFY(!HeadingPattern::from_expression(QStringLiteral("Chapter (\\d+"), &error));
        // Only the start is compared, since the rest of the message is the reason the expression
        // was rejected.
        QVERIFY2(error.startsWith(QStringLiteral("'Chapter (\\d+' is not a regular expression: ")), qPrintable(error));
        QCOMPARE(chapter_split_named(QStringLiteral("headings")), std::optional<ChapterSplit>(ChapterSplit::Headings));
        // Names must match in full; one missing its last letter gives no value.
        QVERIFY(!chapter_split_named(QStringLiteral("heading")));
    }
};

// Supplies main() with a core application and no GUI. The moc include after it is needed because a
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHeadings)
#include "test_headings.moc"
