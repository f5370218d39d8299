#include "engine/walk.h"

#include "engine/readahead.h"
#include "platform/folderread.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace pelto {

std::string walkErrorText(int errnum) {
    if (errnum == kFileSystemLoop) return "file system loop detected";
    return std::strerror(errnum);
}

// ---------------------------------------------------------------- the walk
//
// The walk keeps one level per folder on the way down: the folder's entries
// (read whole and sorted by name), where it has got to among them and its
// count so far. No recursion follows the tree's depth, and the path is kept
// once, as bytes, for the folder being walked.

namespace {
// The deepest levels keep their folder open, and so do checkpoints: the
// levels at multiples of a spacing that doubles whenever there would be more
// than a set number of them. Any other level's folder is opened again from
// the nearest open one above it when it is needed. The number of descriptors
// so stays under open levels + checkpoints + 2 at any depth: at most
// kOpenLevels + kCheckpoints, fewer where the process may open few files.
constexpr size_t kOpenLevels = 64;
constexpr size_t kCheckpoints = 64;
// The read-ahead holds listings, each with a descriptor or two, within a
// third of what the walk leaves free, and does not start for fewer than this.
constexpr size_t kFewestHeld = 8;
// On two cores or more, helpers also start once the walk has looked up this
// many sizes itself, for a quarter or more of the entries it listed.
constexpr std::uint64_t kSizingLookups = 4096;

// The system refuses one more descriptor, for this process or for all.
bool tooManyOpen(int err) {
    return err == EMFILE || err == ENFILE;
}

// The cores this process may run on (a container or taskset may allow
// fewer than the machine has).
int usableCores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

// Tells the sink that the walk may now wait on the system, and hands the
// files found so far to the readers of a search of contents, which would
// otherwise wait with it.
class Waiting {
public:
    explicit Waiting(WalkSink& sink, ContentsPool* pool) : m_sink(sink) {
        if (pool) pool->flush();
        m_sink.waitBegins();
    }
    ~Waiting() { m_sink.waitEnds(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    WalkSink& m_sink;
};
} // namespace

struct FolderWalk::Level {
    int fd = -1;
    ResultStore::FolderIndex folder = 0;
    size_t pathLength = 0; // of m_impl->path up to this folder's "/"
    bool matched = false;  // the folder is a result itself
    bool contents = false; // its entries are results whatever their names
    bool virtualFs = false;
    bool unreachable = false; // closed, and could not be opened again
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t count = 0;
    size_t next = 0;
    FolderEntries entries;
    std::vector<std::shared_ptr<AheadJob>> ahead; // by entry, when read ahead
    std::shared_ptr<const Place> place;           // when read ahead
    std::shared_ptr<const OpenFolder> shared;     // for its files read by the workers
};

struct FolderWalk::Impl {
    std::vector<Level> levels;
    size_t openLevels = kOpenLevels, checkpoints = kCheckpoints; // sized from the limit
    size_t spacing = 64;                                         // of the checkpoints
    bool keepsOpen(size_t level, size_t deepest) const {
        return level == 0 || level + openLevels > deepest || level % spacing == 0;
    }
    void closeLevel(size_t level) {
        if (levels[level].fd >= 0) ::close(levels[level].fd);
        levels[level].fd = -1;
    }
    std::string path; // bytes, of the deepest level and the entry at hand
    FolderIds entered;
    FolderIds enteredByLink; // of those, the ones first entered through a link
    std::unordered_map<dev_t, bool> virtualDevices; // asked once per file system
    std::shared_ptr<ReadAhead> ahead; // started once listings prove slow, or sizes many
    size_t aheadHeld = 0;             // the most listings the read-ahead may hold; too few: none
    // Folders held open for the contents workers, and the most that may be:
    // past it they open a file by its whole path.
    std::shared_ptr<std::atomic<size_t>> sharedOpen = std::make_shared<std::atomic<size_t>>(0);
    size_t sharedMost = 0;
    unsigned recentSlow = 0, recentVerySlow = 0; // one bit per folder, the last one lowest
    std::int64_t openedUs = 0;                   // how long the walk's last own opening took
    std::uint64_t listed = 0, sized = 0; // entries the walk listed itself, and sizes it looked up
    int cores = 0;                       // usableCores(), once asked
    bool slowMount = false;              // the read-ahead started for slow listings
};

// ---------------------------------------------------------------- contents
//
// A search of contents reads the files that pass every other constraint on
// worker threads (ContentsPool), and what the walk tells keeps its order:
// from the first file handed out until it has been read, everything the walk
// tells waits in a queue behind it, and the queue is told from its front as
// the files there are done. At most kWindow files wait so; the walk then
// waits for the oldest. A stop leaves the files not yet read: they are no
// results, and the folders' ends are still told.

namespace {
constexpr size_t kWindow = 128;
constexpr int kPollMs = 10; // how often a wait for a file looks at the stop flag
constexpr int kSlowMountWorkers = 16;
} // namespace

struct FolderWalk::Pending {
    enum Kind : std::uint8_t { Candidate, FolderNode, Finish, Error };
    explicit Pending(Kind k) : kind(k) {}
    Kind kind;
    NodeKind node = NodeKind::Folder;
    bool keep = false;
    int err = 0;
    ResultStore::FolderIndex folder = 0;
    size_t depth = 0;
    std::int64_t count = 0;
    size_t nameAt = 0; // Candidate: where the name starts in `text`
    std::string text;  // Candidate: the file's path; Error: the path
    std::shared_ptr<ContentsJob> job;
};

struct FolderWalk::Contents {
    Contents(std::shared_ptr<const ContentsPattern> p,
             std::shared_ptr<std::atomic<std::int64_t>> bytes)
        : pool(std::move(p), std::move(bytes)) {}
    ContentsPool pool;
    std::deque<Pending> queue;
    size_t waiting = 0;               // candidates in the queue
    std::vector<std::int64_t> counts; // by depth: results told, not yet with their folder's end
};

ContentsPool* FolderWalk::pool() {
    return m_contents ? &m_contents->pool : nullptr;
}

FolderWalk::FolderWalk(WalkRequest request, WalkSink& sink, const std::atomic<bool>* stop)
    : m_request(std::move(request)), m_sink(sink), m_stop(stop),
      m_impl(std::make_unique<Impl>()) {}

FolderWalk::~FolderWalk() {
    for (Level& l : m_impl->levels)
        if (l.fd >= 0) ::close(l.fd);
    if (m_impl->ahead) m_impl->ahead->stop();
}

void FolderWalk::fileCounted() {
    const std::int64_t searched = ++m_searched;
    if (searched % 50 != 0) return;
    if (searched % 500 == 0) m_sink.beat(searched / 500);
    m_sink.progress(m_found, searched);
}

// Whether an open folder lies on a virtual file system: asked of the
// system once per device.
bool FolderWalk::isVirtual(int fd, dev_t dev) {
    auto [it, added] = m_impl->virtualDevices.try_emplace(dev, false);
    if (added) {
        Waiting wait(m_sink, pool());
        it->second = onVirtualFileSystem(fd);
    }
    return it->second;
}

void FolderWalk::run() {
    if (stopped()) return;
    const ContentsText& text = m_request.criteria.contents;
    if (text.given()) {
        if (!text.pattern()) return; // told before the search starts
        m_contents = std::make_unique<Contents>(text.pattern(), m_request.bytesRead);
        // One core is the walk's, which reads files too whenever it would wait.
        m_contents->pool.start(std::max(1, usableCores() - 1));
    }
    const QByteArray rootPath = encodeName(m_request.rootPath);
    Impl& s = *m_impl;
    s.path.assign(rootPath.constData(), size_t(rootPath.size()));
    // What the process may still open decides how much the walk keeps open
    // and how far it reads ahead: a search is complete at any limit.
    const size_t spare = descriptorsFree();
    s.openLevels = std::clamp<size_t>(spare / 4, 2, kOpenLevels);
    s.checkpoints = std::clamp<size_t>(spare / 8, 1, kCheckpoints);
    const size_t walkHolds = s.openLevels + s.checkpoints + 2;
    s.aheadHeld = spare > walkHolds ? std::min<size_t>((spare - walkHolds) / 3, 1024) : 0;
    s.sharedMost = std::min<size_t>(spare / 4, kWindow);
    m_rootFolder = m_store.addFolder(ResultStore::kNoFolder, s.path);
    Opened root;
    {
        Waiting wait(m_sink, pool());
        root = openFolder(AT_FDCWD, s.path.c_str());
    }
    if (root.fd < 0) {
        m_sink.error(s.path, root.err); // the root's node keeps its plain text
        return;
    }
    enter(std::move(root), m_rootFolder, false, false, false);
    while (!s.levels.empty()) {
        if (stopped()) {
            // Every folder on the way up ends with the count it reached.
            if (m_contents) m_contents->pool.cancel();
            while (!s.levels.empty()) finishLevel();
            break;
        }
        step();
        if (m_contents && !m_contents->queue.empty()) drain(Drain::Ready);
    }
    if (m_contents) drain(Drain::All);
}

void FolderWalk::tell(Pending&& p) {
    m_contents->queue.push_back(std::move(p));
    drain(Drain::Ready);
}

void FolderWalk::report(const std::string& path, int err) {
    if (!m_contents) return m_sink.error(path, err);
    Pending p(Pending::Error);
    p.text = path;
    p.err = err;
    tell(std::move(p));
}

void FolderWalk::finishFolder(ResultStore::FolderIndex folder, std::int64_t count, bool keep,
                              size_t depth) {
    if (!m_contents) return m_sink.finishFolder(folder, count, keep);
    Pending p(Pending::Finish);
    p.folder = folder;
    p.count = count;
    p.keep = keep;
    p.depth = depth;
    tell(std::move(p));
}

// A file that passed every other constraint, at the entry of the deepest
// level: handed to the workers, its verdict awaited in the queue.
void FolderWalk::candidate(size_t k, std::string_view name) {
    Impl& s = *m_impl;
    Contents& c = *m_contents;
    Level& l = s.levels[k];
    Pending p(Pending::Candidate);
    p.folder = l.folder;
    p.depth = k;
    p.text.assign(s.path, 0, l.pathLength);
    p.nameAt = p.text.size();
    p.text.append(name);
    p.job = std::make_shared<ContentsJob>();
    if (!l.shared) {
        // The workers open the file from its folder, held open for them.
        const int fd = s.sharedOpen->load() < s.sharedMost ? levelFd(k) : -1;
        const int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            l.shared = std::make_shared<const OpenFolder>(AT_FDCWD);
        } else {
            ++*s.sharedOpen;
            l.shared = std::shared_ptr<const OpenFolder>(
                new OpenFolder(copy), [open = s.sharedOpen](const OpenFolder* f) {
                    delete f;
                    --*open;
                });
        }
    }
    p.job->folder = l.shared;
    p.job->name = l.shared->fd == AT_FDCWD ? p.text : std::string(name);
    if (s.slowMount && c.pool.workers() < kSlowMountWorkers)
        c.pool.start(kSlowMountWorkers - c.pool.workers());
    c.pool.submit(p.job);
    ++c.waiting;
    c.queue.push_back(std::move(p));
    drain(c.waiting >= kWindow ? Drain::Room : Drain::Ready);
}

// Tells what waits in the queue, up to the first file not yet read (Ready),
// until fewer than kWindow files wait (Room), or everything (All). When the
// window is full the walk waits until half of it has been read, not for
// each file: it is woken once for many.
void FolderWalk::drain(Drain how) {
    Contents& c = *m_contents;
    while (!c.queue.empty()) {
        Pending& p = c.queue.front();
        switch (p.kind) {
        case Pending::Candidate: {
            ContentsJob& job = *p.job;
            if (!job.done.load(std::memory_order_acquire) && !stopped()) {
                if (how == Drain::Ready || (how == Drain::Room && c.waiting < kWindow)) return;
                ContentsJob* awaited = &job;
                if (how == Drain::Room) {
                    size_t ahead = c.waiting - kWindow / 2; // candidates before the one awaited
                    for (Pending& q : c.queue) {
                        if (q.kind != Pending::Candidate || ahead-- > 0) continue;
                        if (!q.job->done.load(std::memory_order_acquire)) awaited = q.job.get();
                        break;
                    }
                }
                {
                    // Files no worker has taken yet are read here meanwhile.
                    Waiting wait(m_sink, pool());
                    while (!awaited->done.load(std::memory_order_acquire) && !stopped())
                        if (!c.pool.help(m_stop)) c.pool.waitFor(*awaited, kPollMs);
                }
                if (!stopped()) continue; // the front again: read now, or soon
                c.pool.cancel();
            }
            --c.waiting;
            if (!job.done.load(std::memory_order_acquire)) break; // stopped: no result
            const ContentsVerdict& v = job.verdict;
            if (v.status == ContentsVerdict::Match) {
                ++m_found;
                // The size and time shown are the file's as it was opened to be read.
                const ResultStore::Index i =
                    m_store.add(p.folder, std::string_view(p.text).substr(p.nameAt), v.meta.size,
                                0, v.meta.modified);
                m_store.setLine(i, v.lineNumber, v.line);
                m_sink.result(i);
                m_sink.fileNode(i);
                if (c.counts.size() <= p.depth) c.counts.resize(p.depth + 1, 0);
                ++c.counts[p.depth];
            } else if (v.status == ContentsVerdict::Unreadable) {
                m_sink.unreadableFile(p.text, v.err);
            }
            break;
        }
        case Pending::FolderNode:
            m_sink.folderNode(p.folder, p.node);
            break;
        case Pending::Finish: {
            if (c.counts.size() <= p.depth) c.counts.resize(p.depth + 1, 0);
            const std::int64_t found = std::exchange(c.counts[p.depth], 0);
            if (p.depth > 0) c.counts[p.depth - 1] += found;
            m_sink.finishFolder(p.folder, p.count + found, p.keep || found > 0);
            break;
        }
        case Pending::Error:
            m_sink.error(p.text, p.err);
            break;
        }
        c.queue.pop_front();
    }
}

// Takes over an opened folder (the one at m_impl->path): reads it, unless it
// was read ahead, and puts it on the way down; or ends it at once when it was
// entered before.
bool FolderWalk::enter(Opened o, ResultStore::FolderIndex folder, bool matched, bool contents,
                       bool link) {
    Impl& s = *m_impl;
    if (!s.entered.insert({o.st.st_dev, o.st.st_ino})) {
        // A folder walked already shows like an empty folder. Through a
        // link that is no surprise; a folder itself met twice is a second
        // mount of it, or a file system that gives two folders one identity.
        if (s.ahead) s.ahead->drop(o.ahead);
        if (!link && !s.enteredByLink.contains({o.st.st_dev, o.st.st_ino}))
            report(s.path, kFileSystemLoop);
        finishFolder(folder, 0, matched, s.levels.size());
        return false;
    }
    if (link) s.enteredByLink.insert({o.st.st_dev, o.st.st_ino});
    Level& l = s.levels.emplace_back();
    l.fd = std::exchange(o.fd, -1);
    l.folder = folder;
    l.pathLength = s.path.size();
    l.matched = matched;
    l.contents = contents;
    l.dev = o.st.st_dev;
    l.ino = o.st.st_ino;
    l.virtualFs = isVirtual(l.fd, l.dev);
    l.place = std::move(o.place);
    if (o.read) {
        l.entries = std::move(o.entries);
        if (!o.ahead.empty()) {
            l.ahead.resize(l.entries.entries.size());
            for (auto& j : o.ahead) l.ahead[j.first] = std::move(j.second);
        }
    } else {
        Waiting wait(m_sink, pool());
        const std::int64_t started = nowUs();
        // The name step of every entry as it is listed: what passes is looked up.
        readFolder(
            l.fd, l.entries,
            [this, contents](std::string_view name) {
                return passesName(m_request.criteria, name, contents);
            },
            true, lookupOf(m_request.criteria));
        // Folders that keep taking a millisecond or so to open or to list:
        // a network mount or a cold disk. From then on helpers read ahead.
        // A busy processor delays a listing now and then, never most of a
        // run of them.
        const std::int64_t waited =
            waitedUs(std::exchange(s.openedUs, 0), started, l.entries.entries.size());
        s.recentSlow = (s.recentSlow << 1) | (waited >= kSlowUs ? 1u : 0u);
        s.recentVerySlow = (s.recentVerySlow << 1) | (waited >= kVerySlowUs ? 1u : 0u);
        if (s.ahead) {
            s.ahead->entered({l.dev, l.ino});
            scheduleAhead(s.levels.size() - 1);
        } else if (m_request.options.recurse) {
            const bool slow = __builtin_popcount(s.recentSlow & 0xFFu) >= kSlowOfEight ||
                              (s.recentVerySlow & 7u) == 7u;
            for (const FolderEntries::Entry& e : l.entries.entries)
                s.sized += (e.flags & FolderEntries::LookedUp) != 0;
            s.listed += l.entries.entries.size();
            // On a fast disk a search that looks up the size of most entries
            // spends its time in the system's work for each lookup: two
            // helpers share that with the walk on a second core. A search
            // that only lists names is quicker alone.
            const bool sizing = s.sized >= kSizingLookups && s.sized * 4 >= s.listed &&
                                (s.cores ? s.cores : (s.cores = usableCores())) >= 2;
            if ((slow || sizing) && s.aheadHeld >= kFewestHeld) {
                s.slowMount = slow;
                s.ahead = std::make_shared<ReadAhead>(m_request, s.entered, s.aheadHeld);
                if (slow)
                    s.ahead->startHelpers(ReadAhead::kThreads);
                else
                    s.ahead->startLocal();
                // Every folder on the way down has subfolders still to come.
                for (size_t k = 0; k < s.levels.size(); ++k) scheduleAhead(k);
            }
        }
    }
    if (l.entries.err) report(s.path, l.entries.err);
    // Keep the number of open folders small on a deep way down.
    const size_t depth = s.levels.size() - 1;
    if (depth / s.spacing > s.checkpoints) {
        s.spacing *= 2;
        for (size_t k = s.spacing / 2; k + s.openLevels <= depth; k += s.spacing) s.closeLevel(k);
    }
    if (depth >= s.openLevels && !s.keepsOpen(depth - s.openLevels, depth))
        s.closeLevel(depth - s.openLevels);
    return true;
}

// Where a level comes in the walk's order, made when first asked.
std::shared_ptr<const Place> FolderWalk::placeOf(size_t k) {
    Impl& s = *m_impl;
    size_t j = k;
    while (j > 0 && !s.levels[j].place) --j;
    if (!s.levels[j].place) s.levels[j].place = std::make_shared<const Place>();
    for (size_t u = j + 1; u <= k; ++u)
        s.levels[u].place = std::make_shared<const Place>(Place{
            s.levels[u - 1].place, std::uint32_t(s.levels[u - 1].next - 1), std::uint32_t(u)});
    return s.levels[k].place;
}

// Hands the subfolders of a level that the walk has still to enter, in its
// order, to the read-ahead.
void FolderWalk::scheduleAhead(size_t k) {
    Impl& s = *m_impl;
    Level& l = s.levels[k];
    if (!l.ahead.empty() || l.fd < 0) return;
    AheadJobs jobs =
        subfolderJobs(l.entries, l.next, l.fd, std::string_view(s.path).substr(0, l.pathLength),
                      l.virtualFs, l.contents, placeOf(k), m_request);
    if (jobs.empty()) return;
    l.ahead.resize(l.entries.entries.size());
    for (const auto& j : jobs) l.ahead[j.first] = j.second;
    s.ahead->schedule(jobs);
}

// The subfolder at entry `i` of level `k`, opened: as read ahead, or now.
// An Opened without a descriptor and without an error: the walk was stopped
// while it waited.
Opened FolderWalk::openEntry(size_t k, size_t i, std::string_view name) {
    Impl& s = *m_impl;
    Level& l = s.levels[k];
    if (i < l.ahead.size() && l.ahead[i]) {
        std::shared_ptr<AheadJob> job = std::move(l.ahead[i]);
        bool taken;
        {
            Waiting wait(m_sink, pool());
            taken = s.ahead->take(job, [this] { return stopped(); });
        }
        if (!taken) return Opened();
        if (!tooManyOpen(job->result.err)) return std::move(job->result);
        makeRoom(k); // and the walk opens it itself
    }
    for (bool again = false;; again = true) {
        const int parent = levelFd(k);
        if (parent < 0) {
            Opened o;
            o.err = -1; // reported when the folder was found unreachable
            return o;
        }
        Opened o;
        {
            Waiting wait(m_sink, pool());
            const std::int64_t started = nowUs();
            o = openFolder(parent, std::string(name).c_str());
            s.openedUs = nowUs() - started;
        }
        if (again || !tooManyOpen(o.err) || !makeRoom(k)) return o;
    }
}

// The process may open no more files (others in it hold them, or the limit
// is low): the read-ahead ends, with every listing it holds, and every open
// level but the first and `keep` is closed, to be opened again by name when
// needed. From then on the walk keeps fewer open. False when nothing could
// be closed.
bool FolderWalk::makeRoom(size_t keep) {
    Impl& s = *m_impl;
    bool freed = false;
    if (s.ahead) {
        for (Level& l : s.levels) {
            AheadJobs left;
            for (size_t i = 0; i < l.ahead.size(); ++i)
                if (l.ahead[i]) left.emplace_back(std::uint32_t(i), std::move(l.ahead[i]));
            l.ahead.clear();
            s.ahead->drop(left);
        }
        s.ahead->stop();
        s.ahead.reset();
        freed = true;
    }
    s.aheadHeld = 0;
    s.openLevels = std::max<size_t>(2, s.openLevels / 2);
    for (size_t j = 1; j < s.levels.size(); ++j)
        if (j != keep && s.levels[j].fd >= 0) {
            s.closeLevel(j);
            freed = true;
        }
    return freed;
}

// The descriptor of a level's folder, opened again by name from the nearest
// open level above it when it was closed. -1 (after an error) when the
// folder cannot be reached again, or is no longer the folder it was.
int FolderWalk::levelFd(size_t k) {
    Impl& s = *m_impl;
    if (s.levels[k].fd >= 0) return s.levels[k].fd;
    if (s.levels[k].unreachable) return -1;
    size_t j = k;
    while (j > 0 && s.levels[j].fd < 0) --j;
    Waiting wait(m_sink, pool());
    for (size_t m = j + 1; m <= k; ++m) {
        Level& l = s.levels[m];
        const size_t from = s.levels[m - 1].pathLength;
        const std::string name = s.path.substr(from, l.pathLength - 1 - from);
        int fd = openFolderAt(s.levels[m - 1].fd, name.c_str());
        if (fd < 0 && tooManyOpen(errno) && makeRoom(m - 1))
            fd = openFolderAt(s.levels[m - 1].fd, name.c_str());
        struct stat st;
        int err = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (::fstat(fd, &st) != 0)
                err = errno;
            else if (st.st_dev != l.dev || st.st_ino != l.ino)
                err = ESTALE; // another folder took its place
            if (err) ::close(fd);
        }
        if (err) {
            for (size_t u = m; u <= k; ++u) s.levels[u].unreachable = true;
            if (!s.keepsOpen(m - 1, k)) s.closeLevel(m - 1);
            report(s.path.substr(0, l.pathLength), err);
            return -1;
        }
        l.fd = fd;
        // The way down is opened again with the same rule as the walk keeps.
        if (!s.keepsOpen(m - 1, k)) s.closeLevel(m - 1);
    }
    return s.levels[k].fd;
}

