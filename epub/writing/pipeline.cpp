// The threads a book is made on: each chapter's document made by the chapter engine and
// compressed by worker threads as the chapters arrive, a long chapter's pieces shared out
// among them, and what is done handed back in reading order.
#include "pipeline.h"

#include "chapter_engine.h"
#include "error.h"
#include "split.h"
#include "workers.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <utility>

namespace bindery::epub {

namespace {

constexpr qsizetype queue_bytes = 32 << 20;
constexpr size_t queue_jobs = 256;
// A sleeping worker is woken for several small chapters at once, not for each: with a
// folder of small files the reading thread bounds the time, and each wake-up costs it a
// system call.
constexpr size_t wake_jobs = 8;
constexpr qsizetype wake_bytes = 256 << 10;
// A piece counts for more in the queue than its size: the cutter keeps well ahead of the
// workers with a few queued, and each piece queued holds a buffer of its own.
constexpr qsizetype piece_queue_bytes = 4 * qsizetype(ChapterSizes::piece);

}  // namespace

// A chapter made in pieces, held by the jobs of its pieces while they run.
struct ChapterPipeline::LongChapter {
    LongChapter(Result* result, std::unique_ptr<ChapterEngine> engine)
        : result(result), engine(std::move(engine)), compressed(this->engine->max_pieces()),
          piece_done(this->engine->max_pieces())
    {
    }
    Result* result;
    std::unique_ptr<ChapterEngine> engine;
    std::vector<DeflatedPiece> compressed;
    std::vector<char> piece_done;  // under the pipeline's mutex
    // Pieces queued and not done, and one more while they are still being cut: whoever
    // brings it to zero puts the chapter together.
    std::atomic<size_t> unfinished{1};
};

struct ChapterPipeline::Job {
    Result* result = nullptr;
    std::unique_ptr<ChapterEngine> whole;  // a chapter made at once, or
    std::shared_ptr<LongChapter> piece_of;
    size_t piece = 0;     // one piece of a long one
    qsizetype bytes = 0;  // of markup, as the queue counts it
};

// What each worker keeps between jobs, to spare allocations.
struct ChapterPipeline::Worker {
    Deflater deflater;
    QByteArray xhtml;
};

ChapterPipeline::ChapterPipeline() : most_workers_(worker_count()) {}

ChapterPipeline::~ChapterPipeline()
{
    close();
}

void ChapterPipeline::work()
{
    try {
        Worker worker;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                work_ready_.wait(lock, [this] { return closing_ || failure_ || !queue_.empty(); });
                --idle_;
                if (failure_ || queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
                queued_bytes_ -= job.bytes;
            }
            space_ready_.notify_one();
            try {
                if (job.piece_of)
                    make_piece(worker, *job.piece_of, job.piece);
                else
                    make_chapter(worker, *job.result, *job.whole);
            } catch (...) {
                rethrow_naming(job.result->text_file);
            }
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        work_ready_.notify_all();
        space_ready_.notify_all();
        output_ready_.notify_all();
    }
}

// The jobs of a long chapter hold it while they run: it ends with the last of them.
void ChapterPipeline::mark_done(Result& r)
{
    {
        const std::lock_guard lock(mutex_);
        r.done = true;
        r.cut.reset();
    }
    output_ready_.notify_one();
}

void ChapterPipeline::make_chapter(Worker& worker, Result& r, ChapterEngine& engine)
{
    r.properties = engine.make_whole(worker.xhtml);
    std::vector<SplitFile> files = engine.split(worker.xhtml, r.properties);
    if (r.properties.anchors.refers()) {
        // Held as it is until the places its links point at are known.
        if (files.empty()) {
            r.unresolved.push_back(std::move(worker.xhtml));
            worker.xhtml = QByteArray();
        } else {
            for (SplitFile& file : files) {
                r.split.push_back({{}, file.svg, file.mathml});
                r.unresolved.push_back(std::move(file.xhtml));
            }
        }
    } else if (files.empty()) {
        r.entry = worker.deflater.compress(worker.xhtml);
    } else {
        for (SplitFile& file : files) {
            r.split.push_back({worker.deflater.compress(file.xhtml), file.svg, file.mathml});
            file.xhtml = QByteArray();
        }
        r.entry = std::move(r.split.front().entry);
    }
    mark_done(r);
}

void ChapterPipeline::make_piece(Worker& worker, LongChapter& chapter, size_t k)
{
    chapter.engine->make_piece(k, worker.xhtml);
    chapter.compressed[k] = worker.deflater.compress_piece(worker.xhtml, chapter.engine->is_last(k));
    // While each piece links to places in the book, the chapter is joined from them, to be
    // held whole, rather than made again.
    chapter.engine->keep_piece(k, worker.xhtml);
    {
        const std::lock_guard lock(mutex_);
        chapter.piece_done[k] = 1;
    }
    output_ready_.notify_one();
    finish_piece(worker, chapter);
}

void ChapterPipeline::finish_piece(Worker& worker, LongChapter& chapter)
{
    if (chapter.unfinished.fetch_sub(1) != 1)
        return;
    Result& r = *chapter.result;
    if (const std::optional<ContentProperties> properties = chapter.engine->pieces_properties()) {
        r.properties = *properties;
        std::vector<DeflatedPiece> pieces;
        {
            // Those written out already are taken, and only their sums are left.
            const std::lock_guard lock(mutex_);
            pieces.assign(chapter.compressed.begin(), chapter.compressed.begin() + qsizetype(chapter.engine->pieces()));
        }
        r.entry = join(std::move(pieces));
        mark_done(r);
    } else {
        r.whole_again = true;  // the pieces written are set aside for the chapter made at once
        if (std::optional<ContentProperties> joined = chapter.engine->join_pieces(worker.xhtml)) {
            r.properties = std::move(*joined);
            r.unresolved.push_back(std::move(worker.xhtml));
            worker.xhtml = QByteArray();
            mark_done(r);
        } else {
            make_chapter(worker, r, *chapter.engine);
        }
    }
}

ChapterPipeline::Ready ChapterPipeline::ready(size_t index, size_t from, bool take, bool wait)
{
    if (wait)
        work_ready_.notify_all();  // for what is queued, however little
    std::unique_lock lock(mutex_);
    for (;;) {
        Ready got;
        if (failure_ || index >= results_.size())
            return got;
        Result& r = results_[index];
        if (r.done) {
            got.done = &r;
            return got;
        }
        if (r.cut) {
            for (size_t k = from; k < r.cut->piece_done.size() && r.cut->piece_done[k]; ++k) {
                DeflatedPiece& piece = r.cut->compressed[k];
                got.pieces.push_back(piece);
                if (take) {
                    piece.data = QByteArray();
                    piece.block.reset();
                }
            }
        }
        if (!got.pieces.empty() || !wait)
            return got;
        output_ready_.wait(lock);
    }
}

void ChapterPipeline::push(Job job)
{
    std::unique_lock lock(mutex_);
    space_ready_.wait(lock, [this] {
        return failure_ || queue_.empty() || (queued_bytes_ < queue_bytes && queue_.size() < queue_jobs);
    });
    if (failure_)
        std::rethrow_exception(failure_);
    queued_bytes_ += job.bytes;
    queue_.push_back(std::move(job));
    const bool wake = queue_.size() >= wake_jobs || queued_bytes_ >= wake_bytes;
    const bool more = idle_ == 0 && workers_.size() < most_workers_;
    lock.unlock();
    if (more)
        start_worker();
    else if (wake)
        work_ready_.notify_one();
}

void ChapterPipeline::start_worker()
{
    try {
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        if (workers_.empty())
            throw;
        // fewer threads still do the work
    }
}

void ChapterPipeline::add(ContentDocument document, std::unique_ptr<MarkupSource> markup,
                          const std::function<void()>& written)
{
    Result* result = nullptr;
    {
        const std::lock_guard lock(mutex_);
        result = &results_.emplace_back();  // where it stays: a deque grows at its ends
    }
    result->text_file = document.text_file.isEmpty() ? document.file_name : document.text_file;
    const qsizetype bytes = document.markup.size();
    auto engine = std::make_unique<ChapterEngine>(std::move(document), std::move(markup));
    // A chapter that may be split is made whole, and cut into its documents, by one worker.
    if (!engine->in_pieces() || engine->splits()) {
        push({result, std::move(engine), nullptr, 0, bytes});
        return;
    }
    // Pieces go to the workers as they are cut.
    auto chapter = std::make_shared<LongChapter>(result, std::move(engine));
    {
        const std::lock_guard lock(mutex_);
        result->cut = chapter;
    }
    while (chapter->engine->cut_next()) {
        chapter->unfinished.fetch_add(1);
        push({result, nullptr, chapter, chapter->engine->pieces() - 1, piece_queue_bytes});
        written();
    }
    Worker worker;  // only for a chapter whose pieces were all done before the last was cut
    finish_piece(worker, *chapter);
}

void ChapterPipeline::close()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

}  // namespace bindery::epub
