// What a drawing is made before Qt SVG draws it, and which image files are whole: the checks
// of the picture path that need no book around them.
#include "error.h"
#include "image_data.h"
#include "pictures.h"
#include "svg_outside.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace bindery;
using namespace bindery::convert;

namespace {

// Encodes through a QBuffer laid over the array that is returned. What save() answers is not
// looked at: a format Qt has no writer for leaves the array empty, and scaled() tests for that
// first, so a missing image plugin shows there and not as a colour mismatch later.
QByteArray encodedAs(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture over the limits, 2100x2100, of the kind named: its colours in bands (16 or 200
// of them), or smooth as a photograph's.
QImage madePicture(const QString& kind)
{
    // 2100 by 2100 is 4,410,000 pixels, and scaled() expects a warning that names this size. The
    // square shape matters too: scaled() tells that proportions were kept by comparing the packed
    // width with the packed height.
    const int side = 2100;
    if (kind == u"palette" || kind == u"mono") {
        QImage image(side, side, kind == u"mono" ? QImage::Format_Mono : QImage::Format_Indexed8);
        QList<QRgb> colours;
        const int count = kind == u"mono" ? 2 : 16;
        // Sixteen colours step the hue by 22 or 23 degrees and the brightness from 60 to 240, so
        // neighbouring bands differ plainly. With two colours the hues are 0 and 180. More than 17
        // colours would push the brightness past 255, out of the range fromHsv takes.
        for (int k = 0; k < count; ++k)
            colours << QColor::fromHsv(k * 360 / count, 200, 60 + 12 * k).rgb();
        // The table has to be set before the pixels, since setPixel on an indexed image takes a
        // number that must already have its entry. x * count / side stays inside it: the last
        // column gives 2099 * 16 / 2100 = 15.
        image.setColorTable(colours);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixel(x, y, x * count / side);
        return image;
    }
    const bool alpha = kind == u"photograph with transparency";
    QImage image(side, side, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        // Both formats chosen above hold one 32-bit QRgb a pixel, which is what makes the cast
        // right. The 200 bands are 10 or 11 pixels wide: x = 10 still gives red 0, x = 11 gives 1.
        // The transparent picture runs from alpha 64 in the top row to 254 in the bottom one, so
        // no pixel of it is opaque.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            if (kind == u"200 colours")
                line[x] = qRgb(x * 200 / side, 255 - x * 200 / side, 90);
            else
                line[x] = qRgba(x * 255 / side, y * 255 / side, (x + y) * 255 / (2 * side), alpha ? 64 + y * 191 / side : 255);
        }
    }
    return image;
}

}  // namespace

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
        // The name is matched in any case and the quoted part is read as a string: the parenthesis
        // in it does not end the reference. Ending there would leave the rest of the file name
        // behind, where " red" alone must stay.
        QTest::newRow("quoted, a parenthesis inside") << "fill: URL(\"a).png\") red" << "fill: none red";
        QTest::newRow("another file's fragment") << "stroke: url(x.svg#a)" << "stroke: none";
        QTest::newRow("unclosed") << "fill: url(/x.png" << "fill: none";
        // Starting with '#' is not enough to be kept. The reference runs to the first closing
        // parenthesis, so here it holds "#a url(/x.png", which is no plain fragment, and the whole
        // of it becomes none.
        QTest::newRow("a fragment left open, a path inside") << "fill: url(#a url(/x.png)" << "fill: none";
        QTest::newRow("a fragment with more after it") << "fill: url(\"#a) url(/x.png\")" << "fill: none";
        QTest::newRow("an import") << "@import url(a.css); rect{fill:red}" << " rect{fill:red}";
        QTest::newRow("an import in capitals, unended") << "@IMPORT 'a.css'" << "";
        // In CSS \72 is the letter r, so this spells url. The cleaner does not decode it: a sheet
        // with such an escape comes back empty as a whole.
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
        // The attribute counts by its local name, whatever prefix is bound to XLink. A target is
        // kept when it begins with '#' at once; " #a", with a space before it, is dropped like the
        // one that names another file.
        QTest::newRow("hrefs under any prefix")
            << QByteArray("<svg xmlns:l=\"http://www.w3.org/1999/xlink\"><use l:href=\"#a\"/><use l:href=\"o.svg#a\"/>"
                          "<a href=\" #a\">x</a></svg>")
            << QByteArray("<svg xmlns:l=\"http://www.w3.org/1999/xlink\"><use l:href=\"#a\"/><use/><a>x</a></svg>");
        // Both sheets look harmless piece by piece. Joined, the first reads as an import and the
        // second as a{fill:url(/x)}, so the text of a style element must be gathered across
        // comments and CDATA sections before it is checked.
        QTest::newRow("style sheets cut by a comment and a section")
            << QByteArray("<svg><style>@im<!-- -->port url(a.css);</style><style>a{fill:u<![CDATA[rl(/x)}]]></style></svg>")
            << QByteArray("<svg><style></style><style>a{fill:none}</style></svg>");
        QTest::newRow("attributes")
            << QByteArray("<svg><rect style=\"fill:u\\72l(/x)\" fill=\"url(/x.png)\" stroke=\"url(#g)\"/></svg>")
            << QByteArray("<svg><rect fill=\"none\" stroke=\"url(#g)\"/></svg>");
        // The doctype goes, so an entity it declares has to be written out as its text: "wide"
        // would otherwise be a reference to nothing. The predefined &amp; and &lt; stay escaped.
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
        // The comparison is byte for byte, with the declaration in front and one line feed at the
        // end, so the order of attributes and the self-closed form of empty elements are part of
        // what is checked.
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
            // Only the start of the reason is compared, because what follows the colon is not
            // fixed here. The object of the error is the name handed in, which is how a reader of
            // the message finds the file.
            QVERIFY2(e.reason().startsWith(QStringLiteral("not a JPEG, PNG, GIF or SVG image: ")), qPrintable(e.reason()));
        }
    }

    // A picture over the limits scaled in colour, never as a palette's indexes: its colours
    // where they were, at the middle of each band, a photograph's within what JPEG loses. Of
    // few colours it stays a PNG; a photograph becomes a JPEG, one with transparency a PNG.
    void scaled_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("media_type");
        QTest::addColumn<int>("bands");      // where the colours are compared: the middle of each
        QTest::addColumn<int>("tolerance");  // in a channel, of 255
        QTest::newRow("palette of 16") << "palette" << QByteArray("png") << "image/png" << 16 << 2;
        QTest::newRow("palette of 2, 1 bit a pixel") << "mono" << QByteArray("png") << "image/png" << 2 << 2;
        // The source has no palette, yet its 200 colours must be recognised as few: PNG is
        // expected, and each of the 200 bands is sampled with a tolerance of 2. A JPEG would be
        // refused by its media type already.
        QTest::newRow("200 colours, no palette") << "200 colours" << QByteArray("png") << "image/png" << 200 << 2;
        QTest::newRow("photograph") << "photograph" << QByteArray("png") << "image/jpeg" << 16 << 8;
        QTest::newRow("photograph, a jpeg") << "photograph" << QByteArray("jpeg") << "image/jpeg" << 16 << 8;
        QTest::newRow("photograph with transparency")
            << "photograph with transparency" << QByteArray("png") << "image/png" << 16 << 3;
    }
    void scaled()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, format);
        QFETCH(QString, media_type);
        QFETCH(int, bands);
        QFETCH(int, tolerance);
        const QImage source = madePicture(kind);
        const QByteArray bytes = encodedAs(source, format.constData());
        QVERIFY(!bytes.isEmpty());
        const CheckedImage checked = checked_image(QStringLiteral("p"), bytes, QStringLiteral("a picture"));
        QCOMPARE(checked.image.media_type, media_type);
        QVERIFY2(checked.warning.startsWith(QStringLiteral("p: 2100x2100 pixels, ")), qPrintable(checked.warning));
        QVERIFY(checked.image.bytes.size() <= ImageLimits::file_bytes);
        const QImage packed = QImage::fromData(checked.image.bytes).convertToFormat(QImage::Format_ARGB32);
        // Widened before multiplying, so that a packed picture far too large fails the comparison
        // instead of overflowing an int.
        QVERIFY(qint64(packed.width()) * packed.height() <= ImageLimits::pixels);
        QCOMPARE(packed.width(), packed.height());
        const QImage wanted = source.convertToFormat(QImage::Format_ARGB32);
        // Samples sit in the middle of a band, away from the edges that scaling blurs. With 16
        // bands the first covers x = 0 to 131 and is read at 2100 / 32 = 65, the last at 31 * 2100
        // / 32 = 2034; the three rows are 350, 1050 and 1750. Each point is then carried over to
        // the packed picture in proportion.
        for (int band = 0; band < bands; ++band) {
            for (const int row : {0, 1, 2}) {
                const int x = (2 * band + 1) * source.width() / (2 * bands);
                const int y = (2 * row + 1) * source.height() / 6;
                const QRgb want = wanted.pixel(x, y);
                const QRgb got = packed.pixel(x * packed.width() / source.width(), y * packed.height() / source.height());
                // The worst channel decides, alpha included, so a picture whose transparency was
                // lost fails even where its colours are right.
                const int off = std::max({std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                          std::abs(qBlue(want) - qBlue(got)), std::abs(qAlpha(want) - qAlpha(got))});
                QVERIFY2(off <= tolerance, qPrintable(QStringLiteral("at %1,%2: %3 for %4, %5 off")
                                                          .arg(x).arg(y)
                                                          .arg(got, 8, 16)
                                                          .arg(want, 8, 16)
                                                          .arg(off)));
            }
        }
    }

    // A GIF is kept as it is where a GIF is taken, and made a PNG of its pixels for a cover.
    void gif_cover()
    {
        // The length is given because the data holds zero bytes, at which a plain C string would
        // end. The size and the two pixels are checked first, so a slip in the bytes shows here
        // and not as a conversion that went wrong.
        const QByteArray gif("GIF89a\x02\x00\x01\x00\x80\x00\x00\x00\x80\x80\xff\xa5\x00,\x00\x00\x00\x00"
                             "\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;",
                             35);
        const QImage source = QImage::fromData(gif, "gif");
        QCOMPARE(source.size(), QSize(2, 1));
        QCOMPARE(source.pixel(0, 0), qRgb(0, 0x80, 0x80));
        QCOMPARE(source.pixel(1, 0), qRgb(0xff, 0xa5, 0));
        const CheckedImage kept = checked_image(QStringLiteral("c.gif"), gif, QStringLiteral("a picture"));
        QCOMPARE(kept.image.media_type, QStringLiteral("image/gif"));
        QCOMPARE(kept.image.bytes, gif);
        // The same bytes with false as the last argument: the kind, the extension and the bytes
        // all change to PNG together, and no warning is given, as no pixel is lost.
        const CheckedImage cover = checked_image(QStringLiteral("c.gif"), gif, QStringLiteral("a cover"), {}, false);
        QCOMPARE(cover.image.media_type, QStringLiteral("image/png"));
        QCOMPARE(cover.image.extension, QStringLiteral("png"));
        QCOMPARE(cover.warning, QString());
        const QImage png = QImage::fromData(cover.image.bytes, "png");
        QCOMPARE(png.size(), QSize(2, 1));
        QCOMPARE(png.pixel(0, 0), source.pixel(0, 0));
        QCOMPARE(png.pixel(1, 0), source.pixel(1, 0));
    }

    // Files whole or not as their structure says: a thumbnail inside, a video after the end.
    void whole_images_data()
    {
        // The APP1 length of 8 counts its own two bytes, the four of a tiny thumbnail and "ab".
        // The thumbnail brings an end marker of its own, so searching for FF D9 would find the
        // wrong end. In the scan, FF 00 is a stuffed byte and FF D0 a restart marker: neither ends
        // the picture.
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
        // Seven bytes are the marker and five of the eight the segment declares, so the length
        // points past the end of the data.
        QTest::newRow("jpeg cut in a segment") << QByteArray("jpeg") << soi + app1.left(7)
                                               << "a JPEG image cut short: its data ends before the picture does";
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "png"));
        QByteArray damaged = png;
        // Flips the lowest bit of the first data byte after the chunk's type. Length and stored
        // checksum stay as they were, so the checksum alone can tell the damage.
        damaged[damaged.indexOf("IDAT") + 4] = char(damaged[damaged.indexOf("IDAT") + 4] ^ 1);
        // An ancillary chunk with a wrong checksum, which libpng passes over.
        const QByteArray noted = png.left(33) + QByteArray("\0\0\0\x01tEXtA\0\0\0\0", 13) + png.mid(33);
        QTest::newRow("png whole") << QByteArray("png") << png << "";
        QTest::newRow("png, an ancillary chunk damaged") << QByteArray("png") << noted << "";
        // The closing IEND chunk is 12 bytes long, so cutting 6 leaves its length and half its
        // type: every pixel is there, and the file still counts as cut short.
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
        // A missing trailer is forgiven, since the picture's data is complete before it. Cutting
        // three bytes, in the next row, takes the block's terminator and the last of the two data
        // bytes its length promises.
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
        // No value means the image is whole, which value_or turns into the empty text the rows for
        // whole images expect. The other rows compare the message word for word.
        QCOMPARE(broken_image_data(format, bytes).value_or(QString()), broken);
    }
};

QTEST_GUILESS_MAIN(TestPictures)
#include "test_pictures.moc"
