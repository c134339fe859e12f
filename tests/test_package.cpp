// The package documents hold the book's texts as written.
#include "contents_heading.h"
#include "package.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace bindery::epub;

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    // The package documents hold the book's texts as written, whatever characters they have:
    // markup characters, quotes, tabs and line ends (in attributes too), and characters beyond
    // the Basic Multilingual Plane, which the NCX writes as references for EPUBCheck's reader.
    void package_documents_hold_texts_as_written()
    {
        const QString awkward = QStringLiteral("<T&\"x'> \t tab\nline\r end \u00E9 \U0001F600");
        Package package;
        package.metadata = {awkward, awkward, QStringLiteral("fr"), {awkward}};
        package.modified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        package.chapters.push_back(
            {QStringLiteral("a b.txt.xhtml"), awkward, {awkward, QStringLiteral("a b.txt")}, {}});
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
            return xml.hasError() ? QStringList{xml.errorString()} : found;
        };
        QCOMPARE(values(package_document(package)).count(awkward), 3);  // identifier, title, creator
        QCOMPARE(values(nav_document(package)).count(awkward), 2);      // title, label
        const QByteArray ncx = ncx_document(package);
        QCOMPARE(values(ncx).count(awkward), 3);  // uid, title, label
        QVERIFY(!ncx.contains('\xF0'));
        QCOMPARE(ncx.count("&#x1F600;"), 3);
        QVERIFY(values(container_document()).contains(QStringLiteral("EPUB/content.opf")));
    }
    // The table of contents is headed in the book's language, or in English, said to be so.
    void contents_heading_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << "en" << "Table of Contents" << false;
        QTest::newRow("en-GB") << "en-GB" << "Table of Contents" << false;
        QTest::newRow("de") << "de" << "Inhaltsverzeichnis" << false;
        QTest::newRow("de-CH") << "de-CH" << "Inhaltsverzeichnis" << false;
        QTest::newRow("pt-BR") << "pt-BR" << "Sumário" << false;
        QTest::newRow("pt") << "pt" << "Índice" << false;
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "目錄" << false;
        QTest::newRow("zh-CN") << "zh-CN" << "目录" << false;
        QTest::newRow("sr-Latn") << "sr-Latn" << "Sadržaj" << false;
        QTest::newRow("Scots") << "sco" << "Table of Contents" << true;
        QTest::newRow("undetermined") << "und" << "Table of Contents" << true;
    }
    void contents_heading()
    {
        QFETCH(QString, language);
        const ContentsHeading heading = bindery::epub::contents_heading(language);
        QTEST(heading.text, "heading");
        QTEST(heading.english, "english");
        Package package;
        package.metadata = {QStringLiteral("id"), QStringLiteral("T"), language, {}};
        const QByteArray nav = nav_document(package);
        QVERIFY2(nav.contains((heading.english ? "<h1 lang=\"en\" xml:lang=\"en\">" : "<h1>") + heading.text.toUtf8() + "</h1>"),
                 nav.constData());
    }
};

QTEST_APPLESS_MAIN(TestPackage)
#include "test_package.moc"
