// bindery-cli over small folders: the written book as a reader sees it, EPUBCheck on every
// book, and every failure leaving the folder as it was.
#include "epub_file.h"
#include "failure_setups.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QThread>

#ifdef Q_OS_UNIX  // devices, signals, users and change times of the POSIX-only tests below
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace bindery::test;

namespace {

// What one run of the program left behind. exitCode stays -1 unless the process ended by itself,
// so a crash, a timeout or a program that could not be started fails a comparison with 0, 1 or 2
// alike. Both streams are held as text, which suits messages but not a book's bytes.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program, waits for its end and gathers its streams. `env` replaces the whole
// environment of the child, so callers that add a variable start from the system's. `prefix` is a
// command put in front, such as prlimit or setpriv with its options, that is expected to run the
// rest as its own command. The call blocks for up to two minutes.
Run runCli(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           const QStringList& prefix = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    // With an empty prefix the first word is the program itself. With {"prlimit",
    // "--as=1073741824"} the first word is prlimit, and the program's path becomes one of its
    // arguments, followed by those of the test. No shell stands between, so spaces, quotes and
    // control characters in an argument arrive as they are.
    const QStringList command = prefix + QStringList{QStringLiteral(BINDERY_CLI)} + arguments;
    process.start(command.front(), command.mid(1));
    Run run;
    // False both when the time is up and when the process never started. The result then keeps its
    // -1 and empty streams, and QProcess's destructor kills a process still running, so that a run
    // stuck on a named pipe ends as a failed test and not as a hung one.
    if (!process.waitForFinished(120000))
        return run;
    // An exit code has a meaning only after a normal exit. A process ended by a signal gets -1
    // here, whatever number QProcess holds for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Bytes that are not UTF-8 become replacement characters here. A test that wants a book from
    // standard output byte for byte therefore sends that stream to a file with
    // setStandardOutputFile, and does not use this function.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A PNG whose header claims `width` x `height` pixels, with no pixels behind it: a
// decompression bomb's shape, refused before any decoding.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Lays out one PNG chunk: the length of its data, the type, the data, and a checksum over type
    // and data. The length counts the data alone, so the IEND chunk, which has none, says 0 and is
    // 12 bytes long. A wrong checksum could have the file refused for that, and not for the size
    // it claims.
    auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out;
        // The most significant byte first, as PNG writes its numbers: shifts of 24, 16, 8 and 0
        // turn the header's length of 13 into the bytes 0, 0, 0, 13. The same loop writes the
        // checksum and the picture's sides below.
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((quint32(data.size()) >> shift) & 0xFF);
        quint32 crc = 0xFFFFFFFF;
        // The CRC-32 that PNG asks for, a bit at a time. The cast to quint8 matters where char is
        // signed: a byte of 0x80 or more would otherwise widen to a negative number and disturb
        // the upper 24 bits of the checksum.
        for (const char c : type + data) {
            crc ^= quint8(c);
            // `0U - (crc & 1)` is all ones when the lowest bit is set and zero when it is not, so
            // the polynomial is mixed in just for a set bit, without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320 & (0U - (crc & 1)));
        }
        crc ^= 0xFFFFFFFF;
        out += type + data;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((crc >> shift) & 0xFF);
        return out;
    };
    QByteArray header;
    for (const quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xFF);
    // The length is given because the bytes hold zeros: made from the bare literal, the array
    // would end before the first of them, with 2 bytes in place of 5. Two sides of 4 bytes and
    // these 5 make the 13 that a PNG header has.
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    // The file is 65 bytes long whatever sides it claims: 8 of signature, 25 of header, 20 of data
    // and 12 of end. A claim of 30000x30000 thus costs the test nothing, while a program that
    // believed it would set aside gigabytes. The lengths given for signature and data keep their
    // zero bytes, or guard against the literal being cut at one.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

// An SVG beyond the drawings' model (a filter), so that it is drawn as a picture, that points
// at `outside` in every way a drawing could load it: xlink and plain hrefs to its absolute
// path, a path relative to the working folder, a style sheet and a processing instruction.
QByteArray svgPointingAt(const QString& outside)
{
    const QByteArray absolute = outside.toUtf8();
    // Relative to the working folder of the tests. runCli sets no other, so the program starts in
    // the same one, and a renderer that resolved the name against its working folder would find
    // the picture.
    const QByteArray relative = QDir::current().relativeFilePath(outside).toUtf8();
    // The three images stand at heights 0, 150 and 300, each 150 high, and so cover the drawing's
    // 450 between them. What the drawing holds itself, teal and a black circle, has no red, so any
    // red in the result comes from `outside`. The path goes in unescaped: it must hold no
    // character that means something to XML or to a style sheet.
    return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"" + absolute + ".css\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"300\" "
           "height=\"450\"><style>@import url(" + absolute + ".css); circle { stroke: url(" + absolute + ") }</style>"
           "<filter id=\"b\"><feGaussianBlur stdDeviation=\"2\"/></filter><rect width=\"300\" height=\"450\" "
           "fill=\"teal\"/><circle r=\"60\" cx=\"150\" cy=\"200\" filter=\"url(#b)\"/><image xlink:href=\"" + absolute
        + "\" width=\"300\" height=\"150\"/><image href=\"" + absolute + "\" y=\"150\" width=\"300\" height=\"150\"/>"
          "<g><image xlink:href=\"" + relative + "\" y=\"300\" width=\"300\" height=\"150\"/></g></svg>\n";
}

// The reddest of a picture's pixels, 0 to 1, as ImageMagick measures it.
double mostRed(const QString& picture)
{
    QProcess identify;
    // The format asks for the highest value of the red channel as a fraction of full red, so a
    // pure red pixel gives 1 and a picture of teal and black gives 0.
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[fx:maxima.r]"), picture});
    identify.waitForFinished();
    bool ok = false;
    const double red = QString::fromUtf8(identify.readAllStandardOutput()).trimmed().toDouble(&ok);
    // A tool that is missing, or a picture it cannot read, leaves no number to parse. The -1 keeps
    // that apart from 0, which callers take as proof that no red was drawn.
    return ok ? red : -1;
}

// How far `packed` (a picture as a book holds it, maybe scaled down) is from `source`, as
// ImageMagick measures it with `packed` scaled back to the source's size: the mean and the
// largest difference of a pixel, 0 to 1; -1 where it cannot be measured.
std::pair<double, double> pictureDifference(const QString& source, const QString& packed)
{
    QProcess identify;
    // The exclamation mark is ImageMagick's sign to take a size as it is, whatever the sides'
    // ratio. A source of 2100x2100 gives "2100x2100!", to which the packed picture is then
    // stretched, so that both have as many pixels and can be laid over each other.
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%wx%h!"), source});
    identify.waitForFinished();
    const QString size = QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
    QProcess compare;
    // The parentheses keep the resize to the packed picture alone. The two are then combined into
    // one picture of their differences, turned to grey so that each pixel has one number, and the
    // mean and the highest of those numbers are printed. The long wait is for pictures of several
    // million pixels.
    compare.start(QStringLiteral("convert"),
                  {source, QStringLiteral("("), packed, QStringLiteral("-resize"), size, QStringLiteral(")"),
                   QStringLiteral("-compose"), QStringLiteral("difference"), QStringLiteral("-composite"),
                   QStringLiteral("-colorspace"), QStringLiteral("gray"), QStringLiteral("-format"),
                   QStringLiteral("%[fx:mean] %[fx:maxima]"), QStringLiteral("info:")});
    compare.waitForFinished(120000);
    const QStringList measured = QString::fromUtf8(compare.readAllStandardOutput()).trimmed().split(u' ');
    bool mean_ok = false;
    bool most_ok = false;
    // value() gives an empty string where the output holds fewer than two words, and that does not
    // parse, so a failed measurement ends as -1 for either number. Callers ask for 0 or more
    // before they compare with their upper bound; without that, -1 would pass for a very good
    // match.
    const double mean = measured.value(0).toDouble(&mean_ok);
    const double most = measured.value(1).toDouble(&most_ok);
    return {mean_ok ? mean : -1, most_ok ? most : -1};
}

// Copies a fixture folder into `into`, hidden files included.
QString copyFixture(const QString& name, const QTemporaryDir& into)
{
    // The copy keeps the fixture's name as its last path component. That name goes into the
    // identifier a book gets by default, so a test that expects a fixed identifier depends on it,
    // while the temporary folder above it may be called anything.
    const QString from = QFINDTESTDATA(QStringLiteral("fixtures/") + name);
    const QString to = into.filePath(name);
    QDir().mkpath(to);
    // Files of the folder itself, not of sub-folders. Without the Hidden flag a chapter such as
    // .hidden.txt would be missing from the copy.
    QDirIterator it(from, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        // The Hidden flag brings in this file of the repository's too, which is no part of the
        // book folder under test.
        if (it.fileName() != u".gitattributes")
            QFile::copy(it.filePath(), QDir(to).filePath(it.fileName()));
    }
    return to;
}

// The chapter names of a folder in the order the file system lists them, as find(1) reads
// the directory.
QStringList listedChapters(const QString& folder)
{
    QProcess find;
    // The depth limits leave out the folder itself and whatever its sub-folders hold. The names
    // come as find reads them, without sorting, one to a line, so the result is right for names
    // without a line break. The pattern minds letter case, as the program does: NOTES.TXT is not
    // listed.
    find.start(QStringLiteral("find"),
               {folder, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-maxdepth"),
                QStringLiteral("1"), QStringLiteral("-name"), QStringLiteral("*.txt"), QStringLiteral("-printf"),
                QStringLiteral("%f\\n")});
    find.waitForFinished();
    return QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Every entry of a folder with a digest of its content, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // A map sorted by path, so that two snapshots compare equal whatever order the file system
    // gave the entries in. It covers names and contents; times and permissions are not part of it.
    QMap<QString, QByteArray> entries;
    // System is what brings in named pipes, devices and links that lead nowhere, which several
    // failure tests put in the folder. Links to folders are listed but not entered, as
    // QDirIterator follows them just when told to.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QFile file(it.filePath());
        // The digest of what is not a regular file, or cannot be read. Such an entry still counts
        // by its presence, so one that is deleted or added shows up as a difference.
        QByteArray digest = "(not a file)";
        // isFile() comes first and keeps open() from being called on a named pipe, which would
        // wait for a writer. It looks through a link, so a link to a file is recorded with the
        // digest of what it points at: a change made through the link is seen.
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        entries.insert(it.filePath(), digest);
    }
    return entries;
}

// Every entry under `around` but those of `folder`, with a digest of its content: a canary of
// what lies outside the folder.
QMap<QString, QByteArray> outsideOf(const QString& folder, const QString& around)
{
    QMap<QString, QByteArray> entries = snapshot(around);
    // The slash in the prefix keeps neighbours with a longer name: for a folder "/t/in", the entry
    // "/t/in/a.txt" goes and "/t/inside" stays. The entry of the folder itself has no slash after
    // it and needs the comparison of its own.
    entries.removeIf([&folder](QMap<QString, QByteArray>::iterator entry) {
        return entry.key() == folder || entry.key().startsWith(folder + u'/');
    });
    return entries;
}

// A macro because QVERIFY2 returns from the function it stands in: inside a helper function a
// failure would end the helper, and the test would go on with a book that did not pass. The
// do-while makes it a single statement, which also holds the local name in a scope of its own.
#define VERIFY_EPUBCHECK(path)                                                                                         \
    do {                                                                                                               \
        const EpubCheckResult check_ = verifyBook(path);                                                               \
        QVERIFY2(check_.valid, qPrintable(check_.report));                                                             \
    } while (false)

// On standard output when the book goes to a file, on standard error when the book itself takes
// standard output. Comparing a stream with it as a whole also shows that nothing else was printed
// there.
const QString success = QStringLiteral("EPUB created successfully!\n");

