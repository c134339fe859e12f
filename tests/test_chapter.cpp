// The chapter rules: which names count, how a file's bytes become a title and markup,
// and how bad files are refused.
#include "chapter.h"
#include "conversion.h"
#include "error.h"
#include "text.h"

#include "folder.h"
#include "language.h"
#include "writer.h"
#include "engine_paths.h"
#include "xml_text.h"

#include <QDirIterator>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace bindery;
using namespace bindery::convert;

namespace {

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here is recorded but
// the calling test runs on, with a missing or short file. The file is closed, and its bytes
// flushed, when the QFile goes out of scope, before the caller reads it.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would otherwise look like a fault of the reading under test.
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once for each row, so the two
// names must stay in step.
class TestChapter : public QObject {
    Q_OBJECT

private slots:
    // The rule these rows pin: the name ends in ".txt", in lower case, and nothing before that
    // matters, not even whether there is anything before it.
    void selection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counts");
        QTest::newRow("plain") << "a.txt" << true;
        QTest::newRow("only the suffix") << ".txt" << true;
        QTest::newRow("hidden") << ".notes.txt" << true;
        QTest::newRow("spaces") << "chapter one.txt" << true;
        QTest::newRow("upper case") << "A.TXT" << false;
        QTest::newRow("mixed case") << "a.Txt" << false;
        QTest::newRow("suffix not last") << "a.txt.bak" << false;
        QTest::newRow("other extension") << "a.text" << false;
        QTest::newRow("no dot") << "atxt" << false;
        QTest::newRow("the book itself") << "output.epub" << false;
    }
    void selection()
    {
        QFETCH(QString, name);
        QFETCH(bool, counts);
        QCOMPARE(is_chapter_name(name), counts);
    }

