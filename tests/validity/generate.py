#!/usr/bin/env python3
"""Random chapter markup for the validity run: element and attribute names drawn from HTML,
SVG and MathML, random nesting, text, character references and broken tags; names that begin
with spaces, and a settings file whose values hold control characters. The same seed
gives the same files.
    generate.py FOLDER SEED COUNT [--no-pictures]
    generate.py --matrix FOLDER      (each kept SVG and MathML element with each attribute)
With --no-pictures the folder holds no pictures and no chapter shows one: for a build that
packs none (the Windows one the tests run under wine), whose books must equal this one's.
"""
import json
import os
import random
import struct
import sys
import zlib

HTML = """a abbr address area article aside audio b base bdi bdo blockquote body br button canvas caption
cite code col colgroup data datalist dd del details dfn dialog div dl dt em embed fieldset figcaption
figure footer form h1 h2 h3 h4 h5 h6 head header hgroup hr html i iframe img input ins kbd label legend
li link main map mark menu meta meter nav noscript object ol optgroup option output p param picture pre
progress q rp rt ruby s samp script section select slot small source span strong style sub summary sup
table tbody td template textarea tfoot th thead time title tr track u ul var video wbr font center blink
marquee nobr plaintext xmp image frame frameset applet basefont bgsound keygen listing""".split()
SVG = """svg g defs symbol use image switch a text tspan textPath title desc metadata rect circle ellipse
line polyline polygon path linearGradient radialGradient stop pattern clipPath mask marker filter
feGaussianBlur feImage feColorMatrix foreignObject style script set animate animateMotion
animateTransform mpath view cursor font glyph""".split()
MATH = """math mi mn mo ms mtext mspace mrow mfrac msqrt mroot mstyle merror mpadded mphantom mfenced
menclose msub msup msubsup munder mover munderover mmultiscripts mprescripts none mtable mtr mtd
mlabeledtr maction semantics annotation annotation-xml mglyph malignmark""".split()
ATTRIBUTES = """id class title lang dir href src style colspan rowspan start reversed type value onclick
onload onerror onmouseover xlink:href xml:lang xml:space xmlns xmlns:xlink width height x y r rx ry cx cy
x1 y1 x2 y2 points d fill stroke stroke-width opacity transform viewBox preserveAspectRatio offset
stop-color gradientUnits mathvariant display alttext depth linethickness data-x aria-label role
tabindex hidden contenteditable action formaction srcdoc""".split()
VALUES = ["x", "1", "0", "-3", "2.5e1", "10%", "12px", "1em", "https://example.com/a b", "javascript:alert(1)",
          "#x", "url(#g)", "url(http://example.com/p)", "en", "fr-CA", "not a tag", "rtl", "a\"b", "q'r",
          "&amp;", "&#x110000;", "", "0 0 10 10", "M0 0L10 10Z", "rotate(45)", "red", "#ff0000", "bold",
          "block", "inline", "data:text/html,x", "mailto:a@example.com", "\u00e9t\u00e9", "x:y", "a b c"]
TEXTS = ["hello", "x<y", "a & b", "&nbsp;", "&copy", "<3", "&#65;", "&#0;", "\u00e9t\u00e9", "\r\n", "\n",
         " ", "\x01", "<<", ">>", "<!-- c -->", "<!DOCTYPE html>", "&lt;", "<?x?>", "</", "\u2028",
         "<![CDATA[x]]>", "&amp;", "&#x1F600;", "\u201cquoted\u201d", "\t"]


def tag(rng):
    pool = rng.choice([HTML, HTML, SVG, MATH])
    name = rng.choice(pool)
    if rng.random() < 0.1:
        name = name.upper()
    if rng.random() < 0.35:
        return "</%s>" % name
    attributes = ""
    for _ in range(rng.randint(0, 4)):
        value = rng.choice(VALUES)
        quote = rng.choice(['"', "'", ""])
        if quote == "":
            value = value.replace(" ", "").replace('"', "").replace("'", "")
        attributes += " %s=%s%s%s" % (rng.choice(ATTRIBUTES), quote, value, quote)
    return "<%s%s%s>" % (name, attributes, rng.choice(["", "", "/"]))