// A name-based identifier, as the book's own is made where none is given.
const QRegularExpression
    derivedIdentifier(QStringLiteral("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

// --list's output with the identifier made from a temporary folder's name, which differs from
// run to run, shown as "urn:uuid:{uuid}".
QString withIdentifierShown(QString listed)
{
    // The argument is taken by value because replace() changes it in place. Text without such an
    // identifier comes back as it was, so a listing whose identifier was given would be compared
    // as printed.
    return listed.replace(derivedIdentifier, QStringLiteral("urn:uuid:{uuid}"));
}

// The last lines of --list for a folder without settings, converted with the defaults.
const QString listedDefaults = QStringLiteral("order: natural (file names, numbers by value)\n"
                                              "identifier: urn:uuid:{uuid}  (from the folder's name and the title)\n");

}  // namespace

// Most tests take the same path: build a folder in a QTemporaryDir of their own, run the program
// on it, look at exit code and streams, have the book checked, then read it back with EpubFile or
// see it in the reading engine. No state passes from one test to another. A slot ending in _data
// fills the rows for the slot of the same name, which Qt runs once for each row. Tools such as
// ImageMagick, pandoc, find and script must be on the path.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // The plain case from end to end: four files with awkward but legal names become one book, and
    // the same chapters are then looked for in the package, in both tables of contents, in the
    // reading engine and in pandoc's text. `chapters`, `hrefs`, `titles` and `seen` are keyed by
    // file name, so a chapter added to the fixture needs an entry in each.
    void novel()
    {
        QTemporaryDir tmp;
        const QString folder = copyFixture(QStringLiteral("novel"), tmp);
        const Run run = runCli({folder});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.out, success);
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        // A book without a picture passes Ace by DAISY too.
        QCOMPARE(aceCheck(path), QString());

        EpubFile book(path);
        QVERIFY(book.isOpen());
        // A reader may tell the file's type from fixed positions, without unpacking anything: a
        // ZIP entry's header is 30 bytes, the name "mimetype" takes 8, and the content then starts
        // at byte 38. That holds when the entry is the first, is not compressed and has no extra
        // field, hence the four checks together.
        QCOMPARE(book.entryNames().front(), QStringLiteral("mimetype"));
        QCOMPARE(book.read(QStringLiteral("mimetype")), QByteArray("application/epub+zip"));
        QVERIFY(book.isStored(QStringLiteral("mimetype")));
        QVERIFY(!book.hasExtraField(QStringLiteral("mimetype")));

        const auto meta = book.metadata();
        // The book's own, from the folder's name and the title: the same wherever it is converted.
        QCOMPARE(meta.identifier, QStringLiteral("urn:uuid:7c6dfd5f-4bed-5ecb-b706-fda71345d7a8"));
        QCOMPARE(meta.title, QStringLiteral("Merged Text Files"));
        QCOMPARE(meta.language, QStringLiteral("en"));
        QVERIFY(meta.creators.isEmpty());
        // The form alone is compared, since this run sets no fixed date: seconds, no fractions,
        // and a Z for UTC, as the package's modification date must be written.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(meta.modified)
                    .hasMatch());

        QCOMPARE(book.metaValues(QStringLiteral("schema:accessMode")), QStringList{QStringLiteral("textual")});
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessModeSufficient")),
                 QStringList{QStringLiteral("textual")});
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessibilityFeature")),
                 (QStringList{QStringLiteral("structuralNavigation"), QStringLiteral("tableOfContents")}));
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessibilityHazard")), QStringList{QStringLiteral("none")});
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessibilitySummary")).size(), 1);

        // Reading order: the navigation document, then the chapters in natural order.
        const QMap<QString, QString> hrefs{
            {QStringLiteral("chapter one.txt"), QStringLiteral("chapter%20one.txt.xhtml")},
            {QStringLiteral("02 second.txt"), QStringLiteral("02%20second.txt.xhtml")},
            {QStringLiteral("third.txt"), QStringLiteral("third.txt.xhtml")},
            {QStringLiteral(".hidden.txt"), QStringLiteral(".hidden.txt.xhtml")}};
        // Natural order here: the name with a leading dot first, then the number, then the
        // letters. "02 second.txt" comes before "chapter one.txt" although the word order of the
        // titles would say otherwise.
        const QStringList chapters{QStringLiteral(".hidden.txt"), QStringLiteral("02 second.txt"),
                                   QStringLiteral("chapter one.txt"), QStringLiteral("third.txt")};
        // The navigation document is itself the first thing in the reading order, so the spine
        // holds one entry more than there are chapters.
        QStringList expectedSpine{QStringLiteral("nav.xhtml")};
        for (const QString& name : chapters)
            expectedSpine << hrefs[name];
        QCOMPARE(book.spineHrefs(), expectedSpine);
        QCOMPARE(book.spineFirstIdref(), QStringLiteral("nav"));
        QVERIFY(book.chapter(QStringLiteral("nav.xhtml"))
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html "));

        const QMap<QString, QString> titles{{QStringLiteral("chapter one.txt"), QStringLiteral("Chapter One")},
                                            {QStringLiteral("02 second.txt"), QStringLiteral("The Second Chapter")},
                                            {QStringLiteral("third.txt"), QStringLiteral("Third")},
                                            {QStringLiteral(".hidden.txt"), QStringLiteral("Hidden")}};
        // The book has two tables of contents, the navigation document and the NCX for older
        // readers. They are compared entry by entry with the expected order and with each other,
        // down to the ids, so neither can fall behind the other.
        const auto nav = book.navEntries();
        const auto ncx = book.ncxEntries();
        QCOMPARE(int(nav.size()), chapters.size());
        QCOMPARE(int(ncx.size()), chapters.size());
        for (int k = 0; k < chapters.size(); ++k) {
            const QString href = hrefs[chapters[k]];
            QCOMPARE(nav[size_t(k)].href, href);
            QCOMPARE(ncx[size_t(k)].href, href);
            QCOMPARE(nav[size_t(k)].label, titles[chapters[k]]);
            QCOMPARE(ncx[size_t(k)].label, titles[chapters[k]]);
            QCOMPARE(nav[size_t(k)].id, ncx[size_t(k)].id);
            const QByteArray doc = book.chapter(href);
            QVERIFY2(doc.contains("<title>" + titles[chapters[k]].toUtf8() + "</title>"), doc.constData());
            QVERIFY(doc.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html "));
            QVERIFY(doc.contains("lang=\"en\" xml:lang=\"en\""));
        }
        // What a reader sees in a real reading engine: the contents, and each chapter's text.
        const QMap<QString, QString> seen{
            {QStringLiteral("chapter one.txt"), QStringLiteral("Chapter One It was dark. The end.")},
            {QStringLiteral("02 second.txt"),
             QStringLiteral("The Second Chapter She said: x<y & z>w. After a blank line.")},
            {QStringLiteral("third.txt"), QStringLiteral("Third Indented line Last line")},
            {QStringLiteral(".hidden.txt"), QStringLiteral("Hidden hidden text")}};
        // An engine that failed to open the book would have no text to compare. Its own account of
        // the problem is checked first, so the failure names the cause and not the first chapter
        // missing.
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        QStringList labels;
        for (const QString& name : chapters)
            labels << titles[name];
        // The labels hold the titles without markup: the second chapter's first line has an italic
        // word, which its heading keeps and its label shows as plain text.
        QCOMPARE(view.tocLabels, labels);
        for (const QString& name : chapters)
            QCOMPARE(view.textOf(hrefs[name]), seen[name]);
        // A second reader: pandoc's, which finds the chapters through the same references.
        QString pandocError;
        const QString plain = pandocText(path, &pandocError);
        QVERIFY2(pandocError.isEmpty(), qPrintable(pandocError));
        qsizetype at = 0;
        for (const QString& name : chapters) {
            // Each search starts where the chapter before was found, so a chapter that comes too
            // early in pandoc's text gives -1 like one that is missing. The order is checked with
            // the words.
            at = plain.indexOf(seen[name], at);
            QVERIFY2(at >= 0, qPrintable(name + ": " + plain));
        }
        // A space may not stand in an XML id, so the file name "chapter one.txt" gives the id
        // "chapter_one.txt", while the href keeps the space as %20.
        QCOMPARE(nav[size_t(chapters.indexOf(QStringLiteral("chapter one.txt")))].id,
                 QStringLiteral("chapter_one.txt"));

        // Read line by line, which is the default, a line end inside the text becomes a line
        // break. This file has no line end after its last line, and so no break before the
        // paragraph's end; the next chapter has one and shows it.
        QVERIFY(book.chapter(QStringLiteral("chapter%20one.txt.xhtml"))
                    .contains("<body><h1>Chapter One</h1><p>It was dark.<br/>The end.</p></body>"));
        // The blank line in the text shows as two breaks in a row, and the `<` and `>` of "x<y &
        // z>w" are escaped because they open no tag. The italic word stays markup inside the
        // heading.
        QVERIFY(book.chapter(QStringLiteral("02%20second.txt.xhtml"))
                    .contains("<body><h1>The <i>Second</i> Chapter</h1><p>She said: x&lt;y &amp; "
                              "z&gt;w.<br/><br/>After a blank line.<br/></p></body>"));
        QVERIFY(book.chapter(QStringLiteral("third.txt.xhtml")).contains("<p>\tIndented line<br/>Last line<br/></p>"));
    }

    // Text full of broken or dangerous-looking markup must come out as words. It is read twice,
    // from the chapter's XHTML with bodyText and from the reading engine, since text that is right
    // in the file could still be shown otherwise, or be run.
    void hostile_markup()
    {
        QTemporaryDir tmp;
        const QString folder = copyFixture(QStringLiteral("hostile"), tmp);
        const Run run = runCli({folder});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);

        EpubFile book(path);
        auto text = [&book](const char* name) {
            return bodyText(book.chapter(QString::fromUtf8(name) + QStringLiteral(".xhtml")));
        };
        QVERIFY(text("grin.txt").contains(QStringLiteral("x<y and z>w, <<quoted>>, I <3 you, </ 3, <?xml?>")));
        QVERIFY(text("entities.txt").contains(QStringLiteral("a < b & c")));
        QVERIFY(text("entities.txt").contains(QStringLiteral("AT&T R&D")));
        // bodyText puts nothing between the heading and the body, so "NUL" and "body" touch here
        // and the two spaces left by dropped characters remain. The engine's text of the same
        // chapter, further down, has a space between blocks and runs of spaces made one.
        QVERIFY(text("controls.txt").startsWith(QStringLiteral("FormfeedNULbody and  end")));
        QVERIFY(text("links.txt").contains(QStringLiteral("frame")));
        QVERIFY(text("head.txt").contains(QStringLiteral("body tags")));
        // The same in a reading engine, where a script would run if one had been kept.
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        // One label for each chapter of the fixture, so a file added there changes this number.
        QCOMPARE(view.tocLabels.size(), 14);
        QVERIFY(view.textOf(QStringLiteral("grin.txt.xhtml"))
                    .contains(QStringLiteral("x<y and z>w, <<quoted>>, I <3 you, </ 3, <?xml?>")));
        QVERIFY(view.textOf(QStringLiteral("entities.txt.xhtml")).contains(QStringLiteral("a < b & c")));
        QVERIFY(view.textOf(QStringLiteral("entities.txt.xhtml")).contains(QStringLiteral("AT&T R&D")));
        QCOMPARE(view.textOf(QStringLiteral("controls.txt.xhtml")), QStringLiteral("FormfeedNUL body and end"));
        // A script is text about markup: read as written, never run.
        QVERIFY(view.textOf(QStringLiteral("script.txt.xhtml"))
                    .startsWith(QStringLiteral("<script>alert(1)</script>Script <script>if (a < b && c) { "
                                               "document.write(\" \"); }</script><noscript>no</noscript>")));
        const auto manifest = book.manifest();
        // The manifest's properties of one document, which must name what it holds: svg, mathml,
        // or scripted for scripts. An href that the manifest lacks gives the same empty string as
        // a document without properties.
        auto properties = [&manifest](const QString& href) {
            for (const auto& item : manifest)
                if (item.href == href)
                    return item.properties;
            return QString();
        };
        // No property on the chapter about scripts, because its script tags are written as escaped
        // text. The check that no `<script` is left in its XHTML is the other half: one without
        // the other would let a script go undeclared.
        QCOMPARE(properties(QStringLiteral("script.txt.xhtml")), QString());
        QVERIFY(!book.chapter(QStringLiteral("script.txt.xhtml")).contains("<script"));
        QCOMPARE(properties(QStringLiteral("svg.txt.xhtml")), QStringLiteral("svg"));
        QCOMPARE(properties(QStringLiteral("math.txt.xhtml")), QStringLiteral("mathml"));
        QCOMPARE(properties(QStringLiteral("grin.txt.xhtml")), QString());
        // Accessibility metadata follows what the chapters hold.
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessMode")),
                 (QStringList{QStringLiteral("textual"), QStringLiteral("visual")}));
        QVERIFY(book.metaValues(QStringLiteral("schema:accessibilityFeature")).contains(QStringLiteral("MathML")));
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessibilityHazard")), QStringList{QStringLiteral("none")});
    }

    // Text about markup: for every element name, a sentence that writes its tags as people
    // write about HTML. A reader sees every word of it, in order: the tags of elements a book
    // keeps act as markup, all others read as written, and nothing after them is lost.
    void every_word_reaches_the_reader()
    {
        // HTML's element names, obsolete ones and those of MathML and SVG included, since a word
        // in angle brackets is a tag to an HTML parser whenever it is spelled like one. Each name
        // gives one chapter, numbered by its place in the list.
        static const QStringList names =
            QStringLiteral(
                "a abbr acronym address annotation-xml applet area article aside audio b base basefont bdi bdo bgsound "
                "big blink blockquote body br button canvas caption center circle cite code col colgroup data datalist "
                "dd del desc details dfn dialog dir div dl dt em embed fieldset figcaption figure font footer "
                "foreignobject form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html i iframe image img "
                "input ins isindex kbd keygen label legend li link listing main malignmark map mark marquee math menu "
                "menuitem meta meter mglyph mi mn mo ms mtext multicol nav nextid nobr noembed noframes noscript "
                "object "
                "ol optgroup option output p param path picture plaintext pre progress q rb rp rt rtc ruby s samp "
                "script search section select slot small source spacer span strike strong style sub summary sup svg "
                "table tbody td template textarea tfoot th thead time title tr track tt u ul var video wbr xmp")
                .split(u' ');
        // The elements a book keeps wherever they stand (a table's parts only in a table).
        static const QStringList kept =
            QStringLiteral(
                "a abbr article aside b bdi blockquote br cite code dd del div dl dt em h1 h2 h3 h4 h5 h6 hr i img "
                "ins kbd li mark math ol p pre q rp rt ruby s samp section small span strong sub sup svg table u ul "
                "var wbr")
                .split(u' ');
        QTemporaryDir tmp;
        for (qsizetype k = 0; k < names.size(); ++k) {
            const QString& name = names[k];
            // Numbers padded to three digits, 000.txt, 001.txt and so on, keep the book in the
            // list's order under --sort name and let the second loop find a chapter by its index.
            // arg() fills in every %1 of the text, so the name stands in the title and in both
            // tags.
            writeFile(tmp.path(), QStringLiteral("%1.txt").arg(k, 3, 10, QLatin1Char('0')),
                      QStringLiteral("Element %1\nUse the <%1> here.\nx & y\nz</%1> end.\n").arg(name).toUtf8());
        }
        const Run run = runCli({QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        const EpubFile book(path);
        for (qsizetype k = 0; k < names.size(); ++k) {
            const QString& name = names[k];
            QString expected = QStringLiteral("Element %1 Use the <%1> here. x & y z</%1> end.").arg(name);
            // For a kept element the tags are gone from the visible text: "b" expects "Element b
            // Use the here. x & y z end." once spaces are made one. For any other name, such as
            // "applet", the tags are expected as words.
            if (kept.contains(name))
                expected.remove(QStringLiteral("<%1>").arg(name)).remove(QStringLiteral("</%1>").arg(name));
            const QString href = QStringLiteral("%1.txt.xhtml").arg(k, 3, 10, QLatin1Char('0'));
            QCOMPARE(view.textOf(href).simplified(), expected.simplified());
            // Line ends stay line breaks ("</br>" is one more).
            QCOMPARE(int(book.chapter(href).count("<br/>")), name == u"br" ? 5 : 3);
        }
    }

    // A drawing ends where the HTML tokenizer ends it, whatever follows its end tag's name;
    // HTML in it breaks out of it as in a browser: the words after it reach the reader, in a
    // short chapter and in one long enough to be repaired in pieces.
    void words_after_a_drawing_reach_the_reader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");  // the chapter's words, but for its heading
        // The rows hold a drawing left in odd ways and the words expected around it. An empty
        // `expected` means that the words are not compared, and that the checks on the markup and
        // the ending are what counts.
        QTest::newRow("a script in a drawing closed with a space")
            << QByteArray("one <svg><script></svg > two\nthree four\n") << QStringLiteral("one two three four");
        QTest::newRow("formatting after a drawing closed with an attribute")
            << QByteArray("one <svg width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\"/></svg x=\">\"> two "
                          "<i>three</i> four\n")
            << QStringLiteral("one two three four");
        QTest::newRow("a picture in a drawing")
            << QByteArray("one <svg><img src=\"missing.png\" alt=\"the alt\"></svg> two\n")
            << QStringLiteral("one the alt two");
        const QByteArray line = "Some <i>words</i> and more words.\n";
        // Half of 5 MB, made of whole lines: 5242880 / 34 is 154202, and half of that 77101 lines.
        // The block stands once before the drawing and once after it, so the chapter comes to
        // about 5 MB, and the drawing lies in its middle, far from either end.
        const QByteArray lines = line.repeated((5 << 20) / line.size() / 2);
        const QString words = QStringLiteral("Some words and more words. ").repeated(lines.count('\n'));
        QTest::newRow("a long chapter, a script in a drawing closed with a space")
            << lines + "one <svg><script></svg > two\n" + lines << words + "one two " + words;
        // Found by the markup fuzz target.
        QTest::newRow("a long chapter, a script in a drawing in misnested links")
            << lines + "<A><span><a><svg></span><script></svg>\n" + lines << QString();
    }
    void words_after_a_drawing_reach_the_reader()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        // The title line is added here and not in the rows, so each row describes the body alone.
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Title\n" + text);
        const Run run = runCli({tmp.path()});
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        const EpubFile book(path);
        const QByteArray chapter = book.chapter(QStringLiteral("a.txt.xhtml"));
        const QString body = bodyText(chapter).simplified();
        QVERIFY(body.startsWith(QStringLiteral("Title")));
        // mid(5) drops the word "Title", which stands directly before the body. Spaces are removed
        // from both sides because a line break adds no character to the text: "two" and "three" on
        // two lines come out as "twothree".
        if (!expected.isEmpty())  // line breaks part no words in the text
            QCOMPARE(body.mid(5).remove(u' '), expected.simplified().remove(u' '));
        // Markup after the drawing stays markup: no tag turns into visible text.
        QVERIFY(!body.contains(QStringLiteral("<br/>")));
        QVERIFY(!body.contains(QStringLiteral("<i>")));
        // As many italic openings as the text had: none lost when a long chapter is repaired in
        // pieces, none added by closing and reopening at a border between pieces, and none turned
        // into text.
        QCOMPARE(chapter.count("<i>"), text.count("<i>"));
        // In the long rows the block of lines also follows the drawing, so the chapter must end
        // with its last words. The short rows do not hold "more words" and pass by the second
        // half.
        QVERIFY(body.endsWith(QStringLiteral("more words.")) || !text.contains("more words"));
    }

    // Real text about markup from this machine's documentation: git's changelog (3 MB, whose
    // "--conflict=<style>" once hid its last 18,000 lines) and manuals as man prints them.
    // The book's text is the files' text but for the tags of elements a book keeps.
    void real_text_keeps_every_word()
    {
        QTemporaryDir tmp;
        QProcess gunzip;
        // Unpacked by gzip to standard output, which leaves the system's file alone. If gzip
        // fails, the text is empty, and the check that follows tells which package is missing.
        gunzip.start(QStringLiteral("gzip"),
                     {QStringLiteral("-dc"), QStringLiteral("/usr/share/doc/git/changelog.gz")});
        QVERIFY(gunzip.waitForFinished(60000));
        QByteArray changelog = gunzip.readAllStandardOutput();
        QVERIFY2(changelog.contains("--conflict=<style>"),
                 "git's changelog is missing: scripts/install-deps installs git");
        // File name to content, the first line of each being the title that the chapter will have.
        // The same map writes the files and later gives the text expected from each, so the two
        // cannot differ.
        QMap<QString, QByteArray> texts{{QStringLiteral("changelog.txt"), "git's changelog\n" + changelog}};
        for (const QString& page : {QStringLiteral("git-merge"), QStringLiteral("tar"), QStringLiteral("bash")}) {
            QProcess man;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // A fixed width makes the manuals break their lines the same way whatever terminal the
            // tests run in, and cat as the pager keeps man from waiting for a key.
            env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
            man.setProcessEnvironment(env);
            man.start(QStringLiteral("man"), {QStringLiteral("-P"), QStringLiteral("cat"), page});
            QVERIFY(man.waitForFinished(60000));
            const QByteArray text = man.readAllStandardOutput();
            // A manual that is not installed leaves little or nothing on standard output. Without
            // this bound the test would pass on an empty chapter.
            QVERIFY2(text.size() > 10000, qPrintable(page));
            texts.insert(page + QStringLiteral(".txt"), page.toUtf8() + "\n" + text);
        }
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            writeFile(tmp.path(), it.key(), it.value());
        const Run run = runCli({tmp.path()});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        const EpubFile book(path);
        // An opening or closing tag of a kept element, with or without attributes. After the name
        // must come a space, a slash or the closing bracket, so `<b>` and `<a href="x">` match
        // while `<branch>` and `<style>` do not and stay expected as words. The list has to follow
        // the elements that the program keeps.
        static const QRegularExpression keptTag(
            QStringLiteral(
                "</"
                "?(a|abbr|article|aside|b|bdi|blockquote|br|cite|code|dd|del|div|dl|dt|em|h[1-6]|hr|i|img|ins|kbd|li|"
                "mark|"
                "ol|p|pre|q|rp|rt|ruby|s|samp|section|small|span|strong|sub|sup|u|ul|var|wbr)([\\s/][^>]*)?>"),
            QRegularExpression::CaseInsensitiveOption);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // The heading, then the body, line ends made line breaks.
            QString expected = QString::fromUtf8(it.value());
            // The expected text is made by plain text replacement: kept tags out, the one named
            // space turned into its character, and line ends out, since the breaks they become add
            // nothing to bodyText.
            expected.remove(keptTag).replace(QStringLiteral("&nbsp;"), QStringLiteral("\u00A0")).remove(u'\n');
            const QString text = bodyText(book.chapter(it.key() + QStringLiteral(".xhtml")));
            // The sizes first: where a stretch of text is lost, the failure shows two numbers,
            // which say how much, before the long strings are compared.
            QCOMPARE(text.size(), expected.size());
            QCOMPARE(text, expected);
        }
    }

    // What the random-markup validity run found, kept: each once made a book that a
    // validator rejected.
    void validity_findings()
    {
        // One folder holds the findings, a file each, so a new one is added as a file of the
        // fixture and is then checked by the validators without a change here. Two of them are
        // also compared with what should be left of them.
        QTemporaryDir tmp;
        const QString folder = copyFixture(QStringLiteral("validity"), tmp);
        const Run run = runCli({folder});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        const ReaderView view = readInEngine(path);
        QCOMPARE(view.textOf(QStringLiteral("foreign-object-without-size.txt.xhtml")),
                 QStringLiteral("foreignObject without a size x hi y"));
        // The element is given in full, from its opening to its end tag, so any attribute left on
        // the rectangle besides its width and height would make the comparison fail.
        QVERIFY(EpubFile(path)
                    .chapter(QStringLiteral("handler-on-svg-shape.txt.xhtml"))
                    .contains("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><rect width=\"20\" "
                              "height=\"20\"/></svg>"));
    }

    // Thirteen names that a ZIP container, a URL, an XML id or a file system that ignores case
    // would trip over. The folder needs a file system that allows ? * | in names and tells A.txt
    // from a.txt.
    void awkward_names_and_titles()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        // The pairs matter as much as the single names: A.txt and a.txt differ in case alone,
        // q?.txt turns into q_.txt once its question mark is replaced, and a%23b.txt looks like an
        // escaped a#b.txt.
        const QStringList names{
            QStringLiteral("a#b{c}^d`e.txt"), QStringLiteral("A.txt"),           QStringLiteral("a.txt"),
            QStringLiteral(".txt"),           QStringLiteral("1.txt"),           QStringLiteral("\u00E9t\u00E9.txt"),
            QStringLiteral("100%.txt"),       QStringLiteral("blank title.txt"), QStringLiteral("markup title.txt"),
            QStringLiteral("q:u?o*t|e.txt"),  QStringLiteral("q?.txt"),          QStringLiteral("q_.txt"),
            QStringLiteral("a%23b.txt")};
        for (const QString& name : names)
            writeFile(folder, name, "Title of " + name.toUtf8() + "\nbody");
        // Two of the files just written get new contents: a first line of nothing but spaces and a
        // tab, and one whose only content is a tag. Neither leaves a word for the table of
        // contents.
        writeFile(folder, QStringLiteral("blank title.txt"), "  \t \nbody");
        writeFile(folder, QStringLiteral("markup title.txt"), "<br>\nbody");
        const Run run = runCli({folder});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);

        EpubFile book(path);
        const auto nav = book.navEntries();
        const auto ncx = book.ncxEntries();
        QCOMPARE(int(nav.size()), names.size());
        // A set, so that two chapters with the same id would leave it smaller than the list of
        // names. Ids must be unique even where names differ just by characters that an id cannot
        // hold.
        QSet<QString> ids;
        for (size_t k = 0; k < nav.size(); ++k) {
            // Follows each link of the table of contents to its document: an href escaped another
            // way than the container's entry is named would find nothing.
            QVERIFY2(!book.chapter(nav[k].href).isEmpty(), qPrintable(nav[k].href));
            QVERIFY(!nav[k].label.trimmed().isEmpty());
            QCOMPARE(ncx[k].label, nav[k].label);
            ids.insert(nav[k].id);
        }
        QCOMPARE(ids.size(), names.size());
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        QStringList navLabels;
        for (const auto& entry : nav)
            navLabels << entry.label;
        QCOMPARE(view.tocLabels, navLabels);
        for (const auto& entry : nav)
            QVERIFY2(view.textOf(entry.href).endsWith(QStringLiteral("body")),
                     qPrintable(entry.href + ": " + view.textOf(entry.href)));
        // pandoc decodes references twice: a '%' in a container name would hide the chapter.
        QString pandocError;
        const QString plain = pandocText(path, &pandocError);
        QVERIFY2(pandocError.isEmpty(), qPrintable(pandocError));
        // The two chapters whose first line was emptied of words have no "Title of" line to look
        // for.
        for (const QString& name : names)
            if (name != u"blank title.txt" && name != u"markup title.txt")
                QVERIFY2(plain.contains(QStringLiteral("Title of ") + name), qPrintable(name));
        // An empty title keeps its empty heading; the file name names the chapter.
        const QString listed = listedChapters(folder).join(u'|');
        for (const QString& blank : {QStringLiteral("blank title.txt"), QStringLiteral("markup title.txt")}) {
            const auto it = std::find_if(nav.begin(), nav.end(), [&](const auto& p) { return p.label == blank; });
            QVERIFY2(it != nav.end(), qPrintable(listed));
            const QByteArray doc = book.chapter(it->href);
            QVERIFY(doc.contains("<title>" + blank.toUtf8() + "</title>"));
        }
        // The heading stays in place, empty, though the document's title and the label in the
        // table of contents are the file name. The text shown is thus just what the file holds.
        QVERIFY(book.chapter(QStringLiteral("blank%20title.txt.xhtml")).contains("<h1></h1>"));
        // Names the container rejects are replaced; names equal but for case stay apart.
        const QStringList entries = book.entryNames();
        // Each character that a container's name may not hold becomes one underscore: in
        // "a#b{c}^d`e.txt" the characters # { } ^ and ` give a_b_c__d_e.txt, the two underscores
        // in a row standing for } and ^. The percent sign goes the same way, so a%23b.txt becomes
        // a_23b.txt and cannot be decoded to another name.
        QVERIFY(entries.contains(QStringLiteral("EPUB/a_b_c__d_e.txt.xhtml")));
        QVERIFY(entries.contains(QStringLiteral("EPUB/q_u_o_t_e.txt.xhtml")));
        QVERIFY(entries.contains(QStringLiteral("EPUB/100_.txt.xhtml")));
        QVERIFY(entries.contains(QStringLiteral("EPUB/a_23b.txt.xhtml")));
        // A name that needs no substitution keeps it, whichever comes first in the listing.
        const auto q =
            std::find_if(nav.begin(), nav.end(), [](const auto& p) { return p.label == u"Title of q_.txt"; });
        QVERIFY(q != nav.end());
        QCOMPARE(q->href, QStringLiteral("q_.txt.xhtml"));
        // q?.txt would also be q_.txt after its substitution. That name belongs to the file really
        // called so, and the substituted one gets -2 before its extension, wherever the two stand
        // in the book's order.
        QVERIFY(entries.contains(QStringLiteral("EPUB/q_.txt-2.xhtml")));
        // A.txt and a.txt would be one file where a container is unpacked without regard to case,
        // so the second gets -2. Which of them is second depends on the order of the book, and
        // both outcomes are accepted.
        QVERIFY(entries.contains(QStringLiteral("EPUB/A.txt.xhtml"))
                || entries.contains(QStringLiteral("EPUB/a.txt.xhtml")));
        QVERIFY(entries.contains(QStringLiteral("EPUB/A.txt-2.xhtml"))
                || entries.contains(QStringLiteral("EPUB/a.txt-2.xhtml")));
    }

    // A chapter large enough to take the writer's large-buffer paths, beside small ones.
    void large_chapter_round_trips()
    {
        QTemporaryDir tmp;
        // Grown to 12 MB of numbered lines. The numbers make each line different, so a block that
        // was repeated, dropped or put in the wrong place changes the text and is found by the
        // comparison. The lines end as Windows ends them, and hold a bare `<`, a bare `&` and a
        // letter of two bytes, which could fall on the border between two blocks.
        QByteArray text = "Big chapter\r\n";
        for (int k = 0; text.size() < (12 << 20); ++k)
            text += "Line " + QByteArray::number(k) + " of a long chapter, with x<y & \xC3\xA9 in it.\r\n";
        writeFile(tmp.path(), QStringLiteral("big.txt"), text);
        writeFile(tmp.path(), QStringLiteral("small.txt"), "Small\nbody");
        const Run run = runCli({tmp.path()});
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        const QString body = bodyText(book.chapter(QStringLiteral("big.txt.xhtml")));
        QString expected = QString::fromUtf8(text);
        // Both characters of a line end go: each becomes a line break in the chapter, which
        // bodyText shows as nothing. That the carriage returns leave no trace in the book is part
        // of what is compared.
        expected.remove(u'\r').remove(u'\n');
        QCOMPARE(body, expected);
        QCOMPARE(bodyText(book.chapter(QStringLiteral("small.txt.xhtml"))), QStringLiteral("Smallbody"));
    }

    // Long chapters with markup are repaired and compressed in pieces on several threads;
    // one whose ids depend on each other across pieces is repaired whole (a later duplicate
    // id is dropped). Both come out valid with all their text.
    void long_chapters_with_markup()
    {
        QTemporaryDir tmp;
        const QByteArray line =
            "Some <i>words</i>, <a href=\"https://example.org/x\">a link</a>, <span class=\"c\">styled</span>"
            " &amp; <span onclick=\"x()\">handled</span> x<y.\n";
        QByteArray marked = "Marked\n";
        int lines = 0;
        // `lines` counts what was added until the text passes 9 << 19 bytes, which is 4.5 MB. It
        // is the number of links and of cleaned spans that the chapter must hold, so one lost or
        // doubled where two pieces meet shows in the count.
        for (; marked.size() < (9 << 19); ++lines)
            marked += line;
        // Formatting closed in the wrong order, at the very end, so the last piece has to be
        // repaired and not just copied.
        marked += "<b>bold<i>misnested</b> at the end</i>";
        QByteArray ids = "Ids\n";
        // The same id on each line, thousands of times and across pieces. An id may stand once in
        // a document, so whether one may stay depends on everything before it, which a piece
        // repaired alone cannot know.
        for (int k = 0; ids.size() < (9 << 19); ++k)
            ids += "<span id=\"dup\">" + QByteArray::number(k) + "</span> " + line;
        writeFile(tmp.path(), QStringLiteral("marked.txt"), marked);
        writeFile(tmp.path(), QStringLiteral("ids.txt"), ids);
        const Run run = runCli({tmp.path()});
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        const QByteArray chapter = book.chapter(QStringLiteral("marked.txt.xhtml"));
        QCOMPARE(chapter.count("<a href=\"https://example.org/x\">a link</a>"), qsizetype(lines));
        // The span stays and its onclick goes, on every line.
        QCOMPARE(chapter.count("<span>handled</span>"), qsizetype(lines));
        // HTML's own rule for crossed tags: the end of the bold closes the italic inside it, and
        // the italic is opened again after it. So " at the end" is italic but no longer bold, and
        // no tag is left crossing another, which XML would refuse.
        QVERIFY(chapter.endsWith("<b>bold<i>misnested</i></b><i> at the end</i></p></body></html>\n"));
        QCOMPARE(book.chapter(QStringLiteral("ids.txt.xhtml")).count("id=\"dup\""), qsizetype(1));
    }

    // A book bound for a file is written as its chapters are done, a long chapter piece by
    // piece; one bound for standard output is held until the end. Both give the same bytes,
    // whether a long chapter is repaired whole after its pieces were written (a long file
    // read a part at a time is then read again whole), or a chapter waits for the names given
    // last.
    void book_written_as_made_data()
    {
        // name=kind: small, long, ids (a long one repaired whole); "streamed" before a kind
        // makes the file long enough to be read a part at a time
        QTest::addColumn<QStringList>("chapters");
        QTest::newRow("small chapters") << QStringList{"a.txt=small", "b.txt=small", "c.txt=small"};
        QTest::newRow("a long chapter") << QStringList{"a.txt=small", "b.txt=long", "c.txt=small"};
        QTest::newRow("a long chapter repaired whole") << QStringList{"a.txt=ids", "b.txt=long", "c.txt=small"};
        // a#b.txt wants the name a_b.txt, which another file has by right, and a.txt differs from
        // A.txt by case alone. What the long first chapter is to be called can therefore depend on
        // files that come later, though it is ready to be written.
        QTest::newRow("names given last")
            << QStringList{"a#b.txt=long", "a_b.txt=small", "A.txt=small", "a.txt=small", "c{.txt=ids"};
        QTest::newRow("files read a part at a time")
            << QStringList{"a.txt=streamed long", "b.txt=small", "c.txt=streamed ids"};
    }
    void book_written_as_made()
    {
        QFETCH(QStringList, chapters);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        const QByteArray line = "Some <i>words</i> &amp; <span class=\"c\">styled</span> x<y.\n";
        const QByteArray plain = "Some words &amp; more, x<y and \xC3\xA9t\xC3\xA9.\n";
        for (const QString& chapter : chapters) {
            const QString name = chapter.section(u'=', 0, 0);
            // The kind is the last word after the equals sign: "long" from "b.txt=long", "ids"
            // from "c.txt=streamed ids". The word "streamed" is looked for separately.
            const QString kind = chapter.section(u'=', 1).section(u' ', -1);
            QByteArray text = name.toUtf8() + "\n";
            // A file read a part at a time is plain prose but for an id in its first and last
            // lines: long enough, and its pieces still repaired whole, without a slow check.
            const bool streamed = chapter.contains(u"streamed");
            // 2000 bytes for a small file, 5 MB for a long one and 9 MB for one that is to be read
            // a part at a time. The last must stay above the size from which the program reads in
            // parts, or its rows would test the same path as the others.
            const qsizetype size = kind == u"small" ? 2000 : streamed ? 9 << 20 : 5 << 20;
            const QByteArray& body = streamed ? plain : line;
            for (int k = 0; text.size() < size; ++k) {
                // An ordinary "ids" file has the id on every line. A streamed one has it on the
                // first line and again when no more than two lines' length, 76 bytes, is left to
                // fill. The repetition is thus found just at the end, after the earlier pieces
                // were made.
                const bool id = kind == u"ids" && (!streamed || k == 0 || text.size() + 2 * body.size() >= size);
                text += (id ? "<span id=\"dup\">" + QByteArray::number(k) + "</span> " : QByteArray()) + body;
            }
            writeFile(folder, name, text);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The date of the book goes into its bytes. With the clock, two runs a second apart would
        // differ, and the comparison of the two books would fail for that alone.
        env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1700000000"));
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        const Run run = runCli({QStringLiteral("-o"), path, folder}, env);
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        VERIFY_EPUBCHECK(path);
        QProcess held;
        held.setProcessEnvironment(env);
        // The second book goes straight from the process to a file, since runCli would turn its
        // bytes into text. The file lies beside the folder, not in it, so both runs read the same
        // folder.
        held.setStandardOutputFile(tmp.filePath(QStringLiteral("held.epub")));
        held.start(QStringLiteral(BINDERY_CLI), {QStringLiteral("-o"), QStringLiteral("-"), folder});
        QVERIFY(held.waitForFinished(120000));
        QCOMPARE(held.exitCode(), 0);
        QFile written(path);
        QFile expected(tmp.filePath(QStringLiteral("held.epub")));
        QVERIFY(written.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        // Compared inside QVERIFY, since printing the difference of two binary files of this size
        // would help nobody.
        QVERIFY(written.readAll() == expected.readAll());
        // Files alone, so the chapters' folder does not count. A temporary file left behind by
        // either way of writing would appear in this list.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("held.epub"), QStringLiteral("output.epub")}));
    }

    // Markup nested 100,000 levels deep converts in bounded memory: under a 1 GiB address
    // space limit (the parser alone would need tens of gigabytes at that depth).
    void deep_nesting_in_bounded_memory()
    {
        QTemporaryDir tmp;
        // Each file nests another kind of element, as each takes its own way through the repair:
        // blocks, formatting, a drawing's groups, and tables, whose cells need rows around them.
        // The bold tags are never closed, which adds a warning of its own.
        writeFile(tmp.path(), QStringLiteral("div.txt"),
                  "Deep\n" + QByteArray("<div>").repeated(100000) + "core" + QByteArray("</div>").repeated(100000));
        writeFile(tmp.path(), QStringLiteral("b.txt"), "Bold\n" + QByteArray("<b>").repeated(100000) + "core");
        writeFile(tmp.path(), QStringLiteral("svg.txt"),
                  "Svg\n<svg>" + QByteArray("<g>").repeated(100000) + "core</svg>");
        writeFile(tmp.path(), QStringLiteral("table.txt"), "Table\n" + QByteArray("<table><tr><td>").repeated(30000));
        // Empty where the limit does not apply. The conversion and its checks then run all the
        // same, just without proof of the memory bound.
        QStringList prefix;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#if defined(Q_OS_LINUX) && !defined(BINDERY_SANITIZED)  // sanitizers reserve more address space than any such limit
        prefix = {QStringLiteral("prlimit"), QStringLiteral("--as=1073741824")};
#endif
        const Run run = runCli({tmp.path()}, env, prefix);
        // Nesting too deep to be markup is its text: each chapter one long paragraph.
        QVERIFY2(run.err.contains(QStringLiteral("bindery-cli: warning: b.txt: <b> opened at line 2 is never closed: "
                                                 "the rest of the chapter is bold\n")),
                 qPrintable(run.err));
        const QStringList warnings = run.err.split(u'\n', Qt::SkipEmptyParts);
        // Four files of one long paragraph each, since even the smallest, 100000 tags of three
        // bytes, passes the size from which the warning is given, and one more for the bold that
        // is never closed.
        QCOMPARE(warnings.size(), 5);
        QCOMPARE(warnings.filter(QStringLiteral(": one paragraph of ")).size(), 4);
        QCOMPARE(run.exitCode, 0);
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("output.epub")));
        EpubFile book(tmp.filePath(QStringLiteral("output.epub")));
        // The tags next to the word are the innermost ones, too deep to be kept as markup, so they
        // are read as text.
        QVERIFY(bodyText(book.chapter(QStringLiteral("div.txt.xhtml"))).contains(QStringLiteral("<div>core")));
    }