void FolderWalk::finishLevel() {
    Impl& s = *m_impl;
    Level& l = s.levels.back();
    finishFolder(l.folder, l.count, l.count > 0 || l.matched, s.levels.size() - 1);
    if (l.fd >= 0) ::close(l.fd);
    if (s.ahead) {
        AheadJobs left;
        for (size_t i = 0; i < l.ahead.size(); ++i)
            if (l.ahead[i]) left.emplace_back(std::uint32_t(i), std::move(l.ahead[i]));
        s.ahead->drop(left);
    }
    const std::int64_t count = l.count;
    s.levels.pop_back();
    if (!s.levels.empty()) {
        s.levels.back().count += count;
        s.path.resize(s.levels.back().pathLength);
    }
}

// One entry of the deepest folder, or its end.
void FolderWalk::step() {
    Impl& s = *m_impl;
    const size_t k = s.levels.size() - 1;
    Level& l = s.levels[k];
    if (l.next == l.entries.entries.size()) {
        finishLevel();
        return;
    }
    const FolderEntries::Entry e = l.entries.entries[l.next++];
    const std::string_view name = l.entries.name(e);
    s.path.resize(l.pathLength);

    // A link that leads to a folder is walked as one, unless it or its
    // folder lies on a virtual file system: then it is listed like a file.
    const size_t index = l.next - 1;
    Opened opened;
    bool haveOpened = false;
    bool folder = e.kind == FolderEntries::Folder;
    if (e.kind == FolderEntries::LinkToFolder && passesOverFolder(m_request.options, name)) {
        folder = true; // passed over like any dot-named folder
    } else if (e.kind == FolderEntries::LinkToFolder && !l.virtualFs) {
        opened = openEntry(k, index, name);
        if (opened.fd < 0 && opened.err == 0) return; // stopped while waiting
        haveOpened = true;
        // One that cannot be opened counts as a folder: its error comes below.
        folder = opened.fd < 0 || !isVirtual(opened.fd, opened.st.st_dev);
        if (!folder && s.ahead) s.ahead->drop(opened.ahead);
    }

    if (folder) {
        if (passesOverFolder(m_request.options, name)) return;
        s.path.append(name);
        s.path.push_back('/');
        if (m_request.isSkipFolder &&
            m_request.isSkipFolder(decodeName(s.path.data(), qsizetype(s.path.size()))))
            return;
        // A folder is a result on its name and its own time (a result shows
        // it), unless its text is asked for: a folder holds none, but its
        // files are searched. Its time is that of the folder as opened for
        // the walk, else one lookup by name.
        bool named =
            m_request.options.findFolders && passesName(m_request.criteria, name, l.contents);
        EntryMetadata meta;
        if (named) {
            if (m_request.options.recurse && !haveOpened) {
                opened = openEntry(k, index, name);
                if (opened.fd < 0 && opened.err == 0) return; // stopped while waiting
                haveOpened = true;
            }
            bool known = opened.fd >= 0;
            if (known) {
                meta = metadataOf(opened.st);
            } else if (const int parent = levelFd(k); parent >= 0) {
                Waiting wait(m_sink, pool());
                struct stat st;
                known = ::fstatat(parent, std::string(name).c_str(), &st, 0) == 0;
                if (known) meta = metadataOf(st);
            }
            named = m_request.criteria.passesFolderMetadata(known ? &meta : nullptr);
        }
        const bool result = named && !m_contents;
        if (result) {
            ++m_found;
            m_sink.result(m_store.add(l.folder, name, 0, ResultStore::IsFolder, meta.modified));
            ++l.count;
        }
        ++m_searched;
        if (!m_request.options.recurse) return;
        const ResultStore::FolderIndex child = m_store.addFolder(l.folder, name);
        const NodeKind node = result ? NodeKind::ResultFolder : NodeKind::Folder;
        if (m_contents) {
            Pending p(Pending::FolderNode);
            p.folder = child;
            p.node = node;
            tell(std::move(p));
        } else {
            m_sink.folderNode(child, node);
        }
        const bool contents = named && m_request.options.contentsOfFolders;
        if (!haveOpened) opened = openEntry(k, index, name);
        if (opened.fd < 0) {
            // Stopped while waiting (no error), unreachable (told already), or
            // not to be opened: the node keeps its plain text.
            if (opened.err > 0) report(s.path, opened.err);
            return;
        }
        if (stopped()) return;
        enter(std::move(opened), child, result, contents,
              e.kind == FolderEntries::LinkToFolder);
        return;
    }

    // A file, or a link listed as one: the match step. Its name step was
    // asked as the folder was listed, and an entry that passed it was looked
    // up (a result shows its size); the constraints that need the metadata
    // are asked now.
    if (e.flags & FolderEntries::Selected) {
        const bool known = !(e.flags & FolderEntries::LookupFailed);
        if (!known) {
            s.path.append(name);
            report(s.path, e.err);
        }
        const bool passes = m_request.criteria.passesMetadata(known ? &e.meta : nullptr);
        if (passes && m_contents) {
            // Its text decides, read by a worker; a FIFO or a device holds none.
            if (e.meta.regular) candidate(k, name);
        } else if (passes) {
            ++m_found;
            const ResultStore::Index i =
                m_store.add(l.folder, name, known ? e.meta.size : 0,
                            known ? 0 : ResultStore::SizeUnknown, e.meta.modified);
            m_sink.result(i);
            m_sink.fileNode(i);
            ++l.count;
        }
    }
    fileCounted();
}

} // namespace pelto