REQUIRED = {"rect": "width=\"10\" height=\"5\"", "circle": "r=\"4\"", "ellipse": "rx=\"3\" ry=\"2\"",
            "polyline": "points=\"0,0 5,5\"", "polygon": "points=\"0,0 5,5 0,5\"", "path": "d=\"M0 0L5 5\"",
            "stop": "offset=\"0.5\"", "foreignObject": "width=\"9\" height=\"9\""}


def nested(rng, pool, depth):
    """Well-nested SVG or MathML with the attributes it needs, and some it does not."""
    name = rng.choice(pool)
    attributes = " " + REQUIRED.get(name, "") if rng.random() < 0.9 else ""
    if rng.random() < 0.4:
        attributes += ' %s="%s"' % (rng.choice(ATTRIBUTES), rng.choice(VALUES).replace('"', ""))
    children = ""
    for _ in range(rng.randint(0, 3) if depth < 4 else 0):
        children += nested(rng, pool, depth + 1) if rng.random() < 0.6 else rng.choice(TEXTS[:10])
    return "<%s%s>%s</%s>" % (name, attributes, children, name)


LINE_BREAKS = ["\n", "\n\n", "\r\n", "\n \t \n", "\n\n* * *\n\n", "\n#\n", "\n~~~\n\n",
               "\n    an indented line\n  and another\n", "\n1. an item\n2. another\n\n", "\n- a\n- b\n",
               "\n\nChapter 7\n\n", "\nCHAPTER IV.\nThe <i>Road</i>\n\n", "\nPrologue\n"]


# Links to places in the book: to an id of the chapter, to another chapter by its file's name,
# to ids made valid, to places that are not there; and the ids they point at.
PLACE_IDS = ["n1", "x", "1", "a b", "scene"]


def place_link(rng):
    chapter = rng.choice(["", "", "c%04d.txt" % rng.randint(0, 45), "./c0001.txt", "c0002.txt", " c0003.txt"])
    fragment = rng.choice([""] + PLACE_IDS) if chapter else rng.choice(PLACE_IDS)
    href = chapter + ("#" + fragment if fragment else "")
    return '<a href="%s">%s</a>' % (href.replace(" ", rng.choice([" ", "%20"])), rng.choice(TEXTS[:3]))


# Pictures of the book's folder, and sources that name them, or names that leave the folder,
# are not pictures or are not there; and what an unpacked archive holds besides: hard links to a
# picture, a link inside the folder and one out of it, a named pipe.
PICTURE_SOURCES = ["pic.png", "art/dot.gif", "drawing.svg", "odd.svg", "fake.png", "../up.png", "missing.png",
                   "art/../pic.png", "https://example.com/a.png", "pic.png?x=1", "a b.png", "same.png",
                   "art/same.png", "inside.png", "out.png", "pipe.png", "out.svg"]


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_pictures(folder):
    os.makedirs(os.path.join(folder, "art"), exist_ok=True)
    files = {"pic.png": png(12, 8, (200, 40, 40)), "a b.png": png(4, 4, (0, 90, 0)),
             "art/dot.gif": b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                            b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
             "drawing.svg": b'<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" '
                            b'height="20" fill="teal"/><text x="2" y="15">x</text></svg>',
             "odd.svg": b'<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><filter id="f"/>'
                        b'<circle r="4" cx="4" cy="4" filter="url(#f)"/></svg>',
             "fake.png": b"not a picture"}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    # The traps of a downloaded folder, where the system has them; outside.png stands beside
    # the folder, where no book may reach it.
    if hasattr(os, "mkfifo"):
        with open(os.path.join(folder, "..", "outside.png"), "wb") as f:
            f.write(png(6, 6, (255, 0, 0)))
        os.link(os.path.join(folder, "pic.png"), os.path.join(folder, "same.png"))
        os.link(os.path.join(folder, "pic.png"), os.path.join(folder, "art", "same.png"))
        os.symlink("a b.png", os.path.join(folder, "inside.png"))
        os.symlink(os.path.join("..", "outside.png"), os.path.join(folder, "out.png"))
        os.symlink(os.path.join("..", "outside.png"), os.path.join(folder, "out.svg"))
        os.mkfifo(os.path.join(folder, "pipe.png"))
        os.mkfifo(os.path.join(folder, "notes"))


