// The window: its four controls, a folder chosen and converted, the outcome shown in it.
#include "window.h"

#include "conversion.h"
#include "settings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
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
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);  // a message or path can be copied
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

// "Conversion failed: " and the reason stay readable in the window's width: the file name
// gives way first, shortened in its middle; a reason too long even then is cut at its end.
// The whole text is the tooltip.
void report_failure(QWidget& root, const QString& object, const QString& reason)
{
    QLabel* result = label(root, "result_label");
    const QString prefix = QStringLiteral("Conversion failed: ");
    const QString suffix = object.isEmpty() ? reason : QStringLiteral(": ") + reason;
    const QString full = prefix + object + suffix;
    const QFontMetrics metrics = result->fontMetrics();
    const int room = root.contentsRect().width() - 2 * metrics.averageCharWidth();
    const int name_room = room - metrics.horizontalAdvance(prefix + suffix);
    const int least_name = std::min(metrics.horizontalAdvance(object), 12 * metrics.averageCharWidth());
    QString shown = full;
    if (metrics.horizontalAdvance(full) > room) {
        shown = prefix + metrics.elidedText(object, Qt::ElideMiddle, std::max(name_room, least_name));
        shown += name_room >= least_name
            ? suffix
            : metrics.elidedText(suffix, Qt::ElideRight, room - metrics.horizontalAdvance(shown));
    }
    result->setText(shown);
    result->setToolTip(full);
    std::fprintf(stderr, "bindery: error: %s\n",
                 (object.isEmpty() ? reason : object + QStringLiteral(": ") + reason).toUtf8().constData());
    std::fflush(stderr);
}

// While a conversion runs, the window shows it is busy and takes no clicks: a click that
// arrives meanwhile is dropped, not replayed once the conversion is done.
class Busy {
public:
    explicit Busy(QWidget& root) : root_(root), focus_(root.focusWidget())
    {
        for (QPushButton* button : root_.findChildren<QPushButton*>())
            button->setEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        label(root_, "result_label")->clear();
        label(root_, "result_label")->setToolTip(QString());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // show it before the work starts
    }
    ~Busy()
    {
        QGuiApplication::restoreOverrideCursor();
        // Input that queued up meanwhile reaches disabled buttons, which drop it.
        QCoreApplication::processEvents();
        for (QPushButton* button : root_.findChildren<QPushButton*>())
            button->setEnabled(true);
        if (focus_)
            focus_->setFocus();  // disabling took it away
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QWidget& root_;
    QPointer<QWidget> focus_;
};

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
#ifdef Q_OS_WIN
    // Qt's SVG plugin is not part of the Windows build: its icon is drawn from a PNG.
    root->setWindowIcon(QIcon(QStringLiteral(":/icons/bindery.png")));
#else
    root->setWindowIcon(QIcon::fromTheme(QStringLiteral("bindery"), QIcon(QStringLiteral(":/icons/bindery.svg"))));
#endif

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
    QLabel* folder_label = label(root, "folder_label");
    folder_label->setText(chooser(&root));
    folder_label->setToolTip(folder_label->text());  // the whole path, when the window cuts it
}

void create_epub(QWidget& root)
{
    const QString folder = label(root, "folder_label")->text();
    if (folder.isEmpty())
        return;
    const Busy busy(root);
    try {
        // With what the folder's own settings file says, as the command line converts it.
        convert::convert_folder(folder, convert::folder_options(folder));
        label(root, "result_label")->setText(QString::fromUtf16(convert::success_message));
    } catch (const Error& e) {
        report_failure(root, convert::printable_name(e.object()), e.reason());
    } catch (const std::exception& e) {
        report_failure(root, QString(), QString::fromUtf8(e.what()));
    }
}

}  // namespace bindery::app