#if defined(Q_OS_LINUX) && !defined(BINDERY_SANITIZED)  // sanitizers reserve more address space than any such limit
    // A chapter that cannot be had in the memory there is fails as that chapter's, never as
    // std::bad_alloc: under a 1 GiB address space, a file of 1.5 GiB (sparse: it takes no disk)
    // that is read whole to be cut at its headings. Nothing is written.
    void out_of_memory_names_the_chapter_data()
    {
        // The same folder, converted and listed. The conversion stops with an error on standard
        // error; the listing goes on and says it in the chapter's own line, after the chapter that
        // is well. An empty `out` fits any output, as every text starts with it.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("out");
        QTest::newRow("conversion") << QStringList{} << "bindery-cli: error: x.txt: out of memory\n" << QString();
        QTest::newRow("listing") << QStringList{QStringLiteral("--list")} << QString()
                                 << "   1  a.txt  \"Good\"  12 bytes  (no chapter heading found in it)\n"
                                    "   2  x.txt  cannot be converted: out of memory\n";
    }
    void out_of_memory_names_the_chapter()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, err);
        QFETCH(QString, out);
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Good\nchapter");
        writeFile(tmp.path(), QStringLiteral("x.txt"), "Long\nChapter 1\nThe first chapter.\n");
        // qint64(3) << 29 is 1610612736 bytes, 1.5 GB, half as much again as the address space
        // allowed. The file is short of real content after its first lines; the rest reads as
        // zeros. The two lines kept at its start give it a title and a heading to be cut at.
        QVERIFY(QFile::resize(tmp.filePath(QStringLiteral("x.txt")), qint64(3) << 29));
        const QStringList names = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const Run run = runCli(options + QStringList{QStringLiteral("--sort"), QStringLiteral("name"),
                                                     QStringLiteral("--chapters"), QStringLiteral("headings"), tmp.path()},
                               QProcessEnvironment::systemEnvironment(),
                               {QStringLiteral("prlimit"), QStringLiteral("--as=1073741824")});
        QCOMPARE(run.err, err);
        QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        // The listing exits with 1 as well: a folder that could not be converted is a failure of
        // the check, though the listing itself was printed.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
    }
