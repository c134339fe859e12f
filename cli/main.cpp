#include "cli.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bindery-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BINDERY_VERSION));
    return bindery::cli::run(QCoreApplication::arguments());
}
