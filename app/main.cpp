#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("The window is not built yet; use bindery-cli FOLDER."));
    placeholder.setWindowTitle(QStringLiteral("Text to EPUB Converter"));
    placeholder.show();
    return QApplication::exec();
}