#endif

    // A folder without chapters gives a valid book of its table of contents and a warning;
    // where its sub-folders hold .txt files (the folder above the chapters' chosen), the
    // warning names the one that holds most. A sub-folder that is a link is never looked into.
    void empty_folder_gives_a_valid_book_data()
    {
        QTest::addColumn<QStringList>("files");  // under the folder; "name/" a folder, "name -> target" a link
        QTest::addColumn<QString>("reason");     // of the warning, after the folder's name
        const QString only = QStringLiteral("no .txt files in this folder: the book holds only its table of contents");
        // The ending is compared with its case, so README.TXT is no chapter, and neither is
        // NOTES.TXT in a sub-folder in the next row. Both give the plain warning.
        QTest::newRow("nothing but another case") << QStringList{"README.TXT"} << only;
        QTest::newRow("sub-folders without .txt files")
            << QStringList{"pictures/a.png", "drafts/", "notes/NOTES.TXT"} << only;
        QTest::newRow("the chapters' parent folder")
            << QStringList{"novel/01.txt", "novel/02.txt", "novel/03.txt", "novel/notes.md"}
            << "no .txt files in this folder; its sub-folder novel holds 3: choose the folder the chapters are in";
        // b holds two files and is named; a and c hold one each and are the "2 other sub-folders";
        // d holds none and is not counted.
        QTest::newRow("several sub-folders: the one that holds most")
            << QStringList{"a/1.txt", "b/1.txt", "b/2.txt", "c/1.txt", "d/"}
            << "no .txt files in this folder; its sub-folder b holds 2, 2 other sub-folders hold some: choose the "
               "folder the chapters are in";
#ifdef Q_OS_UNIX
        // The linked folder holds five chapters and would win over the one file in `small` if
        // links were followed. That the warning names `small` and a count of 1 shows that it was
        // not looked into or counted.
        QTest::newRow("a sub-folder that is a link out")
            << QStringList{"novel -> {outside}", "small/1.txt"}
            << "no .txt files in this folder; its sub-folder small holds 1: choose the folder the chapters are in";
#endif
    }
    void empty_folder_gives_a_valid_book()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("folder"));
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(folder));
        for (int k = 1; k <= 5; ++k)
            writeFile(outside, QStringLiteral("%1.txt").arg(k), "Private\n");
        // Turns the row's short notation into a folder: an arrow makes a link, with {outside}
        // replaced by the real path, a slash at the end makes an empty folder, and anything else a
        // file. A name that holds an arrow or ends in a slash can thus not be written as a plain
        // file.
        for (const QString& file : files) {
            if (file.contains(QStringLiteral(" -> "))) {
                const QString target =
                    file.section(QStringLiteral(" -> "), 1).replace(QStringLiteral("{outside}"), outside);
                QVERIFY(QFile::link(target, QDir(folder).filePath(file.section(QStringLiteral(" -> "), 0, 0))));
            } else if (file.endsWith(u'/')) {
                QVERIFY(QDir(folder).mkpath(file));
            } else {
                writeFile(folder, file, "not a chapter");
            }
        }
        // Taken after the folder was filled and before the run, so a difference afterwards is the
        // program's doing.
        const auto canary = outsideOf(folder, tmp.path());
        const Run run = runCli({folder});
        QCOMPARE(run.out, success);
        QCOMPARE(run.err, QStringLiteral("bindery-cli: warning: ") + folder + QStringLiteral(": ") + reason + u'\n');
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(outsideOf(folder, tmp.path()), canary);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QCOMPARE(book.spineHrefs(), QStringList{QStringLiteral("nav.xhtml")});
        // The table of contents of a valid book needs at least one entry. With no chapter to point
        // at, it points at the navigation document itself.
        QCOMPARE(book.navEntries().size(), size_t(1));
        QCOMPARE(book.navEntries().front().href, QStringLiteral("nav.xhtml"));
    }

    // A title over 120 characters, as a reader counts them, is most likely a paragraph: it
    // draws a warning on conversion and a note in the listing; one of 120 draws neither.
    void long_title_warning_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("warning");  // after "x.txt: "; empty: none
        const QString rule = QStringLiteral(" characters, is its title: a chapter file's first line is its title");
        // The bound is tested from both sides: 120 characters are still a title, 121 are not, and
        // the warning gives the number counted.
        QTest::newRow("120 characters") << QByteArray("T").repeated(120) + "\nbody\n" << QStringList() << QString();
        QTest::newRow("121 characters") << QByteArray("T").repeated(121) + "\nbody\n"
                                        << QStringList() << "its first line, 121" + rule;
        // The sentence and its space are 74 characters, and four of them 296. The last space does
        // not count, which gives the 295 of the warning.
        QTest::newRow("a paragraph from a word processor")
            << QByteArray("It was a bright cold day in April, and the clocks were striking thirteen. ").repeated(4)
                + "\nMore.\n"
            << QStringList() << "its first line, 295" + rule;
        // A letter and its accent written apart are one character; spaces run together are one.
        QTest::newRow("120 accented letters, written apart") << QByteArray("e\xCC\x81").repeated(120) + "\nbody\n"
                                                             << QStringList() << QString();
        QTest::newRow("121 accented letters, written apart") << QByteArray("e\xCC\x81").repeated(121) + "\nbody\n"
                                                             << QStringList() << "its first line, 121" + rule;
        // 200 bytes of text, but no more than 120 characters once each run of three spaces counts
        // as one. Counted as written, the title would draw the warning.
        QTest::newRow("120 characters with runs of spaces") << QByteArray("ab   ").repeated(40) + "\nbody\n"
                                                            << QStringList() << QString();
        // The tags add seven characters to the line and none to the title, as they are not shown.
        QTest::newRow("120 shown, markup besides") << "<b>" + QByteArray("T").repeated(120) + "</b>\nbody\n"
                                                   << QStringList() << QString();
        // 363 bytes and 121 characters: the count is in what a reader sees, not in bytes.
        QTest::newRow("121 CJK characters") << QByteArray("\xE7\x8C\xAB").repeated(121) + "\nbody\n"
                                            << QStringList() << "its first line, 121" + rule;
        // A heading and the short line under it, longer together: the heading rules keep each short.
        QTest::newRow("a heading inside the file and its subtitle")
            << "Start\nbody\n\nChapter 2 " + QByteArray("w").repeated(70)
                + "\nThe subtitle that goes on for a long way, and on\n\nbody\n"
            << QStringList{QStringLiteral("--chapter-pattern"), QStringLiteral("Chapter \\d+ w+")} << QString();
    }
    void long_title_warning()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, options);
        QFETCH(QString, warning);
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("x.txt"), text);
        // The listing comes first, on the folder as it was made, and must tell of the title in the
        // same words as the conversion does afterwards.
        const Run listing = runCli(options + QStringList{QStringLiteral("--list"), tmp.path()});
        QCOMPARE(listing.exitCode, 0);
        const QString firstLine = listing.out.section(u'\n', 0, 0);
        // In the row with a pattern, the heading stands on the fourth line of the file. If the
        // pattern had not matched there, the file would be one chapter with the title "Start", and
        // the absence of a warning would show nothing.
        QVERIFY2(options.isEmpty() || listing.out.contains(QStringLiteral("  x.txt:4  ")), qPrintable(listing.out));
        if (warning.isEmpty())
            QVERIFY2(!listing.out.contains(QStringLiteral("is its title")), qPrintable(listing.out));
        else
            QVERIFY2(firstLine.endsWith(QStringLiteral("  (") + warning + u')'), qPrintable(listing.out));
        // The title with its long subtitle is 80 characters, a space and 48, so 129 in all, and
        // still no warning is expected: the rule is for a file's first line.
        const Run run = runCli(options + QStringList{tmp.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, success);
        QCOMPARE(run.err,
                 warning.isEmpty() ? QString() : QStringLiteral("bindery-cli: warning: x.txt: ") + warning + u'\n');
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("output.epub")));
    }

    // Every warning of a conversion is told from one place, the window's as the command
    // line's: the settings file's first, then the pictures', then each chapter's in book
    // order. When the conversion then fails, what the settings said is still told.
    void warnings_told_once_in_order()
    {
        QTemporaryDir tmp;
        // The misspelled key is passed over with a warning, while the order on the second line is
        // obeyed, so the folder converts. The three files are laid out so that each stage of the
        // conversion has one thing to warn of.
        writeFile(tmp.path(), QStringLiteral("book.yaml"), "titel: A Typo\nsort: name\n");
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Pictures\nA <img src=\"scan.png\" alt=\"A scan\"> here\n");
        // Thirty words of five characters with their spaces are 150; the last space is not
        // counted, hence the 149 in the message.
        writeFile(tmp.path(), QStringLiteral("b.txt"), QByteArray("Word ").repeated(30) + "\nbody\n");
        const Run run = runCli({tmp.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, success);
        QCOMPARE(
            run.err,
            QStringLiteral("bindery-cli: warning: book.yaml: line 1: unknown key 'titel', passed over: did you mean "
                           "'title'?\n"
                           "bindery-cli: warning: scan.png: no such file in the folder: left out, its alt text shown\n"
                           "bindery-cli: warning: b.txt: its first line, 149 characters, is its title: a chapter "
                           "file's first line is its title\n"));
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("output.epub")));

        // An empty file makes the same folder fail. What the settings said is still told before
        // the error, while the warnings of pictures and chapters, which belong to a book that was
        // not made, are not.
        writeFile(tmp.path(), QStringLiteral("c.txt"), "");
        const Run failed = runCli({tmp.path()});
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(
            failed.err,
            QStringLiteral("bindery-cli: warning: book.yaml: line 1: unknown key 'titel', passed over: did you mean "
                           "'title'?\n"
                           "bindery-cli: error: c.txt: the file is empty\n"));
    }

    void converting_again_replaces_the_book()
    {
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("a.txt"), "First\nversion one");
        QCOMPARE(runCli({tmp.path()}).exitCode, 0);
        writeFile(tmp.path(), QStringLiteral("a.txt"), "First\nversion two");
        QCOMPARE(runCli({tmp.path()}).exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QCOMPARE(book.spineHrefs(), (QStringList{QStringLiteral("nav.xhtml"), QStringLiteral("a.txt.xhtml")}));
        QVERIFY(book.chapter(QStringLiteral("a.txt.xhtml")).contains("version two"));
        // The chapter and the book, hidden files included: no temporary file stayed behind, and
        // the first book was not kept under another name.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("output.epub")}));
        // A temporary file is commonly made for its owner's eyes alone, and a book written to one
        // and then given its name would stay so. The finished book must be readable by others, as
        // a file made in the usual way is. The check supposes that the user's umask allows it.
        QVERIFY((QFileInfo(path).permissions() & QFile::ReadOther) != 0);
    }

    // Options given on the command line, each looked for in the finished book. Three conversions
    // of one folder: all options at once into another folder, a language without a heading of its
    // own over the same file, and another order into the default place.
    void options()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        // chopped(4) takes off ".txt", so each chapter's title is its file name without the
        // ending. The files are made in an order that is neither the natural one nor that of their
        // names.
        for (const char* name : {"Chapter 10.txt", "Chapter 9.txt", "Chapter 1.txt"})
            writeFile(folder, QString::fromUtf8(name), QByteArray(name).chopped(4) + "\ntext");
        const QString out = tmp.filePath(QStringLiteral("elsewhere/My Book.epub"));
        // The folder has to be there before: -o makes no folders, and naming one that is missing
        // is refused.
        QDir().mkpath(tmp.filePath(QStringLiteral("elsewhere")));
        const Run run =
            runCli({QStringLiteral("--title"), QStringLiteral("Tales & More"), QStringLiteral("--author"),
                    QStringLiteral("A. Writer"), QStringLiteral("--language"), QStringLiteral("de-CH"),
                    QStringLiteral("--identifier"), QStringLiteral("urn:isbn:9780000000000"), QStringLiteral("--sort"),
                    QStringLiteral("natural"), QStringLiteral("-o"), out, folder});
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, 0);
        // With -o given, nothing is written into the source folder.
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("output.epub"))));
        VERIFY_EPUBCHECK(out);
        EpubFile book(out);
        const auto meta = book.metadata();
        QCOMPARE(meta.title, QStringLiteral("Tales & More"));
        QCOMPARE(meta.creators, QStringList{QStringLiteral("A. Writer")});
        QCOMPARE(meta.language, QStringLiteral("de-CH"));
        QCOMPARE(meta.identifier, QStringLiteral("urn:isbn:9780000000000"));
        QCOMPARE(book.spineHrefs(),
                 (QStringList{QStringLiteral("nav.xhtml"), QStringLiteral("Chapter%201.txt.xhtml"),
                              QStringLiteral("Chapter%209.txt.xhtml"), QStringLiteral("Chapter%2010.txt.xhtml")}));
        QVERIFY(book.chapter(QStringLiteral("Chapter%201.txt.xhtml")).contains("lang=\"de-CH\""));
        QVERIFY(book.chapter(QStringLiteral("nav.xhtml")).contains("<h1>Inhaltsverzeichnis</h1>"));
        // A language without a heading of its own here: the English one, marked as English.
        const Run swahili =
            runCli({QStringLiteral("--language"), QStringLiteral("sw"), QStringLiteral("-o"), out, folder});
        QCOMPARE(swahili.exitCode, 0);
        VERIFY_EPUBCHECK(out);
        QVERIFY(EpubFile(out)
                    .chapter(QStringLiteral("nav.xhtml"))
                    .contains("<h1 lang=\"en\" xml:lang=\"en\">Table of Contents</h1>"));

        // Compared by characters, "Chapter 10.txt" comes before "Chapter 9.txt", because 1 comes
        // before 9. The natural order above has them the other way round.
        const Run byName = runCli({QStringLiteral("--sort"), QStringLiteral("name"), folder});
        QCOMPARE(byName.exitCode, 0);
        EpubFile sorted(QDir(folder).filePath(QStringLiteral("output.epub")));
        QCOMPARE(sorted.spineHrefs(),
                 (QStringList{QStringLiteral("nav.xhtml"), QStringLiteral("Chapter%201.txt.xhtml"),
                              QStringLiteral("Chapter%2010.txt.xhtml"), QStringLiteral("Chapter%209.txt.xhtml")}));
    }

    void same_folder_same_bytes()
    {
        QTemporaryDir tmp;
        const QString folder = copyFixture(QStringLiteral("novel"), tmp);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1700000000"));
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        // The first book is read into memory before the second run, which replaces the file under
        // the same name. The folder therefore holds a book at the start of the second run and none
        // at the start of the first, and that must not matter either.
        QCOMPARE(runCli({folder}, env).exitCode, 0);
        QFile first(path);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray bytes = first.readAll();
        first.close();
        QCOMPARE(runCli({folder}, env).exitCode, 0);
        QFile second(path);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), bytes);
        // 1700000000 seconds after the start of 1970 are 14 November 2023, 22:13:20 UTC. The date
        // in the book is the one given by the environment, not the time of the run.
        QCOMPARE(EpubFile(path).metadata().modified, QStringLiteral("2023-11-14T22:13:20Z"));
        // With the identifier of the book's own, made from what does not change between builds.
        QCOMPARE(EpubFile(path).metadata().identifier, QStringLiteral("urn:uuid:7c6dfd5f-4bed-5ecb-b706-fda71345d7a8"));
    }

    // The chapters in natural order, as file managers show a folder, whatever order the files
    // were made in and the file system lists them; --sort listing (or sort: listing) keeps the
    // file system's order.
    void chapter_order_data()
    {
        QTest::addColumn<QStringList>("files");  // made in this order; each titled by its name
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("yaml");       // book.yaml, if any
        QTest::addColumn<QString>("locale");        // LC_ALL and LANG; empty: as the tests run
        QTest::addColumn<QStringList>("expected");  // empty: as the file system lists the folder
        QTest::addColumn<QString>("order");         // as --list names it
        const QString natural = QStringLiteral("natural (file names, numbers by value)");
        const QString listing = QStringLiteral("listing (as the file system lists the folder)");
        const QStringList numbered{"07.txt", "03.txt", "10.txt", "01.txt", "09.txt",
                                   "02.txt", "05.txt", "08.txt", "04.txt", "06.txt"};
        QStringList numberedInOrder = numbered;
        // Sorting as plain strings gives the numeric order here because the numbers are padded to
        // two digits. The "Chapter 1" to "Chapter 10" names have no padding, so their expected
        // order is built by counting.
        std::sort(numberedInOrder.begin(), numberedInOrder.end());
        QStringList chapters;
        for (const int k : {7, 3, 10, 1, 9, 2, 5, 8, 4, 6})
            chapters << QStringLiteral("Chapter %1.txt").arg(k);
        QStringList chaptersInOrder;
        for (int k = 1; k <= 10; ++k)
            chaptersInOrder << QStringLiteral("Chapter %1.txt").arg(k);
        QTest::newRow("01 to 10") << numbered << QStringList() << QByteArray() << "" << numberedInOrder << natural;
        QTest::newRow("Chapter 1 to Chapter 10")
            << chapters << QStringList() << QByteArray() << "" << chaptersInOrder << natural;
        QTest::newRow("case aside, accents with their letter")
            << QStringList{"f.txt", QStringLiteral("\u00c9mile.txt"), "echo.txt", "Zebra.txt", "apple.txt", "Eden.txt"}
            << QStringList() << QByteArray() << ""
            << QStringList{"apple.txt", "echo.txt", "Eden.txt", QStringLiteral("\u00c9mile.txt"), "f.txt", "Zebra.txt"}
            << natural;
        // Names equal in value and letters: 001, 01 and 1 are all one, A and a the same letter.
        // The bytes then decide, so the order is the same on every run and does not depend on how
        // the files were made.
        QTest::newRow("ties only in bytes")
            << QStringList{"a.txt", "1.txt", "A.txt", "001.txt", "01.txt"} << QStringList() << QByteArray() << ""
            << QStringList{"001.txt", "01.txt", "1.txt", "A.txt", "a.txt"} << natural;
        // Swedish places ä after z, where most other languages sort it with a. The row shows that
        // the collation comes from the locale given to the program, through both variables set
        // below.
        QTest::newRow("the locale's collation: Swedish")
            << QStringList{"z.txt", QStringLiteral("\u00e4.txt"), "b.txt", "a.txt"} << QStringList() << QByteArray()
            << "sv_SE.UTF-8" << QStringList{"a.txt", "b.txt", "z.txt", QStringLiteral("\u00e4.txt")} << natural;
        // No expected order is given, because it depends on the file system. The test reads it
        // from the folder itself once the files are there.
        QTest::newRow("--sort listing") << chapters << QStringList{"--sort", "listing"} << QByteArray() << ""
                                        << QStringList() << listing;
        QTest::newRow("sort: listing") << chapters << QStringList() << QByteArray("sort: listing\n") << ""
                                       << QStringList() << listing;
        // Both say an order; the option wins over the settings file.
        QTest::newRow("--sort natural over sort: listing")
            << chapters << QStringList{"--sort", "natural"} << QByteArray("sort: listing\n") << "" << chaptersInOrder
            << natural;
    }
    void chapter_order()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, yaml);
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        QFETCH(QString, order);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        // Each file's title is its name without the ending, so that the labels in the finished
        // book can be turned back into file names at the end of the test.
        for (const QString& name : files)
            writeFile(folder, name, name.chopped(4).toUtf8() + "\ntext\n");
        if (!yaml.isEmpty())
            writeFile(folder, QStringLiteral("book.yaml"), yaml);
        // Read after the files are made and before the program runs, from the same folder that it
        // will read.
        if (expected.isEmpty())
            expected = listedChapters(folder);  // as readdir gives them, unsorted
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!locale.isEmpty()) {
            env.insert(QStringLiteral("LC_ALL"), locale);
            env.insert(QStringLiteral("LANG"), locale);
        }
        const Run listed = runCli(options + QStringList{QStringLiteral("--list"), folder}, env);
        QCOMPARE(listed.exitCode, 0);
        QStringList listedNames;
        // A chapter's line begins with its number, set to four places: "   1  " up to 9, "  10  "
        // from ten on. Other lines that are indented by two spaces, such as those of the settings,
        // go on with a letter and are passed over.
        for (const QString& line : listed.out.split(u'\n'))
            if (line.startsWith(QStringLiteral("   ")) || line.startsWith(QStringLiteral("  1")))
                listedNames << line.section(QStringLiteral("  "), 2, 2);
        QCOMPARE(listedNames, expected);
        QVERIFY2(listed.out.contains(QStringLiteral("\norder: ") + order + u'\n'), qPrintable(listed.out));

        const Run run = runCli(options + QStringList{folder}, env);
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        // The listing said the order beforehand; the book's own table of contents must now show
        // the same, so that the two cannot disagree.
        QStringList labels;
        for (const auto& entry : EpubFile(path).navEntries())
            labels << entry.label + QStringLiteral(".txt");
        QCOMPARE(labels, expected);
    }

    // Without an identifier given, the book's own: kept when the folder is converted again,
    // its chapters edited or added, or after it is moved; another for a folder of another name
    // or a book of another title. --list shows it, and where it came from.
    void identifier_by_default_data()
    {
        QTest::addColumn<QString>("change");  // what is done before the second conversion
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("same");
        QTest::addColumn<QString>("origin");  // of the second book's identifier, as --list says it
        const QString derived = QStringLiteral("from the folder's name and the title");
        // The rows name a change to the folder, and `same` says whether the identifier must
        // survive it. What counts is the folder's own name and the title: contents, number of
        // chapters and the path above the folder do not.
        QTest::newRow("a chapter edited") << "edit" << QStringList() << true << derived;
        QTest::newRow("a chapter added") << "add" << QStringList() << true << derived;
        QTest::newRow("the folder moved") << "move" << QStringList() << true << derived;
        QTest::newRow("another folder, another name") << "rename" << QStringList() << false << derived;
        QTest::newRow("the same name, another title")
            << "another place" << QStringList{"--title", "The Long Road"} << false << derived;
        QTest::newRow("the same name, another title in book.yaml")
            << "title in book.yaml" << QStringList() << false << derived;
        QTest::newRow("given with --identifier")
            << "" << QStringList{"--identifier", "urn:isbn:9780000000000"} << false << "--identifier";
        QTest::newRow("given in book.yaml")
            << "identifier in book.yaml" << QStringList() << false << "book.yaml, line 2";
    }
    void identifier_by_default()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, options);
        QFETCH(bool, same);
        QFETCH(QString, origin);
        QTemporaryDir tmp;
        QString folder = tmp.filePath(QStringLiteral("here/novel"));
        writeFile(folder, QStringLiteral("one.txt"), "One\ntext\n");
        writeFile(folder, QStringLiteral("two.txt"), "Two\ntext\n");
        // Converts, checks the book and gives its identifier. When something fails it returns a
        // text beginning with "failed: " and the reason, which cannot match an identifier and
        // shows the cause in the failing comparison.
        auto identifier = [](const QString& folder, const QStringList& options) {
            const Run run = runCli(options + QStringList{folder});
            const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
            const EpubCheckResult check = verifyBook(path);
            return run.exitCode == 0 && check.valid ? EpubFile(path).metadata().identifier
                                                    : QStringLiteral("failed: ") + run.err + check.report;
        };
        const QString first = identifier(folder, {});
        QVERIFY2(derivedIdentifier.match(first).hasMatch(), qPrintable(first));
        if (change == u"edit") {
            writeFile(folder, QStringLiteral("one.txt"), "One, again\nother text\n");
        } else if (change == u"add") {
            writeFile(folder, QStringLiteral("three.txt"), "Three\ntext\n");
        } else if (change == u"move" || change == u"rename" || change == u"another place") {
            // Only "rename" changes the folder's own name, from novel to novel-2. The other two
            // move it to another place under the same name, "another place" together with a
            // --title option, which is then the one difference left.
            const QString to =
                tmp.filePath(change == u"rename" ? QStringLiteral("here/novel-2") : QStringLiteral("there/novel"));
            // A rename does not make the folders above its target, so "there" has to exist first.
            // The folder takes its earlier book along, which the second conversion replaces.
            QVERIFY(QDir().mkpath(QFileInfo(to).absolutePath()));
            QVERIFY(QDir().rename(folder, to));
            folder = to;
        } else if (change == u"title in book.yaml") {
            writeFile(folder, QStringLiteral("book.yaml"), "title: The Long Road\n");
        } else if (change == u"identifier in book.yaml") {
            writeFile(folder, QStringLiteral("book.yaml"),
                      "title: The Long Road\nidentifier: urn:isbn:9780000000000\n");
        }
        const QString second = identifier(folder, options);
        QVERIFY2(!second.startsWith(QStringLiteral("failed: ")), qPrintable(second));
        // Compared with the value of the first run, not with a constant, since what is tested is
        // whether the identifier stays or changes.
        QCOMPARE(second == first, same);
        // In the two rows where an identifier was given, it must be the one used, letter for
        // letter.
        if (origin != u"from the folder's name and the title")
            QCOMPARE(second, QStringLiteral("urn:isbn:9780000000000"));
        // The listing must name the identifier that the book really got and where it came from,
        // under the same options as the conversion.
        const Run listed = runCli(options + QStringList{QStringLiteral("--list"), folder});
        QVERIFY2(listed.out.contains(QStringLiteral("\nidentifier: %1  (%2)\n").arg(second, origin)),
                 qPrintable(listed.out));
    }

    // The pre-flight listing: one line a chapter, what the conversion will do, nothing written.
    void listing_data()
    {
        // Rows of a file's content and the line that --list prints for it. {size} stands for the
        // number of bytes. The counts in the notes are those of things in the text, so a change to
        // a row's text needs its counts gone over.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("clean") << QByteArray("Chapter One\nbody\n") << "   1  x.txt  \"Chapter One\"  {size} bytes"
                               << 0;
        QTest::newRow("empty title") << QByteArray(
            " \t\nbody") << "   1  x.txt  \"\"  {size} bytes  (empty title: the table of contents shows the file name)"
                                     << 0;
        QTest::newRow("byte-order mark") << QByteArray(
            "\xEF\xBB\xBFTitle\n") << "   1  x.txt  \"\uFEFFTitle\"  {size} bytes  (byte-order mark kept in the title)"
                                         << 0;
        // Three characters are dropped: one in the title, a form feed and a delete. The literal is
        // split after the form feed because the d of "dy" is a hexadecimal digit and would be read
        // as part of the escape.
        QTest::newRow("control characters")
            << QByteArray("Ti\x01tle\nbo\x0C"
                          "dy\x7F")
            << "   1  x.txt  \"Title\"  {size} bytes  (3 control or non-character code point(s) dropped)" << 0;
        QTest::newRow("markup") << QByteArray("Title\n<b><i>misnested</b></i>")
                                << "   1  x.txt  \"Title\"  {size} bytes  (markup repaired)" << 0;
        // One of each kind removed: the onclick, the link with a script for its target, and the
        // picture from outside. The script is not removed but shown, and its opening and closing
        // tags are the two '<' kept as text.
        QTest::newRow("active content")
            << QByteArray(
                   "Title\n<p onclick=x>a<script>s()</script><a href=\"javascript:x()\">l</a><img src=http://example.com/i.png></p>")
            << "   1  x.txt  \"Title\"  {size} bytes  (removed: 1 event handler, 1 link that is not to the web or "
               "mail, 1 image or outside reference; markup repaired; 2 '<' kept as text)"
            << 0;
        QTest::newRow("styles and what drawings may not hold")
            << QByteArray(
                   "Title\n<p style=\"color:red\">a <span style=\"x\">b</span></p><svg><style>rect{}</style><rect "
                   "width=\"1\" height=\"1\"><animate attributeName=\"x\"/></rect></svg>")
            << "   1  x.txt  \"Title\"  {size} bytes  (removed: 2 style attributes, 1 style sheet in a drawing, 1 "
               "animation in a drawing; markup repaired)"
            << 0;
        // The italic is opened on the third line, counting the title as the first. The link is
        // left open as well, yet the note names the formatting that runs through the rest of the
        // chapter.
        QTest::newRow("formatting never closed")
            << QByteArray(
                   "Title\nline two\nuse the <i> element\nmore <b>bold</b>, <a href=\"https://example.org/\">link\n")
            << "   1  x.txt  \"Title\"  {size} bytes  (markup repaired; <i> opened at line 3 is never closed: the rest "
               "of the chapter is italic)"
            << 0;
        QTest::newRow("< as text") << QByteArray("x<y\na <3 b")
                                   << "   1  x.txt  \"x<y\"  {size} bytes  (2 '<' kept as text)" << 0;
        QTest::newRow("empty file") << QByteArray() << "   1  x.txt  cannot be converted: the file is empty" << 1;
        // The byte is counted from 0 and the column from 1: in "Caf" and one stray byte, the stray
        // one is at byte 3 and column 4.
        QTest::newRow("invalid bytes") << QByteArray("Caf\xE9")
                                       << "   1  x.txt  cannot be converted: not valid UTF-8 at byte 3 (line 1, column "
                                          "4); it looks like Windows-1252: save it as UTF-8"
                                       << 1;
        // Files long enough to be read and repaired a piece at a time: 200,000 lines of 54 bytes,
        // each one paragraph read line by line.
#define LONG_PARAGRAPH(mb)                                                                                             \
    "; one paragraph of " mb " MB: readers built on web engines take seconds to turn a page in it; --paragraphs "      \
    "auto makes paragraphs of its lines, --split-size 260 cuts it into files"
        // 54 bytes with one event handler, one control character and three '<' that stay text, two
        // of the script's tags and the one in x<y. Over 200000 lines that makes the 200000 and
        // 600000 of the rows below. Counts gathered from several pieces must add up to the same as
        // from one.
        const QByteArray line = "<span onclick=\"x()\">a</span><script>s()</script> x<y\x01\n";
        QTest::newRow("a long file")
            << "Long\n" + line.repeated(200000)
            << "   1  x.txt  \"Long\"  {size} bytes  (200000 control or non-character code point(s) dropped; removed: "
               "200000 event handlers; markup repaired; 600000 '<' kept as text" LONG_PARAGRAPH("11.1") ")"
            << 0;
        // An id repeated on each line means that pieces cannot be repaired apart from each other.
        // The counts must be the same as in the row above, with nothing counted a second time when
        // the file is gone over again.
        QTest::newRow("a long file with ids in several pieces")
            << "Long\n" + ("<i id=\"d\">i</i>" + line).repeated(200000)
            << "   1  x.txt  \"Long\"  {size} bytes  (200000 control or non-character code point(s) dropped; removed: "
               "200000 event handlers; markup repaired; 600000 '<' kept as text" LONG_PARAGRAPH("12.6") ")"
            << 0;
        QTest::newRow("a long file with formatting never closed near its end")
            << "Long\n" + QByteArray("plain words here, and more.\n").repeated(400000) + "the <b> tag\n"
                + QByteArray("x\n").repeated(10)
            << "   1  x.txt  \"Long\"  {size} bytes  (markup repaired; <b> opened at line 400002 is never closed: the "
               "rest of the chapter is bold" LONG_PARAGRAPH("12.2") ")"
            << 0;
        // 5 bytes of title and 200000 lines of 54 are 10800005 bytes, which is where the stray
        // byte stands, counted from 0. The position must hold for the whole file, not for the part
        // being read.
        QTest::newRow("a long file, invalid at its end")
            << "Long\n" + line.repeated(200000) + "\xE9"
            << "   1  x.txt  cannot be converted: not valid UTF-8 at byte 10800005 (line 200002, column 1); it looks "
               "like Windows-1252: save it as UTF-8"
            << 1;
    }
    void listing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        QFETCH(int, exitCode);
        // The size is filled in from the text itself, so the rows need not give it.
        line.replace(QStringLiteral("{size}"), QString::number(text.size()));
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("x.txt"), text);
        const auto before = snapshot(tmp.path());
        const Run run = runCli({QStringLiteral("--list"), tmp.path()});
        const QString summary = QStringLiteral("1 chapter, %1 bytes; the book would be written to %2/output.epub\n")
                                    .arg(text.size())
                                    .arg(tmp.path());
        // The whole of standard output is compared, line, summary and closing lines, so an extra
        // or missing line fails too. The summary is printed even for a file that cannot be
        // converted, and counts it.
        QCOMPARE(withIdentifierShown(run.out), line + u'\n' + summary + listedDefaults);
        QVERIFY2(!run.err.contains(QStringLiteral(": error: ")), qPrintable(run.err));  // warnings aside
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(snapshot(tmp.path()), before);
    }

    // Each way of reading a text's lines gives a valid book that the reading engine shows; a
    // hard-wrapped licence, read as paragraphs, shows full lines on a phone's screen, where
    // read line by line it is broken in mid-sentence.
    void paragraph_modes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("poem");  // the poem's chapter body
        QTest::addColumn<int>("full_lines");   // the licence shows full lines: 1, broken ones: 0, either: -1
        QTest::addColumn<QString>("listed");   // what --list says of the licence
        QTest::newRow("lines") << QStringList()
                               << QByteArray("<p>Roses are red,<br/><br/>* * *<br/><br/>Violets are blue.</p>") << 0
                               << QString();
        QTest::newRow("blank") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("blank")}
                               << QByteArray("<p>Roses are red,</p><hr/><p>Violets are blue.</p>") << 1 << QString();
        QTest::newRow("single") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("single")}
                                << QByteArray("<p>Roses are red,</p><hr/><p>Violets are blue.</p>") << -1 << QString();
        QTest::newRow("auto") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("auto")}
                              << QByteArray("<p>Roses are red,</p><hr/><p>Violets are blue.</p>") << 1
                              << QStringLiteral("paragraphs: blank, as its lines look");
        QTest::newRow("auto, as text") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("auto"),
                                                      QStringLiteral("--markup"), QStringLiteral("text")}
                                       << QByteArray("<p>Roses are red,</p><hr/><p>Violets are blue.</p>") << 1
                                       << QStringLiteral("paragraphs: blank, as its lines look");
    }
    void paragraph_modes()
    {
        QFETCH(QStringList, options);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        QFile licence(QFINDTESTDATA("fixtures/paragraphs/licence.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        writeFile(folder, QStringLiteral("licence.txt"), licence.readAll());
        // The verses stand apart by blank lines, with a row of stars between them. Read line by
        // line, the blank lines become breaks and the stars stay text; read as paragraphs, there
        // are two paragraphs and a rule.
        writeFile(folder, QStringLiteral("poem.txt"), "Poem\r\nRoses are red,\r\n\r\n* * *\r\n\r\nViolets are blue.");
        // The italic runs over a blank line. Where that line ends a paragraph, the italic has to
        // be closed in the first and opened again in the second, or the tags would cross.
        writeFile(folder, QStringLiteral("notes.txt"),
                  "Notes\nA <i>note that\n\nruns on</i> & on, x<y.\nAnother line, <b>bold</b>.\n");
        const Run listing = runCli(QStringList{QStringLiteral("--list"), folder} + options);
        QCOMPARE(listing.exitCode, 0);
        QFETCH(QString, listed);
        // The one line of the listing about the licence. value(0) gives an empty string if there
        // is none, which fails just the rows that expect a note in it.
        const QString licence_line = listing.out.split(u'\n').filter(QStringLiteral("licence.txt")).value(0);
        QVERIFY2(listed.isEmpty() ? !licence_line.contains(QStringLiteral("paragraphs:"))
                                  : licence_line.contains(listed),
                 qPrintable(listing.out));

        const Run run = runCli(QStringList{folder} + options);
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QFETCH(QByteArray, poem);
        const QByteArray poem_doc = book.chapter(QStringLiteral("poem.txt.xhtml"));
        QVERIFY2(poem_doc.contains("<h1>Poem</h1>" + poem + "</body>"), poem_doc.constData());
        const QByteArray notes = book.chapter(QStringLiteral("notes.txt.xhtml"));
        // With markup read as text, the tags must be shown as written. In the other paragraph
        // modes the italic is split in two. In the first row, without options, the notes are not
        // looked at further.
        if (options.contains(QStringLiteral("text")))
            QVERIFY2(notes.contains("&lt;i&gt;note that"), notes.constData());
        else if (!options.isEmpty())
            QVERIFY2(notes.contains("<p>A <i>note that</i></p><p><i>runs on</i> &amp; on"), notes.constData());

        // On a phone's screen, 360 pixels wide.
        const ReaderView view = readInEngine(path, 360);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        // The place of the licence in the reading order, which is also its index in the engine's
        // lists of line counts.
        const qsizetype at = view.spine.indexOf(QStringLiteral("licence.txt.xhtml"));
        QVERIFY(at >= 0);
        QVERIFY(view.textOf(QStringLiteral("licence.txt.xhtml")).contains(QStringLiteral("free, copyleft license")));
        const int lines = view.lines[at];
        const int early = view.earlyLines[at];
        // The licence fills hundreds of lines on so narrow a screen. The bound keeps the
        // proportions below from being taken from a handful of lines.
        QVERIFY(lines > 500);
        QFETCH(int, full_lines);
        const QString counted = QStringLiteral("%1 of %2 lines end early").arg(early).arg(lines);
        // Of 660 lines, fewer than 20 may end early where the text is read as paragraphs, as the
        // last line of a paragraph does. Read line by line, more than 66 must, as each line of the
        // file is broken by the screen and then ends early. The wide gap between the two leaves
        // room for another font.
        if (full_lines == 1)
            QVERIFY2(early * 33 < lines, qPrintable(counted));
        else if (full_lines == 0)
            QVERIFY2(early * 10 > lines, qPrintable(counted));
    }

    // A long chapter written as several documents, each within the size asked for, in the
    // reading order after its first, which the table of contents points at; together they
    // hold the chapter's text. A name a later document would take is a chapter's own first.
    void long_chapters_split_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("lines") << QStringList();
        QTest::newRow("auto") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("auto")};
        QTest::newRow("at headings") << QStringList{QStringLiteral("--chapters"), QStringLiteral("headings")};
    }
    void long_chapters_split()
    {
        QFETCH(QStringList, options);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        QFile licence(QFINDTESTDATA("fixtures/paragraphs/licence.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        const QByteArray text = licence.readAll();
        // Its second chapter, where chapters are found at headings, asks for the name of the
        // first's second document.
        writeFile(folder, QStringLiteral("licence.txt"), text + "\nChapter 2\n\nThe <b>end</b>.\n");
        writeFile(folder, QStringLiteral("short.txt"),
                  "Short\nA drawing: <svg width=\"10\" height=\"10\"><circle r=\"4\"/></svg>.\n");
        // At most 8 KB a document, small enough for the licence to need several. The order by name
        // puts the licence before short.txt, on which the positions checked below rest.
        const QStringList split{QStringLiteral("--split-size"), QStringLiteral("8"), QStringLiteral("--sort"),
                                QStringLiteral("name")};
        const Run listing = runCli(options + split + QStringList{QStringLiteral("--list"), folder});
        QCOMPARE(listing.exitCode, 0);
        // A range and not a number, as how many files it takes depends on where the paragraphs end
        // and on the mode.
        QVERIFY2(listing.out.contains(QRegularExpression(QStringLiteral("licence.txt .*written as [5-9] files of at "
                                                                        "most about 8 KB"))),
                 qPrintable(listing.out));

        // The same folder under the same options but without a split, written elsewhere. It is
        // what the documents of the split book are put together and compared with.
        const Run whole_run = runCli(options
                                     + QStringList{QStringLiteral("--sort"), QStringLiteral("name"),
                                                   QStringLiteral("-o"), tmp.filePath("whole.epub"), folder});
        QCOMPARE(whole_run.exitCode, 0);
        const Run run = runCli(options + split + QStringList{folder});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        const QStringList spine = book.spineHrefs();
        // The number may come more than once, since a name already taken gets a further one after
        // it. All documents of the licence match, short.txt's does not.
        QStringList licence_docs =
            spine.filter(QRegularExpression(QStringLiteral("^licence\\.txt(-[0-9]+)*\\.xhtml$")));
        QCOMPARE(licence_docs.value(0), QStringLiteral("licence.txt.xhtml"));
        QVERIFY2(licence_docs.size() >= 5, qPrintable(spine.join(u' ')));
        const bool at_headings = options.contains(QStringLiteral("headings"));
        // The added chapter stands last but one, before short.txt, and has its document's plain
        // name. It is then taken out of the list, because the text put together below is that of
        // the first chapter alone.
        if (at_headings) {
            // The second chapter keeps its own name; the document that would have had it is named anew.
            QCOMPARE(spine.indexOf(QStringLiteral("licence.txt-2.xhtml")), spine.size() - 2);
            licence_docs.removeAll(QStringLiteral("licence.txt-2.xhtml"));
        }
        QString split_text;
        for (const QString& doc : licence_docs) {
            const QByteArray xhtml = book.chapter(doc);
            // The bound holds for the finished document with its head and markup, not for the text
            // in it: 8 KB is 8192 bytes.
            QVERIFY2(xhtml.size() <= 8 * 1024, qPrintable(doc));
            split_text += bodyText(xhtml);
        }
        EpubFile whole(tmp.filePath("whole.epub"));
        // Joined in reading order, the parts are the chapter: no word lost at a cut, none
        // repeated, and no extra heading put into the later parts.
        QCOMPARE(split_text, bodyText(whole.chapter(QStringLiteral("licence.txt.xhtml"))));
        QCOMPARE(book.chapter(QStringLiteral("short.txt.xhtml")), whole.chapter(QStringLiteral("short.txt.xhtml")));
        // Each document declares a drawing only where it holds one.
        for (const EpubFile::ManifestItem& item : book.manifest())
            QCOMPARE(item.properties.contains(QStringLiteral("svg")), item.href == u"short.txt.xhtml");
        QStringList toc;
        for (const EpubFile::NavPoint& point : book.navEntries())
            toc << point.href;
        QCOMPARE(toc.value(0), QStringLiteral("licence.txt.xhtml"));
        // The table of contents has an entry for each chapter and none for the further documents
        // of a split one: the licence and short.txt, and the added chapter where headings count.
        QCOMPARE(toc.size(), at_headings ? 3 : 2);
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        QVERIFY(view.textOf(licence_docs.back()).contains(QStringLiteral("END OF TERMS AND CONDITIONS"))
                || at_headings);
    }

    // A chapter that is one paragraph of over 250 KB draws a warning naming what cuts it,
    // and a line in the listing; read as paragraphs, or split, it draws none.
    void long_paragraph_warning_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("warned");
        QTest::newRow("lines") << QStringList() << true;
        QTest::newRow("auto") << QStringList{QStringLiteral("--paragraphs"), QStringLiteral("auto")} << false;
        QTest::newRow("split") << QStringList{QStringLiteral("--split-size"), QStringLiteral("260")} << false;
    }
    void long_paragraph_warning()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, warned);
        QTemporaryDir tmp;
        QFile licence(QFINDTESTDATA("fixtures/paragraphs/licence.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        const QByteArray text = licence.readAll();
        // Eight copies of the licence in one file pass the bound, one copy in short.txt does not.
        // The warning must therefore name long.txt and come once.
        writeFile(tmp.path(), QStringLiteral("long.txt"), text + text + text + text + text + text + text + text);
        writeFile(tmp.path(), QStringLiteral("short.txt"), text);
        const QString note = QStringLiteral(" KB: readers built on web engines take seconds to turn a page in it; "
                                            "--paragraphs auto makes paragraphs of its lines, --split-size 260 cuts "
                                            "it into files");
        // The size is left open, since it depends on the fixture; the rest is taken literally,
        // with its special characters escaped. The multi-line option lets ^ and $ stand for the
        // ends of a line inside the whole of standard error.
        const QRegularExpression warning(QStringLiteral("^bindery-cli: warning: long.txt: one paragraph of [0-9]+")
                                             + QRegularExpression::escape(note) + u'$',
                                         QRegularExpression::MultilineOption);
        const Run run = runCli(options + QStringList{tmp.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err.contains(warning), warned);
        // One line or none at all, so a warning about the short file, or the same one told twice,
        // would be noticed.
        QVERIFY2(run.err.count(u'\n') == (warned ? 1 : 0), qPrintable(run.err));
        const Run listing = runCli(options + QStringList{QStringLiteral("--list"), tmp.path()});
        QCOMPARE(listing.out.contains(QStringLiteral("one paragraph of")), warned);
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("output.epub")));
    }

    // On a terminal, a conversion that lasts draws one progress line on standard error, over
    // itself, erased at the end; a quick one draws none, and neither does one whose standard
    // error is a pipe.
    void progress_line_data()
    {
        QTest::addColumn<bool>("terminal");
        // How long the work must last before a line is drawn. 0 makes even this small folder count
        // as long work; left empty, the variable is not set and the program's own delay holds,
        // which 50 tiny files do not reach.
        QTest::addColumn<QString>("after");  // BINDERY_PROGRESS_AFTER_MS: how long the work must last
        QTest::addColumn<bool>("drawn");
        QTest::newRow("terminal, long work") << true << QStringLiteral("0") << true;
        QTest::newRow("terminal, quick work") << true << QString() << false;
        QTest::newRow("pipe, long work") << false << QStringLiteral("0") << false;
    }
    void progress_line()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, after);
        QFETCH(bool, drawn);
        QTemporaryDir tmp;
        for (int k = 1; k <= 50; ++k)
            writeFile(tmp.path(), QStringLiteral("%1.txt").arg(k), "Title\nbody\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!after.isEmpty())
            env.insert(QStringLiteral("BINDERY_PROGRESS_AFTER_MS"), after);
        // script(1) gives the program a pseudo-terminal, and writes what it shows to stdout.
        Run run;
        // On a pseudo-terminal both streams of the program arrive together, so the whole goes to
        // `out` and `err` stays empty. The option e of script passes on the program's exit code, q
        // leaves out its own messages, and the copy it would keep goes to /dev/null. The folder is
        // quoted for the shell that script starts.
        if (terminal) {
            QProcess script;
            script.setProcessEnvironment(env);
            script.start(QStringLiteral("script"),
                         {QStringLiteral("-qec"), QStringLiteral(BINDERY_CLI " '") + tmp.path() + u'\'',
                          QStringLiteral("/dev/null")});
            QVERIFY(script.waitForFinished(120000));
            run.exitCode = script.exitCode();
            run.out = QString::fromUtf8(script.readAllStandardOutput());
        } else {
            run = runCli({tmp.path()}, env);
        }
        QCOMPARE(run.exitCode, 0);
        const QString shown = run.out + run.err;
        // The last state of the line, all files done. 50 files of 11 bytes are 550 bytes, which is
        // 0.0 when shown in megabytes.
        const QString done = QStringLiteral("\rbindery-cli: 50 of 50 files, 0.0 of 0.0 MB, ");
        QCOMPARE(shown.contains(done), drawn);
        // After the last speed shown, the line is cleared, the cursor goes back to its start and
        // clears it again, and the success message then stands on an empty line. The terminal
        // turns the line end into a carriage return and a line feed.
        if (drawn)
            QVERIFY2(shown.endsWith(QStringLiteral("MB/s\x1b[K\r\x1b[KEPUB created successfully!\r\n")),
                     qPrintable(shown));
        else if (terminal)
            QCOMPARE(shown, QStringLiteral("EPUB created successfully!\r\n"));
        else
            QCOMPARE(run.err, QString());
    }

    // Links to places in the book: to an id of the same chapter, or to another chapter by its
    // text file's name, pointed at the document and id where the target was written; a link
    // to a place the book does not hold keeps its text, loses its href, and is counted by
    // --list. Every link left is followed in the reading engine (verifyBook).
    void links_data()
    {
        QTest::addColumn<QStringList>("files");     // name, then text, of each
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("document");      // where to look
        QTest::addColumn<QStringList>("expected");  // in it
        QTest::addColumn<QString>("listed");        // --list's note on the first chapter, or none
        // Two chapters that point at each other, one by a name with a plain space and one with the
        // space escaped. Both must find their file, and the links written are escaped in either
        // case.
        const QStringList two{"01 a.txt", "A\nSee <a href=\"02 b.txt#scene\">the scene</a>.\n",
                              "02 b.txt", "B\nThe <b id=\"scene\">scene</b>, and <a href=\"01%20a.txt\">back</a>.\n"};
        QTest::newRow("a footnote in its chapter")
            << QStringList{"a.txt", "A\nA claim.<a href=\"#n1\">1</a>\n<p id=\"n1\">The note.</p>\n"} << QStringList{}
            << "a.txt.xhtml" << QStringList{"<a href=\"#n1\">1</a>", "<p id=\"n1\">The note.</p>"}
            << "(markup repaired)";  // a paragraph in the chapter's paragraph
        QTest::newRow("to another chapter, and back") << two << QStringList{} << "01 a.txt.xhtml"
                                                      << QStringList{"<a href=\"02%20b.txt.xhtml#scene\">the scene</a>"}
                                                      << "";
        QTest::newRow("back, to a chapter alone") << two << QStringList{} << "02 b.txt.xhtml"
                                                  << QStringList{"<a href=\"01%20a.txt.xhtml\">back</a>"} << "";
        // An XML id may not begin with a digit nor hold a space, so "1 b" is written as "id-1_b".
        // The link has to be changed in the same way as the id, or it would lead nowhere.
        QTest::newRow("to an id made valid")
            << QStringList{"a.txt", "A\n<a href=\"#1 b\">note</a>\n<p id=\"1 b\">The note.</p>\n"} << QStringList{}
            << "a.txt.xhtml" << QStringList{"<a href=\"#id-1_b\">note</a>", "<p id=\"id-1_b\">"} << "(markup repaired)";
        // The second element loses its id, since an id may stand once in a document. The link goes
        // to the first, as it does in a browser.
        QTest::newRow("to an id two elements have: the first")
            << QStringList{"a.txt", "A\n<a href=\"#x\">x</a><b id=\"x\">1</b><i id=\"x\">2</i>\n"} << QStringList{}
            << "a.txt.xhtml" << QStringList{"<a href=\"#x\">x</a><b id=\"x\">1</b><i>2</i>"} << "(markup repaired)";
        // Three ways of missing: an id that is not there, a file that is not in the folder, and a
        // file that is there without the id. Each link keeps its words and loses its href.
        QTest::newRow("to nothing")
            << QStringList{"a.txt", "A\n<a href=\"#gone\">one</a>, <a href=\"zz.txt\">two</a>, "
                                    "<a href=\"b.txt#gone\">three</a>\n",
                           "b.txt", "B\nbody\n"}
            << QStringList{"--sort", "name"} << "a.txt.xhtml" << QStringList{"<a>one</a>, <a>two</a>, <a>three</a>"}
            << "(removed: 3 links to places the book does not hold)";
        QTest::newRow("within a file's chapters found at headings")
            << QStringList{"a.txt", "The Book\nSee <a href=\"#late\">later</a>.\n\nCHAPTER I.\n\nText.\n\n"
                                    "CHAPTER II.\n\n<span id=\"late\">Here</span>.\n",
                           "b.txt", "B\nAnd <a href=\"a.txt#late\">there</a>.\n"}
            << QStringList{"--chapters", "headings", "--sort", "name"} << "a.txt.xhtml"
            << QStringList{"<a href=\"a.txt-3.xhtml#late\">later</a>"} << "";
        // The space is replaced in the container's name, so the link has to follow the file's new
        // name, not the one it was written with.
        QTest::newRow("to a chapter whose name begins with a space")
            << QStringList{"a.txt", "A\nSee <a href=\"%20b.txt#x\">it</a>.\n", " b.txt", "B\n<i id=\"x\">x</i>\n"}
            << QStringList{"--sort", "name"} << "a.txt.xhtml" << QStringList{"<a href=\"_b.txt.xhtml#x\">it</a>"} << "";
        QTest::newRow("to a chapter whose name is substituted")
            << QStringList{"a.txt", "A\nSee <a href=\"b%23c.txt#x\">it</a>.\n", "b#c.txt", "B\n<i id=\"x\">x</i>\n"}
            << QStringList{} << "a.txt.xhtml" << QStringList{"<a href=\"b_c.txt.xhtml#x\">it</a>"} << "";
        QString prose;
        for (int k = 0; k < 60; ++k)
            prose += QStringLiteral("A line of prose that goes on for a while, number %1.\n\n").arg(k);
        // With at most 1 KB a document, the sixty lines of prose put the end of the chapter into
        // the fifth. The link was written as one within the chapter and must name that document,
        // which is not known until the chapter has been cut.
        QTest::newRow("across the documents of a split chapter")
            << QStringList{"a.txt", "A\n<a href=\"#end\">to the end</a>\n\n" + prose + "<p id=\"end\">The end.</p>\n"}
            << QStringList{"--paragraphs", "blank", "--split-size", "1"} << "a.txt.xhtml"
            << QStringList{"<a href=\"a.txt-5.xhtml#end\">to the end</a>"}
            << "(markup repaired; written as 5 files of at most about 1 KB)";
    }
    void links()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, options);
        QFETCH(QString, document);
        QFETCH(QStringList, expected);
        QFETCH(QString, listed);
        QTemporaryDir tmp;
        // The list holds a name and a text in turn, so it is gone through in steps of two.
        for (qsizetype k = 0; k + 1 < files.size(); k += 2)
            writeFile(tmp.path(), files[k], files[k + 1].toUtf8());
        const Run listing = runCli(options + QStringList{QStringLiteral("--list"), tmp.path()});
        QCOMPARE(listing.exitCode, 0);
        const QString first = listing.out.section(u'\n', 0, 0);
        // Notes stand in parentheses at the end of a chapter's line. A row without a note expects
        // no parenthesis at all on it.
        if (listed.isEmpty())
            QVERIFY2(!first.contains(u'('), qPrintable(listing.out));
        else
            QVERIFY2(first.endsWith(listed), qPrintable(listing.out));
        const Run run = runCli(options + QStringList{tmp.path()});
        QCOMPARE(run.exitCode, 0);
        const QString path = tmp.filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        // Documents are looked up by their href, in which a space is %20, while the rows give the
        // name as one reads it.
        const QByteArray xhtml = EpubFile(path).chapter(QString::fromUtf8(QUrl::toPercentEncoding(document)));
        for (const QString& part : expected)
            QVERIFY2(xhtml.contains(part.toUtf8()), xhtml.constData());
    }

    // Pictures of the folder's: packed once each, checked by decoding them, scaled down past
    // what readers take, an SVG file kept as a drawing where it keeps to the model of one, else
    // drawn as PNG; a path out of the folder, a file that is not a picture or a bomb leaves
    // the picture out, its alt text in its place, with a warning. Every book is drawn in the
    // reading engine and checked by Ace by DAISY (verifyBook).
    void pictures_data()
    {
        QTest::addColumn<QString>("make");         // ImageMagick arguments, or a kind of file
        QTest::addColumn<QString>("markup");       // the chapter's line
        QTest::addColumn<QString>("expected");     // in the chapter
        QTest::addColumn<QStringList>("packed");   // "name media-type" of each picture packed
        QTest::addColumn<QString>("warning");      // the first warning, or none
        // A row that is not one of the named kinds gives the arguments for ImageMagick, split at
        // spaces, with the file to make as the last of them. A picture that fits is packed under
        // images/ with its own name.
        QTest::newRow("png beside the text")
            << "-size 300x200 gradient:red-blue map.png" << "<img src=\"map.png\" alt=\"The valley\">"
            << "<img src=\"images/map.png\" alt=\"The valley\"/>" << QStringList{"images/map.png image/png"} << "";
        // Two spellings of one path must come to one picture in the book. The sub-folder is left
        // out of its name there.
        QTest::newRow("jpeg in a sub-folder, named twice")
            << "-size 80x80 xc:green art/tree.jpg"
            << "<img src=\"art/tree.jpg\" alt=\"A tree\"> <img src=\"./art/../art/tree.jpg\" alt=\"again\">"
            << "<img src=\"images/tree.jpg\" alt=\"A tree\"/> <img src=\"images/tree.jpg\" alt=\"again\"/>"
            << QStringList{"images/tree.jpg image/jpeg"} << "";
        // Without an alt attribute the picture would not be valid XHTML for a book, so it gets an
        // empty one, and the warning tells the writer to see to it.
        QTest::newRow("gif without alt") << "-size 20x20 xc:red dot.gif" << "a <img src=\"dot.gif\"> b"
                                         << "a <img src=\"images/dot.gif\" alt=\"\"/> b" << QStringList{"images/dot.gif image/gif"}
                                         << "a.txt: a picture without alt text, given alt=\"\"";
        QTest::newRow("svg kept as a drawing")
            << "svg" << "<img src=\"d.svg\" alt=\"A drawing\">" << "<img src=\"images/d.svg\" alt=\"A drawing\"/>"
            << QStringList{"images/d.svg image/svg+xml"} << "";
        QTest::newRow("svg beyond the model, drawn")
            << "svg-filter" << "<img src=\"f.svg\" alt=\"Blurred\">" << "<img src=\"images/f.png\" alt=\"Blurred\"/>"
            << QStringList{"images/f.png image/png"} << "";
        // What a file is goes by its content: this one is called .png and holds a drawing, which
        // is drawn like one called .svg.
        QTest::newRow("svg beyond the model, named as a png")
            << "svg-as-png" << "<img src=\"f.png\" alt=\"Blurred\">" << "<img src=\"images/f.png\" alt=\"Blurred\"/>"
            << QStringList{"images/f.png image/png"} << "";
        // Six million pixels, beyond the four million at which pictures are scaled down. It stays
        // a JPEG under its own name, and the warning gives the sides that it had.
        QTest::newRow("too many pixels")
            << "-size 3000x2000 plasma:fractal -seed 1 big.jpg" << "<img src=\"big.jpg\" alt=\"Big\">"
            << "<img src=\"images/big.jpg\" alt=\"Big\"/>" << QStringList{"images/big.jpg image/jpeg"}
            << "big.jpg: 3000x2000 pixels";
        // ImageMagick writes this file one level above the folder, so the picture is really there.
        // What keeps it out of the book is its place.
        QTest::newRow("out of the folder") << "-size 10x10 xc:navy ../up.png" << "<img src=\"../up.png\" alt=\"Up\">"
                                           << "<p>Up<br/>" << QStringList{}
                                           << "../up.png: is outside the folder: a picture is a file in it";
        QTest::newRow("a link out of the folder")
            << "link" << "<img src=\"out.png\" alt=\"Out\">" << "<p>Out<br/>" << QStringList{}
            << "out.png: is a link to ";
        QTest::newRow("a .png that is not one") << "text" << "<img src=\"fake.png\" alt=\"Fake\">" << "<p>Fake<br/>"
                                                << QStringList{} << "fake.png: not a JPEG, PNG, GIF or SVG image";
        QTest::newRow("a bomb") << "bomb" << "<img src=\"bomb.png\" alt=\"Boom\">" << "<p>Boom<br/>" << QStringList{}
                                << "bomb.png: 30000x30000 pixels: refused as a picture without decoding it";
        QTest::newRow("from the web") << "" << "<img src=\"https://example.com/a.png\" alt=\"Far\">"
                                      << "<p>Far<br/>" << QStringList{} << "";
        // The escapes decode to control characters that would set a terminal's title. The message
        // shows them spelled out, and the test also looks for a raw escape character in the output
        // of both runs.
        QTest::newRow("a name of escapes, shown escaped")
            << ""
            << "<img src=\"%1b]2;PWNED%07x.png\" alt=\"Esc\">"
            << "<p>Esc<br/>" << QStringList{} << "\\033]2;PWNED\\ax.png: no such file in the folder";
        // Drawn without what it points at outside the folder: a red picture, which leaves no red.
        QTest::newRow("svg beyond the model, pointing out")
            << "svg-outside" << "<img src=\"o.svg\" alt=\"Drawn\">" << "<img src=\"images/o.png\" alt=\"Drawn\"/>"
            << QStringList{"images/o.png image/png"} << "";
        // Past Qt's own bound on a decoded image (128 MB), within bindery's: scaled down.
        QTest::newRow("a camera's 50 million pixels")
            << "-size 8688x5792 gradient:red-blue cam.jpg" << "<img src=\"cam.jpg\" alt=\"Camera\">"
            << "<img src=\"images/cam.jpg\" alt=\"Camera\"/>" << QStringList{"images/cam.jpg image/jpeg"}
            << "cam.jpg: 8688x5792 pixels";
        // The sides give 50320896 pixels, which at four bytes each are about 201 MB once decoded.
        // This one is a single colour, so its file is small, and the photograph-like row above is
        // a JPEG: both formats have to get past the same bound.
        QTest::newRow("a png of 50 million pixels")
            << "-size 8688x5792 xc:navy wide.png" << "<img src=\"wide.png\" alt=\"Wide\">"
            << "<img src=\"images/wide.png\" alt=\"Wide\"/>" << QStringList{"images/wide.png image/png"}
            << "wide.png: 8688x5792 pixels";
        // Scaled in colour, not as a palette's indexes (which made grey noise), and kept a PNG
        // as a picture of few colours; a photograph becomes a JPEG. Both compared by their
        // pixels with what they were.
        QTest::newRow("a palette png over 4 million pixels")
            << "-size 2100x2100 xc:teal teal.png" << "<img src=\"teal.png\" alt=\"Teal\">"
            << "<img src=\"images/teal.png\" alt=\"Teal\"/>" << QStringList{"images/teal.png image/png"}
            << "teal.png: 2100x2100 pixels";
        // A GIF that has to be scaled is written as a PNG, so its name in the book changes with
        // its type, and the reference in the chapter with both.
        QTest::newRow("a gif over 4 million pixels")
            << "-size 2100x2100 xc:teal teal.gif" << "<img src=\"teal.gif\" alt=\"Teal\">"
            << "<img src=\"images/teal.png\" alt=\"Teal\"/>" << QStringList{"images/teal.png image/png"}
            << "teal.gif: 2100x2100 pixels";
        QTest::newRow("a photograph as png over 4 million pixels")
            << "-size 2400x1800 plasma:fractal -seed 1 photo.png" << "<img src=\"photo.png\" alt=\"Photo\">"
            << "<img src=\"images/photo.jpg\" alt=\"Photo\"/>" << QStringList{"images/photo.jpg image/jpeg"}
            << "photo.png: 2400x1800 pixels";
        // Cut files, which their decoders would fill with grey, and one whose pixels libpng
        // cannot read (it would print so itself).
        QTest::newRow("a cut jpeg") << "cut -size 300x200 plasma:fractal -seed 1 cut.jpg"
                                    << "<img src=\"cut.jpg\" alt=\"Cut\">" << "<p>Cut<br/>" << QStringList{}
                                    << "cut.jpg: a JPEG image cut short: its data ends before the picture does";
        // The same plasma picture as PNG, cut at half its length by the code below. It decodes in
        // part, so a program that looked just at whether the decoder gave a picture would pack it.
        QTest::newRow("a cut png") << "cut -size 300x200 plasma:fractal -seed 1 cut.png"
                                   << "<img src=\"cut.png\" alt=\"Cut\">" << "<p>Cut<br/>" << QStringList{}
                                   << "cut.png: a PNG image cut short: its data ends before the picture does";
        // Header and checksums are right and the sides are small, so the size is no reason to
        // refuse it; the pixel data is far too short for them. Decoding it is what shows that it
        // is no picture.
        QTest::newRow("a png without its pixels")
            << "no pixels" << "<img src=\"empty.png\" alt=\"Empty\">" << "<p>Empty<br/>" << QStringList{}
            << "empty.png: not a JPEG, PNG, GIF or SVG image";
        // Told as bindery tells it, not first by Qt ("Broken filename passed to function").
        QTest::newRow("a NUL in the name") << "" << "<img src=\"a%00b.png\" alt=\"Nul\">" << "<p>Nul<br/>"
                                           << QStringList{} << "a";
#ifdef Q_OS_UNIX
        // One file under 50 names, as tar unpacks hard links: decoded and packed once.
        QString shown = QStringLiteral("<img src=\"p.png\" alt=\"0\">");
        for (int k = 1; k < 50; ++k)
            shown += QStringLiteral(" <img src=\"l%1.png\" alt=\"%1\">").arg(k);
        QTest::newRow("one picture under 50 hard links")
            << "hard links" << shown << "<img src=\"images/p.png\" alt=\"0\"/> <img src=\"images/p.png\" alt=\"1\"/>"
            << QStringList{"images/p.png image/png"} << "";
#endif
    }
    void pictures()
    {
        QFETCH(QString, make);
        QFETCH(QString, markup);
        QFETCH(QString, expected);
        QFETCH(QStringList, packed);
        QFETCH(QString, warning);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        writeFile(folder, QStringLiteral("a.txt"), "Pictures\n" + markup.toUtf8() + "\n");
        // Made for each row, because ImageMagick does not make the folder of the file it writes.
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("art")));
        if (make == u"svg") {
            writeFile(folder, QStringLiteral("d.svg"),
                      "<?xml version=\"1.0\"?>\n<!-- a drawing -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" "
                      "height=\"60\"><rect width=\"90\" height=\"60\" fill=\"teal\"/><text x=\"5\" y=\"30\">Hi</text></svg>\n");
        } else if (make == u"svg-filter" || make == u"svg-as-png") {
            writeFile(folder, make == u"svg-filter" ? QStringLiteral("f.svg") : QStringLiteral("f.png"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\"><filter id=\"b\">"
                      "<feGaussianBlur stdDeviation=\"2\"/></filter><circle r=\"20\" cx=\"30\" cy=\"30\" filter=\"url(#b)\"/></svg>");
        } else if (make == u"text") {
            writeFile(folder, QStringLiteral("fake.png"), "not a picture at all\n");
        } else if (make == u"bomb") {
            writeFile(folder, QStringLiteral("bomb.png"), pngClaiming(30000, 30000));
        } else if (make == u"no pixels") {
            writeFile(folder, QStringLiteral("empty.png"), pngClaiming(10, 10));
        } else if (make == u"link") {
            QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("10x10"),
                                                           QStringLiteral("xc:navy"), tmp.filePath(QStringLiteral("o.png"))});
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("o.png")), QDir(folder).filePath("out.png")));
        } else if (make == u"svg-outside") {
            QCOMPARE(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("100x100"),
                                                                    QStringLiteral("xc:red"), tmp.filePath(QStringLiteral("outside.png"))}),
                     0);
            writeFile(folder, QStringLiteral("o.svg"), svgPointingAt(tmp.filePath(QStringLiteral("outside.png"))));
