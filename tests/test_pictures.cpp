// What a drawing is made before Qt SVG draws it, and which image files are whole: the checks
// of the picture path that need no book around them.
#include "error.h"
#include "image_data.h"
#include "svg_outside.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace bindery;
using namespace bindery::convert;

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void css_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a fragment") << "fill: url(#g)" << "fill: url(#g)";
        QTest::newRow("a fragment, quoted and spaced") << "fill:url( '#g' )" << "fill:url( '#g' )";
        QTest::newRow("an absolute path") << "fill: url(/etc/x.png)" << "fill: none";
        QTest::newRow("quoted, a parenthesis inside") << "fill: URL(\"a).png\") red" << "fill: none red";
        QTest::newRow("another file's fragment") << "stroke: url(x.svg#a)" << "stroke: none";
        QTest::newRow("unclosed") << "fill: url(/x.png" << "fill: none";
        QTest::newRow("a fragment left open, a path inside") << "fill: url(#a url(/x.png)" << "fill: none";
        QTest::newRow("a fragment with more after it") << "fill: url(\"#a) url(/x.png\")" << "fill: none";
        QTest::newRow("an import") << "@import url(a.css); rect{fill:red}" << " rect{fill:red}";
        QTest::newRow("an import in capitals, unended") << "@IMPORT 'a.css'" << "";
        QTest::newRow("an escape") << "rect{fill:u\\72l(/x.png)}" << "";
        QTest::newRow("none") << "fill: teal; stroke-width: 2" << "fill: teal; stroke-width: 2";
    }
    void css()
    {
        QFETCH(QString, css);
        QFETCH(QString, expected);
        QCOMPARE(css_without_outside_references(css), expected);
    }

    // The drawing written again without what points out of it, the rest as it was.
    void svg_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QByteArray>("expected");  // after the XML declaration
        QTest::newRow("an image, with what it holds")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"/x.png\"><title>t</title></image>"
                          "<rect/></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
        QTest::newRow("hrefs under any prefix")
            << QByteArray("<svg xmlns:l=\"http://www.w3.org/1999/xlink\"><use l:href=\"#a\"/><use l:href=\"o.svg#a\"/>"
                          "<a href=\" #a\">x</a></svg>")
            << QByteArray("<svg xmlns:l=\"http://www.w3.org/1999/xlink\"><use l:href=\"#a\"/><use/><a>x</a></svg>");
        QTest::newRow("style sheets cut by a comment and a section")
            << QByteArray("<svg><style>@im<!-- -->port url(a.css);</style><style>a{fill:u<![CDATA[rl(/x)}]]></style></svg>")
            << QByteArray("<svg><style></style><style>a{fill:none}</style></svg>");
        QTest::newRow("attributes")
            << QByteArray("<svg><rect style=\"fill:u\\72l(/x)\" fill=\"url(/x.png)\" stroke=\"url(#g)\"/></svg>")
            << QByteArray("<svg><rect fill=\"none\" stroke=\"url(#g)\"/></svg>");
        QTest::newRow("a style sheet instruction, a doctype, an entity, a comment")
            << QByteArray("<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.css\"?><!DOCTYPE svg [<!ENTITY w \"wide\">]>"
                          "<!-- c --><svg><text>&w; &amp; &lt;</text></svg>")
            << QByteArray("<svg><text>wide &amp; &lt;</text></svg>");
        QTest::newRow("an external entity")
            << QByteArray("<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg><text>&x;</text></svg>")
            << QByteArray("<svg><text/></svg>");
    }
    void svg()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QByteArray, expected);
        QCOMPARE(svg_without_outside_references(QStringLiteral("d.svg"), svg),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + expected + "\n");
    }
    void svg_not_xml()
    {
        try {
            svg_without_outside_references(QStringLiteral("d.svg"), "<svg><rect");
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.object(), QStringLiteral("d.svg"));
            QVERIFY2(e.reason().startsWith(QStringLiteral("not a JPEG, PNG, GIF or SVG image: ")), qPrintable(e.reason()));
        }
    }

    // Files whole or not as their structure says: a thumbnail inside, a video after the end.
    void whole_images_data()
    {
        const QByteArray soi("\xFF\xD8", 2);
        const QByteArray app1 = QByteArray("\xFF\xE1\x00\x08", 4) + QByteArray("\xFF\xD8\xFF\xD9", 4) + "ab";
        const QByteArray scan = QByteArray("\xFF\xDA\x00\x04\x01\x02", 6) + QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56", 7);
        const QByteArray eoi("\xFF\xD9", 2);
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("broken");
        QTest::newRow("jpeg whole") << QByteArray("jpeg") << soi + app1 + scan + eoi << "";
        QTest::newRow("jpeg, a video after its end") << QByteArray("jpeg") << soi + scan + eoi + "ftypmp42" << "";
        QTest::newRow("jpeg cut in its scan, a whole thumbnail before")
            << QByteArray("jpeg") << soi + app1 + scan << "a JPEG image cut short: its data ends before the picture does";
        QTest::newRow("jpeg cut in a segment") << QByteArray("jpeg") << soi + app1.left(7)
                                               << "a JPEG image cut short: its data ends before the picture does";
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "png"));
        QByteArray damaged = png;
        damaged[damaged.indexOf("IDAT") + 4] = char(damaged[damaged.indexOf("IDAT") + 4] ^ 1);
        // An ancillary chunk with a wrong checksum, which libpng passes over.
        const QByteArray noted = png.left(33) + QByteArray("\0\0\0\x01tEXtA\0\0\0\0", 13) + png.mid(33);
        QTest::newRow("png whole") << QByteArray("png") << png << "";
        QTest::newRow("png, an ancillary chunk damaged") << QByteArray("png") << noted << "";
        QTest::newRow("png cut") << QByteArray("png") << png.left(png.size() - 6)
                                 << "a PNG image cut short: its data ends before the picture does";
        QTest::newRow("png, its pixels damaged") << QByteArray("png") << damaged
                                                 << "a damaged PNG image: its IDAT chunk fails its checksum";
        // A 1x1 GIF: header, screen with a colour table of 2, a graphic control extension, the
        // image and its data, the trailer.
        const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00"
                             "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                             43);
        QTest::newRow("gif whole") << QByteArray("gif") << gif << "";
        QTest::newRow("gif without its trailer") << QByteArray("gif") << gif.chopped(1) << "";
        QTest::newRow("gif cut in its data") << QByteArray("gif") << gif.chopped(3)
                                             << "a GIF image cut short: its data ends before the picture does";
        QTest::newRow("gif, its header alone") << QByteArray("gif") << QByteArray("GIF89a")
                                               << "a GIF image cut short: its data ends before the picture does";
    }
    void whole_images()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, broken);
        QCOMPARE(broken_image_data(format, bytes).value_or(QString()), broken);
    }
};

QTEST_GUILESS_MAIN(TestPictures)
#include "test_pictures.moc"