    // The first line, trimmed, is the title and the heading; all the rest is one paragraph in
    // which each line end becomes one <br/>. In the first row the first CRLF ends the heading, the
    // second gives the only break, and the unended last line is kept. streamed_chapter_data takes
    // these rows too, so a row added here must also hold for a file read in parts.
    void chapter_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("markup");
        QTest::newRow("padded title, CRLF, last line unended")
            << QByteArray("  Chapter One  \r\nIt was dark.\r\nThe end.") << "Chapter One"
            << QByteArray("<h1>Chapter One</h1><p>It was dark.<br/>The end.</p>");
        // The paragraph is written even when no text follows the title, with or without a line end
        // after it.
        QTest::newRow("one line, no line end") << QByteArray("Title") << "Title" << QByteArray("<h1>Title</h1><p></p>");
        QTest::newRow("one line with LF") << QByteArray("Title\n") << "Title" << QByteArray("<h1>Title</h1><p></p>");
        QTest::newRow("one line with CRLF")
            << QByteArray("Title\r\n") << "Title" << QByteArray("<h1>Title</h1><p></p>");
        // A blank first line is still the title line: the title is empty and "body" is not moved
        // up to replace it.
        QTest::newRow("white-space-only first line")
            << QByteArray(" \t \nbody") << "" << QByteArray("<h1></h1><p>body</p>");
        // U+FEFF is not trimmed as white space, so its three bytes stay in both the title and the
        // heading.
        QTest::newRow("byte-order mark stays in the title")
            << QByteArray("\xEF\xBB\xBFTitle\nx") << QStringLiteral("\uFEFFTitle")
            << QByteArray("<h1>\xEF\xBB\xBFTitle</h1><p>x</p>");
        // Three CRs: the first ends the title, the second gives the break after "one" and the
        // third the break after "two".
        QTest::newRow("lone CRs end lines")
            << QByteArray("T\rone\rtwo\r") << "T" << QByteArray("<h1>T</h1><p>one<br/>two<br/></p>");
        // The first CR ends the title; the CR LF after it is one line end, so there is one break
        // before "x" and not two.
        QTest::newRow("CR CR LF is two line ends")
            << QByteArray("T\r\r\nx") << "T" << QByteArray("<h1>T</h1><p><br/>x</p>");
        // The text is taken as markup and not escaped, so what make_chapter gives need not be
        // well-formed XML: here a bare & and < reach the markup. The repair comes later, on the
        // way to the book.
        QTest::newRow("markup characters pass unchanged") << QByteArray("A & <B>\na < b & c > \"d\" 'e'") << "A & <B>"
                                                          << QByteArray("<h1>A & <B></h1><p>a < b & c > \"d\" 'e'</p>");
        QTest::newRow("blank line gives two breaks")
            << QByteArray("T\na\n\nb") << "T" << QByteArray("<h1>T</h1><p>a<br/><br/>b</p>");
        QTest::newRow("final line end gives a final break")
            << QByteArray("T\nbody\n") << "T" << QByteArray("<h1>T</h1><p>body<br/></p>");
        QTest::newRow("indentation in the body stays")
            << QByteArray("T\n  two spaces\n\ttab ") << "T" << QByteArray("<h1>T</h1><p>  two spaces<br/>\ttab </p>");
        QTest::newRow("white space inside the title stays")
            << QByteArray("A \t B\n") << "A \t B" << QByteArray("<h1>A \t B</h1><p></p>");
        // Trimming goes by characters, not bytes: white space of one, two and three bytes is
        // removed on both sides of the T. The vertical tab and form feed are trimmed as well, and
        // do not end the line.
        QTest::newRow("unusual white space is trimmed") << QByteArray(
            "\x1C\x1F\xC2\x85\xC2\xA0\xE1\x9A\x80T\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\x0B\x0C")
                                                        << "T" << QByteArray("<h1>T</h1><p></p>");
        // U+200B stays on both sides of the T, in the title and in the heading, unlike the spaces
        // of the row above.
        QTest::newRow("zero-width space is not white space")
            << QByteArray("\xE2\x80\x8BT\xE2\x80\x8B") << QStringLiteral("\u200BT\u200B")
            << QByteArray("<h1>\xE2\x80\x8BT\xE2\x80\x8B</h1><p></p>");
        // U+2028 is trimmed at the edge of a title but inside one it is kept, and only the LF ends
        // the line. The literals are cut before the B because a hex escape takes in all the hex
        // digits that follow it, and B is one.
        QTest::newRow("line separator does not end a line") << QByteArray("A\xE2\x80\xA8"
                                                                          "B\nc")
                                                            << QStringLiteral("A\u2028B")
                                                            << QByteArray("<h1>A\xE2\x80\xA8"
                                                                          "B</h1><p>c</p>");
        // The lengths are given because the text holds a NUL, where a QByteArray made from a plain
        // literal would end. 7 is T, LF and the five bytes a, NUL, b, form feed, c; 22 is 10 for
        // the heading, 3 for <p>, those 5 and 4 for </p>. A change to either literal needs its
        // number changed.
        QTest::newRow("NUL and form feed pass to the markup")
            << QByteArray("T\na\0b\fc", 7) << "T" << QByteArray("<h1>T</h1><p>a\0b\fc</p>", 22);
        // The markup is mostly written over the text itself; a title padded by more than
        // the tags around it takes a second buffer. Both read every kind of line end.
        QTest::newRow("mixed line ends") << QByteArray("T\r\n\r\n\ra\n\rb\r\r\nc\n") << "T"
                                         << QByteArray("<h1>T</h1><p><br/><br/>a<br/><br/>b<br/><br/>c<br/></p>");
        // The CR LF ends the title line; the CR before "a", the CR after it and the LF after "b"
        // then give one break each.
        QTest::newRow("padding longer than the tags") << QByteArray("                T  \r\n\ra\rb\nc") << "T"
                                                      << QByteArray("<h1>T</h1><p><br/>a<br/>b<br/>c</p>");
        // A heading's tags in the title would close the chapter's heading and leave it empty:
        // the heading is the title's text.
        QTest::newRow("a heading's tags in the title")
            << QByteArray("<h2>Sub</h2> heading <i>title</i> &amp; more\nbody")
            << "<h2>Sub</h2> heading <i>title</i> &amp; more"
            << QByteArray("<h1>Sub heading title &amp; more</h1><p>body</p>");
        // One end tag is enough, in capitals and with no start tag before it. Without a heading's
        // tag a title keeps its markup in the heading, as "A & <B>" does above. The title itself
        // keeps the tags in both cases; only the heading loses them.
        QTest::newRow("a heading's end tag in the title")
            << QByteArray("Part</H3> one\nbody") << "Part</H3> one" << QByteArray("<h1>Part one</h1><p>body</p>");
        QTest::newRow("non-ASCII text") << QByteArray("Kapitel für Ätna\nÜber 日本")
                                        << QStringLiteral("Kapitel für Ätna")
                                        << QByteArray("<h1>Kapitel für Ätna</h1><p>Über 日本</p>");
    }
    // The bytes are handed over in memory and no file is opened, so "x.txt" is just the name the
    // chapter carries.
    void chapter()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QByteArray, markup);
        const Chapter c = make_chapter(QStringLiteral("x.txt"), bytes);
        QCOMPARE(c.filename, QStringLiteral("x.txt"));
        QCOMPARE(c.title, title);
        QCOMPARE(c.markup, markup);
    }

    // A position names the first byte of the bad sequence. Bytes count from 0, lines and columns
    // from 1. The encoding hint is a guess from the bytes and is left out where none fits.
    // streamed_refused runs these rows too, so the messages must not depend on how the file is
    // read.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // An empty file has its own message, with no position and no hint.
        QTest::newRow("empty") << QByteArray() << "x.txt: the file is empty";
        QTest::newRow("stray continuation byte")
            << QByteArray("ab\x80")
            << "x.txt: not valid UTF-8 at byte 2 (line 1, column 3); it looks like Windows-1252: save it as UTF-8";
        QTest::newRow("invalid lead byte")
            << QByteArray("abc\xFF")
            << "x.txt: not valid UTF-8 at byte 3 (line 1, column 4); it looks like Windows-1252: save it as UTF-8";
        // The fault is told at the lead byte, 0, and not at the byte that follows it.
        QTest::newRow("overlong encoding")
            << QByteArray("\xC0\x80")
            << "x.txt: not valid UTF-8 at byte 0 (line 1, column 1); it looks like Windows-1252: save it as UTF-8";
        QTest::newRow("overlong three bytes")
            << QByteArray("a\xE0\x80\x80")
            << "x.txt: not valid UTF-8 at byte 1 (line 1, column 2); it looks like Windows-1252: save it as UTF-8";
        QTest::newRow("surrogate")
            << QByteArray("Title\n\xED\xA0\x80")
            << "x.txt: not valid UTF-8 at byte 6 (line 2, column 1); it looks like Windows-1252: save it as UTF-8";
        // The hint is Latin-1 here because the byte 0x90 stands for no character in Windows-1252.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                        << "x.txt: not valid UTF-8 at byte 0 (line 1, column 1); it looks like Latin-1 "
                                           "(ISO-8859-1): save it as UTF-8";
        // The last character lacks its third byte. The position is that of its lead byte, 10, and
        // not the end of the file.
        QTest::newRow("truncated at the end")
            << QByteArray("0123456789\xE2\x82")
            << "x.txt: not valid UTF-8 at byte 10 (line 1, column 11); it looks like Windows-1252: save it as UTF-8";
        QTest::newRow("Latin-1 text")
            << QByteArray("Caf\xE9 au lait")
            << "x.txt: not valid UTF-8 at byte 3 (line 1, column 4); it looks like Windows-1252: save it as UTF-8";
        // Columns count characters and not bytes. Byte 9 follows a two-byte é, a t, another é and
        // a space, which are six bytes but four characters, so the column is 5.
        QTest::newRow("Windows-1252 quotes, second line")
            << QByteArray("T\r\n\xC3\xA9t\xC3\xA9 \x93hi\x94")
            << "x.txt: not valid UTF-8 at byte 9 (line 2, column 5); it looks like Windows-1252: save it as UTF-8";
        QTest::newRow("lone CR ends a line")
            << QByteArray("a\rb\r\nc\xFF")
            << "x.txt: not valid UTF-8 at byte 6 (line 3, column 2); it looks like Windows-1252: save it as UTF-8";
        // The control bytes and NULs among these ten speak against text in any encoding, so the
        // message stops after the position. The length is given because the last two bytes are
        // NULs.
        QTest::newRow("binary, no hint") << QByteArray("\x89PNG\r\n\x1A\n\0\0", 10)
                                         << "x.txt: not valid UTF-8 at byte 0 (line 1, column 1)";
        // The byte-order mark settles the encoding, so the message says "it was saved as" and not
        // "it looks like".
        QTest::newRow("UTF-16 with BOM") << QByteArray(
            "\xFF\xFET\0",
            4) << "x.txt: not valid UTF-8 at byte 0 (line 1, column 1); it was saved as UTF-16: save it as UTF-8";
        // 1207 is a multiple of neither 8 nor 16: a check that passes over ASCII in blocks must
        // still give the exact byte. The lone lead byte at the very end must be found as well.
        QTest::newRow("after a long ASCII run") << QByteArray(1207, 'a') + "\xC3"
                                                << "x.txt: not valid UTF-8 at byte 1207 (line 1, column 1208); it "
                                                   "looks like Windows-1252: save it as UTF-8";
    }
    // AppleDouble files that macOS leaves beside the real ones on shared drives.
    void macos_resource_file_named()
    {
        // Eight bytes of header and sixteen of padded name put the first bad byte at 24. The NULs
        // before it count as columns like other characters, hence column 25. The length 26 is
        // needed because the first byte is a NUL.
        try {
            make_chapter(QStringLiteral("._notes.txt"),
                         QByteArray("\0\x05\x16\x07\0\x02\0\0Mac OS X        \xFF\x01", 26));
            // QFAIL records the failure and returns; it does not throw an Error, so the catch
            // below cannot hide it.
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("._notes.txt: not valid UTF-8 at byte 24 (line 1, column 25); it is a macOS "
                                    "resource file: delete it"));
        }
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            make_chapter(QStringLiteral("x.txt"), bytes);
            // Reached only when make_chapter accepts the bytes, which would otherwise pass
            // unnoticed.
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // A long file is read a part at a time as its markup is repaired: whatever the parts,
    // it gives the title and markup that reading it whole gives, again when read a second
    // time, and refuses what reading it whole refuses, with the same message.
    void streamed_chapter_data()
    {
        // The same rows as for a chapter made in memory, so the two ways of reading are held to
        // one result. The long row is added here, after them.
        chapter_data();
        // 2^20 + 5 characters with no line end: the title must still come out whole, and "body"
        // must still be found after it.
        QTest::newRow("first line longer than what is read for it")
            << QByteArray((1 << 20) + 5, 'T') + "\nbody" << QString((1 << 20) + 5, u'T')
            << "<h1>" + QByteArray((1 << 20) + 5, 'T') + "</h1><p>body</p>";
    }
    void streamed_chapter()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QByteArray, markup);
        // The folder is deleted when this object goes, and a chapter with a source still reads its
        // file after read_chapter returns, so the folder has to outlive the chapters made in the
        // loop.
        const QTemporaryDir folder;
        write_file(folder.filePath(QStringLiteral("x.txt")), bytes);
        // Parts this small cut the text in awkward places. With 1, each CR LF and each character
        // of several bytes is split; 2, 3 and 5 move the cuts to other places; 64 takes many of
        // the rows in one part.
        for (const qsizetype read_bytes : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(64)}) {
            const Chapter c =
                read_chapter(folder.path(), QStringLiteral("x.txt"), nullptr, Reading{true, 0, read_bytes, {}, {}});
            QCOMPARE(c.title, title);
            // A chapter either has a source, which gives the markup as it is read, or holds the
            // markup itself. The second round shows that reading a source to its end does not use
            // it up.
            for (int time = 0; time < 2; ++time)
                QCOMPARE(c.source ? epub::read_whole(*c.source) : c.markup, markup);
        }
    }
    // The same table, so the same messages, as for bytes in memory.
    void streamed_refused_data() { refused_data(); }
    void streamed_refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QTemporaryDir folder;
        write_file(folder.filePath(QStringLiteral("x.txt")), bytes);
        for (const qsizetype read_bytes : {qsizetype(1), qsizetype(3), qsizetype(64)}) {
            // A fault may come up in read_chapter or only once the source is read to its end, so
            // both calls stand in the one try. What read_whole returns is not needed.
            try {
                const Chapter c =
                    read_chapter(folder.path(), QStringLiteral("x.txt"), nullptr, Reading{true, 0, read_bytes, {}, {}});
                if (c.source)
                    epub::read_whole(*c.source);
                QFAIL("no error");
            } catch (const Error& e) {
                QCOMPARE(e.message(), message);
            }
        }
    }

    // A file cut short while it is read is no chapter: its end would be missing from a book
    // that says it was made.
    void cut_short_while_read()
    {
        const QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("x.txt"));
        // 100006 bytes read 4096 at a time: far more than one part, so most of the file is still
        // unread when it is cut.
        write_file(path, "Title\n" + QByteArray(100000, 'a'));
        const Chapter c = read_chapter(folder.path(), QStringLiteral("x.txt"), nullptr, Reading{true, 0, 4096, {}, {}});
        // Without a source the text would already be in memory, and cutting the file afterwards
        // would show nothing.
        QVERIFY(c.source);
        // The cut comes after the title was read and before the source is read, leaving 50000
        // bytes of 100006.
        QVERIFY(QFile::resize(path, 50000));
        try {
            epub::read_whole(*c.source);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("x.txt: changed while it was read"));
        }
