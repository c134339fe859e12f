// How a text's lines become a chapter's body: each paragraph mode's markup for the texts
// people write, what auto takes a text as, scene breaks, text read as text, and a long
// file's body written a part at a time as the whole is.
#include "chapter.h"
#include "engine_paths.h"
#include "paragraphs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bindery;
using namespace bindery::convert;

// Checks that a text gives the same markup by three routes: whole through make_chapter, in small
// parts through BodyWriter, and from a file through read_chapter. body_shape looks at the text
// first and settles the paragraph mode; the writer is built from that shape and turns lines into
// p, br and hr elements. One table of texts and expected bodies feeds all three routes. The
// remaining tests cover what auto settles on, a long real text, and the names of the modes.
Q_DECLARE_METATYPE(bindery::convert::Paragraphs)
Q_DECLARE_METATYPE(bindery::convert::MarkupReading)

namespace {

// The text ends with a single line end, so rows that append to it begin with another one to make
// the blank line between paragraphs.
const QByteArray hard_wrapped("It was the best of times, it was the worst of times, it was the age\n"
                              "of wisdom, it was the age of foolishness, it was the epoch of belief,\n"
                              "it was the epoch of incredulity.\n"
                              "\n"
                              "There were a king with a large jaw and a queen with a plain face, on\n"
                              "the throne of England; there were a king with a large jaw and a queen\n"
                              "with a fair face, on the throne of France.\n");
// Each line end inside a paragraph becomes one space, and the blank line and the last line end
// leave nothing behind.
const QByteArray wrapped_paragraphs(
    "<p>It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
    "foolishness, it was the epoch of belief, it was the epoch of incredulity.</p><p>There were a king with a large "
    "jaw and a queen with a plain face, on the throne of England; there were a king with a large jaw and a queen "
    "with a fair face, on the throne of France.</p>");

}  // namespace

