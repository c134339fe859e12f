// bindery-cli: the program's entry point.
#include "cli.h"
#include "workers.h"

#include <QCoreApplication>

#ifdef BINDERY_DRAWING
#include "cover.h"

#include <QGuiApplication>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
    bindery::bound_allocator_arenas();  // before any thread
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
    auto run = [] {
        QCoreApplication::setApplicationName(QStringLiteral("bindery-cli"));
        QCoreApplication::setApplicationVersion(QStringLiteral(BINDERY_VERSION));
        return bindery::cli::run(QCoreApplication::arguments());
    };
#ifdef BINDERY_DRAWING
    // A cover is drawn with the system's fonts, which Qt gives only to a QGuiApplication: one
    // is made, drawing off the screen, where the folder's settings name a cover or a file of
    // the folder's may be a drawing. Elsewhere the program starts without it, as fast as ever.
    // The folder is the one the command line names as its parser reads it: an option's value
    // ("--title Music") is never searched.
    QStringList arguments;
    for (int k = 0; k < argc; ++k)
        arguments << QString::fromLocal8Bit(argv[k]);
    const QString folder = bindery::cli::folder_to_read(arguments);
    if (!folder.isEmpty() && bindery::convert::folder_may_draw(folder)) {
#ifndef Q_OS_WIN
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        // What starting it says of the desktop's settings is nothing to the user of a command.
        const QtMessageHandler before =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QGuiApplication app(argc, argv);
        qInstallMessageHandler(before);
        return run();
    }
#endif
    QCoreApplication app(argc, argv);
    return run();
}
