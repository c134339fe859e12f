// The main window on the offscreen platform: its controls, its layout, and the two click
// actions with a stand-in for the folder chooser.
#include "epub_file.h"
#include "failure_setups.h"
#include "window.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QCursor>
#include <QClipboard>
#include <QAction>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace bindery;

namespace {

// Answers the chooser with whatever `answer` holds at the time of the click.
struct FakeChooser {
    // A pointer, not a copy: the chooser is handed over once, in init(), yet each later change to
    // the test's string must reach it, through copies of this object too.
    QString* answer;
    // Counting through a pointer also lets operator() stay const.
    int* calls;
    QString operator()(QWidget*) const
    {
        ++*calls;
        return *answer;
    }
};

// Collects what is written to the standard error stream while it lives.
class StderrCapture {
public:
    // Redirects at the level of the file descriptor, so what goes through stdio and what is
    // written straight to the descriptor both end up in the file.
    StderrCapture()
    {
        // Must come first: until the temporary file is open, it has neither a handle nor a name.
        file_.open();
        // Text still buffered from before belongs to the old stream; without the flush it would
        // turn up in the capture.
        std::fflush(stderr);
        // The duplicate keeps the real stream reachable after the next line takes its descriptor
        // over.
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    // Ends the capture as well as returning it: the real stream is put back and the saved
    // descriptor closed. Call it once per object, after the last step whose output matters; what
    // is written later goes to the real stream.
    QString text()
    {
        // Flushed before the descriptor is switched back, or buffered text would go to the real
        // stream and be absent from the result.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        // A second file object, opened by name, reads from the start. The duplicated descriptor
        // shares its position with file_, which therefore stands at the end of what was written.
        QFile in(file_.fileName());
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test and each
// data row, so no test sees another's window. A slot ending in _data supplies the rows for the
// slot of the same name. The helpers above the slots are plain methods, so they are not run as
// tests.
class TestWindow : public QObject {
    Q_OBJECT

private:
    // Declared before root and so destroyed after it: the chooser given to the window points at
    // this string and at the counter.
    QString answer;
    int calls = 0;
    std::unique_ptr<QWidget> root;

    // The tests are given just the root widget and find the controls by object name. A control
    // renamed in the window makes these lookups return null.
    QLabel* folderLabel() { return root->findChild<QLabel*>("folder_label"); }
    QLabel* resultLabel() { return root->findChild<QLabel*>("result_label"); }
    QPushButton* selectButton() { return root->findChild<QPushButton*>("select_button"); }
    QPushButton* convertButton() { return root->findChild<QPushButton*>("convert_button"); }
    // Direct children, so that widgets nested inside a control do not count as controls. The order
    // is that of the root's child list, on which verifyLayout() relies.
    QList<QWidget*> controls() { return root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }

    // Sets the reply first, then clicks, since the chooser reads it during the click. An empty
    // string stands for a cancelled chooser, and the folder need not exist.
    void choose(const QString& folder)
    {
        answer = folder;
        QTest::mouseClick(selectButton(), Qt::LeftButton);
    }
    // Tests read the result label straight after this call, so they depend on the click returning
    // once the outcome is shown, although the work is done on another thread.
    void convert() { QTest::mouseClick(convertButton(), Qt::LeftButton); }

    // Checks the layout rules for the window's current size.
    void verifyLayout()
    {
        // Walks down the controls: the first starts 10 pixels from the top, and each next one 20
        // pixels below the one before. A failed check returns from this helper alone; the calling
        // test is marked failed but runs on.
        int expectedTop = 10;
        for (QWidget* control : controls()) {
            const QRect g = control->geometry();
            QCOMPARE(g.top(), expectedTop);
            // Centres may differ by one pixel because of integer halves. In a window 400 wide, a
            // control 100 wide at x 150 ends at 249; its centre is 199, plus 1 is 200, which
            // equals 400 / 2.
            QVERIFY2(qAbs(g.center().x() + 1 - root->width() / 2) <= 1, qPrintable(control->objectName()));
            // No control is stretched by a larger window: it keeps its preferred size, raised to
            // its minimum where that is greater.
            QCOMPARE(g.size(), control->sizeHint().expandedTo(control->minimumSize()));
            // QRect::bottom() is the last row inside the rectangle, hence the 1. A control at 10
            // with height 16 has bottom 25, so the next is expected at 25 + 1 + 20 = 46.
            expectedTop = g.bottom() + 1 + 20;
        }
    }

private slots:
    // Builds a new window for the test or data row about to run and resets what the fake chooser
    // will answer and has counted.
    void init()
    {
        answer.clear();
        calls = 0;
        root = app::make_root(FakeChooser{&answer, &calls});
        root->show();
        // Waits until the window is really on screen, so that the layout has been done and the
        // tests that watch paint events receive them.
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }
    // Runs after a failed test as well, and destroys the window while the string and counter its
    // chooser points at still exist.
    void cleanup() { root.reset(); }

    void controls_in_order()
    {
        QCOMPARE(root->objectName(), QStringLiteral("root"));
        QCOMPARE(root->windowTitle(), QStringLiteral("Text to EPUB Converter"));
        QCOMPARE(root->size(), QSize(400, 200));
        QVERIFY(root->isWindow());
        // Its icon is built in, drawn from the SVG or, where Qt has no SVG plugin, the PNG.
        QVERIFY(!root->windowIcon().pixmap(QSize(32, 32)).isNull());
        // The PNG is loaded by itself because the check above passes with either image, and so
        // would not notice a missing fallback where the SVG works.
        QVERIFY(!QIcon(QStringLiteral(":/icons/bindery.png")).pixmap(QSize(32, 32)).isNull());
        const QList<QWidget*> list = controls();
        // The exact count catches an added control, which would also shift the layout.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0], folderLabel());
        QCOMPARE(list[1], static_cast<QWidget*>(selectButton()));
        QCOMPARE(list[2], static_cast<QWidget*>(convertButton()));
        QCOMPARE(list[3], resultLabel());
        QCOMPARE(folderLabel()->text(), QString());
        QCOMPARE(selectButton()->text(), QStringLiteral("Select Folder"));
        QCOMPARE(convertButton()->text(), QStringLiteral("Convert to EPUB"));
        QCOMPARE(resultLabel()->text(), QString());
    }

    void layout_packed_to_the_top()
    {
        // Both labels are still empty here. They must already be a line high, or the buttons would
        // move once a text arrives.
        const int lineHeight = folderLabel()->fontMetrics().height();
        QVERIFY(folderLabel()->height() >= lineHeight);
        QVERIFY(resultLabel()->height() >= lineHeight);
        verifyLayout();
        // Taken at 400 by 200, to be compared after the window has grown.
        const QList<QRect> before{folderLabel()->geometry(), selectButton()->geometry()};
        root->resize(900, 640);
        // Lets the layout that follows the resize take place before the geometry is read.
        QApplication::processEvents();
        QCOMPARE(root->size(), QSize(900, 640));
        verifyLayout();
        QCOMPARE(folderLabel()->geometry().top(), before[0].top());
        QCOMPARE(selectButton()->geometry().size(), before[1].size());
        // Texts do not move the controls.
        choose(QDir::tempPath());
        // A label's new text requests a layout through a posted event, so the queue has to run
        // before positions mean anything.
        QApplication::processEvents();
        verifyLayout();
    }

    void long_path_is_cut_not_wrapped()
    {
        const int heightBefore = folderLabel()->height();
        // 14 + 60 + 32 + 60 = 166 characters, with spaces in the middle at which a wrapping label
        // could break. Nothing is converted, so the folder need not exist.
        const QString path = QStringLiteral("/home/someone/") + QString(60, u'x')
            + QStringLiteral("/a very long folder name indeed/") + QString(60, u'y');
        choose(path);
        QApplication::processEvents();
        QCOMPARE(folderLabel()->text(), path);
        QVERIFY(!folderLabel()->wordWrap());
        // The long text must not push the window wider than its starting size.
        QCOMPARE(root->size(), QSize(400, 200));
        QCOMPARE(folderLabel()->height(), heightBefore);
        // Shows that the test really tests something: in the font in use, the path is wider than
        // the window.
        QVERIFY(folderLabel()->fontMetrics().horizontalAdvance(path) > root->width());
        // The label spans the window; its centred text runs off both edges.
        QCOMPARE(folderLabel()->geometry(), QRect(0, 10, 400, heightBefore));
        QVERIFY(folderLabel()->alignment() & Qt::AlignHCenter);
    }

    void chooser_sets_or_clears_the_folder()
    {
        choose(QStringLiteral("/some/folder"));
        // One click asks the chooser exactly once; a button connected twice would show here.
        QCOMPARE(calls, 1);
        QCOMPARE(folderLabel()->text(), QStringLiteral("/some/folder"));
        // A cancelled chooser does not keep the previous folder: the label becomes empty again.
        choose(QString());
        QCOMPARE(calls, 2);
        QCOMPARE(folderLabel()->text(), QString());
    }

    // Tries both ways of having no folder: none chosen yet, and a chooser that was cancelled.
    // Neither may show a message or write one.
    void convert_without_a_folder_does_nothing()
    {
        StderrCapture err;
        convert();
        choose(QString());  // cancelled
        convert();
        QCOMPARE(resultLabel()->text(), QString());
        QCOMPARE(err.text(), QString());
    }

    // Converts the same folder three times without choosing it again, so the window has to read
    // the files anew for each conversion.
    void conversion_success_then_failure_then_success()
    {
        QTemporaryDir tmp;
        test::writeFile(tmp.path(), "a.txt", "Chapter A\nbody");
        const QString book = tmp.filePath("output.epub");
        choose(tmp.path());
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        const test::EpubCheckResult check = test::verifyBook(book);
        QVERIFY2(check.valid, qPrintable(check.report));

        QFile original(book);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // The bytes of the good book, kept to show that the failing conversion that follows leaves
        // it untouched.
        const QByteArray firstBook = original.readAll();
        original.close();
        // One empty text file fails the whole conversion; the good a.txt beside it does not save
        // it.
        test::writeFile(tmp.path(), "b.txt", "");
        StderrCapture err;
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("Conversion failed: b.txt: the file is empty"));
        QCOMPARE(err.text(), QStringLiteral("bindery: error: b.txt: the file is empty\n"));
        // Opened again by name, so this reads whatever now lies at that path, even if the file had
        // been replaced.
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), firstBook);
        original.close();
        // Hidden files are listed too, so that a temporary file with a leading dot would raise the
        // count.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);  // a.txt, b.txt, output.epub

        test::writeFile(tmp.path(), "b.txt", "Chapter B\n");
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        // Two text files give three entries in the reading order, as the book adds a page of its
        // own. The count also shows that the mended b.txt is in.
        QCOMPARE(test::EpubFile(book).spineHrefs().size(), 3);
    }