#ifdef Q_OS_UNIX
        } else if (make == u"hard links") {
            const QString picture = QDir(folder).filePath(QStringLiteral("p.png"));
            // The first name is made by ImageMagick and the other 49 are links to the same file,
            // not copies. Each leads to the same content on the disk, by which the program can
            // tell that they are one picture.
            QCOMPARE(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("120x80"),
                                                                    QStringLiteral("gradient:red-blue"), picture}),
                     0);
            for (int k = 1; k < 50; ++k)
                QCOMPARE(::link(QFile::encodeName(picture).constData(),
                                QFile::encodeName(QDir(folder).filePath(QStringLiteral("l%1.png").arg(k))).constData()),
                         0);
#endif
        } else if (!make.isEmpty()) {
            // The word "cut " is the test's own mark and is taken off before the rest goes to
            // ImageMagick.
            const bool cut = make.startsWith(QStringLiteral("cut "));
            QStringList arguments = make.mid(cut ? 4 : 0).split(u' ');
            // The file name becomes a full path in the folder. A row that starts with ../ thus
            // ends up beside the folder, still inside the temporary one. As the arguments were
            // split at spaces, the name may hold none.
            arguments.last() = QDir(folder).filePath(arguments.last());
            QCOMPARE(QProcess::execute(QStringLiteral("convert"), arguments), 0);
            if (cut) {  // as a download stopped halfway leaves it
                QFile made(arguments.last());
                QVERIFY(made.resize(made.size() / 2));
            }
        }
        // Taken after every file of the row is made, those beside the folder included, so the
        // comparison after the run shows what the program did and nothing of the setup.
        const QMap<QString, QByteArray> outside = outsideOf(folder, tmp.path());
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        const Run run = runCli({folder});
        QCOMPARE(run.exitCode, 0);
        // The start of standard error is compared, so the first warning is the one expected, while
        // its end, which may hold sizes that depend on ImageMagick, is left open.
        if (warning.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.startsWith(QStringLiteral("bindery-cli: warning: ") + warning), qPrintable(run.err));
        QVERIFY2(!run.err.contains(u'\x1b'), qPrintable(run.err));  // nothing a terminal acts on
        VERIFY_EPUBCHECK(path);  // pictures drawn in the reading engine, and Ace by DAISY
        EpubFile book(path);
        const QByteArray xhtml = book.chapter(QStringLiteral("a.txt.xhtml"));
        QVERIFY2(xhtml.contains(expected.toUtf8()), xhtml.constData());
        QStringList pictures;
        // The pictures as the manifest lists them, with type. A picture used under several paths
        // or names and packed twice would show as one entry too many.
        for (const EpubFile::ManifestItem& item : book.manifest())
            if (item.mediaType.startsWith(QStringLiteral("image/")))
                pictures << item.href + u' ' + item.mediaType;
        QCOMPARE(pictures, packed);
        const QByteArray opf = book.read(QStringLiteral("EPUB/content.opf"));
        // The package says that the book has something to see just when a picture was packed. One
        // that was left out leaves a book of text alone.
        QCOMPARE(opf.contains("<meta property=\"schema:accessMode\">visual</meta>"), !packed.isEmpty());
        // A picture that needs no change is packed as its bytes are, not decoded and written anew.
        if (make.endsWith(u"map.png")) {
            QFile source(QDir(folder).filePath(QStringLiteral("map.png")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(book.read(QStringLiteral("EPUB/images/map.png")), source.readAll());  // as it is
        }
        // For the pictures that were scaled, the packed one is written to a file with its own
        // ending, so that ImageMagick reads the right format, and compared with what the row made.
        if (make.contains(QStringLiteral("teal.")) || make.endsWith(u"photo.png")) {
            const QString name = packed.value(0).section(u' ', 0, 0);
            const QTemporaryDir scratch;  // not beside the folder, which is to stay as it was
            writeFile(scratch.path(), QStringLiteral("packed.") + name.section(u'.', -1),
                      book.read(QStringLiteral("EPUB/") + name));
            const auto [mean, most] = pictureDifference(
                QDir(folder).filePath(make.section(u' ', -1)),
                scratch.filePath(QStringLiteral("packed.") + name.section(u'.', -1)));
            // A mean difference below 3 in 100 leaves room for scaling and for JPEG's losses, and
            // none for a picture turned grey or given wrong colours. The lower bound catches a
            // measurement that failed and gave -1.
            QVERIFY2(mean >= 0 && mean < 0.03, qPrintable(QString::number(mean)));
            // A picture of one colour has no edges that scaling could blur, so here even the
            // single worst pixel must be close to what it was.
            if (make.contains(QStringLiteral("teal.")))
                QVERIFY2(most >= 0 && most < 0.02, qPrintable(QString::number(most)));  // teal stays teal
        }
        if (make == u"svg")
            QVERIFY(book.read(QStringLiteral("EPUB/images/d.svg"))
                        .contains("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"60\"><rect"));
        // Nothing outside the folder changed, the picture an SVG points at included.
        QCOMPARE(outsideOf(folder, tmp.path()), outside);
        // After the comparison of what lies outside, not before: this file is written beside the
        // folder and would count as a change there.
        if (make == u"svg-outside") {
            writeFile(tmp.path(), QStringLiteral("drawn.png"), book.read(QStringLiteral("EPUB/images/o.png")));
            QCOMPARE(mostRed(tmp.filePath(QStringLiteral("drawn.png"))), 0.0);
        }
        if (make == u"hard links") {
            // A book held for standard output packs it once too.
            QProcess held;
            // Also written beside the folder after that comparison. The book held in memory until
            // its end takes another way through the program than one written to a file, and must
            // find the 50 names to be one picture too.
            held.setStandardOutputFile(tmp.filePath(QStringLiteral("held.epub")));
            held.start(QStringLiteral(BINDERY_CLI), {QStringLiteral("-o"), QStringLiteral("-"), folder});
            QVERIFY(held.waitForFinished(120000));
            QCOMPARE(held.exitCode(), 0);
            VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("held.epub")));
            QStringList heldPictures;
            for (const EpubFile::ManifestItem& item : EpubFile(tmp.filePath(QStringLiteral("held.epub"))).manifest())
                if (item.mediaType.startsWith(QStringLiteral("image/")))
                    heldPictures << item.href + u' ' + item.mediaType;
            QCOMPARE(heldPictures, packed);
        }
        // --list tells of what the book leaves out.
        const Run listing = runCli({QStringLiteral("--list"), folder});
        QCOMPARE(listing.exitCode, 0);
        // In each row where nothing was packed there is one picture that was left out, from the
        // web or from the folder, and the listing counts it. Where something was packed, the
        // listing must not speak of it.
        const bool left_out = packed.isEmpty();
        QVERIFY2(listing.out.contains(QStringLiteral("removed: 1 image or outside reference")) == left_out,
                 qPrintable(listing.out));
        QVERIFY2(!listing.out.contains(u'\x1b'), qPrintable(listing.out));
    }

    // A cover from the folder's settings: an image of the folder's, checked by decoding it and
    // kept as it is where readers take it, or scaled down; or one drawn. Declared both ways,
    // on a page of its own before the contents, with the title as its text; what is not an
    // image, or lies outside the folder, ends the conversion and writes nothing.
    void cover_data()
    {
        QTest::addColumn<QString>("make");      // how cover.* is made: ImageMagick arguments, or a name
        QTest::addColumn<QString>("setting");   // cover-image:
        QTest::addColumn<QString>("expected");  // the cover's name in the book, or the failure
        QTest::addColumn<QString>("warning");
        // `expected` has two readings: a file name without a colon is the cover's name in the
        // book, a text with one is the error message. The covers keep the format of the source and
        // take the name "cover".
        QTest::newRow("png") << "-size 600x900 xc:navy cover.png"
                             << "cover.png"
                             << "cover.png"
                             << "";
        QTest::newRow("jpeg") << "-size 600x900 gradient:red-blue art/cover.jpg"
                              << "art/cover.jpg"
                              << "cover.jpg"
                              << "";
        // Made a PNG of the same pixels: readers' libraries show no GIF cover.
        QTest::newRow("gif") << "-size 600x900 xc:green cover.gif"
                             << "cover.gif"
                             << "cover.png"
                             << "";
        QTest::newRow("a palette png over 4 million pixels") << "-size 2100x2100 xc:teal teal.png"
                                                             << "teal.png"
                                                             << "cover.png"
                                                             << "teal.png: 2100x2100 pixels, {kb} KB: scaled down to ";
        QTest::newRow("a gif over 4 million pixels") << "-size 2100x2100 xc:teal teal.gif"
                                                     << "teal.gif"
                                                     << "cover.png"
                                                     << "teal.gif: 2100x2100 pixels, {kb} KB: scaled down to ";
        QTest::newRow("svg") << "svg"
                             << "cover.svg"
                             << "cover.png"
                             << "";
        // Its sides are six million pixels and must come down to four million at most. {kb} in the
        // warning is replaced by the size of the source file, which depends on ImageMagick.
        QTest::newRow("too many pixels") << "-size 3000x2000 plasma:fractal -seed 1 big.jpg"
                                         << "big.jpg"
                                         << "cover.jpg"
                                         << "big.jpg: 3000x2000 pixels, {kb} KB: scaled down to ";
        QTest::newRow("generated") << ""
                                   << "generate"
                                   << "cover.png"
                                   << "";
        // Unlike a picture in a chapter, which is left out with a warning, a cover that cannot be
        // used ends the conversion: it was asked for by name in the settings. The same holds for
        // the rows below whose text has a colon.
        QTest::newRow("a .png that is not one") << "text"
                                                << "cover.png"
                                                << "cover.png: not a JPEG, PNG, GIF or SVG image"
                                                << "";
        QTest::newRow("a bomb") << "bomb"
                                << "cover.png"
                                << "cover.png: 30000x30000 pixels: refused as a cover without decoding it"
                                << "";
        QTest::newRow("outside the folder") << "-size 10x10 xc:navy ../outside.png"
                                            << "../outside.png"
                                            << "../outside.png: is outside the folder: a cover is a file in it"
                                            << "";
        QTest::newRow("a link out of the folder") << "link"
                                                  << "cover.png"
                                                  << "cover.png: is a link to {tmp}/outside.png, outside the folder: a cover is a file in it"
                                                  << "";
        QTest::newRow("missing") << ""
                                 << "cover.png"
                                 << "cover.png: no such file in the folder"
                                 << "";
        // Drawn without the red picture outside the folder it points at.
        QTest::newRow("svg pointing out") << "svg-outside"
                                          << "cover.svg"
                                          << "cover.png"
                                          << "";
        // The same large JPEG as among the pictures. The cover is checked by code that could have
        // a bound of its own, so it is tried here as well.
        QTest::newRow("a camera's 50 million pixels") << "-size 8688x5792 gradient:red-blue cam.jpg"
                                                      << "cam.jpg"
                                                      << "cover.jpg"
                                                      << "cam.jpg: 8688x5792 pixels, {kb} KB: scaled down to ";
        QTest::newRow("a cut jpeg") << "cut -size 600x900 plasma:fractal -seed 1 cover.jpg"
                                    << "cover.jpg"
                                    << "cover.jpg: a JPEG image cut short: its data ends before the picture does"
                                    << "";
        // A series in scripts the cover's font lacks: Qt says so of each fallback, many times,
        // which the terminal is spared; the one warning is of what no font here draws, where
        // this machine lacks one ({fonts}).
        QTest::newRow("generated, in scripts its font lacks") << "scripts"
                                                              << "generate"
                                                              << "cover.png"
                                                              << "{fonts}";
        // Characters that no font draws, whatever this machine has (a private use one), beside
        // Japanese: told of, the cover still made.
        QTest::newRow("generated, characters no font draws")
            << "undrawn"
            << "generate"
            << "cover.png"
            << "the generated cover: no font here draws ";
    }
    void cover()
    {
        QFETCH(QString, make);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        writeFile(folder, QStringLiteral("one.txt"), "One\nThe first chapter.\n");
        // The cover is named on the third line of the settings, which is the line that the error
        // messages give. Rows that add a series append it after that, so the number holds for them
        // too.
        writeFile(folder, QStringLiteral("book.yaml"),
                  "title: The Long Road\nauthor: A. Writer\ncover-image: " + setting.toUtf8() + "\n");
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("art")));
        if (make == u"svg") {
            writeFile(folder, QStringLiteral("cover.svg"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"450\"><rect width=\"300\" "
                      "height=\"450\" fill=\"teal\"/><text x=\"20\" y=\"200\" font-size=\"40\">Road</text></svg>");
        } else if (make == u"text") {
            writeFile(folder, QStringLiteral("cover.png"), "not a picture at all\n");
        } else if (make == u"bomb") {
            // A PNG's header that says 30000x30000: its pixels would take 3.6 GB.
            const QByteArray png = pngClaiming(30000, 30000);
            writeFile(folder, QStringLiteral("cover.png"), png);
        } else if (make == u"link") {
            QProcess::execute(QStringLiteral("convert"),
                              {QStringLiteral("-size"), QStringLiteral("10x10"), QStringLiteral("xc:navy"),
                               tmp.filePath(QStringLiteral("outside.png"))});
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("outside.png")), QDir(folder).filePath("cover.png")));
        } else if (make == u"svg-outside") {
            QCOMPARE(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("100x100"),
                                                                    QStringLiteral("xc:red"), tmp.filePath(QStringLiteral("outside.png"))}),
                     0);
            writeFile(folder, QStringLiteral("cover.svg"), svgPointingAt(tmp.filePath(QStringLiteral("outside.png"))));
        } else if (make == u"scripts") {
            QFile settings(QDir(folder).filePath(QStringLiteral("book.yaml")));
            QVERIFY(settings.open(QIODevice::Append));
            // Arabic, Chinese and Hindi in one line, so that no single font of a usual kind has
            // them all and others have to be asked for each.
            settings.write("series: \"\u0639\u0631\u0628\u064A \u4E2D\u6587 \u0939\u093F\u0928\u094D\u0926\u0940\"\n");
        } else if (make == u"undrawn") {
            QFile settings(QDir(folder).filePath(QStringLiteral("book.yaml")));
            QVERIFY(settings.open(QIODevice::Append));
            // The doubled backslash leaves an escape for the settings reader to decode, since the
            // text of the file stays plain to look at; the Japanese characters after it are
            // written as themselves.
            settings.write("series: \"\\U000F0001 \u543E\u8F29\u306F\u732B\u3067\u3042\u308B\"\n");
        } else if (!make.isEmpty()) {
            const bool cut = make.startsWith(QStringLiteral("cut "));
            QStringList arguments = make.mid(cut ? 4 : 0).split(u' ');
            arguments.last() = QDir(folder).filePath(arguments.last());
            QCOMPARE(QProcess::execute(QStringLiteral("convert"), arguments), 0);
            if (cut) {  // as a download stopped halfway leaves it
                QFile made(arguments.last());
                QVERIFY(made.resize(made.size() / 2));
            }
        }
        // Before the run and after the setup, as in the test of pictures. It is compared right
        // after the run, so it covers the rows that fail as well as those that make a book.
        const QMap<QString, QByteArray> outside = outsideOf(folder, tmp.path());
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        const Run run = runCli({folder});
        QCOMPARE(outsideOf(folder, tmp.path()), outside);  // nothing outside the folder changed
        expected.replace(QStringLiteral("{tmp}"), tmp.path());
        // A colon marks the rows that must fail. They end here, with the message compared in full
        // and no book written.
        if (expected.contains(u':')) {
            QCOMPARE(run.exitCode, 1);
            // Named with the settings file's line that names the cover.
            QCOMPARE(run.err,
                     QStringLiteral("bindery-cli: error: book.yaml: line 3: cover-image: ") + expected + u'\n');
            QVERIFY(!QFile::exists(path));
            return;
        }
        QCOMPARE(run.exitCode, 0);
        if (warning.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else if (warning == u"{fonts}") {
            // Whether a font for these scripts is installed depends on the machine, so both
            // outcomes are accepted: silence, or a single line about what cannot be drawn. Many
            // lines of Qt's own would fail either.
            QVERIFY2(run.err.isEmpty()
                         || (run.err.startsWith(QStringLiteral("bindery-cli: warning: the generated cover: no font here "
                                                               "draws "))
                             && run.err.count(u'\n') == 1),
                     qPrintable(run.err));
        } else {
            QFileInfo source(QDir(folder).filePath(setting));
            // Whole units of 1024 bytes, rounded down, as the message gives them.
            warning.replace(QStringLiteral("{kb}"), QString::number(source.size() >> 10));
            QVERIFY2(run.err.startsWith(QStringLiteral("bindery-cli: warning: ") + warning), qPrintable(run.err));
        }
        VERIFY_EPUBCHECK(path);  // and Ace by DAISY
        EpubFile book(path);
        const QByteArray image = book.read(QStringLiteral("EPUB/") + expected);
        QVERIFY(!image.isEmpty());
        if (make == u"undrawn") {
            QCOMPARE(run.err.count(u'\n'), 1);
            QVERIFY2(run.err.contains(QStringLiteral("U+F0001")), qPrintable(run.err));
            QVERIFY2(run.err.contains(QStringLiteral(" of its series, shown as boxes: install a font ")), qPrintable(run.err));
            // Where fontconfig knows of no Japanese font, Qt has none to draw it with either.
            QProcess fonts;
            // Asks fontconfig for fonts that cover Japanese. When it lists none, the warning must
            // name the characters with their code points and a package that has them. Where there
            // is a font, or the tool is missing, these lines are not asked for.
            fonts.start(QStringLiteral("fc-list"), {QStringLiteral(":lang=ja")});
            if (fonts.waitForFinished() && fonts.readAllStandardOutput().trimmed().isEmpty()) {
                QVERIFY2(run.err.contains(QStringLiteral("\u543E (U+543E), \u8F29 (U+8F29)")), qPrintable(run.err));
                QVERIFY2(run.err.contains(QStringLiteral("fonts-noto-cjk")), qPrintable(run.err));
            }
        }
        // Just the two sources that readers take as they are. Rows that use cover.png for a
        // failure have returned before this.
        if (setting == u"cover.png" || setting == u"art/cover.jpg") {
            QFile source(QDir(folder).filePath(setting));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(image, source.readAll());  // kept as it is
        }
        // Stored without compression: a JPEG or PNG is compressed already.
        QVERIFY(book.isStored(QStringLiteral("EPUB/") + expected));
        // The cover's page comes before the table of contents in the reading order.
        QCOMPARE(book.spineHrefs().mid(0, 2),
                 (QStringList{QStringLiteral("cover.xhtml"), QStringLiteral("nav.xhtml")}));
        const QByteArray opf = book.read(QStringLiteral("EPUB/content.opf"));
        // Older readers look for a meta element that names the cover's id, newer ones for the
        // property on the manifest's item. The id in the first has to be that of the second.
        QVERIFY2(opf.contains("<meta name=\"cover\" content=\"cover-image\"/>"), opf.constData());
        QVERIFY2(opf.contains("<item id=\"cover-image\" href=\"" + expected.toUtf8() + "\" media-type=\"image/"),
                 opf.constData());
        QVERIFY(opf.contains("properties=\"cover-image\"/>"));
        QCOMPARE(book.metaValues(QStringLiteral("schema:accessMode")),
                 (QStringList{QStringLiteral("textual"), QStringLiteral("visual")}));
        QVERIFY(!opf.contains("There are no images"));
        QVERIFY(book.chapter(QStringLiteral("cover.xhtml")).contains("alt=\"The Long Road\""));

        // What a cover shows, measured with ImageMagick: its size, and for the drawn one, ink
        // where the title stands on a plain ground around it.
        const QString extracted = tmp.filePath(QStringLiteral("extracted.") + expected.section(u'.', 1));
        {
            // The braces close the file, and so write out what is still in its buffer, before
            // ImageMagick reads it.
            QFile out(extracted);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(image);
        }
        // Prints one measurement of the cover. Without a crop, identify reads it from the whole
        // picture. With one, convert cuts out the part first and drops its old position, and then
        // prints the measurement of the part.
        auto measure = [&](const QString& format, const QString& crop = {}) {
            QProcess identify;
            QStringList arguments{extracted};
            if (!crop.isEmpty())
                arguments = QStringList{
                    extracted, QStringLiteral("-crop"), crop, QStringLiteral("+repage"), QStringLiteral("-format"),
                    format,    QStringLiteral("info:")};
            else
                arguments = QStringList{QStringLiteral("-format"), format, extracted};
            identify.start(crop.isEmpty() ? QStringLiteral("identify") : QStringLiteral("convert"), arguments);
            identify.waitForFinished();
            return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
        };
        const QStringList size = measure(QStringLiteral("%w %h")).split(u' ');
        // Exactly none, as in the test of pictures. An SVG cover that loaded the red picture would
        // have red pixels, whichever of its references was followed.
        if (make == u"svg-outside")
            QCOMPARE(measure(QStringLiteral("%[fx:maxima.r]")).toDouble(), 0.0);
        if (setting.endsWith(u".gif") || setting == u"teal.png") {
            // Its pixels as they were (scaled back where it was scaled down), as a PNG.
            QVERIFY2(opf.contains("href=\"cover.png\" media-type=\"image/png\""), opf.constData());
            const auto [mean, most] = pictureDifference(QDir(folder).filePath(setting), extracted);
            QVERIFY2(mean >= 0 && mean < 0.01, qPrintable(QString::number(mean)));
            QVERIFY2(most >= 0 && most < 0.02, qPrintable(QString::number(most)));
        }
        // At most four million pixels for any cover that was given, scaled or not.
        if (setting != u"generate")
            QVERIFY(size.value(0).toLongLong() * size.value(1).toLongLong() <= 4'000'000);
        // A picture of 3000x2000 brought under four million pixels: 2448x1632 has 3995136 and
        // keeps the ratio of three to two.
        if (setting == u"big.jpg")
            QCOMPARE(size.value(1), QStringLiteral("1632"));  // its sides in the same ratio
        // The drawn cover is 1600x2560. The three parts measured leave 160 pixels free on either
        // side of their 1280. How much the pixels vary tells ink from ground: a plain area has
        // next to no deviation, one with letters has a clear one. This finds the title, the gap
        // where a subtitle would stand, and the author, without reading a letter.
        if (setting == u"generate") {
            QCOMPARE(size, (QStringList{QStringLiteral("1600"), QStringLiteral("2560")}));
            QVERIFY(measure(QStringLiteral("%[fx:standard_deviation]"), QStringLiteral("1280x500+160+650")).toDouble()
                    > 0.05);  // the title
            QVERIFY(measure(QStringLiteral("%[fx:standard_deviation]"), QStringLiteral("1280x300+160+1600")).toDouble()
                    < 0.001);  // no subtitle: the plain ground
            QVERIFY(measure(QStringLiteral("%[fx:standard_deviation]"), QStringLiteral("1280x200+160+2150")).toDouble()
                    > 0.02);  // the author
            // The same settings, the same picture; another title, another one.
            const Run again = runCli({QStringLiteral("-o"), tmp.filePath(QStringLiteral("again.epub")), folder});
            QCOMPARE(again.exitCode, 0);
            // Byte for byte, so the drawing depends on the settings alone and not on a clock or a
            // random number. The other title below must change it, which shows that the comparison
            // is not of two blank covers.
            QCOMPARE(EpubFile(tmp.filePath(QStringLiteral("again.epub"))).read(QStringLiteral("EPUB/cover.png")),
                     image);
            const Run other = runCli({QStringLiteral("--title"), QStringLiteral("Another Road"), QStringLiteral("-o"),
                                      tmp.filePath(QStringLiteral("other.epub")), folder});
            QCOMPARE(other.exitCode, 0);
            QVERIFY(EpubFile(tmp.filePath(QStringLiteral("other.epub"))).read(QStringLiteral("EPUB/cover.png"))
                    != image);
        }
    }

    // The folder's own settings file: the book made with what it says, an option over it,
    // the listing saying whence each setting came, and a template that --init writes once.
    void settings_file()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("long-road"));
        writeFile(folder, QStringLiteral("one.txt"), "One\nIt was the first.\n\nAnd so it went.\n");
        const Run init = runCli({QStringLiteral("--init"), folder});
        QCOMPARE(init.exitCode, 0);
        QCOMPARE(init.out, QStringLiteral("wrote %1/book.yaml\n").arg(folder));
        // The second --init finds a file and must not write over it, since by then it may hold the
        // user's own settings.
        const Run again = runCli({QStringLiteral("--init"), folder});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("book.yaml: is there already: it is left as it is")),
                 qPrintable(again.err));

        // Replaces the template with settings of every kind used here, in ten lines. The messages
        // below give the lines by number: the title is the first, the authors the third, the
        // misspelled key the ninth and the key of escapes the tenth.
        writeFile(folder, QStringLiteral("book.yaml"),
                  "title: The Long Road\nsubtitle: A Journey\nauthor: [A. Writer, B. Writer]\nlanguage: de\n"
                  "identifier: urn:uuid:12345678-1234-1234-1234-123456789abc\nseries: Roads\nseries-index: 2\n"
                  "paragraphs: blank\nautor: typo\n\"\\e]2;PWNED\\a\": x\n");
        // The file says German and the option French. The listing must show the value that holds
        // and say whether it came from the file with its line, from an option, or from neither.
        const Run listing =
            runCli({QStringLiteral("--list"), QStringLiteral("--language"), QStringLiteral("fr"), folder});
        QCOMPARE(listing.exitCode, 0);
        for (const QString& line :
             {QStringLiteral("  title           The Long Road  (book.yaml, line 1)"),
              QStringLiteral("  author          A. Writer, B. Writer  (book.yaml, line 3)"),
              QStringLiteral("  language        fr  (option)"), QStringLiteral("  sort            natural  (default)")})
            QVERIFY2(listing.out.contains(line + u'\n'), qPrintable(listing.out));
        QVERIFY2(listing.err.contains(QStringLiteral(
                     "warning: book.yaml: line 9: unknown key 'autor', passed over: did you mean 'author'?")),
                 qPrintable(listing.err));
        // A key of escapes is shown as ls shows such a name, never acted on by the terminal.
        QVERIFY2(listing.err.contains(QStringLiteral("warning: book.yaml: line 10: unknown key '\\033]2;PWNED\\a', "
                                                     "passed over\n")),
                 qPrintable(listing.err));
        QVERIFY2(!listing.err.contains(u'\x1b'), qPrintable(listing.err));

        // The conversion under the same option, to show that the book is made with what the
        // listing said.
        const Run run = runCli({QStringLiteral("--language"), QStringLiteral("fr"), folder});
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        const auto meta = book.metadata();
        QCOMPARE(meta.title, QStringLiteral("The Long Road"));
        QCOMPARE(meta.creators, (QStringList{QStringLiteral("A. Writer"), QStringLiteral("B. Writer")}));
        QCOMPARE(meta.language, QStringLiteral("fr"));
        QCOMPARE(meta.identifier, QStringLiteral("urn:uuid:12345678-1234-1234-1234-123456789abc"));
        const QByteArray opf = book.read(QStringLiteral("EPUB/content.opf"));
        QVERIFY2(opf.contains("<meta property=\"belongs-to-collection\" id=\"series\">Roads</meta>"), opf.constData());
        QVERIFY(opf.contains("<dc:title id=\"subtitle\">A Journey</dc:title>"));
        // The blank line in the text starts a new paragraph because the file says so; by default
        // it would have been two line breaks.
        QVERIFY(
            book.chapter(QStringLiteral("one.txt.xhtml")).contains("<p>It was the first.</p><p>And so it went.</p>"));
    }

    // --init writes the settings given with it, each in place of its default, and the folder
    // then converts as those options would have it; what is not a setting is refused (usage).
    void init_writes_the_options_given()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("long-road"));
        writeFile(folder, QStringLiteral("one.txt"), "One\nIt was the first.\n\nAnd so it went.\n");
        // The pattern is given without --chapters, and the file must still say that chapters are
        // found at headings, as a pattern has no use otherwise. The language is a withdrawn code,
        // and the one that replaced it is what gets written.
        const Run init = runCli({QStringLiteral("--init"), QStringLiteral("--title"), QStringLiteral("T"),
                                 QStringLiteral("--paragraphs"), QStringLiteral("auto"), QStringLiteral("--author"),
                                 QStringLiteral("A. Writer"), QStringLiteral("--language"), QStringLiteral("iw"),
                                 QStringLiteral("--chapter-pattern"), QStringLiteral("Kapitel \\d+"), folder});
        QCOMPARE(init.exitCode, 0);
        QCOMPARE(init.out, QStringLiteral("wrote %1/book.yaml\n").arg(folder));
        QCOMPARE(init.err,
                 QStringLiteral("bindery-cli: warning: language: 'iw' is a withdrawn code: the book says "
                                "he, the code that replaced it\n"));
        QFile file(QDir(folder).filePath(QStringLiteral("book.yaml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Settings that were given stand in the place of their defaults, under the explanation the
        // template has for them; one that was not given and has no default stays commented out, as
        // the subtitle does.
        for (const QString& line :
             {QStringLiteral("# The book's title, as readers show it in their library.\ntitle: T\n"),
              QStringLiteral("\nauthor: A. Writer\n"), QStringLiteral("\nlanguage: he\n"),
              QStringLiteral("\nparagraphs: auto\n"), QStringLiteral("\nchapters: headings\n"),
              QStringLiteral("\nchapter-pattern: Kapitel \\d+\n"), QStringLiteral("\nmarkup: html\n"),
              QStringLiteral("\n# subtitle: \n")})
            QVERIFY2(text.contains(line), qPrintable(text));
        const Run listing = runCli({QStringLiteral("--list"), folder});
        QCOMPARE(listing.exitCode, 0);
        // The numbers are the places of these settings in the template, so adding or removing a
        // line of it above them changes what is expected here.
        for (const QString& line : {QStringLiteral("  title           T  (book.yaml, line 6)"),
                                    QStringLiteral("  paragraphs      auto  (book.yaml, line 37)")})
            QVERIFY2(listing.out.contains(line + u'\n'), qPrintable(listing.out));
        // Without options this time: the file alone must lead to the same book. The chapter has no
        // heading that fits the pattern and so stays whole.
        const Run run = runCli({folder});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());  // the file says he: nothing to warn of
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QCOMPARE(book.metadata().title, QStringLiteral("T"));
        QCOMPARE(book.metadata().creators, QStringList{QStringLiteral("A. Writer")});
        QCOMPARE(book.metadata().language, QStringLiteral("he"));
        QVERIFY(
            book.chapter(QStringLiteral("one.txt.xhtml")).contains("<p>It was the first.</p><p>And so it went.</p>"));
    }

    // -o naming nothing that is there and no book's name is a folder not made yet: refused
    // before anything is read or written, and nothing beside it changes.
    void output_to_no_such_folder_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("refused");
        // {tmp} becomes the test's folder. Three outputs name a folder that is not there and are
        // refused; two names are told to be books by their ending, in either case of letters; and
        // the last is a file that exists, whose name then needs no ending.
        QTest::newRow("a folder not made") << "{tmp}/Books" << true;
        QTest::newRow("a folder not made, with a slash") << "{tmp}/Books/" << true;
        QTest::newRow("inside a folder not made") << "{tmp}/Books/novel" << true;
        QTest::newRow("a name ending in .epub") << "{tmp}/novel.epub" << false;
        QTest::newRow("ending in .EPUB") << "{tmp}/novel.EPUB" << false;
        QTest::newRow("a file that is there") << "{tmp}/earlier" << false;
    }
    void output_to_no_such_folder()
    {
        QFETCH(QString, output);
        QFETCH(bool, refused);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("novel"));
        writeFile(folder, QStringLiteral("a.txt"), "Chapter\nthe user's own text");
        writeFile(tmp.path(), QStringLiteral("earlier"), "an earlier book");
        output.replace(QStringLiteral("{tmp}"), tmp.path());
        const auto before = snapshot(tmp.path());
        const Run run = runCli({QStringLiteral("-o"), output, folder});
        if (refused) {
            // Exit code 2, for a command that was given wrongly, where a conversion that failed
            // gives 1. The path in the message is the one typed, with its slash if it had one.
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.err,
                     QStringLiteral("bindery-cli: error: no such folder: %1; give a folder that exists, or a "
                                    "name ending in .epub\nTry 'bindery-cli --help' for more information.\n")
                         .arg(output));
            QCOMPARE(snapshot(tmp.path()), before);
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, success);
        // EPUBCheck takes a book by its name.
        const QString checked = tmp.filePath(QStringLiteral("checked.epub"));
        QVERIFY(QFile::copy(output, checked));
        VERIFY_EPUBCHECK(checked);
    }

    // Each language as the registry writes it, in the package and in every document, whether
    // the option or the settings file gives it; a withdrawn code replaced with a warning.
    void language_tags_as_registered_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("inSettings");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("warning");
        // Codes of three letters become the short ones where those exist, German by either of its
        // two codes, and region and script get their usual capitals. None of this draws a warning,
        // as the language meant is the same; a withdrawn code does.
        QTest::newRow("eng") << "eng" << false << "en"
                             << "";
        QTest::newRow("deu") << "deu" << false << "de"
                             << "";
        QTest::newRow("ger") << "ger" << true << "de"
                             << "";
        QTest::newRow("fre") << "fre" << false << "fr"
                             << "";
        QTest::newRow("pt-br") << "pt-br" << true << "pt-BR"
                               << "";
        QTest::newRow("zh-hant") << "zh-hant" << false << "zh-Hant"
                                 << "";
        QTest::newRow("iw") << "iw" << false << "he"
                            << "language: 'iw' is a withdrawn code: the book says he, the code that replaced it";
        // Just the first part is replaced, and the region stays. The message names the part that
        // was withdrawn, not the whole tag.
        QTest::newRow("in-ID, in the settings file")
            << "in-ID" << true << "id-ID"
            << "language: 'in' is a withdrawn code: the book says id, the code that replaced it";
    }
    void language_tags_as_registered()
    {
        QFETCH(QString, given);
        QFETCH(bool, inSettings);
        QFETCH(QString, written);
        QFETCH(QString, warning);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        writeFile(folder, QStringLiteral("one.txt"), "One\nThe first chapter.\n");
        writeFile(folder, QStringLiteral("two.txt"), "Two\nThe second chapter.\n");
        QStringList arguments{folder};
        if (inSettings)
            writeFile(folder, QStringLiteral("book.yaml"), "title: T\nlanguage: " + given.toUtf8() + '\n');
        else
            arguments = QStringList{QStringLiteral("--language"), given, folder};
        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, warning.isEmpty() ? QString() : QStringLiteral("bindery-cli: warning: ") + warning + u'\n');
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QCOMPARE(book.metadata().language, written);
        // Looked for in both chapters and in the navigation document, since a book that declared
        // its language just in the package would be read out with a wrong voice.
        const QByteArray lang = "lang=\"" + written.toUtf8() + '"';
        for (const char* href : {"one.txt.xhtml", "two.txt.xhtml", "nav.xhtml"})
            QVERIFY2(book.chapter(QString::fromLatin1(href)).contains(lang), href);
    }

    // Chapters found inside one file at their headings: listed before converting, each its
    // own document in the reading order and the table of contents.
    void chapters_at_headings()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("in"));
        writeFile(folder, QStringLiteral("novel.txt"),
                  "The Novel\nBy A. Writer\n\nCHAPTER I.\nThe Beginning\n\nIt was <i>dark</i>.\n\n"
                  "CHAPTER II.\n\nIt was light.\n\nEpilogue\n\nThe end.\n");
        // A file without a heading stays one chapter, and the listing says so, since the user
        // asked for headings. It sorts before novel.txt, as t comes before v.
        writeFile(folder, QStringLiteral("notes.txt"), "Notes\nNo heading here.\n");
        const QStringList options{QStringLiteral("--chapters"), QStringLiteral("headings"), QStringLiteral("--sort"),
                                  QStringLiteral("name")};
        const Run listing = runCli(options + QStringList{QStringLiteral("--list"), folder});
        QCOMPARE(listing.exitCode, 0);
        const QStringList lines = listing.out.split(u'\n');
        QVERIFY2(lines.value(0).startsWith(
                     QStringLiteral("   1  notes.txt  \"Notes\"  23 bytes  (no chapter heading found in it)")),
                 qPrintable(listing.out));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("   2  novel.txt  \"The Novel\"")), qPrintable(listing.out));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("   3  novel.txt:4  \"CHAPTER I. The Beginning\"")),
                 qPrintable(listing.out));
        QVERIFY2(lines.value(3).startsWith(QStringLiteral("   4  novel.txt:9  \"CHAPTER II.\"")),
                 qPrintable(listing.out));
        QVERIFY2(lines.value(4).startsWith(QStringLiteral("   5  novel.txt:13  \"Epilogue\"")),
                 qPrintable(listing.out));
        QVERIFY2(lines.value(5).startsWith(QStringLiteral("5 chapters, ")), qPrintable(listing.out));

        const Run run = runCli(options + QStringList{folder});
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        // The first chapter of a file has the file's plain name and the others are numbered from
        // 2, in reading order.
        QCOMPARE(book.spineHrefs(),
                 (QStringList{QStringLiteral("nav.xhtml"), QStringLiteral("notes.txt.xhtml"),
                              QStringLiteral("novel.txt.xhtml"), QStringLiteral("novel.txt-2.xhtml"),
                              QStringLiteral("novel.txt-3.xhtml"), QStringLiteral("novel.txt-4.xhtml")}));
        // Heading and subtitle are joined into one title, and neither appears again in the body.
        QVERIFY(book.chapter(QStringLiteral("novel.txt-2.xhtml"))
                    .contains("<body><h1>CHAPTER I. The Beginning</h1><p>It was <i>dark</i>.</p></body>"));
        const ReaderView view = readInEngine(path);
        QVERIFY2(view.problem.isEmpty(), qPrintable(view.problem));
        QCOMPARE(view.tocLabels,
                 (QStringList{QStringLiteral("Notes"), QStringLiteral("The Novel"),
                              QStringLiteral("CHAPTER I. The Beginning"), QStringLiteral("CHAPTER II."),
                              QStringLiteral("Epilogue")}));
        QCOMPARE(view.textOf(QStringLiteral("novel.txt-3.xhtml")), QStringLiteral("CHAPTER II. It was light."));
    }

    // A formatting element never closed stays open, as HTML has it; the conversion says where.
    void unclosed_formatting_is_a_warning()
    {
        QTemporaryDir tmp;
        // The first file leaves its bold open from the third line on, the second closes its
        // italic. One warning must come of it, which names the file, the line and what it does to
        // the chapter.
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Title\nline two\nuse the <b> element\nmore\n");
        writeFile(tmp.path(), QStringLiteral("b.txt"), "Title\n<i>closed</i>\n");
        const Run run = runCli({QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, success);
        QCOMPARE(run.err,
                 QStringLiteral("bindery-cli: warning: a.txt: <b> opened at line 3 is never closed: the rest of the "
                                "chapter is bold\n"));
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("output.epub")));
    }

    void listing_follows_the_book_order()
    {
        QTemporaryDir tmp;
        for (const char* name : {"Chapter 10.txt", "Chapter 9.txt", "notes.md"})
            writeFile(tmp.path(), QString::fromUtf8(name), "T\n");
        // A folder whose name ends in .txt takes a place in the listing as something that cannot
        // be converted, and is not skipped quietly. It counts among the chapters but adds no
        // bytes, so the total is the four of the two files.
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("Chapter 11.txt")));
        const Run run =
            runCli({QStringLiteral("--list"), QStringLiteral("--sort"), QStringLiteral("natural"), tmp.path()});
        QCOMPARE(withIdentifierShown(run.out),
                 QStringLiteral("   1  Chapter 9.txt  \"T\"  2 bytes\n"
                                "   2  Chapter 10.txt  \"T\"  2 bytes\n"
                                "   3  Chapter 11.txt  cannot be converted: is a folder\n"
                                "3 chapters, 4 bytes; the book would be written to %1/output.epub\n"
                                "order: natural (file names, numbers by value)\n"
                                "identifier: urn:uuid:{uuid}  (from the folder's name and the title)\n")
                     .arg(tmp.path()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("output.epub"))));
    }

    // The summary says what was passed over, the order the book takes and its identifier.
    void listing_summary()
    {
        QTemporaryDir tmp;
        // Two chapters, and two names with the right ending in the wrong case. The latter are not
        // chapters but look as if they were meant to be, so the summary names them along with the
        // sub-folder.
        for (const char* name : {"Chapter 10.txt", "Chapter 9.txt", "NOTES.TXT", "b.Txt"})
            writeFile(tmp.path(), QString::fromUtf8(name), "T\n");
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("drafts")));
        const Run run =
            runCli({QStringLiteral("--list"), QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(
            withIdentifierShown(run.out),
            QStringLiteral("   1  Chapter 10.txt  \"T\"  2 bytes\n"
                           "   2  Chapter 9.txt  \"T\"  2 bytes\n"
                           "2 chapters, 4 bytes; the book would be written to %1/output.epub\n"
                           "passed over: 1 sub-folder (drafts), never searched; 2 names (b.Txt, NOTES.TXT) not ending "
                           "in .txt in lower case, which a chapter's name must\n"
                           "order: name (file names, letter case aside)\n"
                           "identifier: urn:uuid:{uuid}  (from the folder's name and the title)\n")
                .arg(tmp.path()));
        // Each order named as it is taken, natural with no option.
        const QList<std::pair<QStringList, QString>> orders{
            {{}, QStringLiteral("natural (file names, numbers by value)")},
            {{QStringLiteral("--sort"), QStringLiteral("natural")},
             QStringLiteral("natural (file names, numbers by value)")},
            {{QStringLiteral("--sort"), QStringLiteral("listing")},
             QStringLiteral("listing (as the file system lists the folder)")}};
        for (const auto& [options, order] : orders) {
            const Run listed = runCli(options + QStringList{QStringLiteral("--list"), tmp.path()});
            QCOMPARE(listed.exitCode, 0);
            QVERIFY2(listed.out.contains(QStringLiteral("\norder: ") + order + u'\n'), qPrintable(listed.out));
            // The order is stated without a hint at the option that would change it.
            QVERIFY2(!listed.out.contains(QStringLiteral("--sort")), qPrintable(listed.out));  // no hint
        }
        QTemporaryDir empty;
        // With nothing in the folder and standard output as the target, the summary has to word
        // both otherwise: no chapters, and no path.
        const Run none = runCli({QStringLiteral("--list"), QStringLiteral("-o"), QStringLiteral("-"), empty.path()});
        QCOMPARE(
            withIdentifierShown(none.out),
            QStringLiteral("no chapters: the book would hold only its table of contents, written to standard output\n")
                + listedDefaults);
    }

    // Names are shown with control characters escaped, as ls shows them, never raw.
    void control_characters_in_names()
    {
        QTemporaryDir tmp;
        // A line break in a name would make one chapter look like two lines of the listing, and an
        // escape sequence would colour the rest of the terminal. Both must appear spelled out, in
        // the listing and in the error.
        writeFile(tmp.path(), QStringLiteral("two\nlines.txt"), "T\n");
        writeFile(tmp.path(), QStringLiteral("red\x1b[31m.txt"), "");
        const Run run =
            runCli({QStringLiteral("--list"), QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
        QVERIFY2(run.out.startsWith(QStringLiteral("   1  red\\033[31m.txt  cannot be converted: the file is empty\n"
                                                   "   2  two\\nlines.txt  \"T\"  2 bytes\n")),
                 qPrintable(run.out));
        const Run convert = runCli({QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
        QCOMPARE(convert.err, QStringLiteral("bindery-cli: error: red\\033[31m.txt: the file is empty\n"));
    }

    // The output is never one of the sources: not a chapter however its path is spelled,
    // not a .txt name in the folder. A folder as output takes output.epub; "-" is
    // standard output, and the success line goes to standard error.
#ifdef Q_OS_UNIX
    // Standard output a terminal (script(1) gives the program one): no book's bytes there.
    void book_never_written_to_a_terminal()
    {
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Title\nbody\n");
        QProcess script;
        script.start(QStringLiteral("script"),
                     {QStringLiteral("-qec"),
                      QStringLiteral("'%1' -o - '%2'").arg(QStringLiteral(BINDERY_CLI), tmp.path()),
                      QStringLiteral("/dev/null")});
        QVERIFY(script.waitForFinished(60000));
        const QString seen = QString::fromUtf8(script.readAllStandardOutput());
        QCOMPARE(script.exitCode(), 1);
        QVERIFY2(seen.contains(QStringLiteral(
                     "bindery-cli: error: not writing a book to a terminal: redirect it, or give -o FILE")),
                 qPrintable(seen));
        // A ZIP file begins with these two letters, so their absence shows that not even the start
        // of the book was printed.
        QVERIFY(!seen.contains(QStringLiteral("PK")));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("output.epub"))));
    }
#endif

    void output_choices_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        // The first three outputs are the same chapter under three paths: plainly, by way of the
        // folder above, and through a link. A comparison of the paths as typed would miss the
        // second and third.
        QTest::newRow("a chapter") << "{folder}/a.txt"
                                   << "{output}: is one of the folder's chapters: the book would overwrite it";
        QTest::newRow("a chapter, spelled another way")
            << "{folder}/../book/./a.txt"
            << "{output}: is one of the folder's chapters: the book would overwrite it";
        QTest::newRow("a link to a chapter")
            << "{tmp}/link.txt"
            << "{output}: is one of the folder's chapters: the book would overwrite it";
        // This file does not exist yet, so nothing would be lost by writing it. It is refused
        // because its name would make the book a chapter of the next conversion.
        QTest::newRow("a .txt name in the folder")
            << "{folder}/book.txt"
            << "{output}: ends in .txt inside the folder: the next conversion would read the book as a chapter";
        QTest::newRow("a folder") << "{tmp}/shelf"
                                  << "";
        QTest::newRow("a link given, followed") << "{tmp}/shelf-link.epub"
                                                << "";
        QTest::newRow("standard output") << "-"
                                         << "";
    }
    void output_choices()
    {
        QFETCH(QString, output);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        writeFile(folder, QStringLiteral("a.txt"), "Chapter\nthe user's own text");
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("shelf")));
        QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("a.txt")), tmp.filePath(QStringLiteral("link.txt"))));
        // The link points at a book that is not there yet, in the place where the row that names
        // the folder puts it. Both rows thus end in the same file, which one check at the end can
        // look at.
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("shelf/output.epub")),
                            tmp.filePath(QStringLiteral("shelf-link.epub"))));
        // {output} in the message is filled in last, from the output with its own places already
        // replaced, as the message repeats the path as it was given.
        output.replace(QStringLiteral("{folder}"), folder).replace(QStringLiteral("{tmp}"), tmp.path());
        error.replace(QStringLiteral("{output}"), output);
        const auto before = snapshot(tmp.path());
        const Run run = runCli({QStringLiteral("-o"), output, folder});
        if (!error.isEmpty()) {
            QCOMPARE(run.err, QStringLiteral("bindery-cli: error: ") + error + u'\n');
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(snapshot(tmp.path()), before);
            return;
        }
        QCOMPARE(run.exitCode, 0);
        // The book takes standard output, so the success line moves to standard error, where it
        // cannot end up among the book's bytes. No file is made anywhere.
        if (output == u"-") {
            QCOMPARE(run.err, success);
            QVERIFY(run.out.startsWith(QStringLiteral("PK")));  // the book itself
            QCOMPARE(snapshot(tmp.path()), before);
        } else {
            QCOMPARE(run.out, success);
            VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("shelf/output.epub")));
            // The book went to what the link points at; the link itself was not replaced by a
            // file.
            QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("shelf-link.epub"))).isSymLink());  // an -o link stays
        }
    }

