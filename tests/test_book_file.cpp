// Where the book's bytes go: Windows device names read as devices.
#include "book_file.h"

#include <QTest>

using namespace bindery::epub;

// windows_device() works on the path's text alone and is called here without a platform check, so
// the Windows rules are tested on other systems too.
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
};

// No application object is made, as the function under test only handles strings.
QTEST_APPLESS_MAIN(TestBookFile)
#include "test_book_file.moc"
