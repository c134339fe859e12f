// The threads a book is made on: as many as the CPUs the process may run on, started as the
// work needs them, and a worker's failed allocation told of as its chapter's.
#include "error.h"
#include "markup_source.h"
#include "pipeline.h"
#include "workers.h"

#include <QDir>
#include <QTest>

#include <new>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

using namespace bindery;
using namespace bindery::epub;

namespace {

#ifdef Q_OS_LINUX
// The threads of this process now.
qsizetype threads_now()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
#endif

ContentDocument chapter(const QString& name, const QByteArray& markup = "<p>A line.</p>")
{
    ContentDocument document;
    document.title = name;
    document.file_name = name + QStringLiteral(".xhtml");
    document.text_file = name;
    document.markup = markup;
    return document;
}

// A chapter's source whose memory runs out as it is read.
class OutOfMemory final : public MarkupSource {
public:
    qsizetype max_size() const override { return 1 << 20; }
    bool read(std::string&, qsizetype) override { throw std::bad_alloc(); }
    void rewind() override {}
};

}  // namespace

class TestWorkers : public QObject {
    Q_OBJECT

private slots:
#ifdef Q_OS_LINUX
    // The worker count follows the CPUs the thread may run on, as taskset sets them, not the
    // machine's; a pipeline made there starts no more workers than that, however much work
    // it is given.
    void count_follows_affinity_data()
    {
        QTest::addColumn<int>("cpus");
        QTest::newRow("one CPU") << 1;
        QTest::newRow("two CPUs") << 2;
    }
    void count_follows_affinity()
    {
        QFETCH(int, cpus);
        cpu_set_t all;
        CPU_ZERO(&all);
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        if (CPU_COUNT(&all) < cpus)
            QSKIP("fewer CPUs than the row needs");
        unsigned counted = 0;
        qsizetype started = -1;
        // On a thread of its own: the affinity is set for it alone.
        std::thread pinned([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int k = 0, taken = 0; k < CPU_SETSIZE && taken < cpus; ++k)
                if (CPU_ISSET(k, &all)) {
                    CPU_SET(k, &some);
                    ++taken;
                }
            if (sched_setaffinity(0, sizeof some, &some) != 0)
                return;
            counted = worker_count();
            ChapterPipeline pipeline;
            const qsizetype before = threads_now();
            for (int k = 0; k < 200; ++k)
                pipeline.add(chapter(QStringLiteral("%1.txt").arg(k), QByteArray("<p>Some text.</p>").repeated(2000)),
                             nullptr, [] {});
            started = threads_now() - before;
            pipeline.close();
        });
        pinned.join();
        QCOMPARE(counted, unsigned(cpus));
        QVERIFY2(started >= 1 && started <= cpus, qPrintable(QString::number(started)));
        // The process's own mask is left as it was.
        QVERIFY(worker_count() == unsigned(CPU_COUNT(&all)));
    }

    // A book of one chapter starts one worker on a machine of any size: its memory does not
    // grow with the machine's cores.
    void short_book_starts_one_worker()
    {
        ChapterPipeline pipeline;
        const qsizetype before = threads_now();
        pipeline.add(chapter(QStringLiteral("a.txt")), nullptr, [] {});
        QCOMPARE(threads_now() - before, qsizetype(1));
        pipeline.close();
        QVERIFY(!pipeline.failure());
    }
#endif

    void count_is_at_least_one() { QVERIFY(worker_count() >= 1); }

    // A worker whose memory runs out fails as that chapter's: "x.txt: out of memory", also
    // where the failure surfaces as a later chapter is added.
    void out_of_memory_names_the_chapter()
    {
        ChapterPipeline pipeline;
        ContentDocument document = chapter(QStringLiteral("x.txt"));
        document.split_bytes = 1 << 10;  // made whole by a worker, which reads the source
        QString object;
        QString reason;
        try {
            pipeline.add(std::move(document), std::make_unique<OutOfMemory>(), [] {});
            for (int k = 0; k < 1000; ++k)
                pipeline.add(chapter(QStringLiteral("%1.txt").arg(k)), nullptr, [] {});
            pipeline.close();
            if (pipeline.failure())
                std::rethrow_exception(pipeline.failure());
        } catch (const Error& e) {
            object = e.object();
            reason = e.reason();
        }
        QCOMPARE(object, QStringLiteral("x.txt"));
        QCOMPARE(reason, QStringLiteral("out of memory"));
    }
};

QTEST_GUILESS_MAIN(TestWorkers)
#include "test_workers.moc"
