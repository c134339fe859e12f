/*
 * Looks into a finished EPUB for the tests and runs outside programs over it. Questions about the
 * book are answered by walking its XML anew on each call: container.xml gives the package
 * document's path, the package document gives manifest and spine, and hrefs are resolved against
 * the package's directory; what these calls share is the open zip handle. The checkers take a file
 * path instead, run a child process with a limit on the wait, and turn its output into a report or
 * a view of the book. A full verification goes from EPUBCheck to the reading engine to Ace, and
 * stops at the first that objects.
 */
#include "epub_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <zip.h>

#include <QElapsedTimer>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace bindery::test {

namespace {

// Ends a checker that ran out of time, and what it started: a node program that drives
// Chromium through puppeteer ends the browser's whole process group on SIGINT and exits; one
// that does not within seconds, and any other program, is killed.
void endChecker(QProcess& process)
{
    // A process that is not running has the id 0, and kill() with 0 would signal the test's own
    // process group, so this test must come before the signal.
    if (process.state() == QProcess::NotRunning)
        return;
#ifdef Q_OS_UNIX
    ::kill(pid_t(process.processId()), SIGINT);
    // The program gets 10 s to close its browser after SIGINT; killed at once, it could not, and
    // the browser would be left running.
    if (process.waitForFinished(10000))
        return;
#endif
    process.kill();
    process.waitForFinished(10000);
}

// Waits for a checker that tells of each step on standard error ("progress: ..."), for as
// long as it makes progress: only a step that takes `stalledAfter` ms ends the wait, with
// false. What it said, but its progress lines, is kept in `errors`.
bool waitWhileProgressing(QProcess& process, int stalledAfter, QByteArray& errors)
{
    // Time since the checker last wrote to standard error, not since it started: any output there
    // starts it again, a progress line or not.
    QElapsedTimer quiet;
    quiet.start();
    QByteArray said;
    for (;;) {
        // Waits in steps of a second, so that the output is collected and the silence measured
        // while the process runs.
        const bool finished = process.waitForFinished(1000);
        const QByteArray more = process.readAllStandardError();
        if (!more.isEmpty()) {
            said += more;
            quiet.restart();
        }
        // waitForFinished also gives false for a process that did not start or has already ended;
        // without the look at the state, such a one would be waited for until the limit.
        if (finished || process.state() == QProcess::NotRunning)
            break;
        if (quiet.elapsed() > stalledAfter) {
            endChecker(process);
            said += process.readAllStandardError();
            break;
        }
    }
    // Split once all is in, since a read may stop in the middle of a line, and half a progress
    // line would pass for an error.
    for (const QByteArray& line : said.split('\n'))
        if (!line.startsWith("progress: ") && !line.isEmpty())
            errors += line + '\n';
    // An ended checker is not running either. The clock is what tells it apart: it is not
    // restarted after endChecker, so it still stands past the limit.
    return process.state() == QProcess::NotRunning && quiet.elapsed() <= stalledAfter;
}

// Calls `visit` for every start element of `xml`, with the reader positioned on it.
template <typename Visit>
void forEachElement(const QByteArray& bytes, Visit visit)
{
    // The visitor may move the reader on: readElementText leaves it at the element's end tag, and
    // the walk goes on from there. An XML error ends the walk without a word, and elements before
    // it have been visited; empty bytes give no visit.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            visit(xml);
    }
}

}  // namespace

EpubFile::EpubFile(const QString& path)
{
    // With ZIP_CHECKCONS an archive whose headers disagree is refused, not just one that cannot be
    // read. A refusal leaves archive_ null; the error code is not kept.
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
}

EpubFile::~EpubFile()
{
    // The archive was opened to be read, so it is discarded, which frees it without writing
    // anything back.
    if (archive_)
        zip_discard(archive_);
}

QStringList EpubFile::entryNames() const
{
    // Names stand in index order, so the first in the list is the archive's first entry.
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t k = 0; k < count; ++k)
        names << QString::fromUtf8(zip_get_name(archive_, zip_uint64_t(k), ZIP_FL_ENC_GUESS));
    return names;
}

