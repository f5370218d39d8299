#include "engine/searchrunner.h"

#include "platform/platform.h"

#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace pelto {

// What the runner and its worker share. It outlives a runner that lets go
// of a stuck walk: the worker holds it until the walk ends.
struct SearchRunner::Shared {
    std::atomic<bool> stop{false};
    // Held by the worker except while it waits on the system: whoever holds
    // it may touch the worker's sink and the walk's store.
    std::mutex walking;
    class BatchSinkBase* sink = nullptr; // the worker's, while it runs
    std::mutex mutex;
    SearchRunner* owner = nullptr; // null once the runner has let go
    std::deque<WalkBatch> batches;
    bool done = false;
    std::int64_t found = 0, searched = 0;
    bool notified = false; // a call to onWorkerNews is on its way

    // Called by the worker with the mutex held.
    void notifyOwner() {
        if (!owner || notified) return;
        notified = true;
        QMetaObject::invokeMethod(owner, &SearchRunner::onWorkerNews, Qt::QueuedConnection);
    }
};

class BatchSinkBase : public WalkSink {
public:
    // Hands over what is collected: always at the end, otherwise when there
    // is something.
    virtual void handOver(bool last) = 0;
};

namespace {
// The worker's sink: collects what the walk tells into a batch, and hands
// the batch over every kBatchMs.
class BatchSink : public BatchSinkBase {
public:
    BatchSink(std::shared_ptr<SearchRunner::Shared> shared) : m_shared(std::move(shared)) {}
    void attach(FolderWalk& walk) {
        m_walk = &walk;
        m_shared->walking.lock();
        m_shared->sink = this;
    }
    void detach() {
        m_shared->sink = nullptr;
        m_shared->walking.unlock();
    }
    void waitBegins() override { m_shared->walking.unlock(); }
    void waitEnds() override { m_shared->walking.lock(); }

    void result(ResultStore::Index) override { maybeHandOver(); }
    void folderNode(ResultStore::FolderIndex f, NodeKind kind) override {
        m_batch.tree.push_back({WalkBatch::TreeEvent::Folder, kind, false, f, 0});
    }
    void fileNode(ResultStore::Index i) override {
        m_batch.tree.push_back({WalkBatch::TreeEvent::File, NodeKind::File, false, 0, i});
    }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        m_batch.tree.push_back({WalkBatch::TreeEvent::Finish, NodeKind::Folder, keep, f, count});
        maybeHandOver();
    }
    void progress(std::int64_t found, std::int64_t searched) override {
        m_batch.stepped = true;
        m_batch.stepFound = found;
        m_batch.stepSearched = searched;
        maybeHandOver();
    }
    void beat(std::int64_t n) override { m_batch.beat = n; }
    void error(const std::string& path, int errnum) override {
        m_batch.errors.emplace_back(path, errnum);
    }

    // Hands over what is collected (at the end: always).
    void handOver(bool last) override {
        ResultStore& store = m_walk->store();
        if (!last && store.count() == store.resultBase() && m_batch.tree.empty() &&
            !m_batch.stepped && m_batch.errors.empty())
            return;
        m_batch.results =
            std::exchange(store, ResultStore::continuing(store.folderCount(), store.count()));
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->done = last;
        m_shared->found = m_walk->foundCount();
        m_shared->searched = m_walk->searchedCount();
        if (m_shared->owner) m_shared->batches.push_back(std::move(m_batch));
        m_shared->notifyOwner();
        m_batch = WalkBatch();
        m_last = monotonicMs();
    }

private:
    void maybeHandOver() {
        const ResultStore& store = m_walk->store();
        if (store.count() - store.resultBase() >= SearchRunner::kBatchResults)
            return handOver(false);
        if (++m_sinceClock < 64) return;
        m_sinceClock = 0;
        if (monotonicMs() - m_last >= SearchRunner::kBatchMs) handOver(false);
    }
    std::shared_ptr<SearchRunner::Shared> m_shared;
    FolderWalk* m_walk = nullptr;
    WalkBatch m_batch;
    std::int64_t m_last = monotonicMs();
    int m_sinceClock = 0;
};
} // namespace

SearchRunner::SearchRunner(QObject* parent) : QObject(parent) {}

SearchRunner::~SearchRunner() {
    if (m_shared) {
        m_shared->stop = true;
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
}

void SearchRunner::start(WalkRequest request) {
    if (m_shared) {
        // A walk let go of earlier ends on its own.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    m_running = true;
    m_stopping = false;
    m_found = m_searched = 0;
    m_bytes = std::make_shared<std::atomic<std::int64_t>>(0);
    request.bytesRead = m_bytes;
    // While the walk waits on the system (a slow or stalled mount), what it
    // found before is taken from time to time, so the window shows it.
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(kCollectMs);
        connect(m_poll, &QTimer::timeout, this, [this] { collectWhileWaiting(); });
    }
    m_failure.clear();
    const bool started =
        startDetachedThread([shared = m_shared, request = std::move(request)]() mutable {
            BatchSink sink(shared);
            FolderWalk walk(std::move(request), sink, &shared->stop);
            sink.attach(walk);
            walk.run();
            sink.handOver(true);
            sink.detach();
        });
    if (!started) {
        // The system would not make the walk's thread: the search ends at
        // once, empty, and says why.
        m_failure = QString::fromLocal8Bit(std::strerror(errno));
        m_shared->owner = nullptr;
        QTimer::singleShot(0, this, [this, shared = m_shared] {
            if (m_running && m_shared == shared) {
                m_running = false;
                Q_EMIT finished();
            }
        });
        return;
    }
    m_poll->start();
}

void SearchRunner::stop(int patienceMs) {
    if (!m_running || m_stopping) return;
    m_stopping = true;
    m_shared->stop = true;
    QTimer::singleShot(patienceMs, this, [this, shared = m_shared] {
        if (m_running && m_shared == shared) finish();
    });
}

std::vector<WalkBatch> SearchRunner::takeBatches() {
    std::vector<WalkBatch> out;
    if (!m_shared) return out;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->notified = false;
    out.reserve(m_shared->batches.size());
    for (WalkBatch& b : m_shared->batches) out.push_back(std::move(b));
    m_shared->batches.clear();
    return out;
}

void SearchRunner::onWorkerNews() {
    if (!m_running) return;
    bool done;
    {
        // News handed over from here on calls again, so the end of the walk
        // is never missed, whoever takes the batches and when.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->notified = false;
        done = m_shared->done;
    }
    Q_EMIT batchesReady();
    if (done && m_running) finish();
}

void SearchRunner::collectWhileWaiting() {
    if (!m_running || !m_shared) return;
    std::unique_lock<std::mutex> walking(m_shared->walking, std::try_to_lock);
    if (walking.owns_lock() && m_shared->sink) m_shared->sink->handOver(false);
}

void SearchRunner::finish() {
    bool done;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        done = m_shared->done;
    }
    if (!done) {
        // The walk has not ended: it waits on the system (its sink is free)
        // or is about to notice the stop. What it found so far is taken, and
        // then it is let go: nothing more is taken from it.
        std::unique_lock<std::mutex> walking(m_shared->walking, std::try_to_lock);
        if (!walking.owns_lock()) {
            QTimer::singleShot(10, this, [this, shared = m_shared] {
                if (m_running && m_shared == shared) finish();
            });
            return;
        }
        if (m_shared->sink) m_shared->sink->handOver(false);
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
        m_shared->notified = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_found = m_shared->found;
        m_searched = m_shared->searched;
    }
    m_running = false;
    m_poll->stop();
    Q_EMIT finished();
}

} // namespace pelto
