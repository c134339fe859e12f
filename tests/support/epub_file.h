#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct zip;

namespace bindery::test {

// A written book opened for reading, as a reader would see it.
class EpubFile {
public:
    explicit EpubFile(const QString& path);
    ~EpubFile();
    EpubFile(const EpubFile&) = delete;
    EpubFile& operator=(const EpubFile&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    QStringList entryNames() const;              // in container order
    QByteArray read(const QString& name) const;  // empty when missing
    bool isStored(const QString& name) const;
    bool hasExtraField(const QString& name) const;

    struct Metadata {
        QString identifier, title, language, modified;
        QStringList creators;
    };
    struct NavPoint {
        QString id, href, label;
    };
    struct ManifestItem {
        QString id, href, mediaType, properties;
    };

    QString packagePath() const;  // from META-INF/container.xml
    Metadata metadata() const;
    QStringList metaValues(const QString& property) const;  // <meta property=...> in order
    std::vector<ManifestItem> manifest() const;
    QStringList spineHrefs() const;  // hrefs of the spine's items, in order
    QString spineFirstIdref() const;
    std::vector<NavPoint> navEntries() const;  // the toc nav's links
    std::vector<NavPoint> ncxEntries() const;
    QByteArray chapter(const QString& href) const;  // a document by its href in the package

private:
    QString packageDir() const;
    struct zip* archive_ = nullptr;
};

// EPUBCheck's verdict on a book.
struct EpubCheckResult {
    bool valid = false;  // no fatal errors and no errors
    QString report;
};
EpubCheckResult epubcheck(const QString& path);

// A book as a real reading engine shows it: epub.js in headless Chromium.
struct ReaderView {
    QString problem;        // empty when the engine ran; else what went wrong
    QStringList tocLabels;  // the table of contents, in order
    QStringList tocHrefs;
    QStringList spine;   // hrefs in reading order, the navigation document first
    QStringList texts;   // the visible text of each, white space runs made one space
    QStringList errors;  // console and page errors while reading
    // Shown `width` pixels wide: the lines of each item's paragraphs, and those of them, each
    // paragraph's last aside, that end before two thirds of its width.
    QList<int> lines;
    QList<int> earlyLines;
    // The chapters' links to places in the book, followed: "from -> href" of each, and
    // those of them that did not land on their target.
    QStringList links;
    QStringList linksAstray;
    // The pictures of each item, and those of them drawn.
    QList<int> images;
    QList<int> drawn;
    QString textOf(const QString& href) const { return texts.value(spine.indexOf(href)); }
};
// The book in the reading engine, 600 pixels wide, or `width` wide with its lines measured.
ReaderView readInEngine(const QString& path, int width = 0);

// The book's text as pandoc's EPUB reader takes it, white space runs made one space; empty
// (with `error` set) when pandoc cannot read the book.
QString pandocText(const QString& path, QString* error);

// EPUBCheck, then the reading engine: no error on the console, every item of the reading
// order rendered, and a table of contents that points into the book; for a book with a
// cover, then Ace by DAISY.
EpubCheckResult verifyBook(const QString& path);

// Ace by DAISY's accessibility check: its violations, empty when there are none.
QString aceCheck(const QString& path);

// Writes `bytes` to dir/name, creating folders on the way.
void writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

// The text of a document's <body>, tags removed.
QString bodyText(const QByteArray& xhtml);

}  // namespace bindery::test