QByteArray EpubFile::read(const QString& name) const
{
    // Gives empty bytes for an entry that is missing, cannot be opened or comes up short, so by
    // size alone these look the same as an entry that holds nothing.
    zip_stat_t st;
    const QByteArray utf8 = name.toUtf8();
    if (zip_stat(archive_, utf8.constData(), 0, &st) != 0)
        return {};
    zip_file_t* file = zip_fopen(archive_, utf8.constData(), 0);
    if (!file)
        return {};
    // The buffer starts uninitialized; the check of the count below keeps a partly filled one from
    // being returned. A failed read counts as -1 and is caught there too.
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(file, data.data(), st.size);
    zip_fclose(file);
    if (got != zip_int64_t(st.size))
        return {};
    return data;
}

bool EpubFile::isStored(const QString& name) const
{
    // False for a missing entry as well as for a compressed one.
    zip_stat_t st;
    return zip_stat(archive_, name.toUtf8().constData(), 0, &st) == 0 && st.comp_method == ZIP_CM_STORE;
}

bool EpubFile::hasExtraField(const QString& name) const
{
    // A missing entry counts as having an extra field, so a test that wants none fails on it too.
    // Local and central headers are both looked at, as they can carry different fields.
    const zip_int64_t index = zip_name_locate(archive_, name.toUtf8().constData(), 0);
    return index < 0 || zip_file_extra_fields_count(archive_, zip_uint64_t(index), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0;
}

QString EpubFile::packagePath() const
{
    // The first rootfile with a path wins; the path is counted from the archive's root.
    QString path;
    forEachElement(read(QStringLiteral("META-INF/container.xml")), [&path](QXmlStreamReader& xml) {
        if (xml.name() == u"rootfile" && path.isEmpty())
            path = xml.attributes().value(QLatin1String("full-path")).toString();
    });
    return path;
}

QString EpubFile::packageDir() const
{
    // Keeps the slash, so that an href can be appended as it is: "EPUB/book.opf" has its slash at
    // 4 and gives "EPUB/". A package at the root gives an empty string.
    const QString path = packagePath();
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

EpubFile::Metadata EpubFile::metadata() const
{
    // Where an element repeats, the title keeps its first non-empty text and the creators are all
    // collected, but identifier, language and modification date take the last. Each branch reads
    // the text as its final step, because that moves the reader off the element.
    Metadata m;
    forEachElement(read(packagePath()), [&m](QXmlStreamReader& xml) {
        const auto name = xml.name();
        const bool dc = xml.namespaceUri() == u"http://purl.org/dc/elements/1.1/";
        if (dc && name == u"identifier")
            m.identifier = xml.readElementText();
        else if (dc && name == u"title" && m.title.isEmpty())  // the first, as readers show it
            m.title = xml.readElementText();
        else if (dc && name == u"language")
            m.language = xml.readElementText();
        else if (dc && name == u"creator")
            m.creators << xml.readElementText();
        else if (name == u"meta" && xml.attributes().value(QLatin1String("property")) == u"dcterms:modified")
            m.modified = xml.readElementText();
    });
    return m;
}

QStringList EpubFile::metaValues(const QString& property) const
{
    QStringList values;
    forEachElement(read(packagePath()), [&](QXmlStreamReader& xml) {
        if (xml.name() == u"meta" && xml.attributes().value(QLatin1String("property")) == property)
            values << xml.readElementText();
    });
    return values;
}

std::vector<EpubFile::ManifestItem> EpubFile::manifest() const
{
    std::vector<ManifestItem> items;
    forEachElement(read(packagePath()), [&items](QXmlStreamReader& xml) {
        if (xml.name() != u"item")
            return;
        const auto a = xml.attributes();
        items.push_back({a.value(QLatin1String("id")).toString(), a.value(QLatin1String("href")).toString(),
                         a.value(QLatin1String("media-type")).toString(),
                         a.value(QLatin1String("properties")).toString()});
    });
    return items;
}

// The spine names items by id, so the hrefs take a second pass over the manifest. They come in
// reading order.
QStringList EpubFile::spineHrefs() const
{
    QStringList idrefs;
    forEachElement(read(packagePath()), [&idrefs](QXmlStreamReader& xml) {
        if (xml.name() == u"itemref")
            idrefs << xml.attributes().value(QLatin1String("idref")).toString();
    });
    const auto items = manifest();
    QStringList hrefs;
    for (const QString& idref : idrefs) {
        // An idref with no manifest item adds nothing, so the list can be shorter than the spine.
        for (const ManifestItem& item : items)
            if (item.id == idref)
                hrefs << item.href;
    }
    return hrefs;
}

// The idref as written, whether or not the manifest has an item of that id.
QString EpubFile::spineFirstIdref() const
{
    QString first;
    forEachElement(read(packagePath()), [&first](QXmlStreamReader& xml) {
        if (xml.name() == u"itemref" && first.isEmpty())
            first = xml.attributes().value(QLatin1String("idref")).toString();
    });
    return first;
}

std::vector<EpubFile::NavPoint> EpubFile::navEntries() const
{
    QString navHref;
    // Properties are a list parted by spaces: "scripted nav" holds the word nav, which a
    // comparison of the whole value would miss.
    for (const ManifestItem& item : manifest())
        if (item.properties.split(u' ').contains(u"nav"))
            navHref = item.href;
    std::vector<NavPoint> points;
    QString currentId;
    forEachElement(chapter(navHref), [&](QXmlStreamReader& xml) {
        // A link takes the id of the list item opened last, an empty one if that has none. The
        // braces below are evaluated left to right, so the href is read before readElementText
        // leaves the start tag.
        if (xml.name() == u"li")
            currentId = xml.attributes().value(QLatin1String("id")).toString();
        else if (xml.name() == u"a")
            points.push_back(
                {currentId, xml.attributes().value(QLatin1String("href")).toString(), xml.readElementText()});
    });
    return points;
}

std::vector<EpubFile::NavPoint> EpubFile::ncxEntries() const
{
    QString ncxHref;
    for (const ManifestItem& item : manifest())
        if (item.mediaType == u"application/x-dtbncx+xml")
            ncxHref = item.href;
    std::vector<NavPoint> points;
    // A navPoint is added when it opens, and the label and target that follow fill the newest one.
    // The text of the book's title stands before the first navPoint and is passed over, as the
    // list is still empty.
    forEachElement(chapter(ncxHref), [&points](QXmlStreamReader& xml) {
        if (xml.name() == u"navPoint")
            points.push_back({xml.attributes().value(QLatin1String("id")).toString(), {}, {}});
        else if (xml.name() == u"text" && !points.empty())
            points.back().label = xml.readElementText();
        else if (xml.name() == u"content" && !points.empty())
            points.back().href = xml.attributes().value(QLatin1String("src")).toString();
    });
    return points;
}

QByteArray EpubFile::chapter(const QString& href) const
{
    // Hrefs are percent-encoded and entry names are not: "ch%201.xhtml" is looked up as "ch
    // 1.xhtml" in the package's directory.
    return read(packageDir() + QUrl::fromPercentEncoding(href.toUtf8()));
}

EpubCheckResult epubcheck(const QString& path)
{
    QProcess java;
    java.setProcessChannelMode(QProcess::MergedChannels);
    // C1-only JIT and serial GC halve the start-up of a short check.
    java.start(QStringLiteral("java"),
               {QStringLiteral("-XX:TieredStopAtLevel=1"), QStringLiteral("-XX:+UseSerialGC"), QStringLiteral("-jar"),
                QStringLiteral("/usr/share/java/epubcheck.jar"), path});
    EpubCheckResult result;
    // False on a timeout and also where java could not be started. The error text is taken before
    // endChecker, since killing the process would replace it.
    if (!java.waitForFinished(300000)) {
        result.report = QStringLiteral("EPUBCheck did not run: ") + java.errorString();
        endChecker(java);
        return result;
    }
    result.report = QString::fromUtf8(java.readAll());
    // Valid takes both exit code 0 and a summary with two zeros: "Messages: 0 fatals / 1 error"
    // fails on its second number, and a report without the line fails too.
    static const QRegularExpression counts(QStringLiteral("Messages: (\\d+) fatals? / (\\d+) errors?"));
    const auto match = counts.match(result.report);
    result.valid = java.exitCode() == 0 && match.hasMatch() && match.captured(1) == u"0" && match.captured(2) == u"0";
    return result;
}

void writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    // The name may hold directories, which are made first. A file that cannot be written ends the
    // whole test program.
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString bodyText(const QByteArray& xhtml)
{
    // Text runs together without separators: "<p>a</p><p>b</p>" gives "ab". The text before the
    // body, such as the title's, is left out.
    QXmlStreamReader xml(xhtml);
    QString text;
    bool inBody = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"body")
            inBody = true;
        else if (inBody && xml.isCharacters())
            text += xml.text();
    }
    return text;
}

}  // namespace bindery::test

