// The window: its four controls, a folder chosen and converted, the outcome shown in it.
#include "window.h"

#include "conversion.h"
#include "settings.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QAction>
#include <QMimeData>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <functional>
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

// The whole message a result label shows, which its context menu copies: the label may show
// less of it.
const char message_property[] = "bindery_message";
// The folder chosen, which its label shows made printable.
const char folder_property[] = "bindery_folder";

// Lines made printable already: their line ends are the message's own.
void show_lines(QLabel* result, const QString& shown, const QString& message, const QString& tip)
{
    result->setText(shown);
    result->setToolTip(tip);
    result->setProperty(message_property, message);
    for (QAction* action : result->actions())
        action->setEnabled(!message.isEmpty());
}

void show_result(QLabel* result, const QString& shown, const QString& message, const QString& tip)
{
    // What a folder holds may reach a message: shown with its control characters escaped.
    show_lines(result, convert::printable_text(shown), message, convert::printable_text(tip));
}

// One line, at its natural width, as the window has it at start.
void show_one_line(QLabel* result, const QString& text, const QString& tip = {})
{
    result->setWordWrap(false);
    result->setMinimumWidth(0);
    result->setMaximumWidth(QWIDGETSIZE_MAX);
    show_result(result, text, text, tip);
}

// Whether `text`, wrapped at its spaces, stands in `width` and `height`: a word longer than a
// line does not.
bool fits_wrapped(const QFontMetrics& metrics, int width, int height, const QString& text)
{
    const QRect r = metrics.boundingRect(QRect(0, 0, width, INT_MAX), int(Qt::AlignCenter | Qt::TextWordWrap), text);
    return r.width() <= width && r.height() <= height;
}

// The room for a message wrapped below the buttons: the window's width less a margin, down to
// its bottom.
struct Room {
    QFontMetrics metrics;
    int width = 0;
    int height = 0;
    bool fits(const QString& text) const { return fits_wrapped(metrics, width, height, text); }
};

Room room_below_buttons(QWidget& root, QLabel* result)
{
    const QFontMetrics metrics = result->fontMetrics();
    const int bottom = root.contentsRect().bottom() - 10;
    return {metrics, root.contentsRect().width() - 2 * metrics.averageCharWidth(),
            std::max(metrics.height(), bottom - result->geometry().top())};
}