    void failure_leaves_nothing_behind()
    {
        QTemporaryDir tmp;
        test::writeFile(tmp.path(), "bad.txt", "Title\n\xFF");
        choose(tmp.path());
        StderrCapture err;
        convert();
        QCOMPARE(resultLabel()->toolTip(),
                 QStringLiteral("Conversion failed: bad.txt: not valid UTF-8 at byte 6 (line 2, column 1); it looks "
                                "like Windows-1252: save it as UTF-8"));
        // Wrapped, the whole message and its hint stand in the window.
        QCOMPARE(resultLabel()->text(), resultLabel()->toolTip());
        QVERIFY(resultLabel()->wordWrap());
        QVERIFY(resultLabel()->geometry().bottom() < root->height());
        QVERIFY(resultLabel()->geometry().left() >= 0 && resultLabel()->geometry().right() < root->width());
        // Reading the capture ends it here; the second failure further down writes to the real
        // stream.
        QVERIFY(!err.text().isEmpty());
        // Comparing the whole list, hidden files included, rules out both a partial book and a
        // temporary file.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bad.txt"});

        // A path that is not created, so the conversion finds no folder at all.
        const QString gone = tmp.filePath("gone");
        choose(gone);
        convert();
        QCOMPARE(resultLabel()->toolTip(),
                 QStringLiteral("Conversion failed: ") + gone + QStringLiteral(": no such folder"));
        // The path may be shortened to fit the label, so just its end is compared; the tooltip
        // above holds all of it.
        QVERIFY(resultLabel()->text().endsWith(QStringLiteral("/gone: no such folder")));
        QVERIFY(resultLabel()->geometry().bottom() < root->height());
        // A failure is reported in place: the window stays open and the button can be used for
        // another try.
        QVERIFY(root->isVisible());
        QVERIFY(convertButton()->isEnabled());
    }

