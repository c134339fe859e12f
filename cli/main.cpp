// bindery-cli: the program's entry point.
#include "cli.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    // Messages are UTF-8: a console set to another code page would garble the file names in
    // them. The console is the user's, so its code page is given back on the way out.
    struct Utf8Console {
        UINT before = GetConsoleOutputCP();
        Utf8Console() { SetConsoleOutputCP(CP_UTF8); }
        ~Utf8Console()
        {
            if (before != 0)  // 0: no console
                SetConsoleOutputCP(before);
        }
    } utf8_console;
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bindery-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BINDERY_VERSION));
    return bindery::cli::run(QCoreApplication::arguments());
}