#ifdef Q_OS_UNIX  // hard links
    // A book that is one of the chapters is the fault reported, even when a chapter before it
    // in the book's order fails too: nothing of the folder is at risk, whichever is mended first.
    void output_over_a_chapter_is_reported_first_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("the chapter") << "{folder}/b.txt";
        QTest::newRow("a link to it") << "{tmp}/link.txt";
        QTest::newRow("a hard link to it") << "{tmp}/hard.epub";
    }
    void output_over_a_chapter_is_reported_first()
    {
        QFETCH(QString, output);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        // In order by name this file comes first and is a fault of its own, which reading the
        // chapters one after another would report before b.txt is looked at.
        writeFile(folder, QStringLiteral("a.txt"), "");  // empty: cannot be a chapter
        writeFile(folder, QStringLiteral("b.txt"), "Chapter\nthe user's own text");
        const QByteArray chapter = QFile::encodeName(QDir(folder).filePath(QStringLiteral("b.txt")));
        QVERIFY(QFile::link(QString::fromLocal8Bit(chapter), tmp.filePath(QStringLiteral("link.txt"))));
        // A hard link has a path of its own and points at nothing, so resolving links does not
        // help: it can be told from an unrelated file just by comparing the files' identity on the
        // disk.
        QCOMPARE(::link(chapter.constData(), QFile::encodeName(tmp.filePath(QStringLiteral("hard.epub"))).constData()),
                 0);
        output.replace(QStringLiteral("{folder}"), folder).replace(QStringLiteral("{tmp}"), tmp.path());
        const auto before = snapshot(tmp.path());
        const Run run =
            runCli({QStringLiteral("--sort"), QStringLiteral("name"), QStringLiteral("-o"), output, folder});
        QCOMPARE(run.err,
                 QStringLiteral("bindery-cli: error: ") + output
                     + QStringLiteral(": is one of the folder's chapters: the book would overwrite it\n"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(snapshot(tmp.path()), before);
    }
#endif

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("stderrStart");
        // Commands that are wrong in themselves. The folder x of these rows is not made by the
        // test: the options are judged before the folder is looked at, or the message would be
        // about a missing folder and the exit code 1.
        QTest::newRow("no folder") << QStringList{} << 2 << ""
                                   << "bindery-cli: error: no FOLDER given";
        QTest::newRow("two folders") << QStringList{"a", "b"} << 2 << ""
                                     << "bindery-cli: error: one FOLDER only, 2 given";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "x"} << 2 << ""
                                        << "bindery-cli: error: Unknown option 'frobnicate'.";
        QTest::newRow("bad sort") << QStringList{"--sort", "size", "x"} << 2 << ""
                                  << "bindery-cli: error: --sort: 'size' is not one of listing, name, natural";
        QTest::newRow("bad language") << QStringList{"--language", "english!", "x"} << 2 << ""
                                      << "bindery-cli: error: --language: 'english!' is not a language tag";
        QTest::newRow("country code as language")
            << QStringList{"--language", "us", "x"} << 2 << ""
            << "bindery-cli: error: --language: 'us' is a country code, not a language: did you mean en-US or es-US?";
        QTest::newRow("bad paragraphs") << QStringList{"--paragraphs", "blnk", "x"} << 2 << ""
                                        << "bindery-cli: error: --paragraphs: 'blnk' is not one of lines, blank, "
                                           "single, auto";
        QTest::newRow("bad markup") << QStringList{"--markup", "md", "x"} << 2 << ""
                                    << "bindery-cli: error: --markup: 'md' is not one of html, text";
        QTest::newRow("bad chapters") << QStringList{"--chapters", "heading", "x"} << 2 << ""
                                      << "bindery-cli: error: --chapters: 'heading' is not one of files, headings";
        // The pattern ends after its twelfth character with the parenthesis still open, hence the
        // offset of 12.
        QTest::newRow("bad chapter pattern")
            << QStringList{"--chapter-pattern", "Kapitel (\\d+", "x"} << 2 << ""
            << "bindery-cli: error: --chapter-pattern: 'Kapitel (\\d+' is not a regular expression: missing closing "
               "parenthesis at offset 12";
        QTest::newRow("chapter pattern with chapters from files")
            << QStringList{"--chapters", "files", "--chapter-pattern", "x", "x"} << 2 << ""
            << "bindery-cli: error: --chapter-pattern finds chapters at headings: not with --chapters files";
        // The pattern alone would imply headings; together with an explicit request for files, the
        // two contradict each other, and neither is quietly dropped.
        QTest::newRow("bad split size") << QStringList{"--split-size", "260k", "x"} << 2 << ""
                                        << "bindery-cli: error: --split-size: '260k' is not a whole number of KB such "
                                           "as 260, or 0 for no split";
        // Empty and blank values are told apart in the message, and both differ from leaving the
        // option out, which would give the default.
        QTest::newRow("empty title") << QStringList{"--title", " ", "x"} << 2 << ""
                                     << "bindery-cli: error: --title: holds only spaces: a text is expected";
        QTest::newRow("title of nothing") << QStringList{"--title", "", "x"} << 2 << ""
                                          << "bindery-cli: error: --title: is empty: a text is expected";
        QTest::newRow("identifier of spaces") << QStringList{"--identifier", "\t ", "x"} << 2 << ""
                                              << "bindery-cli: error: --identifier: holds only spaces: a text is "
                                                 "expected";
        QTest::newRow("author of nothing") << QStringList{"--author", "", "x"} << 2 << ""
                                           << "bindery-cli: error: --author: is empty: a name, or a list of names "
                                              "is expected";
        QTest::newRow("language of nothing") << QStringList{"--language", "", "x"} << 2 << ""
                                             << "bindery-cli: error: --language: is empty: a language tag such as en "
                                                "or pt-BR is expected";
        QTest::newRow("output to no such folder")
            << QStringList{"-o", "/nonexistent/Books", "x"} << 2 << ""
            << "bindery-cli: error: no such folder: /nonexistent/Books; give a folder that exists, or a name ending "
               "in .epub";
        QTest::newRow("output to no such folder, with a slash")
            << QStringList{"-o", "/nonexistent/Books/", "x"} << 2 << ""
            << "bindery-cli: error: no such folder: /nonexistent/Books/; give a folder that exists, or a name "
               "ending in .epub";
        // The error repeats what was typed, here control characters that would change the
        // terminal's title, so it has to spell them out.
        QTest::newRow("output to no such folder, its name of escapes")
            << QStringList{"--output", "\x1b]2;PWNED\x07", "x"} << 2 << ""
            << "bindery-cli: error: no such folder: \\033]2;PWNED\\a; give a folder that exists, or a name ending "
               "in .epub";
        QTest::newRow("init with an output") << QStringList{"--init", "-o", "book.epub", "x"} << 2 << ""
                                             << "bindery-cli: error: -o (--output) is not a setting: --init writes "
                                                "only the folder's settings";
        QTest::newRow("init with a listing") << QStringList{"--list", "--init", "x"} << 2 << ""
                                             << "bindery-cli: error: --list is not a setting: --init writes only the "
                                                "folder's settings";
        QTest::newRow("title of control characters")
            << QStringList{"--title", "\x01\x02", "x"} << 2 << ""
            << "bindery-cli: error: --title: holds only control characters: a text is expected";
        QTest::newRow("author of control characters")
            << QStringList{"--author", "\x7f", "x"} << 2 << ""
            << "bindery-cli: error: --author: holds only control characters: a text is expected";
        QTest::newRow("a value of escapes, shown escaped")
            << QStringList{"--sort", "\x1b]2;PWNED\x07", "x"} << 2 << ""
            << "bindery-cli: error: --sort: '\\033]2;PWNED\\a' is not one of listing, name, natural";
        QTest::newRow("option without value") << QStringList{"x", "--title"} << 2 << ""
                                              << "bindery-cli: error: Missing value after '--title'.";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: "
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "bindery-cli 0."
                                 << "";
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrStart);
        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Each stream is either empty or starts as expected.
        QVERIFY2(stdoutStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(stdoutStart), qPrintable(run.out));
        QVERIFY2(stderrStart.isEmpty() ? run.err.isEmpty() : run.err.startsWith(stderrStart), qPrintable(run.err));
        // A usage error is one line and a pointer to --help, not the whole help.
        if (exitCode == 2)
            QVERIFY2(run.err.endsWith(QStringLiteral("\nTry 'bindery-cli --help' for more information.\n"))
                         && run.err.count(u'\n') == 2,
                     qPrintable(run.err));
    }

    // Each failure: exit 1, one line naming the file and the cause, and the folder (with an
    // earlier book in it) exactly as it was.
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // The names in the first column are those that setUpFailure knows, apart from a few that
        // the test itself turns into arguments. The messages are compared by their start; {folder}
        // and {outside} are filled in when the row is run.
        QTest::newRow("empty file") << "empty"
                                    << "b.txt: the file is empty";
        QTest::newRow("the folder's settings file")
            << "settings"
            << "book.yaml: line 3: paragraphs: 'blnk' is not one of lines, blank, single, auto";
        QTest::newRow("folder named x.txt") << "folder"
                                            << "x.txt: is a folder";
        // The byte is counted from 0, line and column from 1, as in the listing's message. The row
        // after it has the same fault millions of bytes into a long file.
        QTest::newRow("invalid bytes")
            << "latin1"
            << "bad.txt: not valid UTF-8 at byte 9 (line 2, column 4); it looks like Windows-1252: save it as UTF-8";
        // Its pieces written, and on their way to the disk, before the fault is found.
        QTest::newRow("invalid bytes found while its pieces are written")
            << "long-latin1"
            << "bad.txt: not valid UTF-8 at byte 40000009 (line 400002, column 4); it looks like Windows-1252: save it "
               "as UTF-8";
        // The system's own words for a link whose target is missing, with the chapter's name and
        // not the target's. The lock file of an editor is the same case with a hint added, as its
        // name says what it is.
        QTest::newRow("dangling link") << "dangling"
                                       << "gone.txt: No such file or directory";
        QTest::newRow("editor's lock file")
            << "lock-file"
            << ".#a.txt: No such file or directory; it is an editor's lock file: close the editor or delete it";
        QTest::newRow("a chapter pattern that backtracks without end")
            << "costly-pattern"
            << "long.txt: line 2: the chapter pattern '(a+)+$' costs too much to match (it backtracks without end): "
               "write it without nested repeats such as (a+)+";
        QTest::newRow("metadata of control characters")
            << "control-metadata"
            << "book.yaml: line 2: author: holds only control characters: a text is expected";
        QTest::newRow("a value of escapes, shown escaped")
            << "escape-in-setting"
            << "book.yaml: line 1: sort: '\\033]2;PWNED\\a' is not one of listing, name, natural";
        QTest::newRow("a date on no calendar")
            << "settings-date"
            << "book.yaml: line 2: date: '2024-13-45' is not a date such as 2024 or 2024-05-17";
        QTest::newRow("an empty title") << "settings-empty-title"
                                        << "book.yaml: line 1: title: is empty: a text is expected";
        QTest::newRow("an identifier of spaces")
            << "settings-blank-identifier"
            << "book.yaml: line 3: identifier: holds only spaces: a text is expected";
        QTest::newRow("a cover not there") << "missing-cover"
                                           << "book.yaml: line 3: cover-image: missing.jpg: no such file in the folder";
        QTest::newRow("UTF-16 without a byte-order mark")
            << "utf16-without-bom"
            << "ru.txt: not text: 11 of its first 20 bytes are control characters; it looks like UTF-16 without a "
               "byte-order mark: save it as UTF-8";
