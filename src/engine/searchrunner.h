// A search on a worker thread. The walk runs there with its own copy of the
// request; what it finds comes back in batches, taken on the thread that
// owns the runner (the window's). A stop ends the walk between any two
// entries, and the runner lets go of a walk that is stuck in a folder
// listing (a stalled network mount) instead of waiting for it.
#pragma once

#include "engine/resultstore.h"
#include "engine/walk.h"

#include <QObject>
#include <QString>
#include <atomic>

class QTimer;
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelto {

// What the walk told during one stretch of time, in order.
struct WalkBatch {
    // Its results and folders, numbered on from the previous batch's.
    ResultStore results;
    // The results tree's events, in the walk's order.
    struct TreeEvent {
        enum Kind : std::uint8_t { Folder, File, Finish };
        Kind kind;
        NodeKind node = NodeKind::Folder; // Folder: a Folder or a ResultFolder
        bool keep = false;                // Finish: the node stays, with its count
        ResultStore::FolderIndex folder;  // Folder, Finish
        std::int64_t number; // File: the result; Finish: the count
    };
    std::vector<TreeEvent> tree;
    // The last progress step reached in this batch (every 50 files), if any.
    bool stepped = false;
    std::int64_t stepFound = 0, stepSearched = 0;
    std::int64_t beat = 0; // the last beat told (WalkSink::beat), 0 if none
    std::vector<std::pair<std::string, int>> errors; // path and errno
};

class SearchRunner : public QObject {
    Q_OBJECT
public:
    explicit SearchRunner(QObject* parent = nullptr);
    ~SearchRunner() override; // stops a running walk and lets go of it

    // Starts a walk of `request` (a runner runs one walk at a time).
    void start(WalkRequest request);
    // Asks the walk to stop. finished() follows as soon as it has, and at the
    // latest after `patience` ms, whatever the walk is doing: a walk stuck in
    // a listing is let go, and nothing more is taken from it.
    void stop(int patienceMs = 50);
    bool running() const { return m_running; }

    // Everything handed over since the last call, oldest first.
    std::vector<WalkBatch> takeBatches();
    // After finished(): the walk's counts (as far as it got when let go).
    std::int64_t foundCount() const { return m_found; }
    std::int64_t searchedCount() const { return m_searched; }
    // A search of contents: the bytes read so far (safe at any time).
    std::int64_t bytesRead() const { return m_bytes ? m_bytes->load() : 0; }
    // After finished(): why the walk could not start (the system's words),
    // or empty when it ran.
    QString failure() const { return m_failure; }

    // How often the walk hands over what it found (ms), at most how many
    // results at a time (the window applies a batch between two events: a
    // key press waits for one), and how often what it found is taken while
    // it waits on the system.
    static constexpr int kBatchMs = 40;
    static constexpr int kBatchResults = 4096;
    static constexpr int kCollectMs = 100;

    // The runner's and its worker's common state (defined with the runner).
    struct Shared;

Q_SIGNALS:
    void batchesReady(); // takeBatches() has something
    void finished();     // the walk ended or was let go; takeBatches() holds the rest

private:
    void onWorkerNews();
    void collectWhileWaiting();
    void finish();
    std::shared_ptr<Shared> m_shared;
    bool m_running = false;
    bool m_stopping = false;
    QTimer* m_poll = nullptr;
    std::int64_t m_found = 0, m_searched = 0;
    std::shared_ptr<std::atomic<std::int64_t>> m_bytes;
    QString m_failure;
};

} // namespace pelto
