// The window: its four controls, a folder chosen and converted, the outcome shown in it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace bindery::app {

// Asks the user for a folder; returns its path, or an empty text when cancelled.
// Replaceable so that tests never open a real dialog.
using FolderChooser = std::function<QString(QWidget* parent)>;

// The platform's standard folder chooser, modal to `parent`, with its own defaults.
QString choose_with_dialog(QWidget* parent);

// The top-level window `root` with its four controls: folder_label, select_button,
// convert_button and result_label. The chosen folder lives only in folder_label's text.
std::unique_ptr<QWidget> make_root(FolderChooser chooser = choose_with_dialog);

// The click action of "Select Folder": folder_label becomes the chosen path, or empty, and
// the last folder's outcome is cleared. A folder dropped on the window is chosen the same way.
void select_folder(QWidget& root, const FolderChooser& chooser);

// The click action of "Convert to EPUB": converts the folder in folder_label (nothing at
// all when it is empty) and shows the outcome in result_label; a failure is also written
// to the standard error stream. Never throws.
void create_epub(QWidget& root);

}  // namespace bindery::app
