// The threads a book is made on: each chapter's document made by the chapter engine and
// compressed by worker threads as the chapters arrive, a long chapter's pieces shared out
// among them, and what is done handed back in reading order.
#pragma once

#include "book.h"
#include "content_properties.h"
#include "markup_source.h"
#include "zip.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bindery::epub {

class ChapterEngine;

// Chapters are made and compressed by worker threads, at most one a CPU the process may run
// on, started as the work needs them, while the caller goes on reading the next; a bounded
// queue keeps only a few chapters' markup in memory. A chapter the engine makes in pieces is
// cut here, on the caller's thread, and the workers take its pieces one by one, so that its
// repair and compression use every core.
class ChapterPipeline {
public:
    struct LongChapter;
    // One of the documents a split chapter is written as.
    struct SplitEntry {
        ZipEntryData entry;  // the first's is the result's own
        bool svg = false;
        bool mathml = false;
    };
    struct Result {
        QString text_file;  // as a failure names it
        ZipEntryData entry;
        std::vector<SplitEntry> split;  // a chapter written as several documents: each, in order
        ContentProperties properties;
        // A chapter with links to places in the book: its documents, compressed into entry and
        // split once the book's places are known (BookWriter::finish()).
        std::vector<QByteArray> unresolved;
        bool done = false;                 // entry and properties are final
        bool whole_again = false;          // the pieces were set aside: the entry is the chapter made at once
        std::shared_ptr<LongChapter> cut;  // its pieces, which can be written before it is done
    };

    ChapterPipeline();
    ~ChapterPipeline();
    ChapterPipeline(const ChapterPipeline&) = delete;
    ChapterPipeline& operator=(const ChapterPipeline&) = delete;

    // Adds the next chapter; `written` is called after each piece of one made in pieces is
    // handed over. Throws a worker's failure.
    void add(ContentDocument document, std::unique_ptr<MarkupSource> markup, const std::function<void()>& written);

    // What of chapter `index` can be written out now: whether it is done, else its pieces from
    // `from` on that are, in order, which with `take` are no longer held here. With `wait`,
    // waits until there is one or the other, or a failure; without, there may be neither.
    struct Ready {
        Result* done = nullptr;
        std::vector<DeflatedPiece> pieces;
    };
    Ready ready(size_t index, size_t from, bool take, bool wait);

    // Waits until every chapter is done; then failure() tells whether a worker failed.
    void close();
    std::exception_ptr failure() const { return failure_; }
    Result& result(size_t k) { return results_[k]; }
    const Result& result(size_t k) const { return results_[k]; }

private:
    struct Job;
    struct Worker;
    void work();
    void push(Job job);
    void start_worker();
    void mark_done(Result& r);
    void make_chapter(Worker& worker, Result& r, ChapterEngine& engine);
    void make_piece(Worker& worker, LongChapter& chapter, size_t k);
    void finish_piece(Worker& worker, LongChapter& chapter);

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable space_ready_;
    std::condition_variable output_ready_;  // a chapter or a piece is done, or a worker failed
    std::deque<Job> queue_;
    qsizetype queued_bytes_ = 0;
    std::deque<Result> results_;  // references stay valid as it grows
    bool closing_ = false;
    std::exception_ptr failure_;
    size_t idle_ = 0;  // workers waiting for a job
    // Started by the caller's thread only, as jobs find no worker idle: a short book starts
    // one, and its memory is the same on a machine of many cores as on one of few.
    std::vector<std::thread> workers_;
    size_t most_workers_;
};

}  // namespace bindery::epub