def picture(rng):
    alt = rng.choice([' alt="%s"' % rng.choice(TEXTS[:3]), "", ' alt=""'])
    return '<img src="%s"%s>' % (rng.choice(PICTURE_SOURCES), alt)


PICTURES = True


def markup(rng, parts):
    out = []
    if rng.random() < 0.3:
        pool = rng.choice([SVG, MATH])
        root = "svg" if pool is SVG else "math"
        out.append("<%s>%s</%s>" % (root, nested(rng, pool, 1), root))
    for _ in range(rng.randint(1, parts)):
        out.append(tag(rng) if rng.random() < 0.55 else rng.choice(TEXTS))
        if rng.random() < 0.04:
            out.append(place_link(rng))
        if PICTURES and rng.random() < 0.03:
            out.append(picture(rng))
        if rng.random() < 0.03:
            out.append('<%s id="%s">%s</%s>' % ("span", rng.choice(PLACE_IDS), rng.choice(TEXTS[:3]), "span"))
        # Lines, paragraphs, verse, lists and scene breaks, for the paragraph modes to read.
        if rng.random() < 0.15:
            out.append(rng.choice(LINE_BREAKS))
    if rng.random() < 0.05:  # a tag cut off at the end
        out.append(tag(rng)[: rng.randint(1, 6)])
    return "".join(out)


# Every SVG and MathML element a book keeps, with each attribute in turn: the model's table
# checked against the validator's, cell by cell.
MATRIX_ATTRIBUTES = {"fill": "red", "stroke": "#ff0000", "stroke-width": "2", "opacity": "0.5",
                     "fill-opacity": "0.5", "stroke-opacity": "0.5", "font-size": "12px",
                     "font-family": "serif", "font-weight": "bold", "font-style": "italic",
                     "text-anchor": "middle", "class": "c", "stop-color": "red", "stop-opacity": "0.5",
                     "transform": "rotate(45)", "x": "1", "y": "1", "width": "10", "height": "10",
                     "viewBox": "0 0 10 10", "dir": "rtl", "mathvariant": "bold", "display": "block",
                     "depth": "1em", "xml:lang": "en", "style": "color: red"}
SVG_KEPT = {"svg": "<svg {a}></svg>", "g": "<svg><g {a}/></svg>", "defs": "<svg><defs {a}/></svg>",
            "a": "<svg><a {a}><text>t</text></a></svg>", "title": "<svg><title {a}>x</title></svg>",
            "desc": "<svg><desc {a}>x</desc></svg>", "text": "<svg><text {a}>x</text></svg>",
            "tspan": "<svg><text><tspan {a}>x</tspan></text></svg>", "rect": "<svg><rect width=\"1\" height=\"1\" {a}/></svg>",
            "circle": "<svg><circle r=\"1\" {a}/></svg>", "ellipse": "<svg><ellipse rx=\"1\" ry=\"1\" {a}/></svg>",
            "line": "<svg><line {a}/></svg>", "polyline": "<svg><polyline points=\"0,0 1,1\" {a}/></svg>",
            "polygon": "<svg><polygon points=\"0,0 1,1 0,1\" {a}/></svg>", "path": "<svg><path d=\"M0 0L1 1\" {a}/></svg>",
            "linearGradient": "<svg><linearGradient {a}/></svg>", "radialGradient": "<svg><radialGradient {a}/></svg>",
            "stop": "<svg><linearGradient><stop offset=\"0.5\" {a}/></linearGradient></svg>",
            "foreignObject": "<svg><foreignObject width=\"9\" height=\"9\" {a}><p>x</p></foreignObject></svg>"}