// The longest of make(0) ... make(most) that fits, as make() grows with its argument.
QString longest_fitting(const Room& room, int most, const std::function<QString(int)>& make)
{
    int lo = 0, hi = most;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (room.fits(make(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return make(lo);
}

// `shown` wrapped at the width of `room`; `message` is what "Copy" takes.
void show_wrapped(QLabel* result, const Room& room, const QString& shown, const QString& message, const QString& tip)
{
    result->setWordWrap(true);
    result->setFixedWidth(room.width);
    show_result(result, shown, message, tip);
}

// "Conversion failed: " and the reason, wrapped onto as many lines as the window holds below
// the buttons; where even they do not hold it, the file name gives way first, shortened in
// its middle, then the reason at its end. The whole message is the tooltip, and what the
// label's "Copy" takes.
void report_failure(QWidget& root, const QString& object, const QString& given_reason)
{
    const QString reason = convert::printable_text(given_reason);
    QLabel* result = label(root, "result_label");
    const QString prefix = QStringLiteral("Conversion failed: ");
    const QString suffix = object.isEmpty() ? reason : QStringLiteral(": ") + reason;
    const QString full = prefix + object + suffix;
    const Room room = room_below_buttons(root, result);
    const QFontMetrics& metrics = room.metrics;
    QString shown = full;
    if (!room.fits(shown)) {
        // The longest middle of the name, then the longest start of the reason, that fits.
        const int least_name = std::min(metrics.horizontalAdvance(object), 12 * metrics.averageCharWidth());
        auto with_name = [&](int width) {
            return prefix + metrics.elidedText(object, Qt::ElideMiddle, std::max(width, least_name)) + suffix;
        };
        shown = longest_fitting(room, metrics.horizontalAdvance(object), with_name);
        if (!room.fits(shown)) {
            const QString name = metrics.elidedText(object, Qt::ElideMiddle, least_name);
            shown = longest_fitting(room, int(suffix.size()), [&](int n) {
                return prefix + name + (n < suffix.size() ? suffix.left(n) + QChar(0x2026) : suffix);
            });
        }
    }
    show_wrapped(result, room, shown, full, full);
    std::fprintf(stderr, "bindery: error: %s\n",
                 (object.isEmpty() ? reason : object + QStringLiteral(": ") + reason).toUtf8().constData());
    std::fflush(stderr);
}

// "EPUB created successfully!", and where the conversion warned, under it how many warnings
// there were and the first, wrapped as a failure is: the first shortened at a word's end where
// the window does not hold it, a word wider than the window (a path) in its middle. The tooltip
// says where the book went and lists every warning; "Copy" takes them all, as the command
// line prints them.
void report_success(QWidget& root, const convert::Outcome& outcome)
{
    QLabel* result = label(root, "result_label");
    const QString success = QString::fromUtf16(convert::success_message);
    const QString written =
        convert::printable_text(QStringLiteral("Written to %1").arg(QDir::toNativeSeparators(outcome.output)));
    if (outcome.warnings.isEmpty()) {
        show_one_line(result, success, written);
        return;
    }
    QStringList lines;
    for (const QString& warning : outcome.warnings)
        lines << QStringLiteral("warning: ") + convert::printable_text(warning);
    const qsizetype count = lines.size();
    const QStringList tip = QStringList{written} + lines;
    const QString message = success + u'\n' + lines.join(u'\n');

    const Room room = room_below_buttons(root, result);
    const QString head = success + u'\n'
        + (count == 1 ? QStringLiteral("1 warning: ") : QStringLiteral("%1 warnings; the first: ").arg(count));
    QStringList words = convert::printable_text(outcome.warnings.front()).split(u' ');
    for (QString& word : words)
        if (room.metrics.horizontalAdvance(word) > room.width)
            word = room.metrics.elidedText(word, Qt::ElideMiddle, room.width);
    const QString first = words.join(u' ');
    QString shown = head + first;
    if (!room.fits(shown)) {
        // The most whole words of it that fit, and an ellipsis.
        shown = longest_fitting(room, int(words.size()) - 1,
                                [&](int n) { return head + QStringList(words.mid(0, n)).join(u' ') + QChar(0x2026); });
    }
    result->setWordWrap(true);
    result->setFixedWidth(room.width);
    show_lines(result, shown, message, tip.join(u'\n'));
}

// What the folder label's tooltip says: the whole path, and where the folder has its own
// settings file, what the conversion will take from it.
QString folder_tip(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    convert::Options options;
    convert::SettingsFile file;
    try {
        file = convert::read_settings(folder, options);
    } catch (const Error& e) {
        return convert::printable_name(folder) + QStringLiteral("\n") + convert::printable_message(e)
            + QStringLiteral("\nThe conversion fails until the settings file is mended.");
    }
    if (!file.found)
        return convert::printable_name(folder);
    QStringList lines{convert::printable_name(folder),
                      QStringLiteral("Settings from %1:").arg(QString::fromUtf16(convert::settings_file_name))};
    for (const QString& key : convert::settings_keys())
        if (file.lines.contains(key))
            lines << QStringLiteral("  %1: %2").arg(key, convert::printable_name(convert::setting_text(options, key)));
    for (const QString& warning : file.warnings)
        lines << convert::printable_text(warning);
    return lines.join(u'\n');
}

// The folder label's tooltip, read from the folder off the window's thread: the folder is
// the user's download, and its files (a pipe, a slow network share) must never keep the
// window from drawing itself. Until it is read, the tooltip is the path.
void show_folder_tip(QLabel* folder_label, const QString& folder)
{
    folder_label->setToolTip(convert::printable_name(folder));
    if (folder.isEmpty())
        return;
    struct Tip {
        std::mutex lock;
        std::optional<QString> text;
    };
    const auto tip = std::make_shared<Tip>();
    try {
        // Detached: a read that never ends holds its own thread, not the window.
        std::thread([tip, folder] {
            QString text = folder_tip(folder);
            const std::lock_guard<std::mutex> hold(tip->lock);
            tip->text = std::move(text);
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread to spare: the path alone
    }
    // Looked for on the window's thread, by a timer of the label's, which goes with it.
    auto* timer = new QTimer(folder_label);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, folder_label, [timer, tip, folder, folder_label] {
        std::optional<QString> text;
        {
            const std::lock_guard<std::mutex> hold(tip->lock);
            text = tip->text;
        }
        if (!text)
            return;
        timer->deleteLater();
        if (folder_label->property(folder_property).toString() == folder)  // not since replaced by another folder
            folder_label->setToolTip(*text);
    });
    timer->start();
}

// A folder chosen, in the chooser or dropped on the window: the label shows it, and the last
// folder's outcome goes, since it is not this one's.
void set_folder(QWidget& root, const QString& folder)
{
    QLabel* folder_label = label(root, "folder_label");
    // The label shows the path as a terminal would; the conversion takes the path itself.
    folder_label->setText(convert::printable_name(folder));
    folder_label->setProperty(folder_property, folder);
    show_folder_tip(folder_label, folder);
    show_one_line(label(root, "result_label"), QString());
}

// The folder of a drag, where it carries exactly one, on this machine.
QString dragged_folder(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return QString();
    const QString path = data->urls().front().toLocalFile();
    return QFileInfo(path).isDir() ? QDir::cleanPath(path) : QString();
}

// A folder dragged onto the window is chosen as if picked in the chooser, except while a
// conversion runs (the buttons say so).
class FolderDrop : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* root = static_cast<QWidget*>(watched);
        const auto* select_button = root->findChild<QPushButton*>(QStringLiteral("select_button"));
        const bool idle = select_button && select_button->isEnabled();
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (idle && !dragged_folder(drag->mimeData()).isEmpty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString folder = dragged_folder(drop->mimeData());
            if (!idle || folder.isEmpty())
                return false;
            drop->acceptProposedAction();
            set_folder(*root, folder);
            return true;
        }
        default:
            return false;
        }
    }
};

// While a conversion runs, the window shows it is busy and takes no clicks: a click that
// arrives meanwhile is dropped, not replayed once the conversion is done.
class Busy {
public:
    explicit Busy(QWidget& root) : root_(root), focus_(root.focusWidget())
    {
        for (QPushButton* button : root_.findChildren<QPushButton*>())
            button->setEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        show_result(label(root_, "result_label"), QString(), QString(), QString());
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
    // Its menu's "Copy" takes the whole message, though the label may show less of it.
    result_label->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), result_label);
    result_label->addAction(copy);
    QObject::connect(copy, &QAction::triggered, result_label, [result_label] {
        QGuiApplication::clipboard()->setText(result_label->property(message_property).toString());
    });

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
    window->setAcceptDrops(true);
    window->installEventFilter(new FolderDrop(window));
    QObject::connect(select_button, &QPushButton::clicked, window,
                     [window, chooser = std::move(chooser)] { select_folder(*window, chooser); });
    QObject::connect(convert_button, &QPushButton::clicked, window, [window] { create_epub(*window); });
    return root;
}

