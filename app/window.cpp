#include "window.h"

#include "conversion.h"

#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

// Resources in a static library are registered by hand.
static void register_resources()
{
    Q_INIT_RESOURCE(bindery);
}

namespace bindery::app {

namespace {

QLabel* label(QWidget& root, const char* name)
{
    return root.findChild<QLabel*>(QString::fromLatin1(name));
}

QLabel* make_label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);  // a path or a message is never markup
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(false);
    // An empty label keeps the height of one line, so nothing moves when its text changes.
    l->setMinimumHeight(l->fontMetrics().height());
    return l;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

void report_failure(QWidget& root, const QString& reason)
{
    label(root, "result_label")->setText(QStringLiteral("Conversion failed: ") + reason);
    std::fprintf(stderr, "bindery: error: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QString choose_with_dialog(QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent);
}

std::unique_ptr<QWidget> make_root(FolderChooser chooser)
{
    register_resources();
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("root"));
    root->setWindowTitle(QStringLiteral("Text to EPUB Converter"));
    // The installed icon when the desktop theme has it, else the same drawing built in.
    root->setWindowIcon(QIcon::fromTheme(QStringLiteral("bindery"), QIcon(QStringLiteral(":/icons/bindery.svg"))));

    QLabel* folder_label = make_label(root.get(), "folder_label");
    QPushButton* select_button = make_button(root.get(), "select_button", QStringLiteral("Select Folder"));
    QPushButton* convert_button = make_button(root.get(), "convert_button", QStringLiteral("Convert to EPUB"));
    QLabel* result_label = make_label(root.get(), "result_label");

    // Each control at its natural size, centred, 10 px above and below it, packed to the top.
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(20);
    for (QWidget* control : {static_cast<QWidget*>(folder_label), static_cast<QWidget*>(select_button),
                             static_cast<QWidget*>(convert_button), static_cast<QWidget*>(result_label)})
        layout->addWidget(control, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    // A long label text is cut off by the window's edges instead of growing the window.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    root->resize(400, 200);

    QWidget* window = root.get();
    QObject::connect(select_button, &QPushButton::clicked, window,
                     [window, chooser = std::move(chooser)] { select_folder(*window, chooser); });
    QObject::connect(convert_button, &QPushButton::clicked, window, [window] { create_epub(*window); });
    return root;
}

void select_folder(QWidget& root, const FolderChooser& chooser)
{
    label(root, "folder_label")->setText(chooser(&root));
}

void create_epub(QWidget& root)
{
    const QString folder = label(root, "folder_label")->text();
    if (folder.isEmpty())
        return;
    try {
        convert::convert_folder(folder);
        label(root, "result_label")->setText(QString::fromUtf16(convert::success_message));
    } catch (const Error& e) {
        report_failure(root, e.message());
    } catch (const std::exception& e) {
        report_failure(root, QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace bindery::app