#ifdef Q_OS_UNIX  // Windows has no named pipes among files, and its names are UTF-16
        QTest::newRow("named pipe") << "fifo"
                                    << "pipe.txt: not a regular file";
        QTest::newRow("name not UTF-8") << "undecodable-name"
                                        << "latin1-\uFFFD.txt: name is not UTF-8: rename it";
#endif
        // What a downloaded folder may hold, pointing at the user's own files beside it.
        QTest::newRow("output a link out of the folder")
            << "output-link"
            << "{folder}/output.epub: is a link to {outside}/victim.txt: remove it, or give -o";
        // -o naming the folder: output.epub there is still the folder's.
        QTest::newRow("output a link out of the folder, -o naming the folder")
            << "output-link -o folder"
            << "{folder}/output.epub: is a link to {outside}/victim.txt: remove it, or give -o";
        QTest::newRow("output a link to nothing yet")
            << "output-dangling"
            << "{folder}/output.epub: is a link to {outside}/new.epub: remove it, or give -o";
        // A chapter that points at a file outside would put that file's text into a book that may
        // be passed on. The message names the target, so that the user sees where the link leads.
        QTest::newRow("a chapter linked out of the folder")
            << "chapter-link-out"
            << "notes.txt: is a link to {outside}/victim.txt, outside the folder: a chapter is a file in it";
        // The first step stays inside the folder and the second leaves it, so looking at the first
        // target alone is not enough.
        QTest::newRow("a chapter linked out through a link inside")
            << "chapter-link-chain"
            << "notes.txt: is a link to sub/mid, which leads to {outside}/victim.txt, outside the folder: a chapter is "
               "a file in it";
        QTest::newRow("a chapter linked to the folder itself")
            << "chapter-link-folder" << "notes.txt: is a link to ., the folder itself: a chapter is a file in it";
        QTest::newRow("the settings file linked out of the folder")
            << "settings-link-out"
            << "book.yaml: is a link to {outside}/outside.yaml, outside the folder: a settings file is a file in it";
