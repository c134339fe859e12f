// The repair of a chapter's markup: the table of cases, the fast path against the parser, the
// pieces against the whole, a title's text.
#include "book_links.h"
#include "chapter_engine.h"
#include "engine_paths.h"
#include "split.h"
#include "value_syntax.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <gumbo.h>

#include <mutex>
#include <random>
#include <thread>

using namespace bindery::epub;

namespace {

// The text of a body, as a reader reads it.
QString text_of(const QByteArray& body)
{
    // The wrapper gives the fragment the single root XML asks for. Parse errors are not reported
    // here: the loop ends at the first one and the text so far is returned. A caller that compares
    // texts should run wellFormed() on the body first, as pieces_match_whole() does for the joined
    // pieces.
    QXmlStreamReader xml(QByteArray("<body xmlns=\"http://www.w3.org/1999/xhtml\">") + body + "</body>");
    QString text;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::Characters)
            text += xml.text();
    return text;
}

// Reads the fragment to its end under one root in the XHTML namespace. The reader knows namespaces
// and only XML's own five entities, so an undeclared xlink prefix or a leftover &nbsp; fails as
// surely as an unclosed tag. The error text is written on success too, where it is empty, so the
// pointer must not be null.
bool wellFormed(const QByteArray& body, QString* error)
{
    QXmlStreamReader xml(QByteArray("<body xmlns=\"http://www.w3.org/1999/xhtml\">") + body + "</body>");
    while (!xml.atEnd())
        xml.readNext();
    *error = xml.errorString();
    return !xml.hasError();
}

}  // namespace