#ifdef Q_OS_LINUX
        // Whole, as a file of the kernel's reads: its size says more than it gives.
        const QString kernel = QStringLiteral("/sys/devices/system/cpu");
        // QSKIP ends the whole test and marks it skipped, so this part must stay after the one
        // above, whose checks have then already run.
        if (!QFileInfo(kernel + QStringLiteral("/online")).isFile())
            QSKIP("no /sys/devices/system/cpu/online to read");
        try {
            // Called without a Reading, so with the defaults. The name does not end in ".txt" and
            // is read all the same: read_chapter leaves the choice of names to its caller.
            read_chapter(kernel, QStringLiteral("online"));
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("online: changed while it was read"));
        }
#endif
    }

    // 0xD7FF and 0xE000 stand on either side of the surrogates, which have no valid encoding. The
    // other values are the last of one encoded length or the first of the next, and the last
    // character there is.
    void valid_utf8_is_accepted()
    {
        // Every scalar value's encoding at the edges of each length.
        for (const char32_t c : {0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
            const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
            // These are not rows of a table, so the bytes in hex are what tells which character
            // failed.
            QVERIFY2(!first_invalid_utf8(bytes).has_value(), bytes.toHex().constData());
        }
    }

    // A long text is looked through in two halves at once, split where a character begins
    // near the middle: what the halves find is what one pass finds, whatever stands there.
    void long_text_checked_in_halves_data()
    {
        // The exact middle of the text lies before byte 4 of each of these. In "aaa\xC3\xA9aaa"
        // the lead byte is byte 3 and its continuation byte 4, so a plain split there would cut
        // the character in two.
        QTest::addColumn<QByteArray>("middle");     // written over the text at its middle - 4
        QTest::addColumn<qsizetype>("invalid_at");  // from the middle - 4; -1: valid
        QTest::addColumn<QByteArray>("left_out");   // the middle as it is written in a book
        QTest::addColumn<qsizetype>("dropped");     // characters of the middle left out
        QTest::newRow("two bytes across") << QByteArray("aaa\xC3\xA9"
                                                        "aaa")
                                          << qsizetype(-1)
                                          << QByteArray("aaa\xC3\xA9"
                                                        "aaa")
                                          << qsizetype(0);
        // The character takes bytes 2 to 5, so two of its bytes lie on each side of the middle.
        QTest::newRow("four bytes across") << QByteArray("aa\xF0\x9F\x98\x80"
                                                         "aa")
                                           << qsizetype(-1)
                                           << QByteArray("aa\xF0\x9F\x98\x80"
                                                         "aa")
                                           << qsizetype(0);
        // The third byte of the character is missing just at the middle. The fault is told at its
        // lead byte, 2, which lies in the first half.
        QTest::newRow("truncated before it") << QByteArray("aa\xE2\x82"
                                                           "aaaa")
                                             << qsizetype(2) << QByteArray() << qsizetype(0);
        // Bytes 3 and 4 are one valid character; the continuation bytes from 5 on belong to none.
        // A search for the beginning of a character from the middle meets a run of them.
        QTest::newRow("continuation bytes over it") << QByteArray("aaa\xC3\x80\x80\x80\x80\x80"
                                                                  "a")
                                                    << qsizetype(5) << QByteArray() << qsizetype(0);
        // A valid character that a book does not hold, with one byte on each side of the middle:
        // both bytes go and it counts once.
        QTest::newRow("C1 control across") << QByteArray("aaa\xC2\x85"
                                                         "aaa")
                                           << qsizetype(-1) << QByteArray("aaaaaa") << qsizetype(1);
        // U+FFFE lies across the middle and U+0001 follows it. Four bytes go, but the count is of
        // characters, so 2.
        QTest::newRow("non-character across") << QByteArray("aa\xEF\xBF\xBE\x01"
                                                            "aa")
                                              << qsizetype(-1) << QByteArray("aaaa") << qsizetype(2);
    }
    void long_text_checked_in_halves()
    {
        QFETCH(QByteArray, middle);
        QFETCH(qsizetype, invalid_at);
        QFETCH(QByteArray, left_out);
        QFETCH(qsizetype, dropped);
        // Accented letters and a character left out in each half, beside the middle's own.
        const QByteArray half = QByteArray("caf\xC3\xA9"
                                           " ")
                                    .repeated(1 << 20);
        // Each half is 6 MiB. The 64 x's between them are single bytes, so writing the row's bytes
        // over the middle cannot cut a character of the text around it.
        QByteArray text = half + QByteArray(64, 'x') + half;
        const qsizetype at = text.size() / 2 - 4;
        // As many bytes are replaced as are written, so the length, and with it the middle, stays
        // where it was.
        text.replace(at, middle.size(), middle);
        // The repeated word takes 6 bytes and 102 is 17 times 6, so both offsets fall on a "c". A
        // place inside the é would make the text invalid when a control character is written
        // there.
        const qsizetype second = text.size() - half.size() + 102;  // a 'c' of each half
        text[102] = '\x02';
        text[second] = '\x7F';
        if (invalid_at >= 0)
            text[second + 6] = '\xFF';  // a later fault, in the other half: the first is told
        // The fault nearest the beginning must be told, not the one that is found first.
        const std::optional<qsizetype> found = first_invalid_utf8(text);
        QCOMPARE(found.has_value(), invalid_at >= 0);
        if (invalid_at >= 0) {
            QCOMPARE(*found, at + invalid_at);
            // An invalid text has no written form to compare, so these rows leave left_out empty
            // and end here.
            return;
        }
        qsizetype left_out_count = 0;
        // The count is asked for along with the text, and must be that of both halves together.
        const std::optional<std::string> clean =
            epub::without_dropped(std::string_view(text.constData(), size_t(text.size())), &left_out_count);
        QVERIFY(clean.has_value());
        QByteArray expected = text;
        // Removed from the back to the front: second lies after at, and at after 102, so no
        // removal shifts an offset still to be used.
        expected.remove(second, 1);
        expected.replace(at, middle.size(), left_out);
        expected.remove(102, 1);
        // The 2 are the control characters written at 102 and at second.
        QCOMPARE(left_out_count, dropped + 2);
        QVERIFY(QByteArray::fromStdString(*clean) == expected);
    }

    // Inputs that fuzzing found to break the chapter document or the repair once: as markup
    // each gives a well-formed body; as a text file, the error pinned here (some are not UTF-8
    // as a whole), or else a well-formed document holding only characters a book holds.
    void fuzz_regressions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");  // empty: a document
        // The places are filled with byte, line and column. The name is always fuzz.txt, the one
        // the test gives to make_chapter, and not that of the fixture.
        const QString not_utf8 = QStringLiteral("fuzz.txt: not valid UTF-8 at byte %1 (line %2, column %3)");
        QTest::newRow("block inside link") << "block-inside-link-across-a-cut.txt" << not_utf8.arg(20).arg(2).arg(15);
        QTest::newRow("controls") << "controls-before-the-parser.txt"
                                  << "";
        QTest::newRow("id reopened") << "id-of-a-formatting-element-reopened-after-a-cut.txt"
                                     << not_utf8.arg(13).arg(1).arg(14);
        QTest::newRow("reference in title") << "overflowing-reference-in-breakout-title.txt"
                                            << "";
        QTest::newRow("oversized in attribute") << "oversized-reference-in-attribute.txt"
                                                << "";
        QTest::newRow("oversized") << "oversized-reference.txt"
                                   << "";
        QTest::newRow("title comment") << "reference-in-a-title-comment.txt"
                                       << "";
        QTest::newRow("row in table") << "row-unwrapped-inside-table.txt" << not_utf8.arg(21).arg(2).arg(16);
        QTest::newRow("svg tables") << "svg-attribute-tables-outlive-their-lists.txt"
                                    << "";
        QTest::newRow("svg end tag") << "svg-end-tag-with-a-space.txt" << not_utf8.arg(223).arg(4).arg(1);
        QTest::newRow("table in a formula") << "table-breaks-out-of-a-formula.txt"
                                            << "";
    }
    // Each input takes two ways: straight into the repair as markup, and through make_chapter,
    // to_book and the engine as a text file. The first must succeed for all rows; the second may
    // end in the error of the row.
    void fuzz_regressions()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        const QString folder = QFINDTESTDATA("fixtures/fuzz-regressions");
        QVERIFY(!folder.isEmpty());
        // Every fixture has its row.
        QCOMPARE(QDir(folder).entryList({"*.txt"}, QDir::Files).size(), 11);
        // A row whose file is missing fails at the open below. A fixture added to the folder
        // changes the count above, which has to be raised along with its row.
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A failed check in here returns from the lambda only, so the test records it and goes on.
        auto verifyWellFormed = [](const QByteArray& xml) {
            QXmlStreamReader reader(xml);
            // atEnd is true at the end of the document and also after an error, so the loop ends
            // either way and hasError tells the two apart.
            while (!reader.atEnd())
                reader.readNext();
            QVERIFY2(!reader.hasError(), qPrintable(reader.errorString() + "\n" + QString::fromUtf8(xml)));
            for (const char32_t c : QString::fromUtf8(xml).toUcs4())
                QVERIFY(epub::is_written_char(c));
        };
        // Decoding and encoding again puts U+FFFD in place of invalid bytes, so the repair gets
        // valid UTF-8 even from the fixtures that are not.
        const epub::XhtmlBody body = epub::repair_fragment(QString::fromUtf8(bytes).toUtf8());
        // The repair gives the content of a body and not a document. The XML reader needs a single
        // root element around it.
        verifyWellFormed("<body xmlns=\"http://www.w3.org/1999/xhtml\">" + body.xhtml + "</body>");
        // Stays empty when a document is made, so the one comparison at the end catches an error
        // that was not expected as well as one that did not come.
        QString refused;
        try {
            // Fixtures that are not UTF-8 are refused by make_chapter, before there is a chapter
            // to convert.
            const BookChapter chapter = to_book(make_chapter("fuzz.txt", bytes), "en");
            QByteArray xhtml;
            epub::ChapterEngine(chapter.document).make_whole(xhtml);
            verifyWellFormed(xhtml);
        } catch (const Error& e) {
            refused = e.message();
        }
        QCOMPARE(refused, error);
    }

    // Readers refuse a book in a language they do not know ("us"): only registered
    // languages in BCP 47 form pass, and the likely tag is suggested.
    void language_tags_data()
    {
        // An empty problem means the tag is accepted; otherwise it is the whole message, with a
        // suggestion where there is one to make.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("problem");
        QTest::newRow("language") << "en"
                                  << "";
        QTest::newRow("language and region") << "pt-BR"
                                             << "";
        QTest::newRow("three letters, script and region") << "gsw-Latn-CH"
                                                          << "";
        QTest::newRow("undetermined") << "und"
                                      << "";
        // A country with more than one language gets a choice of tags, and one such as Japan a
        // single tag.
        QTest::newRow("country code") << "us"
                                      << "'us' is a country code, not a language: did you mean en-US or es-US?";
        QTest::newRow("country code, one language") << "jp"
                                                    << "'jp' is a country code, not a language: did you mean ja-JP?";
        QTest::newRow("language name") << "German"
                                       << "'German' is not a language tag: did you mean de?";
        QTest::newRow("locale name") << "fr_CA"
                                     << "'fr_CA' is not a language tag: did you mean fr-CA?";
        // The form is right but the language is not in the registry, which is another message than
        // the one for "english!", where the form itself is wrong.
        QTest::newRow("unregistered") << "qq-ZZ"
                                      << "'qq-ZZ' is not a registered language";
        // Every registered language, not only those a locale library knows.
        for (const char* tag : {"sco", "nan", "ang", "enm", "tok", "sla", "nan-Hant-TW", "qaa", "ger", "eng"})
            QTest::newRow(tag) << tag << "";
        // Withdrawn codes, taken for the codes that replaced them.
        for (const char* tag : {"iw", "in-ID", "ji", "mo"})
            QTest::newRow(tag) << tag << "";
        QTest::newRow("unregistered three letters") << "qzz"
                                                    << "'qzz' is not a registered language";
        QTest::newRow("unregistered two letters") << "xq"
                                                  << "'xq' is not a registered language";
        QTest::newRow("not a tag") << "english!"
                                   << "'english!' is not a language tag such as en or pt-BR";
    }
    void language_tags()
    {
        QFETCH(QString, tag);
        // QTEST compares with the named column of the current row, so the expected value needs no
        // QFETCH.
        QTEST(language_tag_problem(tag), "problem");
    }
    // The book says each language as the registry writes it: readers key hyphenation, fonts
    // and voices on the tag, and know "en" where they may not know "eng".
    void canonical_language_tags_data()
    {
        // Changes of case and shorter codes are made without a warning; only a withdrawn code that
        // is replaced gives one.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("warning");
        QTest::newRow("canonical already") << "en"
                                           << "en"
                                           << "";
        QTest::newRow("three letters, two registered") << "eng"
                                                       << "en"
                                                       << "";
        QTest::newRow("German, as ISO 639-2 writes it") << "deu"
                                                        << "de"
                                                        << "";
        QTest::newRow("German, as libraries write it") << "ger"
                                                       << "de"
                                                       << "";
        QTest::newRow("French, as libraries write it") << "fre-CA"
                                                       << "fr-CA"
                                                       << "";
        // Swiss German has no two-letter code, so the three letters stay.
        QTest::newRow("three letters, none shorter") << "gsw-Latn-CH"
                                                     << "gsw-Latn-CH"
                                                     << "";
        QTest::newRow("region in lower case") << "pt-br"
                                              << "pt-BR"
                                              << "";
        QTest::newRow("script in lower case") << "zh-hant"
                                              << "zh-Hant"
                                              << "";
        QTest::newRow("all in capitals") << "SR-LATN-RS"
                                         << "sr-Latn-RS"
                                         << "";
        QTest::newRow("a numeric region and a variant") << "ES-419-Valencia"
                                                        << "es-419-valencia"
                                                        << "";
        // After the x the parts are private and have no meaning as regions, so the US becomes "us"
        // where a region would be in capitals.
        QTest::newRow("private use stays in lower case") << "en-x-ABCD-US"
                                                         << "en-x-abcd-us"
                                                         << "";
        QTest::newRow("Hebrew's withdrawn code")
            << "iw"
            << "he"
            << "language: 'iw' is a withdrawn code: the book says he, the code that replaced it";
        // Both parts change: "in" is replaced by "id", and the region "id" is put in capitals. The
        // warning names only the language codes, without the region.
        QTest::newRow("Indonesian's, with a region")
            << "in-id"
            << "id-ID"
            << "language: 'in' is a withdrawn code: the book says id, the code that replaced it";
        QTest::newRow("Yiddish's") << "ji"
                                   << "yi"
                                   << "language: 'ji' is a withdrawn code: the book says yi, the code that replaced it";
        QTest::newRow("a retired three-letter code") << "aam"
                                                     << "aas"
                                                     << "language: 'aam' is a withdrawn code: the book says aas, the "
                                                        "code that replaced it";
        // A tag that is refused comes back unchanged and without a warning; language_tag_problem
        // is what reports it.
        QTest::newRow("not a tag: as it is") << "fr_CA"
                                             << "fr_CA"
                                             << "";
    }
    void canonical_language_tags()
    {
        QFETCH(QString, tag);
        // The note is made from the result alone, so the result has to carry the withdrawn code
        // that was given as well as the new tag.
        const LanguageTag canonical = canonical_language_tag(tag);
        QTEST(canonical.tag, "canonical");
        QTEST(language_tag_note(canonical), "warning");
        // Only a tag that passes the check may be rewritten. Rows left as they are prove nothing
        // here, and "fr_CA" would fail.
        if (canonical.tag != tag)
            QCOMPARE(language_tag_problem(tag), QString());                  // each form a book may be given
        QCOMPARE(canonical_language_tag(canonical.tag).tag, canonical.tag);  // and canonical once made so
    }

    void sort_orders_data()
    {
        // The order travels through the table as an int and is cast back to SortOrder before
        // sorting.
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("locale");  // whose collation natural order takes; empty: the system's
        QTest::addColumn<QStringList>("expected");
        const QStringList names{"Chapter 10.txt", "chapter 2.txt", "Chapter 1.txt", "b.txt",
                                "a10b.txt",       "a9b.txt",       "Chapter 02.txt"};
        QTest::newRow("listing keeps the order") << int(SortOrder::Listing) << names << "" << names;
        // Compared character by character: "a10b" comes before "a9b" because 1 is less than 9, and
        // "Chapter 10" before "chapter 2" for the same reason.
        QTest::newRow("name, case aside")
            << int(SortOrder::Name) << names << ""
            << QStringList{"a10b.txt",      "a9b.txt",        "b.txt",        "Chapter 02.txt",
                           "Chapter 1.txt", "Chapter 10.txt", "chapter 2.txt"};
        // Runs of digits compare as numbers, so 9 comes before 10. "Chapter 02" and "chapter 2"
        // are then equal, and their bytes decide: the capital C is the lower one.
        QTest::newRow("natural") << int(SortOrder::Natural) << names << ""
                                 << QStringList{"a9b.txt",        "a10b.txt",      "b.txt",         "Chapter 1.txt",
                                                "Chapter 02.txt", "chapter 2.txt", "Chapter 10.txt"};
        // The dot is no decimal point: after the equal 1, the numbers 9 and 10 are compared, so
        // "1.9" comes first.
        QTest::newRow("natural, numbers inside names")
            << int(SortOrder::Natural) << QStringList{"v10-final.txt", "1.10.txt", "v2-final.txt", "1.9.txt"} << ""
            << QStringList{"1.9.txt", "1.10.txt", "v2-final.txt", "v10-final.txt"};
        QTest::newRow("natural, case aside and accents with their letter")
            << int(SortOrder::Natural)
            << QStringList{"f.txt", QStringLiteral("\u00c9mile.txt"), "echo.txt", "Zebra.txt", "apple.txt", "Eden.txt"}
            << ""
            << QStringList{"apple.txt", "echo.txt", "Eden.txt", QStringLiteral("\u00c9mile.txt"), "f.txt", "Zebra.txt"};
        // Names the collation holds equal go by their bytes: one order, whatever the listing's.
        QTest::newRow("natural, ties by bytes")
            << int(SortOrder::Natural) << QStringList{"a.txt", "1.txt", "A.txt", "001.txt", "01.txt"} << ""
            << QStringList{"001.txt", "01.txt", "1.txt", "A.txt", "a.txt"};
        // The same names as in the row above from another starting order, with the same result. A
        // sort that merely kept equal names as listed would fail one of the two rows.
        QTest::newRow("natural, ties by bytes, listed the other way")
            << int(SortOrder::Natural) << QStringList{"01.txt", "001.txt", "A.txt", "1.txt", "a.txt"} << ""
            << QStringList{"001.txt", "01.txt", "1.txt", "A.txt", "a.txt"};
        // A letter with an accent is one of its own in some languages, and sorts there.
        const QStringList umlaut{"z.txt", QStringLiteral("\u00e4.txt"), "b.txt", "a.txt"};
        QTest::newRow("natural, German: \u00e4 with a")
            << int(SortOrder::Natural) << umlaut << "de_DE"
            << QStringList{"a.txt", QStringLiteral("\u00e4.txt"), "b.txt", "z.txt"};
        QTest::newRow("natural, Swedish: \u00e4 after z")
            << int(SortOrder::Natural) << umlaut << "sv_SE"
            << QStringList{"a.txt", "b.txt", "z.txt", QStringLiteral("\u00e4.txt")};
        // Plain byte order, the usual collation of the C locale, would put "B" before "a" and
        // "Chapter 10" before "chapter 9".
        QTest::newRow("natural, the C locale: as in English")
            << int(SortOrder::Natural) << QStringList{"Chapter 10.txt", "chapter 9.txt", "B.txt", "a.txt"} << "C"
            << QStringList{"a.txt", "B.txt", "chapter 9.txt", "Chapter 10.txt"};
    }
    void sort_orders()
    {
        QFETCH(int, order);
        QFETCH(QStringList, names);
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        // A QLocale made without arguments is the default at that moment, kept here so that it can
        // be put back.
        const QLocale before;
        if (!locale.isEmpty())
            QLocale::setDefault(QLocale(locale));
        // QCOMPARE returns early when it fails. The guard puts the default back on that way out
        // too; otherwise the rows after a failed Swedish one would sort by Swedish rules.
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        // Sorts in place, on the copy that QFETCH made of the row's list.
        sort_names(names, SortOrder(order));
        QCOMPARE(names, expected);
    }
};

// This main makes no application object, so what the tests call must work without one. The class
// is declared in a .cpp file, so its moc output has to be included after it.
QTEST_APPLESS_MAIN(TestChapter)
#include "test_chapter.moc"
