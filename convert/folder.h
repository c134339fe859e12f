// The folder's entries: listed as the file system gives them, the chapter names picked
// out, and ordered as the user asked.
#pragma once

#include "conversion.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace bindery::convert {

// The folder's entry names, in the file system's order. Throws bindery::Error when the
// folder cannot be listed.
QStringList list_folder(const QString& folder);

// The file `name` (relative to `folder`) names, as its real path: never one that leaves the
// folder by "..", an absolute path or a link that points out. Throws bindery::Error naming
// `name`; `what` is what it is meant to be ("a cover").
QString file_in_folder(const QString& folder, const QString& name, const QString& what);

// Where the link at `path` points, as it is written in it ("../victim.txt"); empty when it is
// no link.
QString link_text(const QString& path);

// Throws bindery::Error naming `name`, an entry of `folder` that is a link, when the link
// points out of the folder, and says where: a chapter, a settings file, a picture or a cover
// is a file of the folder's, never one elsewhere that a downloaded folder points at. `what`
// is what it is meant to be ("a chapter"). A link that points nowhere is left to the reading.
void refuse_link_out(const QString& folder, const QString& name, const QString& what);

#ifdef Q_OS_UNIX
// Opens `native`, the folder's entry `name`, for reading, as the regular file that `st` (its
// stat) says it is, and only as that file: it is opened without waiting, as a pipe would make
// an open wait, and what was opened is checked to be the file `st` describes, so that a pipe,
// a device or a link put there since is refused, never read or waited on. Without `follow`, a
// link at the name is not followed. Returns the descriptor; throws bindery::Error naming `name`.
int open_checked(const QString& name, const QByteArray& native, const struct stat& st, bool follow);
// The same, opened into `file`.
void open_checked(QFile& file, const QString& name, const QByteArray& native, const struct stat& st, bool follow);
#endif

// Opens the folder's entry `name` into `file` for reading, only where it is a regular file of
// the folder's (a link to one in the folder is one): never a link that points out, a pipe or a
// device, which are refused without being opened. Throws bindery::Error naming `name`; `what`
// is what it is meant to be ("a settings file").
void open_entry(QFile& file, const QString& folder, const QString& name, const QString& what);

// Orders names by `order` (Listing leaves them as they are).
void sort_names(QStringList& names, SortOrder order);

// The folder's chapter names in the order the book will have them.
QStringList chapter_names(const QString& folder, SortOrder order);

// The folder's entries as a conversion sees them, in the file system's order.
struct FolderListing {
    QStringList chapters;    // names ending in ".txt"
    QStringList subfolders;  // folders not named as chapters: never searched
    QStringList other_case;  // names ending in ".txt" but for case ("A.TXT"): not chapters
};
FolderListing read_listing(const QString& folder);

// What a path names, however it is spelled (links, "..", hard links): equal for the same file
// or folder. Nothing when the path names nothing.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    QString canonical_path;  // where the system gives no inode numbers
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const QString& path);

// The book a conversion will write over, which no chapter may be.
struct ExistingBook {
    QString path;
    FileIdentity identity;
};
// Throws bindery::Error naming the book when `chapter` is the book.
void refuse_book_as_chapter(const ExistingBook& book, const FileIdentity& chapter);

// Whether two paths name the same file or folder, compared by identity, not by string.
// False when either does not exist.
bool same_file(const QString& a, const QString& b);

}  // namespace bindery::convert