// The same markup can reach the output by several ways: the fast path, the parser, and the repair
// in pieces with its engine. Tables of literal cases fix what the result is; the other tests run
// two ways over one input and demand equal output. A change to one way therefore tends to show as
// a disagreement with another, and the literal tables tell which of them moved.
class TestRepair : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a fragment and the exact bytes its repair must produce, which repair() also
    // parses as XML. title_is_the_text_of_the_repair() runs over the same rows and takes the input
    // alone, so a row added here must hold for the text of a title as well.
    void repair_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("xhtml");
        // '<' and '&' as plain text
        QTest::newRow("comparison and ampersand")
            << QByteArray("a < b & c > d") << QByteArray("a &lt; b &amp; c &gt; d");
        // "<y" has the form of a start tag, and an HTML tokenizer would run on to the next '>' and
        // swallow " and z". As y names no known element, the whole stretch is given back as the
        // characters that were written.
        QTest::newRow("x<y and z>w") << QByteArray("x<y and z>w") << QByteArray("x&lt;y and z&gt;w");
        QTest::newRow("<grin>") << QByteArray("so <grin> there") << QByteArray("so &lt;grin&gt; there");
        QTest::newRow("<<quoted>>") << QByteArray("<<quoted>>") << QByteArray("&lt;&lt;quoted&gt;&gt;");
        QTest::newRow("<3 and </ 3") << QByteArray("I <3 it </ 3") << QByteArray("I &lt;3 it &lt;/ 3");
        QTest::newRow("unknown entity") << QByteArray("&notanentity; &foo;")
                                        << QByteArray("&amp;notanentity; &amp;foo;");
        // An HTML parser takes &copy without its semicolon for the sign. Here a reference needs
        // the semicolon to count, so the ampersand is escaped and the reader sees the words as
        // typed.
        QTest::newRow("reference without semicolon")
            << QByteArray("&copy 2026, AT&T") << QByteArray("&amp;copy 2026, AT&amp;T");
        QTest::newRow("CDATA is text") << QByteArray("<![CDATA[x]]>") << QByteArray("&lt;![CDATA[x]]&gt;");
        QTest::newRow("processing instruction is text") << QByteArray("<?php x ?>") << QByteArray("&lt;?php x ?&gt;");
        // references
        QTest::newRow("named and numeric references")
            << QByteArray("&nbsp;&amp;&#65;&#x42;&lt;") << QByteArray("\xC2\xA0&amp;AB&lt;");
        // 0x110000 is one past the last code point, 0x10FFFF. The other two numbers do not fit in
        // 32 bits, where a wrapped value could land on some ordinary character. None is turned
        // into a character: the ampersand is escaped and the digits stay readable.
        QTest::newRow("reference beyond Unicode is text")
            << QByteArray("a&#xFFFFFFFFFF;b&#5529999999999999;c&#x110000;d")
            << QByteArray("a&amp;#xFFFFFFFFFF;b&amp;#5529999999999999;c&amp;#x110000;d");
        // These numbers lie within Unicode but name controls that XML does not allow even as
        // references, so they vanish, unlike the numbers out of range above, which stay as text.
        QTest::newRow("reference to a forbidden character") << QByteArray("a&#1;&#12;b") << QByteArray("ab");
        // characters XML forbids
        QTest::newRow("controls and non-characters dropped") << QByteArray("a\fb\0c\x01"
                                                                           "d\xEF\xBF\xBE"
                                                                           "e\xEF\xBF\xBF"
                                                                           "f",
                                                                           15)
                                                             << QByteArray("abcdef");
        // XML 1.0 itself would let U+0085, U+007F, U+FDD0 and U+1FFFE pass; the repair drops them
        // all the same. The no-break space, C2 A0, begins with the same byte as the C1 control and
        // must survive. The literals are split because a letter such as b after a hex escape would
        // be read as one more of its digits.
        QTest::newRow("C1 controls, DEL and non-characters dropped") << QByteArray("a\xC2\x85"
                                                                                   "b\x7F"
                                                                                   "c\xEF\xB7\x90"
                                                                                   "d\xF0\x9F\xBF\xBE"
                                                                                   "e\xC2\xA0"
                                                                                   "f")
                                                                     << QByteArray("abcde\xC2\xA0"
                                                                                   "f");
        QTest::newRow("the same inside markup") << QByteArray("<b>a\x01"
                                                              "b\xC2\x9F"
                                                              "c</b>")
                                                << QByteArray("<b>abc</b>");
        QTest::newRow("a dropped character inside a tag") << QByteArray("<b\x01>x</b\x02>") << QByteArray("<b>x</b>");
        QTest::newRow("NUL inside markup") << QByteArray("<b>a\0b</b>", 10) << QByteArray("<b>ab</b>");
        // mending
        QTest::newRow("tags kept, lower-cased")
            << QByteArray("<B>bold</B> <i>it</i>") << QByteArray("<b>bold</b> <i>it</i>");
        QTest::newRow("unclosed") << QByteArray("<i>open") << QByteArray("<i>open</i>");
        // At </b> the parser closes the i inside it first, then opens i again for what follows. So
        // y stays italic and is no longer bold, which is what the writer's order of tags asked
        // for.
        QTest::newRow("misnested") << QByteArray("<b><i>x</b>y</i>") << QByteArray("<b><i>x</i></b><i>y</i>");
        QTest::newRow("block closes paragraph") << QByteArray("<p>a<div>b</div>") << QByteArray("<p>a</p><div>b</div>");
        // HTML gives an end tag </p> with no paragraph open a paragraph of its own. The empty
        // element is kept as the parser makes it, so the output shows where the stray tag stood.
        QTest::newRow("stray end tag") << QByteArray("a</p>b") << QByteArray("a<p></p>b");
        QTest::newRow("paragraph in heading unwrapped") << QByteArray("<h1><p>T</p></h1>") << QByteArray("<h1>T</h1>");
        // A block inside formatting is moved out of it, the formatting opened again inside and
        // after it, as a browser shows it: its words stay apart from those around it.
        QTest::newRow("paragraph in span moved out of it")
            << QByteArray("<span class=\"c\" id=\"s\">a<p>x</p>b</span>")
            << QByteArray(
                   "<span class=\"c\" id=\"s\">a</span><p><span class=\"c\">x</span></p><span class=\"c\">b</span>");
        QTest::newRow("paragraphs in formatting left open in a section")
            << QByteArray("<div><i><b>a</p><p>b</p><p>c")
            << QByteArray("<div><i><b>a</b></i><p><i><b>b</b></i></p><i><b></b></i><p><i><b>c</b></i></p><i><b></b></"
                          "i></div>");
        // Both the span and the link are open around the paragraph, so each is closed before it,
        // opened inside it and opened once more after it. The href goes with every copy, so that x
        // is still a link. The id stays on the first copy alone, as an id may stand only once in a
        // document.
        QTest::newRow("across a link") << QByteArray("<span><a href=\"https://e.org/\" id=\"l\">a<p>x</p></a></span>")
                                       << QByteArray(
                                              "<span><a href=\"https://e.org/\" id=\"l\">a</a></span><p><span><a "
                                              "href=\"https://e.org/\">x</a></span></p><span><a "
                                              "href=\"https://e.org/\"></a></span>");
        // A heading holds inline content only, so there is no place inside it for the paragraph to
        // move to, and splitting the heading would make two of it. The paragraph's tags go and its
        // text joins what is before it: "a" and "x" become "ax".
        QTest::newRow("not out of a heading")
            << QByteArray("<h2><b>a<p>x</p></b></h2>") << QByteArray("<h2><b>ax</b></h2>");
        QTest::newRow("void elements self-closed")
            << QByteArray("a<br>b<hr>c<wbr>") << QByteArray("a<br/>b<hr/>c<wbr/>");
        // "<!-->" is a complete, empty comment in HTML. Reading it as the opening of a longer one
        // would take the c after it, and the rest of a chapter, along.
        QTest::newRow("comment dropped") << QByteArray("a<!-- note -->b<!-->c") << QByteArray("abc");
        QTest::newRow("doctype dropped") << QByteArray("<!DOCTYPE html>x") << QByteArray("x");
        // what a valid document may hold
        // Tags of elements a book does not keep are text about markup, read as written.
        QTest::newRow("elements a book cannot hold")
            << QByteArray("<center><font color=red>x</font></center><blink>y</blink>")
            << QByteArray(
                   "&lt;center&gt;&lt;font color=red&gt;x&lt;/font&gt;&lt;/center&gt;&lt;blink&gt;y&lt;/blink&gt;");
        // A picture the folder may hold stays for the book to pack (or to replace by its alt
        // text); one from elsewhere goes at once, its alt text in its place.
        QTest::newRow("pictures of the folder kept, others their alt text, head elements text")
            << QByteArray("a<img src=x.png alt=pic>b<link rel=x href=y><meta charset=utf-8>"
                          "<img src=\"art/a b.png\" width=40 height=x onload=f()><img src=\"https://e.org/i.png\" alt=\"R &amp; D\">"
                          "<img src=\"x.png?v=2\" alt=q><img alt=none><img src=\"/abs.png\">")
            << QByteArray("a<img src=\"x.png\" alt=\"pic\"/>b&lt;link rel=x href=y&gt;&lt;meta charset=utf-8&gt;"
                          "<img src=\"art/a%20b.png\" width=\"40\" alt=\"\"/>R &amp; Dqnone");
        QTest::newRow("style is text") << QByteArray("<style>p { color: red }</style>x")
                                       << QByteArray("&lt;style&gt;p { color: red }&lt;/style&gt;x");
        // Because the textarea's tag is text, its content is not raw text any more: the <b> in it
        // is real markup. Nothing closes it, so it stays open to the end and encloses the two end
        // tags that follow as text.
        QTest::newRow("forms are text, markup in them kept")
            << QByteArray("<form><label>L</label><input value=v><textarea>T<b></textarea></form>")
            << QByteArray("&lt;form&gt;&lt;label&gt;L&lt;/label&gt;&lt;input "
                          "value=v&gt;&lt;textarea&gt;T<b>&lt;/textarea&gt;&lt;/form&gt;</b>");
        QTest::newRow("title is text") << QByteArray("<title>T & U</title>")
                                       << QByteArray("&lt;title&gt;T &amp; U&lt;/title&gt;");
        QTest::newRow("a comment after a title that is text")
            << QByteArray("<title><!-- &#5529999999999; &amp; <b>x</b> --></title>y")
            << QByteArray("&lt;title&gt;&lt;/title&gt;y");
        // To an HTML parser plaintext turns everything after it into text, with no way back. Read
        // as words about markup, it has no such effect, and the <b> after it is still an element,
        // closed at the end.
        QTest::newRow("plaintext is text") << QByteArray("<plaintext><b>x") << QByteArray("&lt;plaintext&gt;<b>x</b>");
        QTest::newRow("table parts outside a table")
            << QByteArray("a<td>b</td><tr>c</tr>") << QByteArray("a&lt;td&gt;b&lt;/td&gt;&lt;tr&gt;c&lt;/tr&gt;");
        QTest::newRow("names of SVG and MathML outside them")
            << QByteArray("<mi>x</mi> <desc>d</desc>")
            << QByteArray("&lt;mi&gt;x&lt;/mi&gt; &lt;desc&gt;d&lt;/desc&gt;");
        // A drawing or formula without its end tag would take the rest of the chapter into foreign
        // content, where most text has no place. Its start tag is given back as text instead, and
        // the line breaks and the italics after it remain HTML.
        QTest::newRow("svg and math never closed") << QByteArray("<svg> a<br/><math>b<br/><i>c</i>")
                                                   << QByteArray("&lt;svg&gt; a<br/>&lt;math&gt;b<br/><i>c</i>");
        QTest::newRow("end tag of svg with none open")
            << QByteArray("a</svg>b</math>") << QByteArray("a&lt;/svg&gt;b&lt;/math&gt;");
        // A line break in a drawing breaks out of it, as in a browser: what follows is HTML.
        QTest::newRow("a line break ends a drawing")
            << QByteArray("<svg>a<br/><script>s</script><style>t</style><br>b</svg>c")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>a</text></svg><br/>&lt;script&gt;s&lt;/"
                          "script&gt;&lt;style&gt;t&lt;/style&gt;<br/>bc");
        QTest::newRow("attributes filtered")
            << QByteArray("<p onclick=\"x()\" foo=1 class=c title='a\"b' style=\"color:red\">t</p>")
            << QByteArray("<p class=\"c\" title=\"a&quot;b\">t</p>");
        // HTML accepts all three names. In XML a quote cannot stand in a name, a name cannot start
        // with a digit, and a prefix must be declared, so writing any of them would make the
        // chapter unreadable to an XML parser.
        QTest::newRow("attribute names XML rejects")
            << QByteArray("<b a\"b=1 1x=2 x:y=3>x</b>") << QByteArray("<b>x</b>");
        // A link to an id made valid follows it: see the links' tests in test_end_to_end.
        QTest::newRow("ids: the first of each kept, those not valid made so")
            << QByteArray("<b id=x>1</b><i id=x>2</i><u id=1a>3</u><s id=\"a b\">4</s><q id=a_b>5</q><q id=1a>6</q>")
            << QByteArray("<b id=\"x\">1</b><i>2</i><u id=\"id-1a\">3</u><s id=\"a_b\">4</s><q>5</q><q>6</q>");
        // A language that has the form of a tag is written twice, as lang for HTML and as xml:lang
        // for XML readers. "not a tag" is dropped for its form. An xml:lang on its own in the
        // source is not taken over.
        QTest::newRow("language") << QByteArray(
            "<span lang=fr>x</span><span lang=\"not a tag\">y</span><i xml:lang=de>z</i>")
                                  << QByteArray("<span lang=\"fr\" xml:lang=\"fr\">x</span><span>y</span><i>z</i>");
        QTest::newRow("dir") << QByteArray("<bdi dir=RTL>x</bdi><span dir=up>y</span>")
                             << QByteArray("<bdi dir=\"rtl\">x</bdi><span>y</span>");
        QTest::newRow("web link kept and encoded")
            << QByteArray("<a href=\"https://example.com/a b?q=1&amp;r=2\">l</a>")
            << QByteArray("<a href=\"https://example.com/a%20b?q=1&amp;r=2\">l</a>");
        // Links to places in the book stay as written, for the book to point them where it
        // wrote their targets (or take them away); those to a folder or a query go at once.
        QTest::newRow("links to places in the book kept as written, others lose their target")
            << QByteArray("<a href=\"other.html\">1</a><a href=\"#x\">2</a><a href=\"/abs\">3</a>"
                          "<a href=\"a.txt?q=1\">4</a><a href=\"sub/a.txt\">5</a><a href=\" 02 b.txt#s \">6</a>"
                          "<a href=\"//host/a.txt\">7</a><a href=\"\">8</a>")
            << QByteArray("<a href=\"other.html\">1</a><a href=\"#x\">2</a><a>3</a><a>4</a><a>5</a>"
                          "<a href=\"02%20b.txt#s\">6</a><a>7</a><a>8</a>");
        // A link cannot hold another, so the second start tag ends the first link. The span
        // between them is closed with it, and the end tags left over afterwards have nothing to
        // close.
        QTest::newRow("anchor in anchor closes the first")
            << QByteArray("<a><span><a>x</a></span></a>") << QByteArray("<a><span></span></a><a>x</a>");
        // A list may hold items only, and loose text in it has no valid place. The whole list is
        // unwrapped, items included, so that no word is lost: "text" and "x" remain, side by side.
        QTest::newRow("list with text unwrapped") << QByteArray("<ul>text<li>x</li></ul>") << QByteArray("textx");
        QTest::newRow("list kept")
            << QByteArray("<ol start=3 reversed type=a><li value=7>a</li> <li>b</li></ol>")
            << QByteArray("<ol start=\"3\" reversed=\"reversed\" type=\"a\"><li value=\"7\">a</li> <li>b</li></ol>");
        QTest::newRow("list item outside a list")
            << QByteArray("<span><li>x</li></span>") << QByteArray("<span>x</span>");
        QTest::newRow("definition list") << QByteArray("<dl><dt>t</dt><dd>d</dd></dl>")
                                         << QByteArray("<dl><dt>t</dt><dd>d</dd></dl>");
        QTest::newRow("definition list without definition") << QByteArray("<dl><dt>t</dt></dl>") << QByteArray("t");
        // The parser supplies the tbody that the source leaves out. colspan is kept and gets its
        // quotes, while rowspan=x is dropped because its value is no number.
        QTest::newRow("table") << QByteArray("<table><tr><td colspan=2 rowspan=x>1</td></tr></table>")
                               << QByteArray("<table><tbody><tr><td colspan=\"2\">1</td></tr></tbody></table>");
        // Text in a row outside a cell is moved in front of the table, as the HTML parser
        // prescribes, together with the inline element beside it. The row stays behind, empty.
        QTest::newRow("text in a row moves before its table")
            << QByteArray("<table><tr>c<span>s</span></tr></table>")
            << QByteArray("c<span>s</span><table><tbody><tr></tr></tbody></table>");
        QTest::newRow("table in a span unwrapped")
            << QByteArray("<span><table><tr><td>1</td><td>2</td></tr></table></span>") << QByteArray("<span>12</span>");
        // A ruby element without an annotation would not be valid, so the second one is unwrapped
        // to its text, while the first keeps its rt.
        QTest::newRow("ruby") << QByteArray("<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby><ruby>x</ruby>")
                              << QByteArray("<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby>x");
        // foreign content
        QTest::newRow("svg")
            << QByteArray("<svg viewbox=\"0 0 10 10\"><circle cx=5 cy=5 r=4 fill=red /><lineargradient id=\"g\"/><rect "
                          "id=r width=1 height=1 /></svg>")
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
                   "fill=\"red\"/><linearGradient id=\"g\"/><rect id=\"r\" width=\"1\" height=\"1\"/></svg>");
        // The link in a drawing gets a title from its own text, here t. The prefix is declared on
        // the link itself, so the fragment needs nothing from the document it is later put into.
        QTest::newRow("svg with xlink")
            << QByteArray("<svg><a xlink:href=\"https://example.com\"><text>t</text></a></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><a xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "xlink:href=\"https://example.com\" xlink:title=\"t\"><text>t</text></a></svg>");
        // Text directly in the drawing or in a group gets a text element around it, so it shows. A
        // circle cannot hold one, and its words are the exception: they are dropped.
        QTest::newRow("text where svg has no room for it")
            << QByteArray("<svg>loose<g>in g</g><circle r=1>in circle</circle><text>kept</text></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>loose</text><g><text>in g</text></g><circle "
                          "r=\"1\"></circle><text>kept</text></svg>");
        // mfrac takes exactly two children, a numerator and a denominator. Wrapping the x in an
        // mtext, as is done for the loose text before it, would add a third and break the
        // fraction, so it is left out.
        QTest::newRow("text where mathml has no room for it")
            << QByteArray("<math>loose<mfrac><mi>a</mi>x<mi>b</mi></mfrac></math>")
            << QByteArray("<math "
                          "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mtext>loose</mtext><mfrac><mi>a</mi><mi>b</"
                          "mi></mfrac></math>");
        // The tokenizer reads an end tag's name and ignores what follows it: each spelling
        // closes the drawing or formula, and the text after it stays the chapter's.
        for (const char* close : {"</svg >", "</svg\t\n>", "</svg/>", "</SVG x=\"a>b\">", "</svg x y=1 / >"})
            QTest::newRow(qPrintable(QStringLiteral("svg closed by %1").arg(QString::fromLatin1(close).toHtmlEscaped())))
                << QByteArray("a <svg width=1 height=1><rect width=1 height=1 />") + close
                    + " b <i>c</i> <svg><script>"
                << QByteArray("a <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"><rect width=\"1\" "
                              "height=\"1\"/></svg> b <i>c</i> &lt;svg&gt;&lt;script&gt;");
        // Inside a drawing a script is an ordinary foreign element, not raw text that runs to its
        // own end tag. So "</svg >" closes the script and the drawing together, and the sentence
        // after it belongs to the chapter. The script itself is taken out.
        QTest::newRow("a script in a drawing closed by </svg >")
            << QByteArray("one <svg><script></svg > two<br/>three <i>four</i>")
            << QByteArray("one <svg xmlns=\"http://www.w3.org/2000/svg\"></svg> two<br/>three <i>four</i>");
        QTest::newRow("math closed by </math >")
            << QByteArray("<math><mi>x</mi></math > y <b>z</b>")
            << QByteArray("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math> y <b>z</b>");
        QTest::newRow("end tags in a drawing with white space and attributes")
            << QByteArray("<svg><g><text>t</text ></g x=1><circle r=1></circle/></svg>u")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><g><text>t</text></g><circle r=\"1\"/></svg>u");
        // In a drawing, the end tag of what is open only outside it would close the drawing
        // from outside, or nothing at all (another drawing's): text there.
        QTest::newRow("end tags of what a drawing does not hold")
            << QByteArray("<b><svg><g><text>t</b></svg>u</b> <math><mi>x</mi></svg>y</math>z")
            << QByteArray("<b><svg xmlns=\"http://www.w3.org/2000/svg\"><g><text>t&lt;/b&gt;</text></g></svg>u</b> <math "
                          "xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><mtext>&lt;/svg&gt;y</mtext></math>z");
        // A picture inside a drawing breaks out of it, as a browser reads it.
        QTest::newRow("a picture in a drawing shows its alt text")
            << QByteArray("a <svg><img src=\"missing.png\" alt=\"the alt\"><rect/></svg> b")
            << QByteArray("a <svg xmlns=\"http://www.w3.org/2000/svg\"/><img src=\"missing.png\" alt=\"the "
                          "alt\"/>&lt;rect/&gt; b");
        // The end of a paragraph or heading open around a drawing closes the drawing, as a
        // browser reads it: a drawing with a blank line in it, read as paragraphs.
        QTest::newRow("a paragraph's end in a drawing ends the drawing")
            << QByteArray("<p>a <svg width=\"9\" height=\"9\"><g><rect width=\"9\" height=\"9\"/></p><p>b</svg> c</p>")
            << QByteArray("<p>a <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><g><rect width=\"9\" "
                          "height=\"9\"/></g></svg></p><p>b c</p>");
        QTest::newRow("a heading's end in a drawing ends the drawing")
            << QByteArray("<h1>T <math><mrow><mn>1</mn></h1><p>y</math> z</p>")
            << QByteArray("<h1>T <math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mrow><mn>1</mn></mrow></math></h1><p>y "
                          "z</p>");
        // An XML parser turns a literal tab or line feed in an attribute into a space. Written as
        // character references they come through that step unchanged.
        QTest::newRow("tab and line feed in an attribute kept")
            << QByteArray("<span title=\"a\tb\nc\">x</span>") << QByteArray("<span title=\"a&#9;b&#10;c\">x</span>");
        QTest::newRow("mathml")
            << QByteArray("<math><mi>x</mi><mo><</mo><mn>2</mn></math>")
            << QByteArray(
                   "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><mo>&lt;</mo><mn>2</mn></math>");
    }
    void repair()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, xhtml);
        const XhtmlBody body = repair_fragment(html);
        QCOMPARE(body.xhtml, xhtml);
        QString error;
        QVERIFY2(wellFormed(body.xhtml, &error), qPrintable(error));
    }
    // Deep nesting stops at a fixed depth, where readers built on libxml2 still read every
    // word (256 levels from <html>, a body and a line break inside the deepest element
    // counted); deeper start tags stay as text.
    void nesting_is_bounded_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<int>("levels");
        // Counts just over the bound, 257 and 300, and twice 256 meet it at different places of
        // the markup that repeats. 100000 shows that neither the stack nor the time runs out on
        // input that only opens elements.
        for (const int levels : {100000, 257, 300, 512}) {
            const QByteArray deep = "x" + QByteArray::number(levels);
            QTest::newRow(deep + " div") << QByteArray("<div>") << QByteArray("</div>") << levels;
            QTest::newRow(deep + " b") << QByteArray("<b>") << QByteArray("") << levels;
            // Two elements a repeat: 257 levels ask for 514 elements. The bound then falls between
            // unlike tags, so the end tags have to match what was really opened and not what was
            // written.
            QTest::newRow(deep + " span and i") << QByteArray("<span><i>") << QByteArray("</i></span>") << levels;
            QTest::newRow(deep + " svg g") << QByteArray("<svg><g>") << QByteArray("</g></svg>") << levels;
            // The parser opens a table's body and row by itself.
            QTest::newRow(deep + " table cells") << QByteArray("<table><td>") << QByteArray("</td></table>") << levels;
            QTest::newRow(deep + " table rows") << QByteArray("<table><tr><td>") << QByteArray("</table>") << levels;
        }
    }
    void nesting_is_bounded()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, close);
        QFETCH(int, levels);
        // The words stand in the innermost place, where the bound has long been passed, with a
        // line break of their own. That break needs one level too, so room for it must be left
        // below the deepest element kept.
        const XhtmlBody body = repair_fragment(open.repeated(levels) + "core<br/>words" + close.repeated(levels));
        QString error;
        QVERIFY2(wellFormed(body.xhtml, &error), qPrintable(error));
        QXmlStreamReader xml(body.xhtml);
        int depth = 0;
        int deepest = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            depth += xml.isStartElement() ? 1 : xml.isEndElement() ? -1 : 0;
            deepest = std::max(deepest, depth);
        }
        // The two added levels are html and body, which are not part of the fragment. The line
        // break in the middle counts as a start element like the others, so 256 is the depth of
        // the finished document at its deepest.
        QVERIFY2(deepest + 2 <= 256, qPrintable(QString::number(deepest)));
        QVERIFY(body.xhtml.contains("core<br/>words"));
    }
    // A paragraph or list item per line without end tags nests nothing: no tag may turn
    // into text. (An <li> after a <dt> does nest, as the parser has it.)
    void many_unclosed_paragraphs_stay_markup()
    {
        // Five thousand lines open ten or fifteen thousand elements. If each nested in the one
        // before, the bound on depth would soon turn start tags into text, and as no line holds a
        // stray '<', an "&lt;" in the result can come from nowhere else.
        for (const QByteArray& line :
             {QByteArray("<p>line<li>item<li>more"), QByteArray("<dt>term<dd>definition<p>line")}) {
            const XhtmlBody body = repair_fragment(line.repeated(5000));
            QVERIFY(!body.xhtml.contains("&lt;"));
        }
    }
    void properties_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("svg");
        QTest::addColumn<bool>("mathml");
        QTest::newRow("plain") << QByteArray("<b>x</b>") << false << false;
        QTest::newRow("svg") << QByteArray("<svg></svg>") << true << false;
        QTest::newRow("math") << QByteArray("<math><mi>x</mi></math>") << false << true;
        // The two properties are independent and both are told: a formula counts although it is
        // empty and stands inside a drawing's foreignObject.
        QTest::newRow("svg and math inside foreignObject")
            << QByteArray("<svg><foreignObject width=9 height=9><math></math></foreignObject></svg>") << true << true;
    }
    void properties()
    {
        QFETCH(QByteArray, html);
        const XhtmlBody body = repair_fragment(html);
        // QTEST compares with the column of that name in the current row, which is why only html
        // is fetched above.
        QTEST(body.svg, "svg");
        QTEST(body.mathml, "mathml");
    }
    // Scripts, event handlers, links to anything but the web and mail, and what loads from
    // outside the chapter never reach a book; the text around them stays.
    void active_content_removed_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("xhtml");
        QTest::addColumn<QList<int>>("removed");  // scripts, handlers, links, resources
        // In the chapter's own markup a script becomes text, so nothing was removed and the count
        // stays 0. The script inside a drawing, in a later row, has no such reading: it is taken
        // out with its content and counted as 1.
        QTest::newRow("script is text") << QByteArray("a<script src=x.js>if (a<b) x();</script>b")
                                        << QByteArray("a&lt;script src=x.js&gt;if (a&lt;b) x();&lt;/script&gt;b")
                                        << QList<int>{0, 0, 0, 0};
        QTest::newRow("handlers on HTML")
            << QByteArray("<p onclick=\"x()\" ONMOUSEOVER=y>t</p>") << QByteArray("<p>t</p>") << QList<int>{0, 2, 0, 0};
        QTest::newRow("handlers on SVG")
            << QByteArray("<svg onload=\"x()\"><rect width=\"20\" height=\"20\" onerror=\"x()\"/></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"20\" height=\"20\"/></svg>")
            << QList<int>{0, 2, 0, 0};
        QTest::newRow("handlers on MathML")
            << QByteArray("<math onclick=x><mi onfocus=y>x</mi></math>")
            << QByteArray("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>")
            << QList<int>{0, 2, 0, 0};
        // Each of the three loses its target and stays as an anchor with its text, which counts as
        // three links. Mail and web addresses, in the next row, pass unchanged.
        QTest::newRow("javascript and other schemes")
            << QByteArray("<a href=\"javascript:alert(1)\">1</a><a href=\"ftp://example.com/f\">2</a><a "
                          "href=\"data:text/html,x\">3</a>")
            << QByteArray("<a>1</a><a>2</a><a>3</a>") << QList<int>{0, 0, 3, 0};
        QTest::newRow("web and mail links kept")
            << QByteArray("<a href=\"https://example.com/\">1</a><a href=\"mailto:a@example.com\">2</a>")
            << QByteArray("<a href=\"https://example.com/\">1</a><a href=\"mailto:a@example.com\">2</a>")
            << QList<int>{0, 0, 0, 0};
        QTest::newRow("SVG link: web kept, script removed")
            << QByteArray("<svg><a href=\"https://example.com/\"><text>1</text></a><a "
                          "xlink:href=\"javascript:x()\"><text>2</text></a></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><a xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "xlink:href=\"https://example.com/\" xlink:title=\"1\"><text>1</text></a><text>2</text></svg>")
            << QList<int>{0, 0, 1, 0};
        // A link in a drawing that leads nowhere is its content alone (a link without a target
        // is one a reader cannot follow).
        QTest::newRow("SVG link without a target")
            << QByteArray("<svg><a><text>t</text></a><g><a title=\"x\"><rect width=\"1\" height=\"1\"/></a></g></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>t</text><g><rect width=\"1\" "
                          "height=\"1\"/></g></svg>")
            << QList<int>{0, 0, 0, 0};
        // Three resources are counted, the HTML picture, the image in the drawing and the filter's
        // feImage, though the last names a file beside the chapter. None had alt text, so nothing
        // takes their place.
        QTest::newRow("images") << QByteArray(
            "a<img src=\"http://example.com/i.png\">b<svg><image href=\"http://example.com/i.png\"/><feImage "
            "xlink:href=\"x.png\"/></svg>")
                                << QByteArray("ab<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")
                                << QList<int>{0, 0, 0, 3};
        QTest::newRow("use and script in SVG")
            << QByteArray("<svg><use href=\"http://example.com/s.svg#a\"/><script>x()</script><text>t</text></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>t</text></svg>") << QList<int>{1, 0, 0, 1};
        // The animation would give the link its target only when the drawing is shown, so looking
        // at href alone would not find it. The animation goes, and the link, having no target of
        // its own, is reduced to its text. Neither shows in these four counts; animations have a
        // count of their own.
        QTest::newRow("animation that sets a link")
            << QByteArray("<svg><a><set attributeName=\"href\" to=\"javascript:x()\"/><text>t</text></a></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>t</text></svg>") << QList<int>{0, 0, 0, 0};
        // The fill is dropped as an attribute whose value points outside, without being counted as
        // a resource, while the rectangle itself stays.
        QTest::newRow("outside references in SVG values")
            << QByteArray("<svg><rect width=1 height=1 fill=\"url(http://example.com/p)\" style=\"x\"/></svg>")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\" height=\"1\"/></svg>")
            << QList<int>{0, 0, 0, 0};
    }
    // What else is removed is counted by kind: style attributes, style sheets and animations
    // in drawings.
    void removals_counted_by_kind_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QList<int>>("removed");  // style attributes, style sheets, animations
        QTest::newRow("style attributes")
            << QByteArray("<p style=\"a\">x<b style=\"b\">y</b></p>") << QList<int>{2, 0, 0};
        QTest::newRow("a drawing's style sheet and animations")
            << QByteArray("<svg><style>r{}</style><rect width=\"1\" height=\"1\"><set attributeName=\"x\" "
                          "to=\"1\"/><animateTransform attributeName=\"transform\"/></rect></svg>")
            << QList<int>{0, 1, 2};
        QTest::newRow("nothing") << QByteArray("<p class=\"a\">x</p>") << QList<int>{0, 0, 0};
    }
    void removals_counted_by_kind()
    {
        QFETCH(QByteArray, html);
        const XhtmlBody body = repair_fragment(html);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // the macro's arguments. The order of the three counts must be that of the column: styles,
        // style sheets, animations.
        QTEST((QList<int>{int(body.removed.styles), int(body.removed.style_sheets), int(body.removed.animations)}),
              "removed");
    }
    void active_content_removed()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, xhtml);
        QFETCH(QList<int>, removed);
        const XhtmlBody body = repair_fragment(html);
        QCOMPARE(body.xhtml, xhtml);
        QCOMPARE((QList<int>{int(body.removed.scripts), int(body.removed.handlers), int(body.removed.links),
                             int(body.removed.resources)}),
                 removed);
    }
    // Every character of a chapter's text that is not inside a tag the book keeps reaches
    // the book's text, in order, with its line ends: for every element name, written in a
    // sentence as people write about markup. The oracle is the list of elements a chapter
    // keeps, written out here, not the repair's own.
    void every_word_reaches_the_text_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("kept");
        // Kept wherever they stand; a table's parts only in a table, so not here.
        static const QSet<QByteArray> kept{
            "a",   "abbr", "article", "aside", "b",   "bdi",  "blockquote", "br",    "cite", "code",   "dd",
            "del", "div",  "dl",      "dt",    "em",  "h1",   "h2",         "h3",    "h4",   "h5",     "h6",
            "hr",  "i",    "img",     "ins",   "kbd", "li",   "mark",       "math",  "ol",   "p",      "pre",
            "q",   "rp",   "rt",      "ruby",  "s",   "samp", "section",    "small", "span", "strong", "sub",
            "sup", "svg",  "table",   "u",     "ul",  "var",  "wbr"};
        // The parser's own list of tag names is walked up to the marker for unknown ones, so the
        // test follows the library when it learns an element. The names added by hand include some
        // from SVG and MathML, such as circle and mrow.
        QList<QByteArray> names;
        for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t)
            names << QByteArray(gumbo_normalized_tagname(GumboTag(t)));
        names << "dialog"
              << "picture"
              << "slot"
              << "search"
              << "circle"
              << "path"
              << "mrow"
              << "option"
              << "name";
        for (const QByteArray& name : names)
            QTest::newRow(name.constData()) << name << kept.contains(name);
    }
    void every_word_reaches_the_text()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, kept);
        // The name stands once as a start tag and once as an end tag, with two line breaks and a
        // reference between them. An element whose content the parser reads as raw text would
        // swallow these three, which is what the sentence is made to catch.
        const QByteArray body = "Use the <" + name + "> here.<br/>x &amp; y<br/>z</" + name + "> end.";
        const XhtmlBody written = repair_fragment("<h1>T</h1><p>" + body + "</p>");
        QString error;
        QVERIFY2(wellFormed(written.xhtml, &error), qPrintable(error));
        // A space is added after each run of text and at each start tag, so that words parted by a
        // break or a block are not run together. The surplus does no harm, as both sides are
        // simplified before they are compared.
        QString text;
        QXmlStreamReader xml(QByteArray("<body>") + written.xhtml + "</body>");
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::Characters)
                text += xml.text().toString() + u' ';
            else if (xml.isStartElement())
                text += u' ';  // blocks and line breaks part words
        // "T " is the heading's text. Breaks become spaces and the reference its character, which
        // leaves the sentence with the two tags still in it. For a name that is not kept, such as
        // font, that is the expected text already.
        QString expected = "T "
            + QString::fromUtf8(body)
                  .replace(QStringLiteral("<br/>"), QStringLiteral(" "))
                  .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // For a kept element the tags are markup and not words: with b the pattern </?b> takes out
        // exactly the one start tag and the one end tag, and the sentence closes up around them.
        if (kept)
            expected.remove(QRegularExpression(QStringLiteral("</?%1>").arg(QString::fromUtf8(name))));
        QCOMPARE(text.simplified(), expected.simplified());
        // Two breaks stand in the sentence whatever the name is. Fewer in the output would mean
        // that an element had turned the markup after it into text.
        const int breaks = name == "br" ? 4 : 2;  // "</br>" is a line break too
        QCOMPARE(int(written.xhtml.count("<br/>")), breaks);
    }
    // What the repair reports of its work, for the pre-flight listing.
    void repair_report_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<qsizetype>("dropped");
        QTest::addColumn<qsizetype>("lessThan");
        QTest::addColumn<bool>("repaired");
        QTest::newRow("plain chapter") << QByteArray("<h1>T</h1><p>a<br/>b</p>") << qsizetype(0) << qsizetype(0)
                                       << false;
        QTest::newRow("well-formed markup") << QByteArray("<h1>T</h1><p>a <b>b</b> <i class=\"x\">c</i><br/></p>")
                                            << qsizetype(0) << qsizetype(0) << false;
        QTest::newRow("void and self-closing foreign")
            << QByteArray("<p>a<br>b<svg><circle r=\"1\"/></svg></p>") << qsizetype(0) << qsizetype(0) << false;
        // Three: the '<' of x<y, that of <3 and that of <grin>. The unknown tag counts once, for
        // its opening bracket. Text of this kind is no repair, so the last column is false.
        QTest::newRow("stray <, fast path")
            << QByteArray("<h1>x<y</h1><p>a <3 b <grin></p>") << qsizetype(0) << qsizetype(3) << false;
        QTest::newRow("stray < beside markup")
            << QByteArray("<p>x<y <b>b</b></p>") << qsizetype(0) << qsizetype(1) << false;
        // Characters are counted and not bytes: U+0085 takes two bytes and adds one, which makes
        // three with the two controls before it.
        QTest::newRow("control characters") << QByteArray("<p>a\x01"
                                                          "b\x0C"
                                                          "c\xC2\x85</p>")
                                            << qsizetype(3) << qsizetype(0) << false;
        QTest::newRow("unclosed") << QByteArray("<p><i>open</p>") << qsizetype(0) << qsizetype(0) << true;
        QTest::newRow("misnested") << QByteArray("<p><b><i>x</b>y</i></p>") << qsizetype(0) << qsizetype(0) << true;
        QTest::newRow("end tags in the wrong order")
            << QByteArray("<p><b><i>x</b></i></p>") << qsizetype(0) << qsizetype(0) << true;
        // The start tag and the end tag each become text, which makes two. Nothing was mended, so
        // the chapter is not reported as repaired, although its tags are shown to the reader.
        QTest::newRow("element a book cannot hold")
            << QByteArray("<p><font>x</font></p>") << qsizetype(0) << qsizetype(2) << false;
        QTest::newRow("element unwrapped") << QByteArray("<p><ul>x</ul></p>") << qsizetype(0) << qsizetype(0) << true;
        QTest::newRow("attribute dropped")
            << QByteArray("<p onclick=\"x()\">x</p>") << qsizetype(0) << qsizetype(0) << true;
        // The source is valid HTML, yet it counts as repaired, because the tbody the parser adds
        // is not in it. The report says that the output's structure differs from what was written,
        // not that the input was at fault.
        QTest::newRow("implied table body")
            << QByteArray("<table><tr><td>1</td></tr></table>") << qsizetype(0) << qsizetype(0) << true;
        QTest::newRow("a link in a link") << QByteArray("<a>x<a>y</a></a") << qsizetype(0) << qsizetype(0) << true;
    }
    void repair_report()
    {
        QFETCH(QByteArray, html);
        const XhtmlBody body = repair_fragment(html);
        QTEST(body.dropped_characters, "dropped");
        QTEST(body.text_less_than, "lessThan");
        QTEST(body.markup_repaired, "repaired");
    }
    // The fast path must write exactly what the parser path writes.
    void fast_path_matches_parser_data()
    {
        // repair_fragment() chooses its way by itself, and this table does not say which it took.
        // Rows the fast path can write compare two writers; rows it leaves to the parser check
        // that it stood back without a trace in the result. Which markup counts as fast is fixed
        // in everyday_markup_takes_the_fast_path().
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("chapter") << QByteArray("<h1>Title</h1><p>line one<br/>line two<br/></p>");
        QTest::newRow("empty heading and paragraph") << QByteArray("<h1></h1><p></p>");
        QTest::newRow("text around") << QByteArray("before<h2>x</h2> between <p>y</p>after");
        QTest::newRow("break spellings") << QByteArray("<p>a<br>b<br />c<br/></p>");
        QTest::newRow("stray < and &") << QByteArray("<h1>x<y & z</h1><p>a <3 b && c <grin> d</p>");
        QTest::newRow("forbidden characters") << QByteArray("<h1>\x01T\f</h1><p>a\0b\xEF\xBF\xBF</p>", 21);
        QTest::newRow("non-ASCII") << QByteArray("<h1>\xEF\xBB\xBFK\xC3\xBC</h1><p>\xE6\x97\xA5 \xF0\x9F\x98\x80</p>");
        QTest::newRow("C1 control and non-character") << QByteArray("<h1>a\xC2\x85"
                                                                    "b</h1><p>c\xEF\xB7\x90"
                                                                    "d\x7F</p>");
        QTest::newRow("only text") << QByteArray("plain > text");
        QTest::newRow("inline markup") << QByteArray(
            "<h1>A <i>t</i></h1><p>x <b>bold <em>both</em></b>, <span>s</span><br/><sub>2</sub></p>");
        QTest::newRow("inline markup with a stray <") << QByteArray("<p><b>x<y</b> <grin> <i>z</i></p>");
        QTest::newRow("simple references")
            << QByteArray("<p>&amp; &lt;b&gt; &quot;q&quot; &apos;a&apos; &nbsp;&#233;&#x1F600;&#65;</p>");
        QTest::newRow("a reference to U+FEFF is no byte-order mark") << QByteArray("<p>&#xFEFF;x</p>");
        QTest::newRow("links and classes")
            << QByteArray("<p><a href=\"https://example.com/a b?q=1#f\">x</a> <a href=\"mailto:a@b.org\" title=\"mail "
                          "me\">m</a> <span class=\"c d\">s</span> <a>bare</a></p>");
        QTest::newRow("attribute values to escape") << QByteArray(
            "<p><span title=\"a > b 'q' \n\tc\">x</span><a href=\"http://example.com/\xC3\xA4\">y</a></p>");
        // Where the fast path stands back: the parser decides.
        QTest::newRow("link to a script") << QByteArray("<p><a href=\"javascript:alert(1)\">x</a></p>");
        QTest::newRow("relative link") << QByteArray("<p><a href=\"other.xhtml\">x</a></p>");
        QTest::newRow("href on a span") << QByteArray("<p><span href=\"https://example.com/\">x</span></p>");
        QTest::newRow("link in a link") << QByteArray(
            "<p><a href=\"https://a.org/\">x<a href=\"https://b.org/\">y</a></a></p>");
        QTest::newRow("duplicate attribute") << QByteArray("<p><span class=\"a\" class=\"b\">x</span></p>");
        QTest::newRow("reference in a value") << QByteArray("<p><span title=\"a&amp;b\">x</span></p>");
        QTest::newRow("single quotes, no quotes")
            << QByteArray("<p><span title='a'>x</span><span title=b>y</span></p>");
        QTest::newRow("control character in a value") << QByteArray("<p><span title=\"a\x01\">x</span></p>");
        QTest::newRow("controls in a link") << QByteArray("<p><a href=\"mailto:a\0b\x1e@example.com\">m</a></p>", 46);
        QTest::newRow("line ends in values")
            << QByteArray("<p><a href=\"https://example.com/a\rb\">m</a><span title=\"a\r\nb\">x</span></p>");
        QTest::newRow("misnested inline") << QByteArray("<p><b><i>x</b></i></p>");
        QTest::newRow("unclosed inline") << QByteArray("<p><b>x</p>");
        QTest::newRow("formatting left open to the end")
            << QByteArray("<h1>T</h1><p>the <b> tag<br/>and <i>an <span>x<br/><a href=\"https://a.org/\">y</p>");
        QTest::newRow("formatting left open, text after") << QByteArray("<h1>T</h1><p>the <b> tag</p>more");
        QTest::newRow("formatting left open in the heading") << QByteArray("<h1>The <i> tag</h1><p>text</p>");
        QTest::newRow("block in inline") << QByteArray("<b><p>x</p></b>");
        QTest::newRow("attribute") << QByteArray("<p><b class=\"x\">y</b></p>");
        QTest::newRow("upper case") << QByteArray("<p><B>y</B></p>");
        // HTML does not read &#150; as the control with that number but as an en dash. A writer
        // that simply converted the digits would differ from the parser here.
        QTest::newRow("C1 reference") << QByteArray("<p>&#150; &#0; &#1;</p>");
        QTest::newRow("other named reference") << QByteArray("<p>&copy; &hellip;</p>");
    }
    void fast_path_matches_parser()
    {
        QFETCH(QByteArray, html);
        // The parser's way is called directly and serves as the measure. Besides the markup, what
        // is told to the user has to agree: the count of '<' read as text, whether markup was
        // mended, and what was left open on which line.
        const XhtmlBody parsed = detail::repair_with_parser(html);
        const XhtmlBody body = repair_fragment(html);
        QCOMPARE(body.xhtml, parsed.xhtml);
        QCOMPARE(body.text_less_than, parsed.text_less_than);
        QCOMPARE(body.markup_repaired, parsed.markup_repaired);
        QCOMPARE(QByteArray(body.unclosed), QByteArray(parsed.unclosed));
        QCOMPARE(body.unclosed_line, parsed.unclosed_line);
    }
    // A long chapter is repaired in pieces, cut where the parser holds only the elements
    // whose start tags rebuild its state; put together they must be exactly the whole
    // repair, whatever the piece size and however little of the markup is read at a time.
    void pieces_match_whole_data()
    {
        QTest::addColumn<QByteArray>("html");
        // Found beside this source, wherever the test runs from.
        const QString root = QFINDTESTDATA("fixtures");
        QVERIFY2(!root.isEmpty(), "the fixtures folder is not found");
        QDirIterator fixtures(root, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        int found = 0;
        // Each fixture is tried twice, once as the bare text it is and once with its line ends
        // turned into breaks inside a chapter. The name of a row is the path relative to the
        // folder, so it is the same on every machine.
        while (fixtures.hasNext()) {
            const QString path = QDir(root).relativeFilePath(fixtures.next());
            ++found;
            QFile file(QDir(root).filePath(path));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Decoding and encoding again replaces bytes that are not UTF-8 with the replacement
            // character, so a fixture in another encoding still gives the repair the kind of input
            // it is made for.
            QByteArray text = QString::fromUtf8(file.readAll()).toUtf8();  // markup arrives as UTF-8
            // This row has to come first: replace() below changes the text in place, and the row
            // here already holds its own copy with the line feeds in it.
            QTest::newRow(qPrintable(path)) << text;
            QTest::newRow(qPrintable(path + " as a chapter"))
                << QByteArray("<h1>T</h1><p>" + text.replace('\n', "<br/>") + "</p>");
        }
        // A folder that is found but nearly empty would let the test pass with little compared, so
        // a floor is set on the number of fixtures.
        QVERIFY2(found >= 30, qPrintable(QStringLiteral("only %1 fixtures found in %2").arg(found).arg(root)));
        // The paragraph is left open on purpose. When copies are joined, the heading of the next
        // one ends it, which gives a place to cut; where something else is put between two copies,
        // it lands inside the open paragraph. The <grin> and the bare '<' keep text that looks
        // like markup near the cuts.
        const QByteArray prose(
            "<h1>T</h1><p>Some <i>words</i> and <b>more</b>, <a href=\"https://example.com/\">a link</a>"
            " <span class=\"x\">styled</span> &amp; <grin> x < y<br/>");
        QTest::newRow("prose with attributes") << prose + prose + prose + "</p>";
        QTest::newRow("formatting left open across cuts")
            << prose + "<b>bold<i>both</i> still" + prose + "</b>" + prose;
        QTest::newRow("formatting reopened by the parser") << prose + "<b>x<p>y</p>z" + prose + prose;
        // The parser reopens a formatting element closed by anything but its own end tag,
        // before the next text: text that names tags and leaves them open ("the <b> tag").
        const QByteArray words(
            "Some <i>words</i> and <b>more</b> &amp; <a href=\"https://example.com/\">a link</a><br/>");
        QTest::newRow("formatting never closed, blocks after it") << prose + "the <b> tag" + words + "a <div> and"
                + words + "<b>x</b> <i> and <blockquote>" + words + "<b><b><b><b>" + words + "</p>" + words;
        QTest::newRow("formatting closed by a block, reopened by text")
            << prose + "<i>x<b>y</p>z" + words + "</b>w</i><p>v" + words + "<i>u</p>t" + words;
        QTest::newRow("formatting closed out of order, in-order") << prose + "<b>x<div>y" + words + "</b>z" + words;
        QTest::newRow("a heading in a section in an inline element")
            << prose + "<span><div>x" + words + "<h2>S</h2>y" + words;
        QTest::newRow("a paragraph in a section in an inline element")
            << prose + "<i><div><p><span>x" + words + "</p> y" + words;
        QTest::newRow("formatting in a formula's text") << prose + "<math><mi>x<u>m</mi></math>y" + words + words;
        QTest::newRow("a link closed from a drawing") << prose + "<a>x<div>" + words + "<svg></a></svg>" + words;
        QTest::newRow("misnested, in-order") << prose + "<b><i>x</b>y</i>" + prose + prose;
        QTest::newRow("formatting closed twice over, reopened in the list's order")
            << prose + "<span><a><div><b></div></span><</ruby>r" + prose + prose;
        QTest::newRow("end tags of what is not open")
            << prose + "the </b> tag, </span>, </ul> and </h3>" + prose + "<h2>x</h3>y" + prose + "</p>" + prose;
        QTest::newRow("ids in one place") << prose + "<p id=\"a\">2</p><span id=\"a\">3</span>" + prose;
        QTest::newRow("paragraphs and sections")
            << "<section><div>" + prose + "</div><p>x<div>y</div>" + prose + "</section>" + prose;
        QTest::newRow("pre and its newline") << "<pre>\nx<b>y</b>\n" + prose + "\nz</pre>\n" + prose;
        QTest::newRow("a form") << "<form>" + prose + "</form><form><p>x</p>" + prose + "</form>" + prose;
        QTest::newRow("tables and lists")
            << "<table><tr><td>" + prose + "</td></tr></table><ul><li>" + prose + "<li>x</ul>" + prose;
        QTest::newRow("svg and math") << prose
                + "<svg width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\"/></svg><math><mi>x</mi></math>" + prose;
        QTest::newRow("a rule ends a paragraph") << prose + "<p>a<hr>b" + prose + "<hr/>" + prose;
        QTest::newRow("tags a select ignores") << prose + "<p><select><h4>x</h4></select>" + prose + prose;
        QTest::newRow("end tags hidden in a script") << prose + "<script><!--<script></script>x</script>-->y</script>z"
                + prose + "<script><!--></script>w" + prose;
        QTest::newRow("table cells outside a table") << "<td><p>x<td>y</td>z" + prose + prose;
        QTest::newRow("an empty svg in a link") << prose + "<a><svg/><a>x</a></svg>y" + prose + prose;
        // A link's start tag closes the link open: repaired, however it is cut (found by the
        // markup fuzz target).
        QTest::newRow("a link in a link, closed at the end") << QByteArray("<a><a></a></a");
        QTest::newRow("links to places in the book, one in another")
            << prose + "<a href=\"#n\"><a href=\"b.txt\">x</a></a" + prose + "<span id=\"n\">y</span>";
        // A drawing whose end tag ends the text unclosed, inside links a span's end tag
        // misnests: the text after it stays markup (found by the markup fuzz target).
        QTest::newRow("a script in a drawing in misnested links, unclosed")
            << prose + "<A><span><a><svg></span><script></svg";
        QTest::newRow("a script in a drawing in misnested links, then more")
            << prose + "<A><span><a><svg></span><script></svg" + words + prose + prose;
        QTest::newRow("a script in a drawing in misnested links, closed with a space")
            << prose + "<A><span><a><svg></span><script></svg >" + words + prose + prose;
        QTest::newRow("end tags of drawings and formulas as the tokenizer reads them") << prose
                + "<svg><script>x</svg > a" + words + "<math><mi>y</mi></math\t>" + words
                + "<svg><g></g x=\">\"></svg/>" + words + prose;
        QTest::newRow("HTML breaking out of drawings and formulas") << prose
                + "<svg><g><img src=\"x.png\" alt=\"a\"><rect/></g></svg>" + words
                + "<math><mrow><p>p</mrow></math>" + words + "<svg><foreignObject><b>f</b></foreignObject></svg>"
                + prose + prose;
        QTest::newRow("paragraphs ending in drawings") << prose + "<p>a <svg><g><rect/></p><p>b</svg> c</p>" + words
                + "<h2>T <math><mrow><mn>1</mn></h2><p>y</math> z</p>" + words + prose;
        QTest::newRow("paragraphs in formatting in a section, an empty one")
            << prose + "<div><span>x</p>y<p>z</p>" + words + "<h3>h</h3>" + words;
        // Read as elements of a drawing or formula, these stop the parser on an assertion of
        // its own.
        QTest::newRow("the document's tags in a drawing") << prose + "<math><html><mn><select><select></body></math>"
                + words + "<svg><head><desc></body></svg>" + words
                + "<table><caption><math><select><mn><table></svg><table>" + words;
        QTest::newRow("list items apart") << "<li><blockquote>a<li>b</li>c" + prose + prose;
        QTest::newRow("options apart") << "<option><span>a<option>b</option>c" + prose + prose;
        QTest::newRow("four alike formatting elements") << "<p><i><i><i><i>a</i><dl>b" + prose + prose;
        QTest::newRow("headings inside paragraphs") << "<p>a<h2>b<h3>c</h2>d" + prose + "<h4>e</h4>";
        // 600 spans go past the depth at which start tags become text, and 300 end tags follow. A
        // piece that starts deep inside must know how many spans were really opened, or it would
        // close too many or turn the wrong tags into text.
        QTest::newRow("deep nesting") << QByteArray("<span>").repeated(600) + prose
                + QByteArray("</span>").repeated(300) + prose;
        // A link's start tag closes the link open, which is not opened again: the nesting
        // reaches where start tags turn to text at the same place, whole or in pieces (found by
        // the markup fuzz target).
        QTest::newRow("links in links, nested deep") << prose + QByteArray("<b><a>x<a>y<i>").repeated(150)
                + "<li>z" + prose + prose;
        // Broken out of, a drawing's end tags further on are ignored, in whichever piece they
        // stand; one that runs to the end of the text, too (found by the markup fuzz target).
        QTest::newRow("end tag of a drawing broken out of, at the end")
            << QByteArray("<svg><option <SVG><s></svg><a></svg");
        QTest::newRow("control characters") << prose + "a\x01<b\x02>x</b>" + prose;
        QTest::newRow("unclosed at the end") << "<p><span><i>" + prose;
        QTest::newRow("open since the start, read long before") << "<div class=\"a\"><span title=\"b\">"
                + prose.repeated(20) + "</span>" + prose.repeated(5) + "</div>" + prose;
        // The comment's content is 200 bytes, full of <b>, and the attribute's value is as long,
        // so reads of 1 and 7 bytes break off inside them many times. The scan has to remember
        // where it is: a <b> in a comment opens nothing.
        QTest::newRow("a comment and a tag longer than a read") << prose + "<!-- " + QByteArray("x<b>").repeated(50)
                + " -->" + "<span title=\"" + QByteArray("y").repeated(200) + "\">z</span>" + prose + prose;
        // Read a byte at a time, each character of two, three or four bytes is split, among them
        // those to be dropped and those to be kept. The reference without a semicolon, directly
        // before the next copy, can be judged only once what follows it has been read.
        QTest::newRow("characters dropped and kept across reads") << prose
                + "\xEF\xBF\xBE"
                  "a\x01\xC3\xA9\xF0\x9F\x98\x80"
                  "<b>\xEF\xBF\xBF</b>&eacute"
                + prose + "\xE2\x82\xAC" + prose;
    }
    void pieces_match_whole()
    {
        QFETCH(QByteArray, html);
        const XhtmlBody whole = repair_fragment(html);
        // Kept across all sizes of piece and read. The first result that was closed in order is
        // stored here, and each later one has to equal it.
        std::optional<QByteArray> closed_in_order_xhtml;
        // Twelve combinations for each row. A piece size of 1 cuts wherever a cut is allowed, and
        // 300 makes a few larger pieces; reads go from a single byte to a mebibyte. Neither size
        // may show in the output.
        for (const size_t piece_bytes : {size_t(1), size_t(5), size_t(40), size_t(300)})
            for (const qsizetype read_bytes : {qsizetype(1), qsizetype(7), qsizetype(1) << 20}) {
                qsizetype closed_in_order = 0;
                bool adopted = false;
                // The last two arguments tell apart the ways a result may differ from the whole
                // repair: adopted is set when the parser's rule for misnested formatting comes
                // into play, and closed_in_order counts how often the pieces closed elements in
                // order instead. No result is accepted only together with the first.
                const std::optional<XhtmlBody> pieces =
                    detail::repair_in_pieces(html, piece_bytes, nullptr, read_bytes, &adopted, &closed_in_order);
                // An adoption where the parser's state is already more than the input scan
                // follows (HTML breaking out of a formula before it) cannot be closed in
                // order: such a chapter is repaired whole. Only for such an adoption.
                if (!pieces && adopted)
                    continue;
                QVERIFY2(pieces.has_value(), qPrintable(QStringLiteral("%1 %2").arg(piece_bytes).arg(read_bytes)));
                // Here the markup may differ from that of the whole repair, so the demands are
                // other ones: well formed, the same text, reported as mended, and the same for
                // every size. Comparing with whole.xhtml would fail for rows that are right.
                if (closed_in_order > 0) {
                    // What the parser adopts, the pieces close in order: they keep the text,
                    // and come out the same however they are cut.
                    QString error;
                    QVERIFY2(wellFormed(pieces->xhtml, &error), qPrintable(error));
                    QCOMPARE(text_of(pieces->xhtml), text_of(whole.xhtml));
                    QVERIFY(pieces->markup_repaired);
                    if (!closed_in_order_xhtml)
                        closed_in_order_xhtml = pieces->xhtml;
                    QCOMPARE(pieces->xhtml, *closed_in_order_xhtml);
                    continue;
                }
                // With no adoption the two must agree in everything they report, not just in the
                // markup. The counts are sums over the pieces, so a character counted by two
                // neighbouring pieces, or by neither, shows here.
                QCOMPARE(pieces->xhtml, whole.xhtml);
                QCOMPARE(pieces->markup_repaired, whole.markup_repaired);
                QCOMPARE(pieces->text_less_than, whole.text_less_than);
                QCOMPARE(pieces->dropped_characters, whole.dropped_characters);
                QCOMPARE(pieces->svg, whole.svg);
                QCOMPARE(pieces->mathml, whole.mathml);
                QCOMPARE(pieces->removed.total(), whole.removed.total());
            }
    }
    // Closed in order, what the parser adopts keeps every element and word where it was
    // written: the blocks inside are closed and opened again.
    void pieces_close_in_order_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("xhtml");
        // A section inside inline markup is unwrapped, as in the whole repair.
        QTest::newRow("bold around a block")
            << QByteArray("<b>x<div>y</b>z</div>w") << QByteArray("<b>xy</b><div>z</div>w");
        QTest::newRow("inline inside") << QByteArray("<p><b><i>x</b>y</i></p>")
                                       << QByteArray("<p><b><i>x</i></b><i>y</i></p>");
        // When the second link starts, the item, the list and the first link are closed, in that
        // order. The list and the item are then opened again without a link around them, and the
        // new link starts inside. One list becomes two, and y and z keep their places.
        QTest::newRow("a link closing a link around a list")
            << QByteArray("<a href=\"https://a.example/\">x<ul><li>y<a href=\"https://b.example/\">z</a></ul>")
            << QByteArray("<a href=\"https://a.example/\">x<ul><li>y</li></ul></a><ul><li><a "
                          "href=\"https://b.example/\">z</a></li></ul>");
        // The div inside the b is unwrapped at first and becomes an element only after </b>. The
        // id goes with it there, so it is taken when the paragraph comes, and that one loses its
        // own.
        QTest::newRow("an id inside, kept once") << QByteArray("<b>x<div id=\"d\">y</b>z</div><p id=\"d\">v</p>")
                                                 << QByteArray("<b>xy</b><div id=\"d\">z</div><p>v</p>");
    }
    void pieces_close_in_order()
    {
        QFETCH(QByteArray, html);
        // 1000 bytes is more than any of these fragments has, so they are made in one piece, while
        // 1 cuts them wherever a cut is allowed. Both must give the same markup.
        for (const size_t piece_bytes : {size_t(1), size_t(1000)}) {
            qsizetype closed_in_order = 0;
            const std::optional<XhtmlBody> pieces =
                detail::repair_in_pieces(html, piece_bytes, nullptr, 1 << 20, nullptr, &closed_in_order);
            QVERIFY(pieces.has_value());
            // Each row is written to bring about a single adoption. A count of 0 would mean that
            // the row no longer tests what it is there for, even if its markup happened to match.
            QCOMPARE(closed_in_order, 1);
            QTEST(pieces->xhtml, "xhtml");
        }
    }
    // Prose is cut often, whatever markup it leaves open: one piece at a time is all the
    // parser holds.
    void prose_is_cut_into_pieces_data()
    {
        // The rows differ in what they leave open, repeated up to a hundred times. If the elements
        // left open kept the cutter from finding a place, a long chapter would have to be held by
        // the parser as a whole.
        QTest::addColumn<QByteArray>("body");
        const QByteArray prose("Some <i>words</i> and <a href=\"https://example.com/\">a link</a> &amp; more<br/>");
        QTest::newRow("prose") << prose.repeated(1000);
        QTest::newRow("bold never closed") << QByteArray("the <b> tag" + prose.repeated(10)).repeated(100);
        QTest::newRow("bold closed by a block, reopened")
            << "<i><b>x<div>" + prose.repeated(500) + "<blockquote>" + prose.repeated(500);
        QTest::newRow("end tags of what is not open")
            << QByteArray("the </b> tag, a </div>" + prose.repeated(10)).repeated(100);
        QTest::newRow("bold closed out of order around a block")
            << QByteArray("<div><b>the <blockquote>" + prose.repeated(10) + "</b> tag" + prose.repeated(10))
                   .repeated(50);
        QTest::newRow("links never closed")
            << QByteArray("<div><a href=\"https://example.com/\">x<p>" + prose.repeated(10)).repeated(100);
    }
    void prose_is_cut_into_pieces()
    {
        QFETCH(QByteArray, body);
        const QByteArray html = "<h1>T</h1><p>" + body + "</p>";
        ChapterEngine engine({QStringLiteral("T"), QStringLiteral("t.xhtml"), {}, {}, {}}, markup_in_memory(html), 4096);
        QVERIFY(engine.in_pieces());
        while (engine.cut_next()) {}
        // The pieces may be a little larger than asked, so one fewer than the even division is
        // allowed. The first row has 1000 lines of 79 bytes and 17 bytes around them: 79017 / 4096
        // is 19, so at least 18 pieces are wanted.
        QVERIFY2(engine.pieces() >= size_t(html.size() / 4096 - 1), qPrintable(QString::number(engine.pieces())));
        QVERIFY(engine.pieces() <= engine.max_pieces());
        QVERIFY(engine.is_last(engine.pieces() - 1));
    }
    // Ids in different pieces: whether a later one is a duplicate depends on the pieces
    // before, so such a chapter's pieces are made again in order, sharing the ids taken.
    void ids_in_several_pieces_made_in_order()
    {
        // Cut wherever possible, the two uses of the id a fall into different pieces, and the
        // second piece cannot tell by itself that the name is taken. The flag reports this, and
        // the result still has to drop the second id.
        const QByteArray html("<p id=\"a\">1</p><p>x</p><p id=\"a\">2</p>");
        bool ids_apart = false;
        const std::optional<XhtmlBody> pieces = detail::repair_in_pieces(html, 1, &ids_apart);
        QVERIFY(ids_apart);
        QVERIFY(pieces.has_value());
        QCOMPARE(pieces->xhtml, repair_fragment(html).xhtml);
        QCOMPARE(pieces->xhtml, QByteArray("<p id=\"a\">1</p><p>x</p><p>2</p>"));
        // The flag was true from the call before. With everything in one piece it must be set back
        // to false, so the call writes it in both cases and a caller need not clear it.
        QVERIFY(detail::repair_in_pieces(html, 1000, &ids_apart).has_value());
        QVERIFY(!ids_apart);
    }
    // A long chapter's pieces are written as they are made; one with links to places in the
    // book is made whole instead, held until the book knows where they lead. Its ids, made
    // valid where they are not, are told in order, wherever the pieces cut.
    void links_in_pieces_make_the_chapter_whole()
    {
        // 36 bytes repeated 200 times make 7200, well over the 4096 asked of a piece. The link,
        // the id it names and the last id are each that far apart, so no one piece sees two of
        // them.
        const QByteArray prose = QByteArray("<p>A line of prose that goes on.</p>").repeated(200);
        const QByteArray html =
            "<h1>T</h1><p><a href=\"#n 1\">1</a></p>" + prose + "<p id=\"n 1\">x</p>" + prose + "<p id=\"b\">y</p>";
        ChapterEngine engine({QStringLiteral("T"), QStringLiteral("t.xhtml"), {}, {}, {}}, markup_in_memory(html), 4096);
        QVERIFY(engine.in_pieces());
        QByteArray xhtml;
        while (engine.cut_next())
            engine.make_piece(engine.pieces() - 1, xhtml);
        QVERIFY(engine.pieces() > 2);
        // No value here is the sign that the pieces, though made, cannot stand as the chapter. The
        // caller has to go on to make_whole(), which gives the properties together with the
        // markup.
        QVERIFY(!engine.pieces_properties().has_value());
        const ContentProperties whole = engine.make_whole(xhtml);
        // The link is recorded in its encoded form, with how often it occurs. The ids are listed
        // as they were written out, n_1 and not "n 1", in the order of the text, and the pair in
        // renamed leads from the old name to the new one.
        QCOMPARE(whole.anchors.links, (decltype(Anchors::links){{"#n%201", 1}}));
        QCOMPARE(whole.anchors.ids, (std::vector<std::string>{"n_1", "b"}));
        QCOMPARE(whole.anchors.renamed, (std::vector<std::pair<std::string, std::string>>{{"n 1", "n_1"}}));
        // The id has its valid form already, while the link still has the old one. That gap is
        // intended: pointing links at their places is a later step, done by resolve_links() when
        // the places of the whole book are known.
        QVERIFY(xhtml.contains("<a href=\"#n%201\">1</a>") && xhtml.contains("<p id=\"n_1\">x</p>"));
    }
    // A long chapter whose every piece links to places in the book is held whole joined from
    // its pieces, as it would be made again in order; one with a piece without links, or ids
    // in several pieces, is made again.
    void pieces_that_refer_are_joined_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("joined");
        const QByteArray links = QByteArray("<p>See <a href=\"#n%201\">1</a> and <a href=\"b.txt#x\">b</a>.</p>").repeated(300);
        QTest::newRow("links in every piece, an id made valid")
            << "<h1>T</h1>" + links + "<p id=\"n 1\">note</p>" << true;
        QTest::newRow("a picture in every piece")
            << "<h1>T</h1>" + QByteArray("<p><img src=\"a.png\" alt=\"a\"/> <i>x</i></p>").repeated(400) << true;
        // 300 paragraphs of 38 bytes are 11,400 bytes without a link, far more than one piece of
        // 4096, so at least one piece has nothing to refer to.
        QTest::newRow("a piece without links")
            << "<h1>T</h1>" + links + QByteArray("<p>prose without links, on and on.</p>").repeated(300) << false;
        QTest::newRow("ids in several pieces")
            << "<h1>T</h1><p id=\"a\">a</p>" + links + "<p id=\"b\">b</p>" << false;
        QTest::newRow("left open") << "<h1>T</h1><p><b>" + links << true;
    }
    void pieces_that_refer_are_joined()
    {
        QFETCH(QByteArray, html);
        const ContentDocument document{QStringLiteral("T"), QStringLiteral("t.xhtml"), {}, {}, {}};
        ChapterEngine engine(document, markup_in_memory(html), 4096);
        QVERIFY(engine.in_pieces());
        QByteArray piece;
        // Tells whether keep_piece() agreed for each piece. It is compared below with what the
        // row's name says, apart from whether the joining then succeeds.
        bool kept = true;
        while (engine.cut_next()) {
            engine.make_piece(engine.pieces() - 1, piece);
            // keep_piece() stands before kept in the condition. The other way round, the first
            // refusal would cut the evaluation short, and later pieces would no longer be offered
            // to the engine.
            kept = engine.keep_piece(engine.pieces() - 1, piece) && kept;
        }
        QVERIFY(engine.pieces() > 2);
        QVERIFY(!engine.pieces_properties().has_value());
        QByteArray xhtml;
        const std::optional<ContentProperties> joined = engine.join_pieces(xhtml);
        QTEST(joined.has_value(), "joined");
        // One row has "without" in its name, and there a piece is refused. The row with ids in
        // several pieces is different: each of its pieces is kept, and it is join_pieces() that
        // declines. Renaming a row can therefore break this check.
        QCOMPARE(kept, !QByteArray(QTest::currentDataTag()).contains("without"));
        if (!joined)
            return;
        // A second engine over the same markup makes the chapter in one go and serves as the
        // measure. The joined chapter has to match it in the markup and in each property compared,
        // down to the order of the ids and the longest paragraph.
        ChapterEngine again(document, markup_in_memory(html), 4096);
        QByteArray whole;
        const ContentProperties made = again.make_whole(whole);
        QCOMPARE(xhtml, whole);
        QCOMPARE(joined->anchors.ids, made.anchors.ids);
        QCOMPARE(joined->anchors.renamed, made.anchors.renamed);
        QCOMPARE(joined->anchors.links, made.anchors.links);
        QCOMPARE(joined->anchors.images, made.anchors.images);
        QCOMPARE(joined->markup_repaired, made.markup_repaired);
        QCOMPARE(joined->unclosed, made.unclosed);
        QCOMPARE(joined->unclosed_line, made.unclosed_line);
        QCOMPARE(joined->longest_paragraph, made.longest_paragraph);
        QCOMPARE(joined->removed.total(), made.removed.total());
    }
    // Once the book's places are known, a document's links are pointed at them: those already
    // right are left as they stand, and the document is rewritten from the first that is not.
    // Links to nowhere are counted as often as they are written.
    void links_pointed_at_the_book_data()
    {
        QTest::addColumn<QByteArray>("xhtml");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<qsizetype>("missing");
        // Links that are right already, put in front of others. They show that what stands before
        // the first change comes through byte for byte, and that rewriting begins at the right
        // place after it.
        const QByteArray stay = "<p><a href=\"#n1\">1</a> <a href=\"#n1\">1</a></p>";
        QTest::newRow("every link right") << stay << stay << qsizetype(0);
        QTest::newRow("a link to the web") << QByteArray("<p><a href=\"https://example.org/#n2\">w</a></p>")
                                           << QByteArray("<p><a href=\"https://example.org/#n2\">w</a></p>")
                                           << qsizetype(0);
        // "#n%202" is decoded to "n 2", found among the renamed ids and written as "#n_2". The
        // class before the href and the link after it, which is right already, stay as they are.
        QTest::newRow("an id made valid, after links right")
            << stay + "<p><a class=\"c\" href=\"#n%202\">2</a> <a href=\"#n1\">1</a></p>"
            << stay + "<p><a class=\"c\" href=\"#n_2\">2</a> <a href=\"#n1\">1</a></p>" << qsizetype(0);
        QTest::newRow("to another document") << QByteArray("<a href=\"b.txt#m\">b</a><a href=\"#n1\">1</a>")
                                             << QByteArray("<a href=\"b.xhtml#m\">b</a><a href=\"#n1\">1</a>")
                                             << qsizetype(0);
        // The link loses its href but stays as an anchor around its text. The same target written
        // twice counts as two, so the number is that of the links and not of the places.
        QTest::newRow("to nothing, twice") << stay + "<a href=\"#gone\">g</a><a href=\"#gone\">g</a>."
                                           << stay + "<a>g</a><a>g</a>." << qsizetype(2);
    }
    void links_pointed_at_the_book()
    {
        QFETCH(QByteArray, xhtml);
        QFETCH(QByteArray, expected);
        QFETCH(qsizetype, missing);
        // Two small chapters are enough: the first has a valid id and one made valid, the second
        // has an id to be reached from the first. Each is known by the name of its source file, as
        // links use it, and by the document written from it.
        Anchors a;
        a.ids = {"n1", "n_2"};
        a.renamed = {{"n 2", "n_2"}};
        Anchors b;
        b.ids = {"m"};
        BookPlaces places;
        places.add(QStringLiteral("a.txt"), {QStringLiteral("a.xhtml")}, a);
        places.add(QStringLiteral("b.txt"), {QStringLiteral("b.xhtml")}, b);
        // The text is changed in place, and what comes back is the number of links that led
        // nowhere. Links are resolved as from the first place added, so "#n1" means a.xhtml and
        // needs no file name in front.
        QCOMPARE(resolve_links(xhtml, [&](std::string_view href) { return places.resolve(0, 0, href); }), missing);
        QCOMPARE(xhtml, expected);
        // What the listing tells of the same links, each written once with how often.
        a.links = {{"#n1", 4}, {"#n%202", 1}, {"b.txt#m", 1}, {"#gone", 2}};
        // Of the four targets only "#gone" has no place, and it is listed with a count of 2.
        // "#n%202" is found through the renamed ids, and "b.txt#m" in the second chapter. The
        // result has to agree with what resolve_links() counts for the same links.
        QCOMPARE(places.missing(0, a), qsizetype(2));
    }
    // The markup people write takes the fast path: emphasis and the common references.
    void everyday_markup_takes_the_fast_path_data()
    {
        QTest::addColumn<QByteArray>("html");
        // False is as binding as true. If the fast path began to take markup that is marked as the
        // parser's, the row would fail even if both wrote the same.
        QTest::addColumn<bool>("fast");
        QTest::newRow("emphasis") << QByteArray("<h1>T</h1><p>a <i>b</i> <b>c</b> <em>d</em> <strong>e</strong></p>")
                                  << true;
        QTest::newRow("references") << QByteArray("<h1>T</h1><p>Tom &amp; Jerry &#8212; &nbsp;</p>") << true;
        QTest::newRow("unknown tag as text") << QByteArray("<h1>T</h1><p>so <grin> there</p>") << true;
        QTest::newRow("a link") << QByteArray("<h1>T</h1><p><a href=\"https://example.com/\">l</a></p>") << true;
        QTest::newRow("a class") << QByteArray("<h1>T</h1><p><span class=\"aside\" title=\"t\">l</span></p>") << true;
        QTest::newRow("a script link") << QByteArray("<h1>T</h1><p><a href=\"javascript:x()\">l</a></p>") << false;
        // Footnotes: an id, links to it and to another chapter, told of as the parser tells.
        QTest::newRow("footnotes") << QByteArray("<h1>T</h1><p>a<a href=\"#n1\">1</a> <a href=\"b c.txt#n2\">2</a><br/>"
                                                 "<span id=\"n1\">1. A note.</span></p>")
                                   << true;
        QTest::newRow("an id used twice") << QByteArray("<h1>T</h1><p><i id=\"x\">a</i><b id=\"x\">b</b></p>") << false;
        QTest::newRow("an id made valid") << QByteArray("<h1>T</h1><p><i id=\"1\">a</i></p>") << false;
        QTest::newRow("misnested") << QByteArray("<h1>T</h1><p><b><i>x</b></i></p>") << false;
        QTest::newRow("a tag named in the text") << QByteArray("<h1>T</h1><p>the <b> tag makes<br/>bold</p>") << true;
        QTest::newRow("paragraphs and scene breaks")
            << QByteArray("<h1>T</h1><p>a</p><hr/><p>b</p><hr><p>c</p>") << true;
        QTest::newRow("a rule inside a paragraph") << QByteArray("<h1>T</h1><p>a<hr/>b</p>") << false;
    }
    void everyday_markup_takes_the_fast_path()
    {
        QFETCH(QByteArray, html);
        // The fast path is called directly here, without the way back to the parser that
        // repair_fragment() has. No value means that it declined, and then there is nothing
        // further to compare.
        const std::optional<XhtmlBody> fast = detail::repair_with_fast_path(html);
        QTEST(fast.has_value(), "fast");
        if (!fast)
            return;
        const XhtmlBody parsed = detail::repair_with_parser(html);
        QCOMPARE(fast->xhtml, parsed.xhtml);
        // The ids and links gathered on the way have to match as well, since the links of the book
        // are resolved from them. A fast path that wrote the right markup but missed a footnote's
        // id would lead its link nowhere.
        QCOMPARE(fast->anchors.ids, parsed.anchors.ids);
        QCOMPARE(fast->anchors.links, parsed.anchors.links);
    }
    // The parser read memory it had not written (the document's quirks mode): the same
    // fragment came out two ways, depending on the thread and what the heap held.
    void same_fragment_same_output_on_every_thread()
    {
        // The fragment is chosen because its result depends on the document's mode: in quirks mode
        // a table does not end the paragraph it stands in, otherwise it does.
        const QByteArray html("<h1>T</h1><p><math title=\"&amp;\"/>x<table>y</p>");
        std::mutex mutex;
        QSet<QByteArray> outputs;
        auto repair = [&] {
            for (int k = 0; k < 200; ++k) {
                // The repair runs outside the lock, so that both threads are really at work at
                // once; the mutex guards the set alone. Each thread repairs 200 times, and the set
                // keeps only outputs that differ.
                const QByteArray xhtml = repair_fragment(html).xhtml;
                const std::lock_guard lock(mutex);
                outputs.insert(xhtml);
            }
        };
        std::thread first(repair);
        std::thread second(repair);
        first.join();
        second.join();
        QCOMPARE(outputs.size(), 1);
        // Being the same everywhere is not enough, it must also be the right one. The table ends
        // the first paragraph; y cannot stand directly in a table and is moved in front of it; the
        // </p> after it has nothing to close and gives an empty paragraph there as well.
        QCOMPARE(*outputs.begin(),
                 QByteArray(
                     "<h1>T</h1><p><math xmlns=\"http://www.w3.org/1998/Math/MathML\"/>x</p>y<p></p><table></table>"));
    }
    // A title's text is read from the parsed tree, not from the XHTML written of it: the two
    // must agree on what a reader sees.
    void title_is_the_text_of_the_repair_data() { repair_data(); }
    void title_is_the_text_of_the_repair()
    {
        QFETCH(QByteArray, html);
        // The rows of repair_data() are used, with their expected markup ignored. Text the repair
        // drops, such as the words inside a circle, must be missing from the title too, and tags
        // it turns into text must appear in it.
        QXmlStreamReader reader("<body>" + repair_fragment(html).xhtml + "</body>");
        QString text;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::Characters)
                text += reader.text();
        // The full name is needed: inside this class chapter_title alone means the test function
        // of that name, which hides the one from the library.
        QCOMPARE(bindery::epub::chapter_title(html), text);
    }
    void chapter_title_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("Chapter One") << "Chapter One";
        QTest::newRow("markup") << QByteArray("Chapter <i>One</i>") << "Chapter One";
        QTest::newRow("references") << QByteArray("Tom &amp; Jerry") << "Tom & Jerry";
        QTest::newRow("stray <") << QByteArray("x<y") << "x<y";
        QTest::newRow("script is text") << QByteArray("A<script>f()</script>") << "A<script>f()</script>";
        QTest::newRow("only markup") << QByteArray("<br>") << "";
    }
    void chapter_title()
    {
        QFETCH(QByteArray, html);
        QTEST(bindery::epub::chapter_title(html), "text");
    }
    // The hand-written value checks accept exactly what these patterns accept, on values
    // strung together from the pieces that matter to them.
    // A long document cut into documents between its blocks or at its line breaks, each
    // well formed, what is open at the cut closed and opened again without its id; where no
    // cut may fall, a document longer than the limit.
    void split_document_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("limit");  // bytes of body a document may hold, besides its head and end
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<QByteArray>("svg");  // which documents declare svg: "01", the second
        // The rows below are built on this length. A paragraph of one line is 38 + 7 = 45 bytes,
        // and the limits are chosen around such sums, so a change of the text changes where the
        // cuts fall.
        const QByteArray line = "A line of prose, long enough to count.";  // 38 bytes
        const QByteArray link = "<a href=\"https://e.org/\">";
        QTest::newRow("short: one") << "<h1>T</h1><p>" + line + "</p>" << 200
                                    << QByteArrayList{"<h1>T</h1><p>" + line + "</p>"} << QByteArray("0");
        // The heading's 10 bytes and two paragraphs of 45 make 100, which fits into 110. The third
        // would make 145, so it starts a document of its own.
        QTest::newRow("between paragraphs")
            << "<h1>T</h1><p>" + line + "</p><p>" + line + "</p><p>" + line + "</p>" << 110
            << QByteArrayList{"<h1>T</h1><p>" + line + "</p><p>" + line + "</p>", "<p>" + line + "</p>"}
            << QByteArray("00");
        // 13 bytes of tags, two lines and a break of 6 with its line feed make 95, and the closing
        // tag 99, just under 100. The break at the cut is left out, since the end of the document
        // does its work; the line feed after it goes to the next one.
        QTest::newRow("lines: the paragraph closed and opened again at a break")
            << "<h1>T</h1><p>" + line + "<br/>\n" + line + "<br/>\n" + line + "</p>" << 100
            << QByteArrayList{"<h1>T</h1><p>" + line + "<br/>\n" + line + "</p>", "<p>\n" + line + "</p>"}
            << QByteArray("00");
        QTest::newRow("formatting open across the cut, its id kept once")
            << "<div id=\"d\" class=\"c\"><p><b id=\"b\">" + line + "<br/>" + line + "</b></p></div>" << 90
            << QByteArrayList{"<div id=\"d\" class=\"c\"><p><b id=\"b\">" + line + "</b></p></div>",
                              "<div class=\"c\"><p><b>" + line + "</b></p></div>"}
            << QByteArray("00");
        // The paragraph and the heading would fit together, 45 + 13 = 58 of 60. The cut falls
        // before the heading all the same, as it would otherwise end a document with nothing under
        // it.
        QTest::newRow("a heading goes with what follows it")
            << "<p>" + line + "</p><h2>Part</h2><p>" + line + "</p>" << 60
            << QByteArrayList{"<p>" + line + "</p>", "<h2>Part</h2><p>" + line + "</p>"} << QByteArray("00");
        // Each of the three blocks is longer than 40 bytes and stays whole, although two of them
        // hold a line break. A cut there would split a row or make two links of one, so going over
        // the limit is preferred.
        QTest::newRow("never inside a list, a table or a link")
            << "<ul><li>" + line + "</li><li>" + line + "</li></ul><table><tr><td>" + line + "<br/>" + line
                + "</td></tr></table><p>" + link + line + "<br/>" + line + "</a></p>"
            << 40
            << QByteArrayList{"<ul><li>" + line + "</li><li>" + line + "</li></ul>",
                              "<table><tr><td>" + line + "<br/>" + line + "</td></tr></table>",
                              "<p>" + link + line + "<br/>" + line + "</a></p>"}
            << QByteArray("000");
        // The middle paragraph is 76 bytes by itself and goes over the limit of 60 as there is no
        // place to cut it. Only the document that holds the drawing declares svg, hence 010.
        QTest::newRow("a drawing declared where it is")
            << "<p>" + line + "</p><p><svg xmlns=\"http://www.w3.org/2000/svg\"><title>a &gt; b</title></svg></p><p>"
                + line + "</p>"
            << 60
            << QByteArrayList{"<p>" + line + "</p>",
                              "<p><svg xmlns=\"http://www.w3.org/2000/svg\"><title>a &gt; b</title></svg></p>",
                              "<p>" + line + "</p>"}
            << QByteArray("010");
        QTest::newRow("one paragraph with no break: whole")
            << "<p>" + line + line + line + "</p>" << 40 << QByteArrayList{"<p>" + line + line + line + "</p>"}
            << QByteArray("0");
    }
    void split_document()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, limit);
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html "
                                "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>";
        const QByteArray tail = "</body></html>\n";
        // The limit is for the whole document, so the head and the tail, which each part repeats,
        // are added to the bytes the row allows for the body. The name is written in full because
        // the test function hides the library's.
        const std::vector<SplitFile> files =
            bindery::epub::split_document(head + body + tail, head.size() + tail.size() + limit);
        QByteArrayList bodies;
        QByteArray declared;
        for (const SplitFile& file : files) {
            // Checked before the body is taken out: mid() below relies on the head and the tail
            // standing there unchanged, and would otherwise cut somewhere in the text.
            QVERIFY(file.xhtml.startsWith(head) && file.xhtml.endsWith(tail));
            bodies << file.xhtml.mid(head.size(), file.xhtml.size() - head.size() - tail.size());
            declared += file.svg ? '1' : '0';
            QString error;
            QVERIFY2(wellFormed(bodies.back(), &error), qPrintable(error));
        }
        QFETCH(QByteArrayList, expected);
        QCOMPARE(bodies, expected);
        QFETCH(QByteArray, svg);
        QCOMPARE(declared, svg);
    }

    // The longest run between blocks is the same measured whole or in pieces put together.
    void paragraph_runs_in_pieces()
    {
        const QByteArray doc = "<head><title>t</title></head><body><h1>T</h1><p>" + QByteArray(300, 'a') + "<br/>"
            + QByteArray(200, 'b') + "</p><p>" + QByteArray(500, 'c') + "</p><div><b>" + QByteArray(100, 'd')
            + "</b></div>" + QByteArray(50, 'e') + "</body>";
        const qsizetype whole = paragraph_runs(doc).longest_run();
        // The second paragraph alone gives 500. The first has 300 and 200 letters with a break
        // between them, which come to as much if the break does not end the run. The upper bound
        // leaves fewer than 20 bytes for markup and shows that no two blocks were added together.
        QVERIFY(whole >= 500 && whole < 520);
        // The cuts fall in the head, inside long runs and near the end. A cut of 100 lies among
        // the letters a and moves on to 348, where the break starts, so the first paragraph's run
        // goes across the joint. The smallest cut is 1, which keeps doc[at - 1] inside the text.
        for (const qsizetype cut : {1, 7, 45, 100, 360, 700, 900, 1200}) {
            // Pieces are cut between tags, as the repair cuts them.
            qsizetype at = qMin(cut, doc.size());
            while (at < doc.size() && doc[at - 1] != '>' && doc[at] != '<')
                ++at;
            // append() has to add the run left open at the end of the first part to the one that
            // starts the second. Taking the larger of the two maxima would give too little
            // whenever the cut is inside a paragraph.
            ParagraphRuns runs = paragraph_runs(doc.left(at));
            runs.append(paragraph_runs(doc.mid(at)));
            QCOMPARE(runs.longest_run(), whole);
        }
        // The paragraph's own tags are not counted, and text with no block around it is measured
        // in the same way, as the line below shows.
        QCOMPARE(paragraph_runs("<p>" + QByteArray(90, 'x') + "</p>").longest_run(), 90);
        QCOMPARE(paragraph_runs(QByteArray(90, 'x')).longest_run(), 90);
    }

    void value_syntax_matches_patterns_data()
    {
        using namespace bindery::epub::value_syntax;
        QTest::addColumn<QString>("pattern");
        // The table can carry only types that Qt's meta-type system knows, so the function goes in
        // as a plain pointer. value_syntax_matches_patterns() casts it back to exactly the
        // signature it had here; a check with another signature must not be put into this column.
        QTest::addColumn<void*>("check");
        auto row = [](const char* name, const char* pattern, bool (*check)(std::string_view)) {
            QTest::newRow(name) << QString::fromLatin1(pattern) << reinterpret_cast<void*>(check);
        };
        row("number", R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)", number);
        row("length", R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?(em|ex|px|in|cm|mm|pt|pc|%)?\s*$)", length);
        row("math length", R"(^\s*-?[0-9]*([0-9]\.?|\.[0-9])[0-9]*(e[mx]|in|cm|mm|p[xtc]|%)?\s*$)", math_length);
        row("numbers", R"(^[0-9eE+\-., \t\n]*[0-9][0-9eE+\-., \t\n]*$)", numbers);
        // This pattern and that of transform end in a star and so accept the empty value, while
        // numbers asks for at least one digit. The check must follow each in this, and empty
        // values do occur among those tried.
        row("path data", R"(^[0-9eE+\-., \t\nMmZzLlHhVvCcSsQqTtAa]*$)", path_data);
        row("transform", R"(^[0-9eE+\-., \t\n()a-zA-Z]*$)", transform);
        row("font family", "^[a-zA-Z0-9 ,'\"-]+$", font_family);
        row("paint",
            R"(^\s*(#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|[a-zA-Z]+|rgb\(\s*[0-9.]+%?\s*,\s*[0-9.]+%?\s*,\s*[0-9.]+%?\s*\))\s*$)",
            paint);
        // This pattern allows no white space around the value, unlike most of the others. In these
        // patterns a final $ also matches before a last line feed, though, so "none" with a line
        // feed after it is accepted, and the check has to take it too.
        row("aspect ratio", R"(^(none|x(Min|Mid|Max)Y(Min|Mid|Max))( (meet|slice))?$)", aspect_ratio);
        row("name tokens", R"(^\s*[A-Za-z0-9._:\-]+(\s+[A-Za-z0-9._:\-]+)*\s*$)", name_tokens);
    }
    void value_syntax_matches_patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(void*, check);
        const auto accepts = reinterpret_cast<bool (*)(std::string_view)>(check);
        const QRegularExpression re(pattern);
        QVERIFY(re.isValid());
        // Whole tokens and near misses are mixed, since single random characters would hardly ever
        // form a valid value. "xMidYmid" is wrong by one letter's case, "abcd" has neither three
        // nor six digits, and the vertical tab and the no-break space try what counts as white
        // space.
        const QList<QByteArray> pieces{
            "0",     "12",     "3.5",  ".",   "e",    "E5", "e-2", "+",    "-",        "%",        "px",       "em",
            "ex",    "pc",     "in",   "m",   "x",    " ",  "\t",  "\n",   "\r",       "\v",       ",",        "#",
            "fff",   "a1b2c3", "abcd", "red", "rgb(", ")",  "(",   "none", "xMidYMid", "xMinYMax", "xMidYmid", "meet",
            "slice", "M",      "Z",    "q",   "_",    ":",  "'",   "\"",   "\xC3\xA9", "\xC2\xA0"};
        // The generator is seeded with a constant, so each run tries the same 40,000 values and a
        // failure can be repeated.
        std::mt19937 random(7);
        int accepted = 0;
        for (int i = 0; i < 40000; ++i) {
            QByteArray value;
            // Up to eight pieces are strung together; 0 gives the empty value, which some of the
            // patterns accept and others do not.
            for (int n = int(random() % 9); n > 0; --n)
                value += pieces[int(random() % pieces.size())];
            const bool expected = re.match(QString::fromUtf8(value)).hasMatch();
            accepted += expected ? 1 : 0;
            if (accepts(std::string_view(value.constData(), size_t(value.size()))) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("'%1': the pattern says %2").arg(QString::fromUtf8(value)).arg(expected)));
        }
        // Agreement on values that both refuse says little. This makes sure that the mixture still
        // produces some that pass; a new pattern whose tokens are missing from the list above
        // would fail here.
        QVERIFY2(accepted > 20, "too few accepted values to compare");
    }
};

// No application object is made, so what is tested here must work without an event loop or Qt's
// application paths.
QTEST_APPLESS_MAIN(TestRepair)
#include "test_repair.moc"
