// The folder walk: lists a folder, tests every entry against the criteria,
// records every result in a result store, tells a sink as it goes and
// descends into subfolders. Runs on whatever thread calls it (the window runs
// it on a worker thread, pelto-find on its main thread).
#pragma once

#include "engine/columns.h"
#include "engine/criteria.h"
#include "engine/lazytree.h"
#include "engine/resultstore.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelto {

// What the walk produces, told as it goes, on the walk's thread. Indices are
// those of the walk's store (FolderWalk::store()).
class WalkSink {
public:
    virtual ~WalkSink() = default;
    // A result was recorded.
    virtual void result(ResultStore::Index) {}
    // The results tree. A walked subfolder's node (a Folder, or a
    // ResultFolder when it is a result itself) as the last child of its
    // parent's node.
    virtual void folderNode(ResultStore::FolderIndex, NodeKind) {}
    // A file result's node as the last child of its folder's node.
    virtual void fileNode(ResultStore::Index) {}
    // A walked folder's end: its node gets the count suffix (keep), or goes.
    virtual void finishFolder(ResultStore::FolderIndex, std::int64_t /*count*/, bool /*keep*/) {}
    // Every 50 files: found and searched so far. Every 500 a beat, numbered
    // from 1 (searched / 500), for a sign that the search goes on (the
    // window turns its icon).
    virtual void progress(std::int64_t /*found*/, std::int64_t /*searched*/) {}
    virtual void beat(std::int64_t) {}
    // A folder that could not be listed (or reached again), or an entry whose
    // size could not be read: its path (bytes) and the errno value, or
    // kFileSystemLoop (walkErrorText says which).
    virtual void error(const std::string& /*path*/, int /*errnum*/) {}
    // A file whose contents were to be searched but could not be read: its
    // path and the errno value. Told as an error unless a sink counts them.
    virtual void unreadableFile(const std::string& path, int errnum) { error(path, errnum); }
    // Around every call that may wait on the disk or the network (opening,
    // looking up and listing a folder): the walk touches neither the sink
    // nor its store in between.
    virtual void waitBegins() {}
    virtual void waitEnds() {}
};

// The error told for a folder met a second time under another path (a
// second mount of it): it is not walked again.
constexpr int kFileSystemLoop = -2;
// What a walk's error number means: the system's text for an errno value,
// "file system loop detected" for kFileSystemLoop.
std::string walkErrorText(int errnum);

struct WalkOptions {
    bool recurse = false;           // "Recurse subfolders" held exactly 1
    bool findFolders = false;       // "Find folders"
    bool contentsOfFolders = false; // "Contents of folders"
    bool hiddenFolders = false;     // "Search hidden folders": dot-named folders are walked too
};

// Whether the walk passes over a folder for its name alone: one whose name
// starts with "." is not searched unless hidden folders are asked for.
inline bool passesOverFolder(const WalkOptions& o, std::string_view name) {
    return !o.hiddenFolders && !name.empty() && name[0] == '.';
}

// A search's fixed inputs, copied when it starts.
struct WalkRequest {
    QString rootPath; // the search root, ending in "/"
    SearchCriteria criteria;
    WalkOptions options;
    // Folders every search passes over (by path ending in "/"); empty: none.
    // Asked on the walk's thread and on the helpers that read ahead of it,
    // which may outlive the walk: safe from any thread, holding what it reads
    // (a SkipSet copy).
    std::function<bool(const QString& dir)> isSkipFolder;
    // A search of contents counts the bytes it reads here, when given: read
    // from any thread, while the search runs and after.
    std::shared_ptr<std::atomic<std::int64_t>> bytesRead;
};

class FolderWalk {
public:
    // `stop`, when given, is read before every entry and while waiting for a
    // folder: true ends the walk.
    FolderWalk(WalkRequest request, WalkSink& sink, const std::atomic<bool>* stop = nullptr);
    ~FolderWalk();

    // Walks the root: adds it to the store as the first folder, then walks
    // it. The root's own node is the caller's (made before the walk).
    void run();

    std::int64_t foundCount() const { return m_found; }
    std::int64_t searchedCount() const { return m_searched; }
    // Where results go. A sink may take what is there and leave an empty
    // store that continues its numbering (ResultStore::continuing): the
    // walk never reads back what it stored.
    ResultStore& store() { return m_store; }
    ResultStore::FolderIndex rootFolder() const { return m_rootFolder; }

private:
    struct Level;
    struct Impl;
    struct Contents;
    struct Pending;
    enum class Drain { Ready, Room, All };
    void tell(Pending&& p);
    void report(const std::string& path, int err);
    void drain(Drain how);
    void candidate(size_t level, std::string_view name);
    void finishFolder(ResultStore::FolderIndex folder, std::int64_t count, bool keep, size_t depth);
    bool enter(struct Opened o, ResultStore::FolderIndex folder, bool matched, bool contents,
               bool link);
    struct Opened openEntry(size_t level, size_t entry, std::string_view name);
    void scheduleAhead(size_t level);
    std::shared_ptr<const struct Place> placeOf(size_t level);
    bool isVirtual(int fd, dev_t dev);
    void step();
    void finishLevel();
    int levelFd(size_t level);
    bool makeRoom(size_t keep);
    void fileCounted();
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    class ContentsPool* pool(); // a search of contents' readers, else null

    WalkRequest m_request;
    WalkSink& m_sink;
    const std::atomic<bool>* m_stop;
    ResultStore m_store;
    ResultStore::FolderIndex m_rootFolder = 0;
    std::int64_t m_found = 0, m_searched = 0;
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<Contents> m_contents; // a search of contents
};

} // namespace pelto