namespace bindery::test {

ReaderView readInEngine(const QString& path, int width)
{
    // A failed run returns with `problem` set and the lists empty; a chapter that did not render
    // sets `problem` too, but leaves the rest filled in.
    ReaderView view;
    QByteArray out;
    QJsonDocument json;
    // A browser that dies under a loaded machine ("Target closed") says nothing of the book:
    // it is given one more run.
    for (int attempt = 1;; ++attempt) {
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("READER_PROGRESS"), QStringLiteral("1"));
        node.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral(BINDERY_READER), path};
        if (width > 0)
            arguments << QString::number(width);
        node.start(QStringLiteral("node"), arguments);
        // No wait for the whole book, which on a loaded machine may take minutes: the engine
        // tells of each chapter and link it opens, and ends itself and its browser at a step
        // that takes 120 s; this wait, a little longer, is for an engine that cannot.
        QByteArray errors;
        if (!waitWhileProgressing(node, 150000, errors)) {
            view.problem = QStringLiteral("the reading engine made no progress for 150 s, and was ended: ")
                + QString::fromUtf8(errors);
            return view;
        }
        // A node that did not start also ends the wait with true, so it must be told apart before
        // its exit code and output are read.
        if (node.error() == QProcess::FailedToStart) {
            view.problem = QStringLiteral("the reading engine did not run: ") + node.errorString();
            return view;
        }
        out = node.readAllStandardOutput();
        json = QJsonDocument::fromJson(out);
        if (node.exitCode() == 0 && json.isObject())
            break;
        // The second attempt does not come back here, so a browser that dies twice is reported as
        // a failure.
        if (attempt == 1 && errors.contains("Target closed"))
            continue;
        view.problem = QStringLiteral("the reading engine failed: ") + QString::fromUtf8(errors + out);
        return view;
    }
    const QJsonObject result = json.object();
    for (const QJsonValue entry : result.value(u"toc").toArray()) {
        view.tocLabels << entry[u"label"].toString();
        view.tocHrefs << entry[u"href"].toString();
    }
    // Every list gets one entry per chapter, an empty text included, so that the same index means
    // the same chapter in all of them.
    for (const QJsonValue chapter : result.value(u"chapters").toArray()) {
        view.spine << chapter[u"href"].toString();
        view.texts << (chapter[u"text"].isString() ? chapter[u"text"].toString().simplified() : QString());
        view.lines << chapter[u"lines"].toInt();
        view.earlyLines << chapter[u"early"].toInt();
        view.images << chapter[u"images"].toInt();
        view.drawn << chapter[u"drawn"].toInt();
        if (!chapter[u"text"].isString())
            view.problem += QStringLiteral("%1 did not render; ").arg(chapter[u"href"].toString());
    }
    for (const QJsonValue error : result.value(u"errors").toArray())
        view.errors << error.toString();
    for (const QJsonValue link : result.value(u"links").toArray()) {
        const QString line = link[u"from"].toString() + QStringLiteral(" -> ") + link[u"href"].toString();
        view.links << line;
        // A link with no `found` in the result counts as astray, as a missing value reads as
        // false.
        if (!link[u"found"].toBool())
            view.linksAstray << line + QStringLiteral(" (shown: ") + link[u"landed"].toString() + u')';
    }
    return view;
}

