// Where the book's bytes go: Windows device names read as devices, and the file that replaces
// a book only once complete.
#include "book_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace bindery::epub;

class TestBookFile : public QObject {
    Q_OBJECT

private slots:
    // Written into as a device on Windows, never replaced by a temporary file.
    void windows_devices_data()
    {
        // "device" is the path to open instead, and empty when the path names an ordinary file.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("device");
        QTest::newRow("NUL") << "NUL"
                             << "\\\\.\\NUL";
        // The colon is dropped, but the letters keep the case they were given.
        QTest::newRow("any case, a colon") << "nul:"
                                           << "\\\\.\\nul";
        QTest::newRow("in a folder") << "C:\\books\\con"
                                     << "\\\\.\\con";
        QTest::newRow("after a drive") << "C:NUL"
                                       << "\\\\.\\NUL";
        // Dots and spaces at the end do not hide a device: "Nul. " is still Nul.
        QTest::newRow("trailing dot and space") << "Nul. "
                                                << "\\\\.\\Nul";
        QTest::newRow("port") << "COM1"
                              << "\\\\.\\COM1";
        QTest::newRow("printer") << "c:/x/LPT9"
                                 << "\\\\.\\LPT9";
        QTest::newRow("console") << "CONOUT$"
                                 << "\\\\.\\CONOUT$";
        QTest::newRow("device namespace") << "\\\\.\\pipe\\books"
                                          << "\\\\.\\pipe\\books";
        // Forward slashes count as backslashes, so this is the same device as in the first row.
        QTest::newRow("device namespace, slashes") << "//./NUL"
                                                   << "\\\\.\\NUL";
        QTest::newRow("book") << "C:\\books\\output.epub"
                              << "";
        QTest::newRow("port 0 is a name") << "COM0"
                                          << "";
        QTest::newRow("longer name") << "null"
                                     << "";
        // Only the last part of a path can name a device; here that is output.epub, and NUL is
        // just a folder.
        QTest::newRow("device name as a folder") << "NUL\\output.epub"
                                                 << "";
        QTest::newRow("extension") << "con.epub"
                                   << "";
    }
    void windows_devices()
    {
        QFETCH(QString, path);
        QTEST(bindery::epub::windows_device(path), "device");
    }

    // The file replaces what is at its path once it is complete. Without following links, a
    // link put there after it was opened is replaced, and what it points at stays as it was;
    // following them (an explicit output), the link's target is replaced and the link stays.
    // Given up, it leaves nothing.
    void replacing_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("commit");
        QTest::newRow("a link put there meanwhile") << false << true;
#ifdef Q_OS_UNIX  // Qt's links on Windows are shortcuts, which nothing follows
        QTest::newRow("a link followed") << true << true;
#endif
        QTest::newRow("given up") << false << false;
    }
    void replacing()
    {
        QFETCH(bool, follow);
        QFETCH(bool, commit);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("book"));
        const QString path = QDir(folder).filePath(QStringLiteral("output.epub"));
        const QString victim = tmp.filePath(QStringLiteral("victim.txt"));
        QVERIFY(QDir().mkpath(folder));
        QFile canary(victim);
        QVERIFY(canary.open(QIODevice::WriteOnly) && canary.write("the user's own") == 14);
        canary.close();
        if (follow)
            QVERIFY(QFile::link(victim, path));
        {
            ReplacingFile file(path, follow);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("the book"), 8);
            if (!follow)
                QVERIFY(QFile::link(victim, path));  // after the file was opened
            if (commit)
                QVERIFY2(file.commit(), qPrintable(file.errorString()));
        }
        auto text = [](const QString& name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
        };
        if (!commit) {
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{"output.epub"});  // the link alone: nothing of the book's
            QCOMPARE(text(victim), QByteArray("the user's own"));
            return;
        }
        QCOMPARE(QFileInfo(path).isSymLink(), follow);
        QCOMPARE(text(path), QByteArray("the book"));
        QCOMPARE(text(victim), follow ? QByteArray("the book") : QByteArray("the user's own"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"output.epub"});
    }
};

// No application object is made, as the function under test only handles strings.
QTEST_APPLESS_MAIN(TestBookFile)
#include "test_book_file.moc"
