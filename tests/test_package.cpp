// The package documents hold the book's texts as written.
#include "package.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace bindery::epub;

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    // The package documents hold the book's texts as written, whatever characters they have:
    // markup characters, quotes, and tabs and line ends (in attributes too).
    void package_documents_hold_texts_as_written()
    {
        const QString awkward = QStringLiteral("<T&\"x'> \t tab\nline\r end \u00E9");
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
        QCOMPARE(values(ncx_document(package)).count(awkward), 3);      // uid, title, label
        QVERIFY(values(container_document()).contains(QStringLiteral("EPUB/content.opf")));
    }
};

QTEST_APPLESS_MAIN(TestPackage)
#include "test_package.moc"
