// Where the book's bytes go: a file written as the book is made and made safe on disk behind
// the writing, replaced only once the book is complete; or a device or pipe streamed into.
#pragma once

#include "error.h"
#include "zip.h"

#include <QFile>
#include <QString>

#include <future>
#include <optional>

namespace bindery::epub {

// A file that takes the place of `path` only once it is complete: written as a new file
// beside it, then renamed over it. The new file is made only where no file is (never a
// link's target), and the rename replaces what is at the path then, a link put there
// meanwhile included, and follows nothing. With `follow_link`, a link at the path when the
// file is opened is followed, as QSaveFile does: its target is replaced, the link stays.
// Destroyed before commit(), it leaves nothing.
class ReplacingFile final : public QFile {
public:
    ReplacingFile(QString path, bool follow_link);
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open(OpenMode mode) override;
    // Made safe on disk, closed and renamed over the path; false with errorString() set.
    bool commit();

private:
    QString path_;
    bool follow_link_;
    QString target_;  // what the rename replaces
    bool made_ = false;
};

// The book written into its file as it is made.
struct BookFile {
    BookFile(const QString& path, bool follow_link) : file(path, follow_link) {}
    ReplacingFile file;
    std::optional<ZipWriter> zip;
    size_t next = 0;              // the first chapter not yet written out or set aside
    size_t pieces = 0;            // of it, the pieces taken so far
    bool open = false;            // whether it is being written piece by piece
    std::optional<Error> failed;  // a write failed: the book is given up, and this told at the end
    quint64 sent = 0;             // bytes whose way to the disk has begun
    std::future<int> syncing;     // the sync behind the writing, if one was started

    // The book's bytes start on their way to the disk while the rest is made, and are made
    // safe there behind the writing, on a thread of its own: the commit's sync then waits for
    // the last of them only. What kept that sync 20-45 ms on a book of tens of megabytes was
    // the file system's journal, not the data. Only starts, whose failure the commit's own
    // sync reports.
    void send_to_disk();
    // Once the chapters are written: all of them made safe while the package documents are
    // made, which on a large folder take a tenth of a second.
    void sync_chapters();
    void wait_for_sync();
};

// When `path` names a Windows device (NUL, CON, COM1, \\.\pipe\name, ...), which a book
// is streamed into as into /dev/null, never replaced: the device's path in the device
// namespace (\\.\NUL), where Qt opens it as the device; else an empty string. Reads the
// text only, the same on every system.
QString windows_device(const QString& path);

// Where a book streams into a device or pipe instead of replacing a file: the device's
// path, or an empty string.
QString stream_target(const QString& path);

// Replaces the file with the book. What is still buffered is written first: commit() closes
// the file before it tells of a failure, and the system's reason is lost with it.
void commit(ReplacingFile& file, const QString& path);

}  // namespace bindery::epub
