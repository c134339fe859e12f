// Names inside the container: file names, unique names, XML ids, references.
#include "names.h"

#include <QSet>
#include <QTest>

using namespace bindery::epub;

// Pins down four ways of turning a name into something an EPUB can hold: a file name for the
// container, a unique one, an XML id and a percent-encoded reference. container_name and href_for
// are checked one string at a time. UniqueNames and xml_id answer according to what was taken
// before, kept in the names object and the used set, so the order of those checks matters.
class TestNames : public QObject {
    Q_OBJECT

private slots:
    void container_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "notes.txt.xhtml"
                               << "notes.txt.xhtml";
        QTest::newRow("spaces and non-ASCII stay") << "chapter één.txt.xhtml"
                                                   << "chapter één.txt.xhtml";
        // Characters are replaced one for one and not merged: } and ^ stand side by side and leave
        // two underscores.
        QTest::newRow("unresolvable in a reference") << "a#b{c}^d`e.txt.xhtml"
                                                     << "a_b_c__d_e.txt.xhtml";
        QTest::newRow("forbidden by the container") << "a:b?c*d|e\"f<g>h\\i.txt.xhtml"
                                                    << "a_b_c_d_e_f_g_h_i.txt.xhtml";
        QTest::newRow("controls and private use")
            << QStringLiteral("a\u0001b\u007Fc\u0085d\uE000e.txt.xhtml") << "a_b_c_d_e.txt.xhtml";
        // Left in, %23 would come out of a second decoding as #.
        QTest::newRow("percent, which readers decode twice") << "a%23b 100%.txt.xhtml"
                                                             << "a_23b 100_.txt.xhtml";
        QTest::newRow("a space first, which a reference loses") << " a.txt.xhtml"
                                                                << "_a.txt.xhtml";
        // Only the very first character changes; the ordinary space behind it stays.
        QTest::newRow("a wide space first")
            << QStringLiteral("\u3000 a b.txt.xhtml") << QStringLiteral("_ a b.txt.xhtml");
        // The result is 255 bytes, 249 and 6 for .xhtml. The cut falls in front of the last
        // extension, so .txt goes with it.
        QTest::newRow("too long") << QString(300, u'a') + ".txt.xhtml" << QString(249, u'a') + ".xhtml";
        // é takes two bytes in UTF-8: 124 of them and .xhtml make 254, and one more would make
        // 256.
        QTest::newRow("too long, multi-byte") << QString(200, u'é') + ".xhtml" << QString(124, u'é') + ".xhtml";
    }
    void container_names()
    {
        QFETCH(QString, name);
        QTEST(container_name(name), "safe");
    }
    void unique_names()
    {
        UniqueNames names;
        QCOMPARE(names.take("nav.xhtml"), "nav.xhtml");
        QCOMPARE(names.take("A.txt.xhtml"), "A.txt.xhtml");
        // Names that differ only in case count as the same. The number goes before the last
        // extension, and the name keeps its own case.
        QCOMPARE(names.take("a.txt.xhtml"), "a.txt-2.xhtml");
        QCOMPARE(names.take("A.TXT.XHTML"), "A.TXT-3.XHTML");
        QCOMPARE(names.take(QStringLiteral("e\u0301.txt.xhtml")), QStringLiteral("e\u0301.txt.xhtml"));
        // The composed é collides with the e and combining accent taken just before, though their
        // bytes differ.
        QCOMPARE(names.take(QStringLiteral("\u00E9.txt.xhtml")), QStringLiteral("\u00E9.txt-2.xhtml"));
    }
    void xml_ids()
    {
        QSet<QByteArray> used{"toc"};
        QCOMPARE(xml_id("notes.txt", used), QByteArray("notes.txt"));
        QCOMPARE(xml_id("chapter one.txt", used), QByteArray("chapter_one.txt"));
        // The space above became an underscore, so two different names meet in one id. Here the
        // number goes at the very end, unlike in file names.
        QCOMPARE(xml_id("chapter_one.txt", used), QByteArray("chapter_one.txt-2"));
        // An XML name can't start with a digit or a dot, so an underscore goes in front and the
        // character stays.
        QCOMPARE(xml_id("1.txt", used), QByteArray("_1.txt"));
        QCOMPARE(xml_id(".txt", used), QByteArray("_.txt"));
        QCOMPARE(xml_id("toc", used), QByteArray("toc-2"));
        QCOMPARE(xml_id(QStringLiteral("\u00E9t\u00E9.txt"), used), QByteArray("_t_.txt"));
        // This character is two UTF-16 units, and each gives an underscore.
        QCOMPARE(xml_id(QStringLiteral("\U0001F600.txt"), used), QByteArray("__.txt"));
        QCOMPARE(xml_id("", used), QByteArray("_"));
    }
    void hrefs()
    {
        QCOMPARE(href_for("chapter one.txt.xhtml"), QByteArray("chapter%20one.txt.xhtml"));
        QCOMPARE(href_for("100%.txt.xhtml"), QByteArray("100%25.txt.xhtml"));
        QCOMPARE(href_for(QStringLiteral("\u00E9.txt.xhtml")), QByteArray("%C3%A9.txt.xhtml"));
    }
};

QTEST_APPLESS_MAIN(TestNames)
#include "test_names.moc"