void select_folder(QWidget& root, const FolderChooser& chooser)
{
    set_folder(root, chooser(&root));
}

void create_epub(QWidget& root)
{
    const QString folder = label(root, "folder_label")->property(folder_property).toString();
    if (folder.isEmpty())
        return;
    const Busy busy(root);
    // The conversion runs on a thread of its own while the window goes on drawing itself and
    // shows how far it is; the buttons take no clicks meanwhile. A window closed meanwhile
    // calls it off: it ends between files, and leaves no file behind.
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};  // progress still queued is not shown over the outcome
    };
    const auto shared = std::make_shared<Shared>();
    struct CloseWatch : QObject {
        explicit CloseWatch(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                shared->cancelled = true;
            return false;
        }
        std::shared_ptr<Shared> shared;
    } close_watch(shared);
    root.installEventFilter(&close_watch);
    QPointer<QLabel> result = label(root, "result_label");
    convert::Watch watch;
    watch.cancelled = &shared->cancelled;
    watch.progress = [result, shared](const convert::Progress& p) {
        QMetaObject::invokeMethod(
            result,
            [result, shared, p] {
                if (result && !shared->finished && p.files > 0)
                    show_one_line(result,
                                  QStringLiteral("Converting: %1 of %2 chapters").arg(p.files_done).arg(p.files));
            },
            Qt::QueuedConnection);
    };
    std::optional<convert::Outcome> outcome;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            // With what the folder's own settings file says, as the command line converts it.
            outcome = convert::convert_folder(folder, convert::folder_options(folder), watch);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends early when the application quits (its last window closed).
    if (!root.isVisible())
        shared->cancelled = true;
    worker.join();
    root.removeEventFilter(&close_watch);
    shared->finished = true;
    if (shared->cancelled)
        return;  // no one is there to be told
    try {
        if (failure)
            std::rethrow_exception(failure);
        report_success(root, *outcome);
    } catch (const Error& e) {
        report_failure(root, convert::printable_name(e.object()), e.reason());
    } catch (const std::bad_alloc&) {
        report_failure(root, convert::printable_name(folder), out_of_memory());  // outside any chapter's work
    } catch (const std::exception& e) {
        report_failure(root, QString(), QString::fromUtf8(e.what()));
    }
}

}  // namespace bindery::app