    // What fails shows in the window as "Conversion failed: " and the reason, and leaves the
    // folder, an earlier book included, as it was.
    void failures_data()
    {
        // The name that test::setUpFailure() takes to prepare the folder.
        QTest::addColumn<QString>("setup");
        // What follows "Conversion failed: ". The marks {folder} and {outside} stand for temporary
        // paths, which exist only once the row runs, so failures() fills them in.
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder named x.txt") << "folder"
                                            << "x.txt: is a folder";
        QTest::newRow("dangling link") << "dangling"
                                       << "gone.txt: No such file or directory";
#ifdef Q_OS_UNIX  // Windows has no named pipes among files, and its names are UTF-16
        QTest::newRow("named pipe") << "fifo"
                                    << "pipe.txt: not a regular file";
        // The byte that cannot be decoded appears in the message as U+FFFD, the replacement
        // character.
        QTest::newRow("name not UTF-8") << "undecodable-name"
                                        << "latin1-\uFFFD.txt: name is not UTF-8: rename it";
#endif
        // The doubled backslashes make the expected text hold a visible backslash followed by 033
        // or a, not the escape and bell characters themselves, which a terminal would act on.
        QTest::newRow("a value of escapes, shown escaped")
            << "escape-in-setting"
            << "book.yaml: line 1: sort: '\\033]2;PWNED\\a' is not one of listing, name, natural";
        // The "output-" at the start of a setup's name matters: failures() skips its check of the
        // earlier book for those rows, as output.epub is something else there.
        QTest::newRow("output is a folder") << "output-folder"
                                            << "{folder}/output.epub: is a folder";
        QTest::newRow("output a link out of the folder")
            << "output-link"
            << "{folder}/output.epub: is a link to {outside}/victim.txt: remove it";
        QTest::newRow("a chapter linked out of the folder")
            << "chapter-link-out"
            << "notes.txt: is a link to {outside}/victim.txt, outside the folder: a chapter is a file in it";
#ifdef Q_OS_UNIX
        // The window's thread waits on neither: one that did would never end the test.
        QTest::newRow("output a named pipe") << "output-fifo"
                                             << "{folder}/output.epub: is a named pipe: remove it";
        QTest::newRow("the settings file a named pipe") << "settings-fifo"
                                                        << "book.yaml: not a regular file";
#endif
    }
    // Prepares the failing folder, notes what lies in it and in the outside folder, converts, and
    // then compares the message in its three places (tooltip, label, error stream) and both
    // listings. A helper thread keeps a row with a named pipe from hanging the run.
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QTemporaryDir outside;  // the user's own files, which the folder's links point at
        test::makeOutside(outside.path());
        // Declared after tmp, so it runs while the folder still exists, and after an early return
        // from a failed check too.
        const auto cleanup = qScopeGuard([&] { test::tearDownFailure(tmp.path()); });
        QVERIFY(test::setUpFailure(tmp.path(), setup, outside.path()));
        reason.replace("{folder}", tmp.path()).replace("{outside}", outside.path());
        // Names only; the contents that matter, the victim file and the earlier book, are compared
        // separately at the end.
        const QStringList before = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList outsideBefore =
            QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Were the window to wait on a pipe, opening its other end after a while lets the test
        // end, and fail.
        std::atomic<bool> done{false};
        // Tells a conversion that failed by itself from one that the thread had to release.
        std::atomic<bool> waited{false};
        // Looks every 100 ms, at most 300 times, so it waits about 30 seconds before stepping in,
        // yet ends within about 100 ms once done is set.
        std::thread unblock([&] {
            for (int k = 0; k < 300 && !done; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done)
                return;
            // Set before the pipes are opened: a window released by them could otherwise finish,
            // and the test read the flag, before it was raised.
            waited = true;
#ifdef Q_OS_UNIX
            // Each pipe is opened from the opposite end: a reader of book.yaml waits for a writer,
            // and a writer of output.epub for a reader. O_NONBLOCK keeps this thread from getting
            // stuck in turn, and without O_CREAT or O_TRUNC ordinary files are neither made nor
            // emptied.
            for (const auto& [name, mode] : {std::pair("/book.yaml", O_WRONLY), std::pair("/output.epub", O_RDONLY)})
                if (const int fd = ::open((QFile::encodeName(tmp.path()) + name).constData(), mode | O_NONBLOCK);
                    fd >= 0)
                    ::close(fd);
#endif
        });
        // Declared after the thread, so it runs before the thread is destroyed, on each way out.
        // Destroying a thread not yet joined ends the program, and joining without setting done
        // first could take the full 30 seconds.
        const auto stop = qScopeGuard([&] {
            done = true;
            unblock.join();
        });
        choose(tmp.path());
        StderrCapture err;
        convert();
        QCOMPARE(resultLabel()->toolTip(), QStringLiteral("Conversion failed: ") + reason);
        // The label may shorten a long message in the middle, so just its start and its end are
        // compared; the tooltip has been checked in full.
        QVERIFY2(resultLabel()->text().startsWith(QStringLiteral("Conversion failed: ")),
                 qPrintable(resultLabel()->text()));
        // The end is the part from the last colon on: for "book.yaml: not a regular file" it is ":
        // not a regular file".
        QVERIFY2(resultLabel()->text().endsWith(reason.mid(reason.lastIndexOf(": "))),
                 qPrintable(resultLabel()->text()));
        QCOMPARE(err.text(), QStringLiteral("bindery: error: ") + reason + "\n");
        // No file added, such as a temporary one, and none removed.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), outsideBefore);
        QFile victim(QDir(outside.path()).filePath("victim.txt"));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        // The file the links point at must be unchanged: a conversion that wrote through the
        // output link would have replaced its text.
        QCOMPARE(victim.readAll(), QByteArray("Private\n") + test::private_text);
        done = true;
        QVERIFY(!waited);
        // In the remaining rows output.epub is an ordinary file put there by the setup, and the
        // failure must not have altered it.
        if (!setup.startsWith("output-")) {
            QFile book(tmp.filePath("output.epub"));
            QVERIFY(book.open(QIODevice::ReadOnly));
            QCOMPARE(book.readAll(), QByteArray("an earlier book"));
        }
    }

