// bindery, the window: the program's entry point.
#include "window.h"
#include "workers.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    bindery::bound_allocator_arenas();  // before any thread
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bindery"));
    QApplication::setApplicationVersion(QStringLiteral(BINDERY_VERSION));
    const auto root = bindery::app::make_root();
    root->show();
    return QApplication::exec();
}