#ifdef Q_OS_UNIX
        // A book written through this link would vanish without an error. It is refused for being
        // a link, before anything is opened.
        QTest::newRow("output a link to a device")
            << "output-null"
            << "{folder}/output.epub: is a link to /dev/null: remove it, or give -o";
        QTest::newRow("output a named pipe") << "output-fifo"
                                             << "{folder}/output.epub: is a named pipe: remove it, or give -o";
        QTest::newRow("output a named pipe, -o naming the folder")
            << "output-fifo -o folder" << "{folder}/output.epub: is a named pipe: remove it, or give -o";
        QTest::newRow("the settings file a named pipe") << "settings-fifo"
                                                        << "book.yaml: not a regular file";
#endif
        QTest::newRow("folder removed") << "vanished"
                                        << "{folder}/removed: no such folder";
        QTest::newRow("folder is a file") << "file-as-folder"
                                          << "{folder}/a.txt: not a folder";
        QTest::newRow("output is a folder") << "output-folder"
                                            << "{folder}/output.epub: is a folder";
        // The message ends after the path, because the cause in the system's words is left open
        // here.
        QTest::newRow("output folder missing") << "no-output-dir"
                                               << "{folder}/missing/book.epub: ";
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString folder = tmp.path();
        // Declared before the guard below, so that it is destroyed after it. The files in it stand
        // for what a user has beside a downloaded folder.
        const QTemporaryDir outsideDir;  // the user's own files, which the folder's links point at
        const QString outside = outsideDir.path();
        makeOutside(outside);
        // Runs when the function is left, also by a check that fails half-way, and before the
        // temporary folders are removed, since it was made after them.
        const auto cleanup = qScopeGuard([&] { tearDownFailure(folder); });
        // The ending " -o folder" is ten characters and no part of the setup's name. It asks for
        // the same setup with the folder itself given as the output.
        const bool output_option = setup.endsWith(QStringLiteral(" -o folder"));
        if (output_option)
            setup.chop(10);
        QVERIFY(setUpFailure(folder, setup, outside));
        QStringList arguments{folder};
        if (output_option)
            arguments = {QStringLiteral("-o"), folder, folder};
        else if (setup == u"output-folder")
            writeFile(folder, QStringLiteral("output.epub/keep"), "kept");
        else if (setup == u"vanished")
            arguments = {tmp.filePath(QStringLiteral("removed"))};
        else if (setup == u"file-as-folder")
            arguments = {tmp.filePath(QStringLiteral("a.txt"))};
        else if (setup == u"no-output-dir")
            arguments = {QStringLiteral("-o"), tmp.filePath(QStringLiteral("missing/book.epub")), folder};
        message.replace(QStringLiteral("{folder}"), folder).replace(QStringLiteral("{outside}"), outside);

        // Both snapshots are taken after the whole setup and before the run. They hold the earlier
        // book too, so a failed conversion that touched it would be seen.
        const auto before = snapshot(folder);
        const auto outsideBefore = snapshot(outside);
        const Run run = runCli(arguments);  // a run that waits on a pipe fails by its timeout
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral("bindery-cli: error: ") + message), qPrintable(run.err));
        // One line and no more: no second error, no warning beside it, no usage text.
        QVERIFY(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1);
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(snapshot(outside), outsideBefore);
    }

#ifdef Q_OS_UNIX  // named pipes
    // A named pipe for the settings file makes no run that names the folder wait on it, those
    // that read no settings included: each ends as it would without one, or tells of the pipe.
    void settings_file_a_named_pipe_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("errors");
        // Opening a named pipe to read it waits for someone to write, and nobody does here. The
        // help must not depend on the folder at all, --init must see that the name is taken
        // without opening it, and the others must find out what kind of file it is first.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: "
                              << "";
        QTest::newRow("init") << QStringList{"--init"} << 1 << ""
                              << "bindery-cli: error: {folder}/book.yaml: is there already: it is left as it is\n";
        QTest::newRow("list") << QStringList{"--list"} << 1 << ""
                              << "bindery-cli: error: book.yaml: not a regular file\n";
        QTest::newRow("convert") << QStringList{} << 1 << ""
                                 << "bindery-cli: error: book.yaml: not a regular file\n";
        // The folder is given twice, as a title and as the folder. A search for settings among the
        // arguments could meet the pipe through the title as well.
        QTest::newRow("an option's value") << QStringList{"--title", "{folder}"} << 1 << ""
                                           << "bindery-cli: error: book.yaml: not a regular file\n";
    }
    void settings_file_a_named_pipe()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, errors);
        QTemporaryDir tmp;
        const QString folder = tmp.path();
        QVERIFY(setUpFailure(folder, QStringLiteral("settings-fifo")));
        // The rows cannot know the path of the temporary folder, so it is put into options and
        // message here.
        options.replaceInStrings(QStringLiteral("{folder}"), folder);
        errors.replace(QStringLiteral("{folder}"), folder);
        const auto before = snapshot(folder);
        const Run run = runCli(options + QStringList{folder});  // one that waits fails by its timeout
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(stdoutStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(stdoutStart), qPrintable(run.out));
        QCOMPARE(run.err, errors);
        QCOMPARE(snapshot(folder), before);
    }
#endif

    // A chapter or a settings file that is a link to a file of the folder's is read as that
    // file; the user's files beside the folder never reach the book.
    void links_inside_the_folder_are_read()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        const QString outside = tmp.filePath(QStringLiteral("home"));
        makeOutside(outside);
        writeFile(folder, QStringLiteral("a.txt"), "First\nthe first chapter's text");
        // Without the ending .txt and in a sub-folder, so the file is no chapter by itself. It
        // comes into the book through the link b.txt alone, and under that name.
        writeFile(folder, QStringLiteral("drafts/second"), "Second\nthe second chapter's text");
        writeFile(folder, QStringLiteral("settings/book.yaml"), "title: Linked Settings\n");
        // The targets are relative, so they are resolved from the folder that holds the link, and
        // stay right if the folder is moved. The same goes for the settings.
        QVERIFY(QFile::link(QStringLiteral("drafts/second"), QDir(folder).filePath(QStringLiteral("b.txt"))));
        QVERIFY(QFile::link(QStringLiteral("settings/book.yaml"), QDir(folder).filePath(QStringLiteral("book.yaml"))));
        const auto outsideBefore = snapshot(outside);
        const Run run = runCli({QStringLiteral("--sort"), QStringLiteral("name"), folder});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        VERIFY_EPUBCHECK(path);
        EpubFile book(path);
        QVERIFY(book.chapter(QStringLiteral("b.txt.xhtml")).contains("the second chapter's text"));
        QVERIFY(book.read(QStringLiteral("EPUB/content.opf")).contains("Linked Settings"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains(private_text));
        QCOMPARE(snapshot(outside), outsideBefore);
    }

    // An option's value is never taken for the folder: a path given as a title is not searched
    // for drawings, which would make a QGuiApplication (here one that cannot start).
    void option_values_are_not_the_folder()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        const QString drawings = tmp.filePath(QStringLiteral("drawings"));
        writeFile(folder, QStringLiteral("a.txt"), "Chapter\ntext alone");
        writeFile(drawings, QStringLiteral("d.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A QGuiApplication cannot start with a platform that does not exist and ends the process.
        // The variable thus turns a needless one into a failed run, which the test can see.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        // The title is the path of a folder with a drawing in it. If it were searched in place of
        // the real folder, or along with it, the application would be made and the run would end.
        const Run run = runCli({QStringLiteral("--title"), drawings, QStringLiteral("-o"),
                                tmp.filePath(QStringLiteral("out.epub")), folder},
                               env);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        VERIFY_EPUBCHECK(tmp.filePath(QStringLiteral("out.epub")));
        // The folder itself is searched: with a drawing in it, the application is made.
        QVERIFY(QFile::rename(QDir(drawings).filePath(QStringLiteral("d.svg")),
                              QDir(folder).filePath(QStringLiteral("d.svg"))));
        // The other side of the test: now the folder does hold a drawing, and the failure shows
        // that the variable has the effect that the first half relies on. A process that is
        // aborted gives -1 here, which is not 0 either.
        QVERIFY(runCli({QStringLiteral("--list"), folder}, env).exitCode != 0);
        // So too for the folder named as a terminal names it, relative to the working folder.
        QProcess relative;
        relative.setProcessEnvironment(env);
        // The folder is named "book" and must be found from the working folder of the program,
        // which runCli does not set, hence a process of its own.
        relative.setWorkingDirectory(tmp.path());
        relative.start(QStringLiteral(BINDERY_CLI), {QStringLiteral("--list"), QStringLiteral("book")});
        QVERIFY(relative.waitForFinished(120000));
        QVERIFY(relative.exitStatus() != QProcess::NormalExit || relative.exitCode() != 0);
    }

    // Where several files fail, the one reported is the first in reading order, every time
    // (the workers that compress may be at any chapter).
    void first_failure_in_reading_order_is_reported()
    {
        QTemporaryDir tmp;
        for (int k = 0; k < 300; ++k)
            writeFile(tmp.path(), QStringLiteral("%1.txt").arg(k, 3, 10, QLatin1Char('0')),
                      "Title\nbody " + QByteArray::number(k));
        // Three of the 300 files are replaced by faulty ones, two of them neighbours with
        // different faults. A worker that reached 121 or 250 first must not have its error
        // reported over that of 120.
        writeFile(tmp.path(), QStringLiteral("120.txt"), "Bad\n\xFF");
        writeFile(tmp.path(), QStringLiteral("121.txt"), "");
        writeFile(tmp.path(), QStringLiteral("250.txt"), "");
        // The order in which threads finish changes from run to run, so one good run would say
        // little.
        for (int run = 0; run < 3; ++run) {
            const Run result = runCli({QStringLiteral("--sort"), QStringLiteral("name"), tmp.path()});
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.startsWith(QStringLiteral("bindery-cli: error: 120.txt: not valid UTF-8")),
                     qPrintable(result.err));
            QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("output.epub"))));
        }
    }

    // Writing into a device that fails every write.
    void disk_full()
    {
#ifndef Q_OS_UNIX
        QSKIP("a full device is /dev/full, a POSIX device");
#else
        QTemporaryDir tmp;
        writeFile(tmp.path(), QStringLiteral("a.txt"), "Good\nchapter");
        const Run run = runCli({QStringLiteral("-o"), QStringLiteral("/dev/full"), tmp.path()});
        QCOMPARE(run.exitCode, 1);
        // The whole of standard error, with the system's words for a full device after the path
        // given.
        QCOMPARE(run.err, QStringLiteral("bindery-cli: error: /dev/full: No space left on device\n"));
        // Writing a temporary file and renaming it over the target would put a regular file in the
        // device's place.
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());  // streamed into, never replaced
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
#endif
    }

    // A device that fills up while the book is written into it, in a file system of its own
    // (a mount namespace, where one can be made): the device's error, or a chapter's own
    // failure when one comes later in the folder, is what is told; the earlier book stays.
    void device_full_while_writing_data()
    {
        QTest::addColumn<bool>("failingChapter");
        QTest::addColumn<QString>("error");
        QTest::newRow("the device's error") << false << "{output}: No space left on device";
        QTest::newRow("a later chapter's error first") << true << "z.txt: the file is empty";
    }
    void device_full_while_writing()
    {
#ifndef Q_OS_LINUX
        QSKIP("makes a small file system with unshare(1) and mount(8)");
#else
        QFETCH(bool, failingChapter);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        // A small generator with a fixed start, so that each run of the test has the same text.
        // The arithmetic wraps at 32 bits, which is defined for an unsigned type.
        quint32 seed = 7;
        for (int f = 0; f < 4; ++f) {  // text that compresses little: the book outgrows the device
            QByteArray text = "Chapter\n";
            // Four files of 200000 bytes against a device of 256 KB. Random base-36 digits carry
            // about five bits each, so compression cannot bring the text down to the device's
            // size, and the book must run into the end of it.
            while (text.size() < 200000) {
                seed = seed * 1664525U + 1013904223U;
                text += QByteArray::number(seed, 36) + (seed % 7 == 0 ? "\n" : " ");
            }
            writeFile(folder, QStringLiteral("c%1.txt").arg(f), text);
        }
        // Last in the folder and found faulty just when it is read, by which time the device may
        // be full already. Its error is the one that the user can mend, and is told in place of
        // the device's.
        if (failingChapter)
            writeFile(folder, QStringLiteral("z.txt"), "");
        const QString device = tmp.filePath(QStringLiteral("device"));
        QVERIFY(QDir().mkpath(device));
        const QString output = QDir(device).filePath(QStringLiteral("output.epub"));
        error.replace(QStringLiteral("{output}"), output);
        // The earlier book is written into the device inside the same namespace, then the conversion.
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=256k none \"$1\" && printf 'an earlier book' > \"$2\" && "
                           "\"$3\" -o \"$2\" \"$4\"; echo \"exit $?\"; ls -A \"$1\"; cat \"$2\"");
        // A mount namespace of its own: as a user mapped to root where user namespaces are
        // allowed, else as root itself, which needs no user namespace.
        QString out, err;
        // Tried first as an ordinary user made root in a namespace of its own, then as plain root.
        // What the first attempt said is kept, so that the message at the end has the reasons of
        // both.
        for (const QStringList& as : {QStringList{QStringLiteral("--map-root-user")}, QStringList{}}) {
            QProcess process;
            // After the script, the shell takes the next word as its own name, here "sh", and the
            // rest as $1 to $4: the device's folder, the book, the program and the chapters'
            // folder. Given as arguments, the paths need no escaping in the script.
            process.start(QStringLiteral("unshare"),
                          as
                              + QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            script, QStringLiteral("sh"), device, output, QStringLiteral(BINDERY_CLI),
                                            folder});
            QVERIFY(process.waitForFinished(120000));
            out = QString::fromUtf8(process.readAllStandardOutput());
            const QString told = QString::fromUtf8(process.readAllStandardError());
            // The script prints "exit" whatever came of its commands, so this beginning means that
            // unshare could start the shell. Without it the next way is tried.
            if (out.startsWith(QStringLiteral("exit"))) {
                err = told;
                break;
            }
            err += told;
        }
        QVERIFY2(out.startsWith(QStringLiteral("exit")),
                 qPrintable(QStringLiteral("no file system of its own here: ") + err));
        QCOMPARE(err, QStringLiteral("bindery-cli: error: ") + error + u'\n');
        // Exit code, names and content, all read inside the namespace, as the small file system is
        // gone once the shell ends. The listing has the earlier book alone, so the partly written
        // file was removed from the full device.
        QCOMPARE(out, QStringLiteral("exit 1\noutput.epub\nan earlier book"));
#endif
    }

    // SIGKILL at different moments, some of them while the book is being written: the earlier
    // book stays whole. A killed process may leave its temporary file, never named *.txt.
    // With a fixed SOURCE_DATE_EPOCH the earlier book and a finished new one are the same
    // bytes, so any other content would be a partly written book.
    void killed_conversion_keeps_the_old_book()
    {
#ifndef Q_OS_UNIX
        QSKIP("kills with SIGKILL and watches the folder with stat()");
#else
        QTemporaryDir tmp;
        const QString folder = tmp.path();
        quint32 seed = 12345;
        // The lowest bits of such a generator repeat after short periods. Shifting them out makes
        // words that compress badly, so the program has real work to do and spends long enough
        // writing to be caught at it.
        auto word = [&seed] {
            seed = seed * 1664525U + 1013904223U;
            return QByteArray::number(seed >> 8, 36);
        };
        // Twelve chapters of 700000 bytes, over 8 MB together.
        for (int f = 0; f < 12; ++f) {
            QByteArray text = "Chapter " + QByteArray::number(f) + "\n";
            while (text.size() < 700000)
                text += word() + (seed % 11 == 0 ? ".\n" : " ");
            writeFile(folder, QStringLiteral("chapter-%1.txt").arg(f, 2, 10, QLatin1Char('0')), text);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1700000000"));
        QCOMPARE(runCli({folder}, env).exitCode, 0);  // the earlier book
        const QString book = QDir(folder).filePath(QStringLiteral("output.epub"));
        // Taken once the earlier book is there, so it holds the digest that the book is compared
        // with after each kill.
        const auto before = snapshot(folder);
        const QStringList sources = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);

        int killedWhileWriting = 0;
        int killed = 0;
        // The folder's change time moves when the temporary file is made, which is the
        // moment the book starts being written: a stat is cheap enough to poll for it.
        const QByteArray folderPath = QFile::encodeName(folder);
        // Seconds and nanoseconds, as a conversion may make its file within the same second in
        // which the test last touched the folder.
        auto folderChanged = [&folderPath] {
            struct stat st {};
            ::stat(folderPath.constData(), &st);
            return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        };
        // Whatever is neither a source nor the book. Done before each attempt, since the count of
        // files below would otherwise take an old leftover for a new one.
        auto removeLeftovers = [&] {  // a killed run's temporary file stays behind
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                if (!sources.contains(name) && name != u"output.epub")
                    QFile::remove(QDir(folder).filePath(name));
        };
        // Kills after fixed delays, then as the temporary file appears, until three have
        // landed while the book was being written.
        const QList<int> delays{0, 50, 100, 200};
        for (int attempt = 0; attempt < 40 && killedWhileWriting < 3; ++attempt) {
            // The first four attempts use the fixed delays; from then on -1 means to wait for the
            // folder to change.
            const int delay = attempt < delays.size() ? delays[attempt] : -1;
            removeLeftovers();
            // After the leftovers are removed, as that changes the folder's time too, and would
            // look like the start of writing.
            const auto unchanged = folderChanged();
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(BINDERY_CLI), {folder});
            QVERIFY(process.waitForStarted());
            const qint64 pid = process.processId();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 60000) {
                if (delay < 0 ? folderChanged() != unchanged : clock.elapsed() >= delay)
                    break;
                // waitForFinished(0) does not wait, but lets QProcess notice that the child has
                // ended. Without an event loop its state would stay at running. It sits after the
                // check for the moment to kill, so that moment is not missed by a finished process
                // being looked for first.
                if (process.state() != QProcess::Running || process.waitForFinished(0))
                    break;
            }
            if (process.state() == QProcess::Running && pid > 0)  // kill(0) would hit us
                ::kill(pid_t(pid), SIGKILL);
            process.waitForFinished();
            // The process may end by itself between the last look and the signal. Just an end by a
            // signal counts as a kill, and the book is then not compared, since a finished run may
            // have replaced it.
            if (process.exitStatus() != QProcess::CrashExit)
                continue;  // finished first: nothing was interrupted
            ++killed;
            // The twelve sources and the book make 13 files. One more is the temporary file of the
            // run just killed, and shows that the kill came while the book was being written.
            killedWhileWriting += QDir(folder).entryList(QDir::Files).size() > sources.size() + 1 ? 1 : 0;
            QFile file(book);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before.value(book));
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                QVERIFY2(sources.contains(name) || !name.endsWith(u".txt"), qPrintable(name));
        }
        qInfo("%d runs killed, %d of them while writing the book", killed, killedWhileWriting);
        // Without at least one such kill the test would have shown nothing about a half-written
        // book, so it fails and does not pass quietly.
        QVERIFY2(killedWhileWriting > 0, "no kill landed while the book was being written");
        VERIFY_EPUBCHECK(book);
#endif
    }

    // A picture in a sub-folder that may not be searched is left out for that, not as missing.
    void picture_in_a_folder_that_may_not_be_searched()
    {
#ifndef Q_OS_UNIX
        QSKIP("runs the CLI as another user with setpriv");
#else
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        const QString shelf = tmp.filePath(QStringLiteral("shelf"));
        writeFile(folder, QStringLiteral("a.txt"), "Pictures\n<img src=\"art/map.png\" alt=\"The valley\">\n");
        writeFile(folder, QStringLiteral("art/map.png"), pngClaiming(10, 10));
        QVERIFY(QDir().mkpath(shelf));
        // Permissions for a folder that others may enter and list. QTemporaryDir makes its folder
        // for the owner alone, so the other user could not even reach the chapters without this.
        const QFile::Permissions open =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(tmp.path(), open);
        QFile::setPermissions(folder, open);
        // The book goes to a folder of its own that anyone may write to, as the chapters' folder
        // is not writable for the other user.
        QFile::setPermissions(shelf, open | QFile::WriteOther);
        const QString art = QDir(folder).filePath(QStringLiteral("art"));
        QFile::setPermissions(art, {});
        // Gives the sub-folder its permissions back on any way out of the test, before the
        // temporary folder is removed: without them its contents could not be deleted by an
        // ordinary user.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(art, open); });
        QStringList prefix;
        // Root may read and search everything, so the missing permissions would have no effect on
        // it. An ordinary user is bound by them already and needs no prefix.
        if (geteuid() == 0)
            prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups")};
        const QString path = QDir(shelf).filePath(QStringLiteral("book.epub"));
        const Run run = runCli({QStringLiteral("-o"), path, folder}, QProcessEnvironment::systemEnvironment(), prefix);
        QCOMPARE(run.err,
                 QStringLiteral("bindery-cli: warning: art/map.png: permission denied: left out, its alt "
                                "text shown\n"));
        QCOMPARE(run.exitCode, 0);
        VERIFY_EPUBCHECK(path);
#endif
    }

    // Permissions bind only other users: run as "nobody" where the tests run as root.
    void failures_for_lack_of_permission_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable file") << "unreadable"
                                         << "secret.txt: Permission denied";
        QTest::newRow("folder not writable") << "read-only"
                                             << "{folder}/output.epub: ";
        QTest::newRow("folder not listable") << "unlistable"
                                             << "{folder}: permission denied";
    }
    void failures_for_lack_of_permission()
    {
#ifndef Q_OS_UNIX
        QSKIP("runs the CLI as another user with setpriv");
#else
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        writeFile(folder, QStringLiteral("a.txt"), "Good\nchapter");
        writeFile(folder, QStringLiteral("output.epub"), "an earlier book");
        QFile::setPermissions(
            tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadOther | QFile::ExeOwner | QFile::ExeOther;
        QFile::setPermissions(folder, readOnly);
        // The folder is opened up for writing so that the file can be added, and then the file
        // alone loses its permissions. The folder stays writable, so the unreadable chapter is the
        // one thing in the way.
        if (setup == u"unreadable") {
            QFile::setPermissions(folder, readOnly | QFile::WriteOwner | QFile::WriteOther);
            writeFile(folder, QStringLiteral("secret.txt"), "Secret\ntext");
            QFile::setPermissions(QDir(folder).filePath(QStringLiteral("secret.txt")), {});
        } else if (setup == u"unlistable") {
            // Others may enter the folder but not list it. A name that is known could be opened,
            // but the chapters cannot be found.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ExeOther);
        }
        message.replace(QStringLiteral("{folder}"), folder);

        QStringList prefix;
        if (geteuid() == 0)
            prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups")};
        // Taken and compared by the user who runs the tests, not by the one the program runs as. A
        // file that this user cannot read has the same mark in both snapshots.
        const auto before = snapshot(folder);
        const Run run = runCli({folder}, QProcessEnvironment::systemEnvironment(), prefix);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("bindery-cli: error: ") + message), qPrintable(run.err));
        QCOMPARE(snapshot(folder), before);
        QFile::setPermissions(folder, readOnly | QFile::WriteOwner);  // let QTemporaryDir clean up
#endif
    }
};

// A main function with a QCoreApplication, so the tests themselves need no display. The include
// after it is made by moc from this source and must follow the class, whose Q_OBJECT stands in a
// .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