    // The window reads the folder's settings file as the command line does: what it says
    // makes the book, and a value its key does not take is the conversion's failure.
    void settings_file_read()
    {
        QTemporaryDir tmp;
        const auto cleanup = qScopeGuard([&] { test::tearDownFailure(tmp.path()); });
        QVERIFY(test::setUpFailure(tmp.path(), QStringLiteral("settings")));
        choose(tmp.path());
        StderrCapture err;
        convert();
        const QString reason =
            QStringLiteral("book.yaml: line 3: paragraphs: 'blnk' is not one of lines, blank, single, auto");
        QCOMPARE(resultLabel()->toolTip(), QStringLiteral("Conversion failed: ") + reason);
        QCOMPARE(err.text(), QStringLiteral("bindery: error: ") + reason + "\n");
        // A mistake in the settings stops the conversion before the existing book is replaced.
        QFile earlier(tmp.filePath("output.epub"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier book"));
        earlier.close();

        // Puts good settings in the place of the bad ones. The folder is not chosen again, so the
        // next conversion has to read the file afresh.
        test::writeFile(tmp.path(), QStringLiteral("book.yaml"),
                        "title: A Book of Its Own\nauthor: A. Writer\ncover-image: generate\n");
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        const test::EpubFile book(tmp.filePath("output.epub"));
        QCOMPARE(book.metadata().title, QStringLiteral("A Book of Its Own"));
        QCOMPARE(book.metadata().creators, QStringList{QStringLiteral("A. Writer")});
        // A cover drawn, from the window too.
        QVERIFY(book.read(QStringLiteral("EPUB/cover.png")).startsWith("\x89PNG"));
        const test::EpubCheckResult check = test::verifyBook(tmp.filePath("output.epub"));
        QVERIFY2(check.valid, qPrintable(check.report));
    }

    // A long path and file name: the message wraps onto the lines below the buttons; where even
    // they do not hold it, the name gives way in its middle and "Conversion failed: " and the
    // reason stay in view. The whole message is the tooltip, and what "Copy" takes.
    void long_failure_message_fits_data()
    {
        QTest::addColumn<int>("length");  // of the name's run of n's
        QTest::addColumn<bool>("whole");  // shown whole
        // The name has 28 + 40 + 4 = 72 characters; with 19 before it and 19 after, the message
        // has 110, which still fits when wrapped.
        QTest::newRow("wrapped whole") << 40 << true;
        // The name has 28 + 200 + 4 = 232 characters, under the 255 that common file systems
        // allow, and the message has 270.
        QTest::newRow("shortened") << 200 << false;
    }
    void long_failure_message_fits()
    {
        QFETCH(int, length);
        QFETCH(bool, whole);
        QTemporaryDir tmp;
        // Nothing here creates this folder, so writeFile() has to. The long path also makes the
        // folder label overflow while the message is laid out.
        const QString folder = tmp.filePath(QString(120, u'f'));
        const QString name =
            QStringLiteral("A chapter with a long name, ") + QString(length, u'n') + QStringLiteral(".txt");
        test::writeFile(folder, name, "");
        choose(folder);
        // The label cuts a path this long at the window's edges, so the tooltip is where it can be
        // read whole.
        QCOMPARE(folderLabel()->toolTip(), folder);
        StderrCapture err;
        convert();
        const QString full = QStringLiteral("Conversion failed: ") + name + QStringLiteral(": the file is empty");
        QCOMPARE(resultLabel()->toolTip(), full);
        const QString shown = resultLabel()->text();
        QCOMPARE(shown == full, whole);
        QVERIFY2(shown.startsWith(QStringLiteral("Conversion failed: A chapter")), qPrintable(shown));
        // The n's before the extension show that the cut falls inside the name and spares both its
        // end and the reason.
        QVERIFY2(shown.endsWith(QStringLiteral("nnn.txt: the file is empty")), qPrintable(shown));
        // U+2026 is the ellipsis; it must be there exactly when the message was shortened.
        QCOMPARE(shown.contains(QChar(0x2026)), !whole);
        QVERIFY(resultLabel()->geometry().bottom() < root->height());
        QVERIFY(resultLabel()->geometry().right() < root->width());
        QVERIFY(resultLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(err.text(), QStringLiteral("bindery: error: ") + name + QStringLiteral(": the file is empty\n"));

        // The label's menu copies the whole message.
        QGuiApplication::clipboard()->clear();
        // With this policy Qt builds the context menu from the widget's own actions, so triggering
        // the action below does what picking the menu entry does.
        QCOMPARE(resultLabel()->contextMenuPolicy(), Qt::ActionsContextMenu);
        // value(0) gives null for an empty list, where an index would be out of range; the next
        // line checks for it.
        QAction* copy = resultLabel()->actions().value(0);
        QVERIFY(copy && copy->isEnabled());
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), full);
    }

    // What the conversion warns of, the window says under the success, as the command line
    // does: how many warnings, and the first, wrapped, shortened at a word where the window
    // does not hold it; the tooltip and "Copy" hold every one. Nothing goes to stderr.
    void warnings_shown_data()
    {
        // Words separated by spaces, each of which adds its own piece to the folder in
        // warnings_shown().
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("warnings");  // all of them, in order; {folder}: the folder's path
        // The test writes "word " 80000 times: 400000 bytes, and 400000 / 1024 is 390.6, shown as
        // 391 KB.
        const QString paragraph =
            QStringLiteral("long.txt: one paragraph of 391 KB: readers built on web engines take seconds to turn a "
                           "page in it; --paragraphs auto makes paragraphs of its lines, --split-size 260 cuts it "
                           "into files");
        QTest::newRow("a missing picture")
            << "picture" << QStringList{"scan.png: no such file in the folder: left out, its alt text shown"};
        // The chapter is needed beside the typo: a folder without text files would add a second
        // warning.
        QTest::newRow("a typo in the settings file")
            << "typo chapter"
            << QStringList{"book.yaml: line 1: unknown key 'titel', passed over: did you mean 'title'?"};
        QTest::newRow("a huge one-paragraph chapter") << "paragraph" << QStringList{paragraph};
        QTest::newRow("an empty folder")
            << "empty"
            << QStringList{"{folder}: no .txt files in this folder: the book holds only its table of contents"};
        // A word wider than the window, the path, is shortened in its middle.
        QTest::newRow("an empty folder, its path long")
            << "long-path empty"
            << QStringList{"{folder}: no .txt files in this folder: the book holds only its table of contents"};
        QTest::newRow("the chapters' parent folder")
            << "parent"
            << QStringList{"{folder}: no .txt files in this folder; its sub-folder novel holds 12, 1 other sub-folder "
                           "holds some: choose the folder the chapters are in"};
        // "Word " written 66 times is 330 characters; without the last space the title has 329.
        QTest::newRow("a long title")
            << "title"
            << QStringList{"a.txt: its first line, 329 characters, is its title: a chapter file's first line is "
                           "its title"};
        QStringList pictures;
        for (int k = 1; k <= 25; ++k)
            pictures << QStringLiteral("%1.png: no such file in the folder: left out, its alt text shown").arg(k);
        QTest::newRow("25 missing pictures") << "pictures" << pictures;
        // Settings come before chapters, and a.txt, which names the picture, before long.txt,
        // which holds the paragraph. The label shows just the first warning, so this order decides
        // which one it is.
        QTest::newRow("three, the settings' first")
            << "typo picture paragraph"
            << QStringList{"book.yaml: line 1: unknown key 'titel', passed over: did you mean 'title'?",
                           "scan.png: no such file in the folder: left out, its alt text shown", paragraph};
    }
    void warnings_shown()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, warnings);
        QTemporaryDir base;
        // Compared as whole words below, so "pictures" does not also set off the "picture" branch.
        const QStringList parts = setup.split(u' ');
        // The long path is one folder name of 150 letters, with no space at which the label could
        // wrap it.
        const QString folder = parts.contains("long-path") ? base.filePath(QString(150, u'f')) : base.path();
        QVERIFY(QDir().mkpath(folder));
        const QDir tmp(folder);
        if (parts.contains("picture"))
            test::writeFile(tmp.path(), "a.txt", "Pictures\nA <img src=\"scan.png\" alt=\"A scan\"> here\n");
        if (parts.contains("pictures")) {
            QByteArray text = "Pictures\n";
            // One arg() call fills both marks, the file name and the alt text. Each picture has
            // its own name, so that 25 separate warnings are expected.
            for (int k = 1; k <= 25; ++k)
                text += QStringLiteral("<img src=\"%1.png\" alt=\"Picture %1\">\n").arg(k).toUtf8();
            test::writeFile(tmp.path(), "a.txt", text);
        }
        if (parts.contains("chapter"))
            test::writeFile(tmp.path(), "a.txt", "A\nbody");
        if (parts.contains("typo"))
            test::writeFile(tmp.path(), "book.yaml", "titel: A Typo\n");
        if (parts.contains("paragraph"))
            test::writeFile(tmp.path(), "long.txt", "Long\n" + QByteArray("word ").repeated(80000));
        // This file is not taken for a chapter, so the folder still counts as holding no .txt
        // files.
        if (parts.contains("empty"))
            test::writeFile(tmp.path(), "README.TXT", "not a chapter");
        if (parts.contains("parent")) {
            for (int k = 1; k <= 12; ++k)
                test::writeFile(tmp.filePath("novel"), QStringLiteral("%1.txt").arg(k), "Chapter\nbody");
            test::writeFile(tmp.filePath("extras"), "notes.txt", "Notes\nbody");
            QVERIFY(QDir(tmp.path()).mkdir("pictures"));  // holds no .txt: not told of
        }
        if (parts.contains("title"))
            test::writeFile(tmp.path(), "a.txt", QByteArray("Word ").repeated(66) + "\nbody\n");
        for (QString& warning : warnings)
            warning.replace("{folder}", folder);
        choose(folder);
        StderrCapture err;
        convert();
        // Warnings are not errors: they appear in the window alone.
        QCOMPARE(err.text(), QString());
        const QString success = QStringLiteral("EPUB created successfully!\n");
        // One warning gives "1 warning: "; 25 give "25 warnings; the first: ".
        const QString head = warnings.size() == 1 ? QStringLiteral("1 warning: ")
                                                  : QStringLiteral("%1 warnings; the first: ").arg(warnings.size());
        const QString shown = resultLabel()->text();
        QVERIFY2(shown.startsWith(success + head), qPrintable(shown));
        // The first warning's words, a word wider than the window shortened in its middle, and
        // where not all of them fit, its first words and an ellipsis.
        QString first = shown.mid(success.size() + head.size());
        // An ellipsis at the very end means that words were left out; one inside a word just
        // shortens that word.
        const bool cut = first.endsWith(QChar(0x2026));
        if (cut)
            first.chop(1);
        // Where the ellipsis followed a space, chopping it leaves that space last, and the split
        // yields an empty final piece, which the loop below accepts.
        const QStringList got = first.split(u' ');
        const QStringList want = warnings.front().split(u' ');
        // Also keeps the loop in range: after this check got is not longer than want.
        QVERIFY2(cut ? got.size() < want.size() : got.size() == want.size(), qPrintable(shown));
        for (qsizetype k = 0; k < got.size(); ++k) {
            // Splits a shortened word at its ellipsis, so that the original can be checked to
            // start with the one part and end with the other.
            const QString start = got[k].section(QChar(0x2026), 0, 0);
            const QString end = got[k].section(QChar(0x2026), 1);
            QVERIFY2(got[k] == want[k] || (cut && k == got.size() - 1 && got[k].isEmpty())
                         || (got[k].contains(QChar(0x2026)) && want[k].startsWith(start) && want[k].endsWith(end)),
                     qPrintable(shown));
        }
        // Makes sure the long path really was shortened, as the loop above would accept it whole
        // too.
        QVERIFY2(!parts.contains("long-path") || got.front().contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(resultLabel()->wordWrap());
        QCOMPARE(root->size(), QSize(400, 200));
        QVERIFY2(resultLabel()->geometry().bottom() < root->height(), qPrintable(shown));
        QVERIFY(resultLabel()->geometry().left() >= 0 && resultLabel()->geometry().right() < root->width());
        if (!parts.contains("long-path"))  // the folder's label runs off the window's edges then
            verifyLayout();
        QStringList lines;
        for (const QString& warning : warnings)
            lines << QStringLiteral("warning: ") + warning;
        // The tooltip, like "Copy", holds every warning.
        QCOMPARE(resultLabel()->toolTip(),
                 QStringLiteral("Written to ") + QDir::toNativeSeparators(tmp.filePath("output.epub")) + u'\n'
                     + lines.join(u'\n'));
        // Emptied first, so that text left by an earlier copy cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QAction* copy = resultLabel()->actions().value(0);
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        // The copied text opens with the success line, where the tooltip opens with the path of
        // the book.
        QCOMPARE(QGuiApplication::clipboard()->text(), success + lines.join(u'\n'));
        const test::EpubCheckResult check = test::verifyBook(tmp.filePath("output.epub"));
        QVERIFY2(check.valid, qPrintable(check.report));

        // Mended, the next conversion says only its success, on one line.
        for (const QString& name : QDir(tmp.path()).entryList(QDir::Files))
            QFile::remove(tmp.filePath(name));
        // With a text file in the folder itself, the sub-folders left from the "parent" row no
        // longer cause a warning.
        test::writeFile(tmp.path(), "a.txt", "A\nbody");
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        // Wrapping was switched on for the warnings and has to be off again for a message of one
        // line.
        QVERIFY(!resultLabel()->wordWrap());
    }

