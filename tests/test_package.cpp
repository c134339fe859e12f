// The package documents hold the book's texts as written.
#include "contents_heading.h"
#include "package.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace bindery::epub;

// Builds Package values in memory and checks the XML written from them: the package, navigation,
// NCX and container documents. The first test parses the output and compares values, so for the
// most part it doesn't mind how a character was escaped. The metadata and heading tests look for
// exact bytes, so attribute order and spacing count there. The heading test also ties
// contents_heading, which picks the words for a language, to the markup nav_document makes of
// them.
class TestPackage : public QObject {
    Q_OBJECT

private slots:
    // The package documents hold the book's texts as written, whatever characters they have:
    // markup characters, quotes, tabs and line ends (in attributes too), and characters beyond
    // the Basic Multilingual Plane, which the NCX writes as references for EPUBCheck's reader.
    void package_documents_hold_texts_as_written()
    {
        // A parser turns a raw tab or line feed in an attribute into a space, and a raw carriage
        // return into a line feed even in text. These come back intact only if they were written
        // as character references.
        const QString awkward = QStringLiteral("<T&\"x'> \t tab\nline\r end \u00E9 \U0001F600");
        Package package;
        package.metadata.identifier = awkward;
        package.metadata.title = awkward;
        package.metadata.language = QStringLiteral("fr");
        package.metadata.creators = {awkward};
        package.modified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        package.chapters.push_back(
            {QStringLiteral("a b.txt.xhtml"), awkward, {awkward, QStringLiteral("a b.txt")}, {}, {}});
        // Every text and attribute value of a document, in order.
        auto values = [](const QByteArray& document) {
            QStringList found;
            QXmlStreamReader xml(document);
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    for (const QXmlStreamAttribute& a : xml.attributes())
                        found << a.value().toString();
                else if (xml.isCharacters() && !xml.isWhitespace())
                    found << xml.text().toString();
            }
            // A document that isn't well-formed gives only the error text, so the counts below
            // fail instead of passing on what was read before the break.
            return xml.hasError() ? QStringList{xml.errorString()} : found;
        };
        // The counts are exact: a text that is changed, left out or written once too often fails
        // alike.
        QCOMPARE(values(package_document(package)).count(awkward), 3);  // identifier, title, creator
        QCOMPARE(values(nav_document(package)).count(awkward), 2);      // title, label
        const QByteArray ncx = ncx_document(package);
        QCOMPARE(values(ncx).count(awkward), 3);  // uid, title, label
        // U+1F600 is F0 9F 98 80 in UTF-8, so without an F0 byte the character was nowhere written
        // raw. The three references below match the three values just counted.
        QVERIFY(!ncx.contains('\xF0'));
        QCOMPARE(ncx.count("&#x1F600;"), 3);
        // A reader starts from the container document and finds the package document by this path.
        QVERIFY(values(container_document()).contains(QStringLiteral("EPUB/content.opf")));
    }
    // What else a book says of itself, each as EPUB 3 says it; the series also as calibre's
    // meta, which calibre and KOReader read.
    void metadata_written()
    {
        Package package;
        package.modified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        BookMetadata& book = package.metadata;
        book.identifier = QStringLiteral("urn:uuid:1");
        book.title = QStringLiteral("The Long Road");
        book.language = QStringLiteral("en");
        book.creators = {QStringLiteral("A. Writer"), QStringLiteral("B. Writer")};
        // With a subtitle there are two dc:title elements, and each needs an id for its title-type
        // meta to refer to.
        book.subtitle = QStringLiteral("A Journey");
        book.description = QStringLiteral("About a road & a journey.");
        book.publisher = QStringLiteral("Small Press");
        book.date = QStringLiteral("2024-05-17");
        book.rights = QStringLiteral("CC BY 4.0");
        book.subjects = {QStringLiteral("Travel"), QStringLiteral("Fiction")};
        book.series = QStringLiteral("Roads");
        // The index is held as text and written twice, as group-position and as
        // calibre:series_index.
        book.series_index = QStringLiteral("2");
        const QByteArray opf = package_document(package);
        // Each string is also the failure message, so a failed run names the element that is
        // absent.
        for (const char* line :
             {"<dc:title id=\"title\">The Long Road</dc:title>",
              "<meta refines=\"#title\" property=\"title-type\">main</meta>",
              "<dc:title id=\"subtitle\">A Journey</dc:title>",
              "<meta refines=\"#subtitle\" property=\"title-type\">subtitle</meta>",
              "<dc:creator>A. Writer</dc:creator>", "<dc:creator>B. Writer</dc:creator>",
              "<dc:description>About a road &amp; a journey.</dc:description>",
              "<dc:publisher>Small Press</dc:publisher>", "<dc:date>2024-05-17</dc:date>",
              "<dc:rights>CC BY 4.0</dc:rights>", "<dc:subject>Travel</dc:subject>", "<dc:subject>Fiction</dc:subject>",
              "<meta property=\"belongs-to-collection\" id=\"series\">Roads</meta>",
              "<meta refines=\"#series\" property=\"collection-type\">series</meta>",
              "<meta refines=\"#series\" property=\"group-position\">2</meta>",
              "<meta name=\"calibre:series\" content=\"Roads\"/>",
              "<meta name=\"calibre:series_index\" content=\"2\"/>"})
            QVERIFY2(opf.contains(line), line);
        // Nothing of it where nothing is said.
        const QByteArray plain = package_document(Package{});
        // The word collection covers both belongs-to-collection and collection-type. No title-type
        // means that a title without a subtitle isn't marked as main.
        QVERIFY(!plain.contains("dc:description") && !plain.contains("collection") && !plain.contains("title-type"));
    }
    // The table of contents is headed in the book's language, or in English, said to be so.
    void contents_heading_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heading");
        // True only where English stands in for a language without a heading of its own. It is
        // false for English books, whose heading is already in the book's language.
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << "en"
                            << "Table of Contents" << false;
        QTest::newRow("en-GB") << "en-GB"
                               << "Table of Contents" << false;
        QTest::newRow("de") << "de"
                            << "Inhaltsverzeichnis" << false;
        QTest::newRow("de-CH") << "de-CH"
                               << "Inhaltsverzeichnis" << false;
        // The region matters here: pt-BR has its own word, and matching on pt alone would give
        // Índice.
        QTest::newRow("pt-BR") << "pt-BR"
                               << "Sumário" << false;
        QTest::newRow("pt") << "pt"
                            << "Índice" << false;
        // The script subtag picks the traditional characters. The next row has only a region, and
        // CN gives the simplified ones.
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW"
                                    << "目錄" << false;
        QTest::newRow("zh-CN") << "zh-CN"
                               << "目录" << false;
        QTest::newRow("sr-Latn") << "sr-Latn"
                                 << "Sadržaj" << false;
        // A real language without a heading is treated just as an undetermined one.
        QTest::newRow("Scots") << "sco"
                               << "Table of Contents" << true;
        QTest::newRow("undetermined") << "und"
                                      << "Table of Contents" << true;
    }
    void contents_heading()
    {
        QFETCH(QString, language);
        // The qualified name is needed: inside the class, contents_heading alone means this test
        // method, which hides the function.
        const ContentsHeading heading = bindery::epub::contents_heading(language);
        QTEST(heading.text, "heading");
        QTEST(heading.english, "english");
        Package package;
        package.metadata.identifier = QStringLiteral("id");
        package.metadata.title = QStringLiteral("T");
        package.metadata.language = language;
        const QByteArray nav = nav_document(package);
        QVERIFY2(nav.contains((heading.english ? "<h1 lang=\"en\" xml:lang=\"en\">" : "<h1>") + heading.text.toUtf8()
                              + "</h1>"),
                 nav.constData());
    }
};

QTEST_APPLESS_MAIN(TestPackage)
#include "test_package.moc"