MATH_KEPT = {name: "<math><%s {a}><mi>x</mi></%s></math>" % (name, name)
             for name in ["mrow", "mstyle", "merror", "mpadded", "mphantom", "msqrt", "menclose"]}
MATH_KEPT.update({name: "<math><%s {a}><mi>a</mi><mi>b</mi></%s></math>" % (name, name)
                  for name in ["mfrac", "mroot", "msub", "msup", "munder", "mover"]})
MATH_KEPT.update({name: "<math><%s {a}><mi>a</mi><mi>b</mi><mi>c</mi></%s></math>" % (name, name)
                  for name in ["msubsup", "munderover"]})
MATH_KEPT.update({name: "<math><%s {a}>x</%s></math>" % (name, name) for name in ["mi", "mn", "mo", "mtext", "ms"]})
MATH_KEPT.update({"math": "<math {a}><mi>x</mi></math>", "mspace": "<math><mspace {a}/></math>",
                  "mtable": "<math><mtable {a}><mtr><mtd><mi>x</mi></mtd></mtr></mtable></math>",
                  "mtr": "<math><mtable><mtr {a}><mtd><mi>x</mi></mtd></mtr></mtable></math>",
                  "mtd": "<math><mtable><mtr><mtd {a}><mi>x</mi></mtd></mtr></mtable></math>"})


def matrix(folder):
    os.makedirs(folder, exist_ok=True)
    for kind, table in (("svg", SVG_KEPT), ("math", MATH_KEPT)):
        for element, template in table.items():
            for name, value in MATRIX_ATTRIBUTES.items():
                attribute = '%s="%s"' % (name, value)
                with open(os.path.join(folder, "m-%s-%s-%s.txt" % (kind, element, name)), "w", encoding="utf-8") as f:
                    f.write("%s %s %s\n%s\n" % (kind, element, name, template.format(a=attribute)))


# The book's details from its settings file, text mixed with control characters (which the
# book drops), now and then one of control characters alone (which the conversion refuses).
METADATA_KEYS = ["title", "subtitle", "author", "description", "publisher", "rights", "subject", "series",
                 "identifier"]
METADATA_TEXTS = ["The Road", "A\x01B", "\x1b]2;x\x07 Title", "caf\u00e9\x7f", "  padded\t", "\u0085 Name",
                  "x\x0cy", "\ufffeZ", "\x08\x09 T", "\u200b"]
CONTROL_ONLY = ["\x01", "\x1b\x07", "\x01 \t", "\x7f\u0085"]


def write_settings(folder, rng):
    lines = []
    for key in rng.sample(METADATA_KEYS, rng.randint(1, len(METADATA_KEYS))):
        value = rng.choice(METADATA_TEXTS)
        if rng.random() < 0.02:
            value = rng.choice(CONTROL_ONLY)
        lines.append("%s: %s" % (key, json.dumps(value)))
    with open(os.path.join(folder, "book.yaml"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# A name that begins with spaces: its container name is substituted, its links still reach it.
def chapter_name(rng, k):
    return (" " * rng.choice([1, 1, 2]) if rng.random() < 0.1 else "") + "c%04d.txt" % k


def main():
    if sys.argv[1] == "--matrix":
        matrix(sys.argv[2])
        return
    global PICTURES
    folder, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    PICTURES = "--no-pictures" not in sys.argv[4:]
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    if PICTURES:
        write_pictures(folder)
    if rng.random() < 0.5:
        write_settings(folder, rng)
    for k in range(count):
        with open(os.path.join(folder, chapter_name(rng, k)), "w", encoding="utf-8", newline="") as f:
            f.write("Title " + markup(rng, 8) + "\n" + markup(rng, 80))


if __name__ == "__main__":
    main()