// A row added to body_data also runs in streamed_as_whole, so its expected body has to hold for
// every part size and read size used there.
class TestParagraphs : public QObject {
    Q_OBJECT

private slots:
    // The body after the first line, as each mode writes it.
    void body_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Paragraphs>("paragraphs");
        QTest::addColumn<MarkupReading>("markup");
        // Without the heading: both tests put a first line T before the text and <h1>T</h1> before
        // this.
        QTest::addColumn<QByteArray>("body");
        const MarkupReading html = MarkupReading::Html;
        QTest::newRow("hard-wrapped prose, blank") << hard_wrapped << Paragraphs::Blank << html << wrapped_paragraphs;
        QTest::newRow("hard-wrapped prose, auto") << hard_wrapped << Paragraphs::Auto << html << wrapped_paragraphs;
        // Every line is a paragraph here, and the blank line between them adds no empty one.
        QTest::newRow("hard-wrapped prose, single") << QByteArray("a b\nc d\n\ne\n") << Paragraphs::Single << html
                                                    << QByteArray("<p>a b</p><p>c d</p><p>e</p>");
        // Spaces at both ends of a line are dropped.
        QTest::newRow("one line a paragraph, single")
            << QByteArray("First paragraph.\nSecond one.\n  Third, indented.  \n") << Paragraphs::Single << html
            << QByteArray("<p>First paragraph.</p><p>Second one.</p><p>Third, indented.</p>");
        // Each line is 149 characters, 30 times "word " less the last space. Two such lines with
        // no blank line between them are taken as two paragraphs, not as one wrapped paragraph.
        const QByteArray long_line = QByteArray("word ").repeated(30).trimmed();
        QTest::newRow("long lines, auto")
            << long_line + "\n" + long_line + "\n"
            << Paragraphs::Auto << html << "<p>" + long_line + "</p><p>" + long_line + "</p>";
        // A line of only spaces and tabs counts as blank, and a run of blank lines ends a
        // paragraph just once.
        QTest::newRow("blank lines of spaces and tabs end a paragraph")
            << QByteArray("a\nb\n \t \nc\n\n\n\nd") << Paragraphs::Blank << html
            << QByteArray("<p>a b</p><p>c</p><p>d</p>");
        // CR LF is one line end, not two, or a and b would fall into separate paragraphs. A CR
        // alone is a line end as well, so c and d are joined by a space.
        QTest::newRow("CRLF and lone CR")
            << QByteArray("a\r\nb\r\n\r\nc\rd\r\r") << Paragraphs::Blank << html << QByteArray("<p>a b</p><p>c d</p>");
        // The CR at the very start makes an empty first line, which leaves no space before "It".
        // The form feed at the end of a line is dropped like a trailing space.
        QTest::newRow("a lone CR, then lines, written in parts")
            << QByteArray("\rIt\nIt w/s dark.\x0c\nThe end.") << Paragraphs::Blank << html
            << QByteArray("<p>It It w/s dark. The end.</p>");
        // Quotation marks pass through unescaped, and even very short lines are paragraphs when
        // blank lines surround them.
        QTest::newRow("dialogue")
            << QByteArray("\"Yes,\" he said.\n\n\"No.\"\n\n\"Perhaps,\" she said, and left.\n") << Paragraphs::Blank
            << html << QByteArray("<p>\"Yes,\" he said.</p><p>\"No.\"</p><p>\"Perhaps,\" she said, and left.</p>");
        // Auto keeps the line ends of what looks like verse, an address or a list.
        QTest::newRow("verse inside prose, auto")
            << hard_wrapped + "\nTyger Tyger, burning bright,\nIn the forests of the night;\n\n" + hard_wrapped
            << Paragraphs::Auto << html
            << wrapped_paragraphs + "<p>Tyger Tyger, burning bright,<br/>In the forests of the night;</p>"
                + wrapped_paragraphs;
        // The same couplet as above, but a mode that was asked for outright doesn't look at the
        // shape of a paragraph, so its lines are joined.
        QTest::newRow("verse inside prose, blank")
            << hard_wrapped + "\nTyger Tyger, burning bright,\nIn the forests of the night;\n"
            << Paragraphs::Blank << html
            << wrapped_paragraphs + "<p>Tyger Tyger, burning bright, In the forests of the night;</p>";
        // Indented as a whole, a quotation is prose; indented line by line, verse.
        QTest::newRow("an indented quotation, auto") << hard_wrapped
                + "\n    To be, or not to be, that is the question: whether 'tis nobler in\n"
                  "    the mind to suffer the slings and arrows of outrageous fortune.\n"
                                                     << Paragraphs::Auto << html
                                                     << wrapped_paragraphs
                + "<p>To be, or not to be, that is the question: whether 'tis nobler in the mind to suffer "
                  "the slings and arrows of outrageous fortune.</p>";
        // These lines are about as long as those of the prose, so length can't mark them as verse;
        // the changing indent does. The indent itself isn't written.
        QTest::newRow("verse indented line by line, auto") << hard_wrapped
                + "\nThe woods are lovely, dark and deep, and I have promises to keep\n"
                  "    and miles to go before I sleep, and miles to go before I sleep\n"
                  "and so the traveller, under snow, goes on along the road he knows\n"
                  "    while all the village lies below, and no one hears the bells\n"
                                                           << Paragraphs::Auto << html
                                                           << wrapped_paragraphs
                + "<p>The woods are lovely, dark and deep, and I have promises to keep<br/>and miles to go before "
                  "I sleep, and miles to go before I sleep<br/>and so the traveller, under snow, goes on along the "
                  "road he knows<br/>while all the village lies below, and no one hears the bells</p>";
        // The numbers keep these lines apart although they are as long as wrapped prose. They stay
        // in the text, and no list element is made.
        QTest::newRow("a numbered list, auto") << hard_wrapped
                + "\n1. Keep the lines of a list as they are, however long they happen to be.\n"
                  "2. Number them as they were numbered, each on a line of its own.\n"
                                               << Paragraphs::Auto << html
                                               << wrapped_paragraphs
                + "<p>1. Keep the lines of a list as they are, however long they happen to be.<br/>2. Number them "
                  "as they were numbered, each on a line of its own.</p>";
        QTest::newRow("a dashed list, auto")
            << hard_wrapped + "\n- flour\n- two eggs\n"
            << Paragraphs::Auto << html << wrapped_paragraphs + "<p>- flour<br/>- two eggs</p>";
        // With no blank line anywhere, auto takes the whole text as lines. That mode writes a br
        // for the last line end too, unlike the couplet inside prose above, which has none after
        // its last line.
        QTest::newRow("short lines without blank lines, auto")
            << QByteArray("Roses are red,\nViolets are blue,\n") << Paragraphs::Auto << html
            << QByteArray("<p>Roses are red,<br/>Violets are blue,<br/></p>");
        // A paragraph of only a break mark is a rule, in every mode but lines.
        QTest::newRow("scene breaks, blank")
            << QByteArray("a\n\n* * *\n\nb\n\n#\n\nc\n\n~~~\n\nd\n\n---\n\ne\n\n***\n") << Paragraphs::Blank << html
            << QByteArray("<p>a</p><hr/><p>b</p><hr/><p>c</p><hr/><p>d</p><hr/><p>e</p><hr/>");
        // Spaces around the mark don't matter. The three escaped bytes are U+2042, the asterism,
        // in UTF-8.
        QTest::newRow("scene breaks, single") << QByteArray("a\n  *  \nb\n\xE2\x81\x82\nc") << Paragraphs::Single
                                              << html << QByteArray("<p>a</p><hr/><p>b</p><hr/><p>c</p>");
        // Two dashes are too few where three make a rule. A mark mixed with letters, digits or
        // another mark is ordinary text.
        QTest::newRow("not scene breaks") << QByteArray("--\n\n*a*\n\n* - *\n\n#1\n") << Paragraphs::Blank << html
                                          << QByteArray("<p>--</p><p>*a*</p><p>* - *</p><p>#1</p>");
        // A mark is a break only as a whole paragraph. Without blank lines around it, it is joined
        // to its neighbours like any other line.
        QTest::newRow("a break mark inside a paragraph stays")
            << QByteArray("a\n***\nb\n") << Paragraphs::Blank << html << QByteArray("<p>a *** b</p>");
        QTest::newRow("scene break, lines")
            << QByteArray("a\n***\nb") << Paragraphs::Lines << html << QByteArray("<p>a<br/>***<br/>b</p>");
        // Blank lines alone give an empty body, not an empty paragraph.
        QTest::newRow("nothing after the title") << QByteArray("\n\n") << Paragraphs::Blank << html << QByteArray();
        // Text read as text: every '<' and '&' as written.
        QTest::newRow("text, lines") << QByteArray("<b>x</b> & y\nz") << Paragraphs::Lines << MarkupReading::Text
                                     << QByteArray("<p>&lt;b>x&lt;/b> &amp; y<br/>z</p>");
        // The & of an entity is escaped too, so &amp; becomes &amp;amp; and the reader sees the
        // five characters that were typed. A > is left as it is.
        QTest::newRow("text, blank") << QByteArray("if a < b && c\nthen\n\n&amp;") << Paragraphs::Blank
                                     << MarkupReading::Text
                                     << QByteArray("<p>if a &lt; b &amp;&amp; c then</p><p>&amp;amp;</p>");
        // Markup passes into the paragraphs; the repair mends what crosses them.
        QTest::newRow("markup crossing a blank line")
            << QByteArray("<i>a\n\nb</i> c") << Paragraphs::Blank << html << QByteArray("<p><i>a</p><p>b</i> c</p>");
    }
    void body()
    {
        QFETCH(QByteArray, text);
        QFETCH(Paragraphs, paragraphs);
        QFETCH(MarkupReading, markup);
        QFETCH(QByteArray, body);
        const QByteArray heading = "<h1>T</h1>";
        // The T line becomes the h1 and isn't part of the body, which is why body_shape below gets
        // the text without it.
        const Chapter whole = make_chapter(QStringLiteral("x.txt"), "T\n" + text, {paragraphs, markup});
        QCOMPARE(whole.markup, heading + body);
        // Handed over in parts of any size, the writer writes the same.
        const BodyShape shape = body_shape(text, paragraphs);
        // One byte at a time puts a boundary everywhere: between CR and LF, inside the three bytes
        // of the asterism, and inside a mark such as ***. The other sizes move the boundaries
        // about and pass several characters in one call.
        for (const qsizetype part : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
            // The writer carries its state from one call to the next, so each part size starts
            // with a new one.
            BodyWriter writer(shape, markup);
            QByteArray out;
            for (qsizetype at = 0; at < text.size(); at += part)
                writer.write(QByteArrayView(text).sliced(at, std::min(part, text.size() - at)), out);
            // finish has to come last. A text may stop without a line end, as "a\n***\nb" does,
            // and until then the writer can't know that its paragraph is over.
            writer.finish(out);
            QCOMPARE(out, body);
            // The output can be longer than the text, since tags are added and one & may become
            // the five bytes of &amp;. max_size has to bound it from the text's byte count alone.
            QVERIFY(out.size() <= BodyWriter::max_size(text.size()));
        }
    }
    // A long file, read as its chapter is repaired, is written as the same markup.
    void streamed_as_whole_data() { body_data(); }
    void streamed_as_whole()
    {
        QFETCH(QByteArray, text);
        QFETCH(Paragraphs, paragraphs);
        QFETCH(MarkupReading, markup);
        QFETCH(QByteArray, body);
        const QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("x.txt")));
        // Opened without the Text flag, so CR and LF reach the disk exactly as the row has them on
        // every platform.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("T\n" + text);
        // Closing flushes what QFile has buffered; without it, read_chapter could find a short or
        // empty file.
        file.close();
        // The sizes do for reads what the part sizes do for writes: 1 and 3 split line ends and
        // characters, while 64 takes in many of the short texts at once.
        for (const qsizetype read_bytes : {qsizetype(1), qsizetype(3), qsizetype(64)}) {
            const Chapter c = read_chapter(folder.path(), QStringLiteral("x.txt"), nullptr,
                                           Reading{true, 0, read_bytes, {paragraphs, markup}, {}});
            // A source shows that the chapter was set up to be streamed. It is checked first
            // because the loop dereferences it.
            QVERIFY(c.source);
            // The source is read twice, because a second reading has to start again from the
            // beginning and give the same bytes, with nothing left over from the first.
            for (int time = 0; time < 2; ++time)
                QCOMPARE(epub::read_whole(*c.source), "<h1>T</h1>" + body);
        }
    }
    // What auto takes a text as.
    void auto_shape_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Paragraphs>("taken_as");
        QTest::newRow("hard-wrapped") << hard_wrapped << Paragraphs::Blank;
        // No paragraph here spans two lines, so there is nothing to join and each line can stand
        // alone.
        QTest::newRow("a line a paragraph, blank lines between")
            << QByteArray("One.\n\nTwo.\n\nThree.\n") << Paragraphs::Single;
        QTest::newRow("long lines") << QByteArray("x").repeated(300) + "\n" + QByteArray("y").repeated(200)
                                    << Paragraphs::Single;
        // Short lines with no blank line between them are kept as lines, as a poem would need.
        QTest::newRow("short lines only") << QByteArray("a\nb\nc\n") << Paragraphs::Lines;
        // A lone line is a paragraph however short it is; it takes more than one to be read as
        // verse.
        QTest::newRow("one line") << QByteArray("only this") << Paragraphs::Single;
        // With nothing to judge by, auto settles on blank.
        QTest::newRow("nothing") << QByteArray("\n \n") << Paragraphs::Blank;
    }
    void auto_shape()
    {
        QFETCH(QByteArray, text);
        const BodyShape shape = body_shape(text, Paragraphs::Auto);
        QTEST(shape.paragraphs, "taken_as");
        // The flag records that the mode came from looking at the text. It is set even when the
        // text is empty, and stays false when the caller names the mode.
        QVERIFY(shape.chosen_by_shape);
        QVERIFY(!body_shape(text, Paragraphs::Single).chosen_by_shape);
    }
    // A real text, hard-wrapped: a licence as it ships. Auto takes it as paragraphs between
    // blank lines, and no line ends inside a paragraph of its prose.
    void a_licence_reads_as_paragraphs()
    {
        // QFINDTESTDATA looks the fixture up in several places, so the test doesn't depend on the
        // folder it is run from.
        QFile file(QFINDTESTDATA("fixtures/paragraphs/licence.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Chapter c = make_chapter(QStringLiteral("licence.txt"), file.readAll(), {Paragraphs::Auto, {}});
        QCOMPARE(c.shape.paragraphs, Paragraphs::Blank);
        // The lines are joined with one space, but the two spaces the text has after a full stop
        // within a line are kept.
        QVERIFY(c.markup.contains("<p>The licenses for most software and other practical works are designed to take "
                                  "away your freedom to share and change the works.  By contrast,"));
        // A floor on paragraphs and a ceiling on line breaks together rule out both wrong
        // readings: the text run into a few large blocks, or every line kept apart.
        QVERIFY(c.markup.count("<p>") > 100);
        QVERIFY(c.markup.count("<br/>") < 5);  // the notices' addresses
        // The tags written around the text already balance, so the repair has nothing to mend,
        // unlike in the row where <i> crosses a blank line.
        const epub::XhtmlBody repaired = epub::repair_fragment(c.markup);
        QVERIFY(!repaired.markup_repaired);
    }
    // The names a person gives the modes.
    void names()
    {
        // Each mode has to come back from its own name, so a changed spelling must be changed in
        // both directions.
        for (const Paragraphs p : {Paragraphs::Lines, Paragraphs::Blank, Paragraphs::Single, Paragraphs::Auto})
            QCOMPARE(paragraphs_named(paragraphs_name(p)), std::optional<Paragraphs>(p));
        // A near miss gives no value; it is neither corrected to blank nor replaced by a default.
        QVERIFY(!paragraphs_named(QStringLiteral("blnk")));
        QCOMPARE(markup_named(QStringLiteral("text")), std::optional<MarkupReading>(MarkupReading::Text));
        QVERIFY(!markup_named(QStringLiteral("markdown")));
    }
};

// This creates a core application without a GUI, which lets QFINDTESTDATA look beside the test
// program as well.
QTEST_GUILESS_MAIN(TestParagraphs)
#include "test_paragraphs.moc"