QString pandocText(const QString& path, QString* error)
{
    // `error` must point to a string; it is written on failure alone. White space in the text,
    // line ends too, is folded to single spaces.
    QProcess pandoc;
    pandoc.start(QStringLiteral("pandoc"),
                 {QStringLiteral("--from=epub"), QStringLiteral("--to=plain"), QStringLiteral("--wrap=none"), path});
    if (!pandoc.waitForFinished(120000) || pandoc.exitCode() != 0) {
        *error = QStringLiteral("pandoc could not read the book: ") + pandoc.errorString() + u' '
            + QString::fromUtf8(pandoc.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(pandoc.readAllStandardOutput()).simplified();
}

EpubCheckResult verifyBook(const QString& path)
{
    // Later stages take longer and are skipped for a book already refused; the report is then that
    // of the stage that refused it.
    EpubCheckResult result = epubcheck(path);
    if (!result.valid)
        return result;
    const ReaderView view = readInEngine(path);
    QStringList problems;
    if (!view.problem.isEmpty())
        problems << view.problem;
    if (!view.errors.isEmpty())
        problems << QStringLiteral("console errors: ") + view.errors.join(QStringLiteral(" | "));
    // With 3 pictures of which 1 was drawn, the report says 2 of its 3 are not drawn.
    for (qsizetype k = 0; k < view.spine.size(); ++k)
        if (view.drawn.value(k) < view.images.value(k))
            problems << QStringLiteral("%1: %2 of its %3 pictures not drawn")
                            .arg(view.spine[k])
                            .arg(view.images.value(k) - view.drawn.value(k))
                            .arg(view.images.value(k));
    if (!view.linksAstray.isEmpty())
        problems << QStringLiteral("links that do not land on their target: ") + view.linksAstray.join(QStringLiteral(", "));
    // A cover's page comes first, then the contents.
    const bool cover = !view.spine.isEmpty() && view.spine.front() == u"cover.xhtml";
    // value() gives an empty string past the end, so an empty spine, or one with nothing but a
    // cover, is reported here and not read out of range.
    if (view.spine.value(cover ? 1 : 0) != u"nav.xhtml")
        problems << QStringLiteral("reading order does not open with the contents: ") + view.spine.join(u' ');
    // Compared as whole strings: an entry must equal an href of the spine, with nothing added.
    for (const QString& href : view.tocHrefs)
        if (!view.spine.contains(href))
            problems << QStringLiteral("contents entry points outside the reading order: ") + href;
    if (!problems.isEmpty()) {
        result.valid = false;
        result.report = QStringLiteral("in the reading engine: ") + problems.join(QStringLiteral("; "));
        return result;
    }
    // A book with a picture goes through Ace by DAISY too.
    if (cover || std::any_of(view.images.begin(), view.images.end(), [](int n) { return n > 0; })) {
        // An empty answer is a pass; any text is what Ace objects to.
        const QString ace = aceCheck(path);
        if (!ace.isEmpty()) {
            result.valid = false;
            result.report = QStringLiteral("Ace by DAISY: ") + ace;
        }
    }
    return result;
}

QString aceCheck(const QString& path)
{
    QTemporaryDir reports;
    QProcess ace;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A browser path set by the caller is kept.
    if (!env.contains(QStringLiteral("PUPPETEER_EXECUTABLE_PATH")))
        env.insert(QStringLiteral("PUPPETEER_EXECUTABLE_PATH"), QStringLiteral("/usr/bin/chromium"));
    ace.setProcessEnvironment(env);
    // Ace is looked up in the node_modules beside the reader script, not on the PATH.
    const QString program =
        QFileInfo(QStringLiteral(BINDERY_READER)).dir().filePath(QStringLiteral("node_modules/.bin/ace-cli"));
    ace.start(program, {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), reports.path(), path});
    if (!ace.waitForFinished(300000)) {
        endChecker(ace);  // and the Chromium it drives
        return QStringLiteral("did not run: ") + ace.errorString();
    }
    QFile report(QDir(reports.path()).filePath(QStringLiteral("report.json")));
    if (ace.exitCode() != 0 || !report.open(QIODevice::ReadOnly))
        return QStringLiteral("failed: ") + QString::fromUtf8(ace.readAllStandardError() + ace.readAllStandardOutput());
    const QJsonObject json = QJsonDocument::fromJson(report.readAll()).object();
    QStringList violations;
    // The assertions are nested: the outer ones are the book's documents, the inner ones what was
    // found in each, so a line names document, rule and description.
    for (const QJsonValue document : json.value(u"assertions").toArray())
        for (const QJsonValue assertion : document[u"assertions"].toArray())
            violations << document[u"earl:testSubject"][u"url"].toString() + u' '
                    + assertion[u"earl:test"][u"dct:title"].toString() + QStringLiteral(": ")
                    + assertion[u"earl:result"][u"dct:description"].toString();
    // Also catches a report that is not JSON: its outcome reads as empty, which is not "pass", so
    // the answer is not empty and the book is not passed by mistake.
    if (json.value(u"earl:result")[u"earl:outcome"].toString() != u"pass")
        violations << QStringLiteral("outcome: ") + json.value(u"earl:result")[u"earl:outcome"].toString();
    return violations.join(QStringLiteral("; "));
}

}  // namespace bindery::test