    // A name with control characters is shown escaped, never as a line break.
    void control_characters_in_names_escaped()
    {
        QTemporaryDir tmp;
        // The name holds a real line break, and the empty content makes the conversion fail, so
        // that the name gets into a message.
        test::writeFile(tmp.path(), QStringLiteral("two\nlines.txt"), "");
        choose(tmp.path());
        StderrCapture err;
        convert();
        // The doubled backslash expects the two visible characters, a backslash and an n.
        QCOMPARE(resultLabel()->toolTip(), QStringLiteral("Conversion failed: two\\nlines.txt: the file is empty"));
        QCOMPARE(err.text(), QStringLiteral("bindery: error: two\\nlines.txt: the file is empty\n"));
    }

    // While converting: a busy cursor, the last outcome cleared, and a click that arrives
    // meanwhile dropped instead of converting a second time.
    void busy_while_converting()
    {
        QTemporaryDir tmp;
        test::writeFile(tmp.path(), "bad.txt", "");
        choose(tmp.path());
        // Leaves an old failure on the label, so that its clearing by the next conversion can be
        // seen.
        convert();
        QVERIFY(resultLabel()->text().startsWith(QStringLiteral("Conversion failed: ")));
        QFile::remove(tmp.filePath("bad.txt"));
        test::writeFile(tmp.path(), "a.txt", "A\nbody");

        // Notes, at each repaint of the result label, its text and whether the wait cursor is set.
        // States that last only during the conversion could not be read after convert() returns.
        struct Watcher : QObject {
            QList<QPair<QString, bool>> painted;  // text, busy cursor
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) {
                    const QCursor* cursor = QGuiApplication::overrideCursor();
                    painted.append(
                        {static_cast<QLabel*>(watched)->text(), cursor && cursor->shape() == Qt::WaitCursor});
                }
                // False passes the event on, so the label still paints itself.
                return false;
            }
        } watcher;
        resultLabel()->installEventFilter(&watcher);
        // Counts the clicks that get through to the button's signal, whatever was sent to it.
        QSignalSpy clicks(convertButton(), &QPushButton::clicked);
        // A click queued while the conversion holds the event loop.
        const QPoint centre = convertButton()->rect().center();
        // Posted, not sent: press and release wait in the queue until the conversion started below
        // lets events run. The queue deletes posted events, hence the new.
        QCoreApplication::postEvent(convertButton(),
                                    new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                    convertButton()->mapToGlobal(centre), Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(convertButton(),
                                    new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                    convertButton()->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                                                    Qt::NoModifier));
        convert();
        // Delivers whatever is still queued, so that a second click that was merely delayed would
        // be counted too.
        QCoreApplication::processEvents();
        resultLabel()->removeEventFilter(&watcher);
        // The one click is that of convert(); the posted pair produced none.
        QCOMPARE(clicks.size(), 1);
        QVERIFY2(watcher.painted.contains(QPair<QString, bool>(QString(), true)), "no busy, cleared state was shown");
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        // The wait cursor has to be taken off again, or the whole application would keep it.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(convertButton()->isEnabled() && selectButton()->isEnabled());
    }

    // Another folder chosen, or the chooser cancelled, takes the last folder's outcome away: it
    // is not this one's. A success says where the book went.
    void another_folder_clears_the_result()
    {
        QTemporaryDir tmp;
        test::writeFile(tmp.path(), "a.txt", "A");
        choose(tmp.path());
        convert();
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        QCOMPARE(resultLabel()->toolTip(),
                 QStringLiteral("Written to ") + QDir::toNativeSeparators(tmp.filePath("output.epub")));
        // Choosing converts nothing, so a folder that does not exist will do.
        choose(QStringLiteral("/another/folder"));
        QCOMPARE(folderLabel()->text(), QStringLiteral("/another/folder"));
        QCOMPARE(resultLabel()->text(), QString());
        QCOMPARE(resultLabel()->toolTip(), QString());
        // Converts again so that there is an outcome to lose, this time to a cancelled chooser.
        choose(tmp.path());
        convert();
        choose(QString());
        QCOMPARE(resultLabel()->text(), QString());
    }

    // A folder dropped on the window is chosen as the chooser chooses it; a file, or more
    // than one folder, is not taken.
    void folder_dropped_on_the_window_data()
    {
        QTest::addColumn<QStringList>("dropped");  // under the temporary folder
        QTest::addColumn<bool>("taken");
        QTest::newRow("a folder") << QStringList{QStringLiteral("in")} << true;
        QTest::newRow("a file") << QStringList{QStringLiteral("in/a.txt")} << false;
        QTest::newRow("two folders") << QStringList{QStringLiteral("in"), QStringLiteral("other")} << false;
    }
    void folder_dropped_on_the_window()
    {
        QFETCH(QStringList, dropped);
        QFETCH(bool, taken);
        QTemporaryDir tmp;
        test::writeFile(tmp.filePath("in"), "a.txt", "A\nbody");
        QDir().mkpath(tmp.filePath("other"));
        // A folder is chosen beforehand, so that a refused drop can be recognised by its staying
        // chosen.
        choose(tmp.path());
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& d : dropped)
            urls << QUrl::fromLocalFile(tmp.filePath(d));
        data.setUrls(urls);
        const QPoint at = root->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        // Sent even where the drag was refused, so the drop has to make its own check of what it
        // is given.
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &drop);
        QCOMPARE(folderLabel()->text(), taken ? tmp.filePath("in") : tmp.path());
        if (taken) {
            // Shows that the dropped folder is the one converted, not just the one displayed.
            convert();
            QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
            QVERIFY(QFile::exists(tmp.filePath("in/output.epub")));
        }
    }

    // Where the folder has its own settings file, the folder's tooltip says what the conversion
    // will take from it, or why it will fail.
    void settings_in_the_folder_tooltip()
    {
        QTemporaryDir tmp;
        test::writeFile(tmp.path(), "book.yaml", "title: The Long Road\nauthor: [A. Writer, B. Writer]\nautor: x\n");
        choose(tmp.path());
        // Retries for a while instead of comparing once, so the settings part may be added after
        // choose() has returned.
        QTRY_COMPARE(folderLabel()->toolTip(),
                     tmp.path()
                         + QStringLiteral("\nSettings from book.yaml:\n  title: The Long Road\n  author: A. Writer, B. "
                                          "Writer\nbook.yaml: line 3: unknown key 'autor', passed over: did you mean "
                                          "'author'?"));
        test::writeFile(tmp.path(), "book.yaml", "paragraphs: blnk\n");
        // Choosing the same folder again has to read the changed file, not repeat the earlier
        // tooltip.
        choose(tmp.path());
        QTRY_COMPARE(folderLabel()->toolTip(),
                     tmp.path()
                         + QStringLiteral("\nbook.yaml: line 1: paragraphs: 'blnk' is not one of lines, blank, single, "
                                          "auto\nThe conversion fails until the settings file is mended."));
    }

    // A long conversion runs off the window's thread: the window draws itself meanwhile and
    // its result label says how far it is, then shows the outcome as ever.
    void progress_while_converting()
    {
        QTemporaryDir tmp;
        // 38 bytes times 500 is 19000 per chapter, about 5.7 MB over 300 chapters: enough work for
        // progress to be painted on the way.
        const QByteArray body = QByteArray("A line of a chapter, and another one.\n").repeated(500);
        // Numbers padded to three digits, from 000.txt to 299.txt.
        for (int k = 0; k < 300; ++k)
            test::writeFile(tmp.path(), QStringLiteral("%1.txt").arg(k, 3, 10, QLatin1Char('0')), "Title\n" + body);
        choose(tmp.path());
        struct Watcher : QObject {
            QStringList painted;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    painted << static_cast<QLabel*>(watched)->text();
                return false;
            }
        } watcher;
        resultLabel()->installEventFilter(&watcher);
        convert();
        resultLabel()->removeEventFilter(&watcher);
        QCOMPARE(resultLabel()->text(), QStringLiteral("EPUB created successfully!"));
        // Anchored at both ends and with the total spelled out, so a message with a wrong count of
        // chapters does not match.
        const QStringList progress =
            watcher.painted.filter(QRegularExpression(QStringLiteral("^Converting: \\d+ of 300 chapters$")));
        QVERIFY2(!progress.isEmpty(), qPrintable(watcher.painted.join(u'|')));
        // The outcome was painted before convert() returned, and no late progress message was
        // painted over it.
        QCOMPARE(watcher.painted.last(), QStringLiteral("EPUB created successfully!"));
    }

    // Closing the window during a conversion asks nothing: the conversion is called off, and
    // leaves neither a book nor a temporary file.
    void close_during_conversion()
    {
        QTemporaryDir tmp;
        const QByteArray body = QByteArray("A line of a chapter, and another one.\n").repeated(500);
        // About 38 MB in 2000 files, so that the conversion is still running when the window
        // closes.
        for (int k = 0; k < 2000; ++k)
            test::writeFile(tmp.path(), QStringLiteral("%1.txt").arg(k, 4, 10, QLatin1Char('0')), "Title\n" + body);
        choose(tmp.path());
        // Otherwise closing the only window would ask the application to quit in the middle of the
        // test run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(true); });
        // Closes the window once the label paints a progress message, which proves that the
        // conversion is under way.
        struct Closer : QObject {
            QWidget* window;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                // The close is queued, so it runs from the event loop and not in the middle of the
                // label's paint event.
                if (event->type() == QEvent::Paint
                    && static_cast<QLabel*>(watched)->text().startsWith(QStringLiteral("Converting: ")))
                    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
                return false;
            }
        } closer;
        closer.window = root.get();
        resultLabel()->installEventFilter(&closer);
        StderrCapture err;
        convert();
        resultLabel()->removeEventFilter(&closer);
        QVERIFY(!root->isVisible());
        // A conversion called off is not a failure, so nothing is reported.
        QCOMPARE(err.text(), QString());
        const QStringList entries = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
        // Exactly the 2000 files written above, hidden ones counted; with the next check, that
        // leaves room for neither a book nor a temporary file.
        QCOMPARE(entries.size(), 2000);
        QVERIFY(entries.filter(QStringLiteral(".txt")).size() == 2000);
    }
};

// Supplies main() with the application object and runs the slots. The .moc include has to follow,
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
