#include "engine/walk.h"

#include "platform/folderread.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace pelto {

// ---------------------------------------------------------------- the walk
//
// The walk keeps one level per folder on the way down: the folder's entries
// (read whole and sorted by name), where it has got to among them and its
// count so far. No recursion follows the tree's depth, and the path is kept
// once, as bytes, for the folder being walked.

namespace {
// The deepest levels keep their folder open, and so do checkpoints: the
// levels at multiples of a spacing that doubles whenever there would be more
// than kCheckpoints of them. Any other level's folder is opened again from
// the nearest open one above it when it is needed. The number of descriptors
// so stays under kOpenLevels + kCheckpoints + 2 at any depth.
constexpr size_t kOpenLevels = 64;
constexpr size_t kCheckpoints = 64;
// The read-ahead starts when six of the last eight folders were slow to open
// or to list (half a millisecond, beyond what the folder's size explains), or
// the last three very slow (five milliseconds).
constexpr int kSlowOfEight = 6;
constexpr std::int64_t kSlowUs = 500, kVerySlowUs = 5000;
// On two cores or more, helpers also start once the walk has looked up this
// many sizes itself, for a quarter or more of the entries it listed.
constexpr std::uint64_t kSizingLookups = 4096;

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};
// The folders a walk has entered, to tell one reached again through a link
// or a second mount: one open table of 16 bytes a slot, at most three
// quarters full, so a tree of a hundred thousand folders keeps them in 4 MB.
class FolderIds {
public:
    // False when the folder was there already.
    bool insert(FolderId id) {
        if (id.dev == 0 && id.ino == 0) return !std::exchange(m_hasZero, true);
        if ((m_count + 1) * 4 > m_slots.size() * 3) grow();
        for (size_t i = slotOf(id);; i = (i + 1) & (m_slots.size() - 1)) {
            FolderId& slot = m_slots[i];
            if (slot == id) return false;
            if (slot.dev == 0 && slot.ino == 0) {
                slot = id;
                ++m_count;
                return true;
            }
        }
    }

private:
    size_t slotOf(FolderId id) const {
        const std::uint64_t h =
            (std::uint64_t(id.ino) ^ std::uint64_t(id.dev) * 0xC2B2AE3D27D4EB4Full) *
            0x9E3779B97F4A7C15ull;
        return size_t(h >> m_shift);
    }
    void grow() {
        std::vector<FolderId> old(m_slots.empty() ? 256 : m_slots.size() * 2, FolderId{0, 0});
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(m_slots.size());
        m_count = 0;
        for (const FolderId& id : old)
            if (id.dev != 0 || id.ino != 0) insert(id);
    }

    std::vector<FolderId> m_slots; // an empty slot holds device 0, inode 0
    size_t m_count = 0;
    int m_shift = 64;
    bool m_hasZero = false;
};

// The cores this process may run on (a container or taskset may allow
// fewer than the machine has).
int usableCores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

// The walk's name step: whether an entry passes on its name, in a folder
// whose entries are results whatever their names (`contents`) or not.
bool passesName(const SearchCriteria& criteria, std::string_view name, bool contents) {
    return contents || criteria.passesNameBytes(name.data(), qsizetype(name.size()));
}

std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

namespace {
// Tells the sink that the walk may now wait on the system.
class Waiting {
public:
    explicit Waiting(WalkSink& sink) : m_sink(sink) { m_sink.waitBegins(); }
    ~Waiting() { m_sink.waitEnds(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    WalkSink& m_sink;
};
} // namespace

// Where a folder comes in the walk's order: its entry in its parent's
// listing, below its parent's place. A folder's subfolders share its place.
struct Place {
    std::shared_ptr<const Place> parent; // none for the first folder
    std::uint32_t entry = 0;
    std::uint32_t depth = 0;
};

// Whether the walk enters `a` before `b`: a folder before what lies below it,
// and that before the folder's next sibling.
bool before(const Place* a, const Place* b) {
    bool bBelow = false;
    while (a->depth > b->depth) a = a->parent.get();
    while (b->depth > a->depth) {
        b = b->parent.get();
        bBelow = true;
    }
    if (a == b) return bBelow;
    while (a->parent != b->parent) {
        a = a->parent.get();
        b = b->parent.get();
    }
    return a->entry < b->entry;
}

struct AheadJob;
using AheadJobs = std::vector<std::pair<std::uint32_t, std::shared_ptr<AheadJob>>>;

// A subfolder opened, looked up and perhaps read: by the walk when it gets
// there, or ahead of it by a helper thread.
struct Opened {
    int fd = -1;
    int err = 0; // errno of the open or the lookup that failed
    struct stat st {};
    bool read = false; // entries holds the listing
    FolderEntries entries;
    AheadJobs ahead;                    // when read ahead: the jobs for its subfolders, by entry
    std::shared_ptr<const Place> place; // when read ahead
    Opened() = default;
    Opened(Opened&& o) noexcept
        : fd(std::exchange(o.fd, -1)), err(o.err), st(o.st), read(o.read),
          entries(std::move(o.entries)), ahead(std::move(o.ahead)), place(std::move(o.place)) {}
    Opened& operator=(Opened&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(o.fd, -1);
            err = o.err;
            st = o.st;
            read = o.read;
            entries = std::move(o.entries);
            ahead = std::move(o.ahead);
            place = std::move(o.place);
        }
        return *this;
    }
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `name` in the open folder `parent` and looks the folder up.
Opened openFolder(int parent, const char* name) {
    Opened o;
    o.fd = openFolderAt(parent, name);
    if (o.fd < 0) {
        o.err = errno;
    } else if (::fstat(o.fd, &o.st) != 0) {
        o.err = errno;
        ::close(o.fd);
        o.fd = -1;
    }
    return o;
}

// A folder's descriptor shared by the jobs that open its subfolders: closed
// when the last of them has opened its own.
struct ParentFd {
    explicit ParentFd(int descriptor) : fd(descriptor) {}
    ParentFd(const ParentFd&) = delete;
    ParentFd& operator=(const ParentFd&) = delete;
    ~ParentFd() { ::close(fd); }
    const int fd;
};

// One subfolder to open and read ahead of the walk.
struct AheadJob {
    std::shared_ptr<ParentFd> parent;
    std::string name;
    std::string path; // ending in "/", kept only to ask isSkipFolder
    std::shared_ptr<const Place> place;
    bool contents = false; // its entries are results whatever their names
    bool link = false;     // reached through a link to a folder
    enum State : std::uint8_t { Queued, Running, Done, Taken, Dropped } state = Queued;
    Opened result;
};

// The jobs that read a folder's subfolders ahead, from entry `from` on, by
// the walk's own rules: no dot-folders, files or plain links, no links on a
// virtual file system, nothing on the skip list. `path` is the folder's,
// ending in "/"; `fd` its descriptor, shared (as a copy) by the jobs.
AheadJobs subfolderJobs(const FolderEntries& list, size_t from, int fd, std::string_view path,
                        bool virtualFs, bool contents, const std::shared_ptr<const Place>& place,
                        const WalkRequest& request) {
    AheadJobs jobs;
    std::shared_ptr<ParentFd> parent;
    for (size_t i = from; i < list.entries.size(); ++i) {
        const FolderEntries::Entry& e = list.entries[i];
        const std::string_view name = list.name(e);
        if (name[0] == '.' || e.kind == FolderEntries::File || e.kind == FolderEntries::Link ||
            (e.kind == FolderEntries::LinkToFolder && virtualFs))
            continue;
        std::string sub;
        if (request.isSkipFolder) {
            sub.reserve(path.size() + name.size() + 1);
            sub.append(path).append(name).push_back('/');
            if (request.isSkipFolder(decodeName(sub.data(), qsizetype(sub.size())))) continue;
        }
        if (!parent) {
            const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (dup < 0) return jobs; // the walk opens them itself
            parent = std::make_shared<ParentFd>(dup);
        }
        auto job = std::make_shared<AheadJob>();
        job->parent = parent;
        job->name = std::string(name);
        job->path = std::move(sub);
        job->place =
            std::make_shared<const Place>(Place{place, std::uint32_t(i), place->depth + 1});
        job->contents = request.options.findFolders && request.options.contentsOfFolders &&
                        passesName(request.criteria, name, contents);
        job->link = e.kind == FolderEntries::LinkToFolder;
        jobs.emplace_back(std::uint32_t(i), std::move(job));
    }
    return jobs;
}

// How long a folder kept its reader waiting: its opening, or its listing
// less what the folder's size explains (5 us an entry).
std::int64_t waitedUs(std::int64_t openingUs, std::int64_t listStartedUs, size_t entries) {
    return std::max(openingUs, nowUs() - listStartedUs - 5 * std::int64_t(entries));
}

// Reads folders ahead of the walk on helper threads, for disks and network
// mounts where every listing and lookup waits, and on a fast disk for a search
// that looks up most sizes, which keeps the processor busy in the system's
// calls. The helpers take the folder the walk will enter soonest of all those
// known and not yet read, and when one is read, its subfolders join them: so
// the read-ahead runs through the tree in the walk's order, as deep as it
// needs, and the walk finds each listing ready when it gets there. It only
// ever reads; the walk decides, in its own order, what each listing means, so
// what it reports is the same either way. Shared with the helpers, which may
// outlive the walk while a call blocks.
class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    // On a slow mount helpers start this many at a time, and more join
    // while the walk waits with every one of them busy, up to kMostThreads.
    static constexpr int kThreads = 16;
    static constexpr int kMostThreads = 64;
    // On a fast disk, where the time goes to the processor's work in the
    // system's calls, two helpers share it with the walk on a second core,
    // and the walk reads the next folder itself rather than wait for one.
    static constexpr int kLocalThreads = 2;
    static constexpr size_t kLocalHeld = 256;

    ReadAhead(const WalkRequest& request, const FolderIds& entered)
        : m_request(request), m_seen(entered), m_mostHeld(mostHeld()) {}

    // A few helpers, holding few listings, until their calls prove slow.
    void startLocal() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mostHeld = std::min(m_mostHeld, kLocalHeld);
            m_local = true;
        }
        startHelpers(kLocalThreads);
    }
    // A helper the system will not make (a process limit) is done without:
    // the walk reads every folder no helper took itself.
    void startHelpers(int n) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_cannotStart) return;
            m_threads += n;
        }
        const std::shared_ptr<ReadAhead> self = shared_from_this();
        for (int i = 0; i < n; ++i) {
            if (startDetachedThread([self] { self->work(); })) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads -= n - i;
            m_cannotStart = true;
            break;
        }
    }
    // Ends the helpers as soon as each is out of the call it is in.
    void stop() {
        Queue queued; // closed after the lock is let go
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        queued.swap(m_queue);
        m_work.notify_all();
        m_done.notify_all();
    }
    // Queues jobs for the subfolders of a folder the walk read itself.
    void schedule(const AheadJobs& jobs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        enqueue(jobs);
        m_work.notify_all();
    }
    // A folder the walk entered on its own: nothing need read it again.
    void entered(FolderId id) {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        m_seen.insert(id);
    }
    // The job's result once a helper has it (or taken from the queue and
    // done by the walk itself); false when `stopped` said stop first.
    template <typename Stopped> bool take(const std::shared_ptr<AheadJob>& job, Stopped stopped) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (job->state != AheadJob::Done && m_busy == m_threads && m_threads < kMostThreads &&
            !m_queue.empty() && __builtin_popcount(m_recentSlow & 0xFFu) >= kSlowOfEight) {
            // The helpers are what the walk waits for, and they wait on the
            // system.
            m_mostHeld = mostHeld();
            m_full = false;
            m_local = false;
            lock.unlock();
            startHelpers(kThreads);
            lock.lock();
        }
        if (job->state == AheadJob::Queued) {
            // Not begun: quicker done now than waited for.
            m_queue.erase(job);
            job->state = AheadJob::Running;
            ++m_held;
            runJob(lock, *job);
        }
        // Woken when this job is done, not by every other.
        m_awaited = job.get();
        while (job->state != AheadJob::Done) {
            if (stopped()) {
                m_awaited = nullptr;
                return false;
            }
            if (m_local && !m_queue.empty() && m_held < m_mostHeld) {
                // On a fast disk the walk reads the next folder itself
                // rather than sleep until a helper is done with this one.
                runJob(lock, *takeNext());
                continue;
            }
            m_done.wait_for(lock, std::chrono::milliseconds(10));
        }
        m_awaited = nullptr;
        job->state = AheadJob::Taken;
        letGo();
        return true;
    }
    // Jobs the walk will not take after all, and all below them.
    void drop(AheadJobs& jobs) {
        if (jobs.empty()) return;
        Gone gone; // closed after the lock is let go
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& j : jobs) dropLocked(j.second, gone);
            m_work.notify_all();
        }
        jobs.clear();
    }

private:
    // Held listings each keep a descriptor or two: stay well within the
    // process's limit.
    static size_t mostHeld() {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 64;
        const rlim_t n = r.rlim_cur == RLIM_INFINITY ? 4096 : r.rlim_cur;
        return std::clamp<size_t>(n > 256 ? size_t(n - 256) / 3 : 0, 16, 1024);
    }

    struct KeyOrder {
        bool operator()(const std::shared_ptr<AheadJob>& a,
                        const std::shared_ptr<AheadJob>& b) const {
            return before(a->place.get(), b->place.get());
        }
    };

    using Queue = std::set<std::shared_ptr<AheadJob>, KeyOrder>;
    struct Gone {
        std::vector<std::shared_ptr<AheadJob>> jobs;
        std::vector<Opened> results;
    };

    void dropLocked(const std::shared_ptr<AheadJob>& job, Gone& gone) {
        switch (job->state) {
        case AheadJob::Queued:
            m_queue.erase(job);
            break;
        case AheadJob::Done:
            letGo();
            for (auto& j : job->result.ahead) {
                dropLocked(j.second, gone);
                gone.jobs.push_back(std::move(j.second));
            }
            job->result.ahead.clear();
            gone.results.push_back(std::move(job->result));
            break;
        default: // a running one is dropped by its helper when done
            break;
        }
        job->state = AheadJob::Dropped;
    }

    // A helper: takes the next job and reads it, hands it over and takes
    // the next under one hold of the mutex.
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] {
                if (m_held >= m_mostHeld) m_full = true;
                return m_stopping || (!m_queue.empty() && !m_full);
            });
            if (m_stopping) return;
            ++m_busy;
            runJob(lock, *takeNext());
            --m_busy;
        }
    }

    // The job the walk will need soonest, taken from the queue. With the
    // mutex held.
    std::shared_ptr<AheadJob> takeNext() {
        std::shared_ptr<AheadJob> job = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        job->state = AheadJob::Running;
        ++m_held;
        return job;
    }

    // Reads a job taken from the queue without the mutex, then hands it
    // over with it: `lock` holds m_mutex before and after.
    void runJob(std::unique_lock<std::mutex>& lock, AheadJob& job) {
        lock.unlock();
        std::int64_t waited = 0;
        Opened o = read(job, waited);
        lock.lock();
        Opened unwanted = finish(job, std::move(o), waited);
        if (unwanted.fd >= 0) { // closed without the mutex
            lock.unlock();
            unwanted = Opened();
            lock.lock();
        }
    }

    // Whether a helper reads the opened folder: not a link into a virtual
    // file system (listed as a file), not a folder read once already
    // (reached again through a link), not after a stop. The file system's
    // type is asked once per device. (A job dropped meanwhile is read all
    // the same, and let go when done.)
    bool claim(const AheadJob& job, const Opened& o, bool& virtualFs) {
        std::unique_lock<std::mutex> lock(m_seenMutex);
        auto it = m_virtual.find(o.st.st_dev);
        if (it == m_virtual.end()) {
            lock.unlock();
            const bool v = onVirtualFileSystem(o.fd);
            lock.lock();
            it = m_virtual.emplace(o.st.st_dev, v).first;
        }
        virtualFs = it->second;
        return !(job.link && virtualFs) && !m_stopping && m_seen.insert({o.st.st_dev, o.st.st_ino});
    }

    // Opens, looks up and reads the job's folder and makes the jobs for the
    // subfolders the walk will enter, by the walk's own rules.
    Opened read(AheadJob& job, std::int64_t& waited) {
        const std::int64_t started = nowUs();
        Opened o = openFolder(job.parent->fd, job.name.c_str());
        o.place = job.place;
        job.parent.reset();
        const std::int64_t opened = nowUs();
        bool virtualFs = false;
        if (o.fd >= 0 && claim(job, o, virtualFs)) {
            const bool contents = job.contents;
            readFolder(o.fd, o.entries, [this, contents](std::string_view n) {
                return passesName(m_request.criteria, n, contents);
            });
            o.read = true;
            o.ahead = subfolderJobs(o.entries, 0, o.fd, job.path, virtualFs, job.contents,
                                    job.place, m_request);
        }
        waited = waitedUs(opened - started, opened, o.entries.entries.size());
        return o;
    }

    // With the mutex held: the listing goes to the walk and its subfolders
    // to the queue; what the walk will no longer take comes back, to be
    // closed without the mutex.
    Opened finish(AheadJob& job, Opened o, std::int64_t waited) {
        m_recentSlow = (m_recentSlow << 1) | (waited >= kSlowUs ? 1u : 0u);
        if (job.state == AheadJob::Dropped || m_stopping) {
            letGo();
            return o;
        }
        enqueue(o.ahead);
        if (!o.ahead.empty()) m_work.notify_all();
        job.result = std::move(o);
        job.state = AheadJob::Done;
        if (&job == m_awaited) m_done.notify_all();
        return Opened();
    }

    // One folder's subfolders, in entry order, lie together in the queue's
    // order: placed from the last, each goes in just before the one after.
    void enqueue(const AheadJobs& jobs) {
        auto next = m_queue.end();
        for (auto j = jobs.rbegin(); j != jobs.rend(); ++j)
            next = j == jobs.rbegin() ? m_queue.insert(j->second).first
                                      : m_queue.insert(next, j->second);
    }

    // One listing fewer held. Helpers that stopped at the most held go on
    // once half of it is free: woken together, not once per listing.
    void letGo() {
        --m_held;
        if (m_full && m_held <= m_mostHeld / 2) {
            m_full = false;
            m_work.notify_all();
        }
    }

    const WalkRequest m_request; // a copy: helpers may outlive the walk
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    Queue m_queue;
    // Apart from the queue's, so that a helper claiming a folder does not
    // hold up the walk.
    std::mutex m_seenMutex;
    FolderIds m_seen; // folders read, by the walk or ahead of it
    std::unordered_map<dev_t, bool> m_virtual;
    size_t m_mostHeld; // listings being read or read and not yet taken
    size_t m_held = 0;
    bool m_full = false;  // helpers wait for letGo() to free half of m_mostHeld
    bool m_local = false; // helpers for a fast disk: the walk reads too while it waits
    const AheadJob* m_awaited = nullptr; // the job the walk waits for
    int m_threads = 0, m_busy = 0;       // helpers started, and those reading
    bool m_cannotStart = false;          // the system refused a helper
    unsigned m_recentSlow = 0;           // one bit per job, the last one lowest: slow
    std::atomic<bool> m_stopping{false}; // set with m_mutex held
};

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
};

struct FolderWalk::Impl {
    std::vector<Level> levels;
    size_t spacing = 64; // of the checkpoints
    bool keepsOpen(size_t level, size_t deepest) const {
        return level == 0 || level + kOpenLevels > deepest || level % spacing == 0;
    }
    void closeLevel(size_t level) {
        if (levels[level].fd >= 0) ::close(levels[level].fd);
        levels[level].fd = -1;
    }
    std::string path; // bytes, of the deepest level and the entry at hand
    FolderIds entered;
    std::unordered_map<dev_t, bool> virtualDevices; // asked once per file system
    std::shared_ptr<ReadAhead> ahead;            // started once listings prove slow, or sizes many
    unsigned recentSlow = 0, recentVerySlow = 0; // one bit per folder, the last one lowest
    std::int64_t openedUs = 0;                   // how long the walk's last own opening took
    std::uint64_t listed = 0, sized = 0; // entries the walk listed itself, and sizes it looked up
    int cores = 0;                       // usableCores(), once asked
};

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
        Waiting wait(m_sink);
        it->second = onVirtualFileSystem(fd);
    }
    return it->second;
}

void FolderWalk::run() {
    if (stopped()) return;
    const QByteArray rootPath = encodeName(m_request.rootPath);
    Impl& s = *m_impl;
    s.path.assign(rootPath.constData(), size_t(rootPath.size()));
    m_rootFolder = m_store.addFolder(ResultStore::kNoFolder, s.path);
    Opened root;
    {
        Waiting wait(m_sink);
        root = openFolder(AT_FDCWD, s.path.c_str());
    }
    if (root.fd < 0) {
        m_sink.error(s.path, root.err); // the root's node keeps its plain text
        return;
    }
    enter(std::move(root), m_rootFolder, false, false);
    while (!s.levels.empty()) {
        if (stopped()) {
            // Every folder on the way up ends with the count it reached.
            while (!s.levels.empty()) finishLevel();
            break;
        }
        step();
    }
}

// Takes over an opened folder (the one at m_impl->path): reads it, unless it
// was read ahead, and puts it on the way down; or ends it at once when it was
// entered before.
bool FolderWalk::enter(Opened o, ResultStore::FolderIndex folder, bool matched, bool contents) {
    Impl& s = *m_impl;
    if (!s.entered.insert({o.st.st_dev, o.st.st_ino})) {
        // A link to a folder walked already: it shows like an empty folder.
        if (s.ahead) s.ahead->drop(o.ahead);
        m_sink.finishFolder(folder, 0, matched);
        return false;
    }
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
        Waiting wait(m_sink);
        const std::int64_t started = nowUs();
        // The name step of every entry as it is listed: what passes is looked up.
        readFolder(l.fd, l.entries, [this, contents](std::string_view name) {
            return passesName(m_request.criteria, name, contents);
        });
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
            if (slow || sizing) {
                s.ahead = std::make_shared<ReadAhead>(m_request, s.entered);
                if (slow)
                    s.ahead->startHelpers(ReadAhead::kThreads);
                else
                    s.ahead->startLocal();
                // Every folder on the way down has subfolders still to come.
                for (size_t k = 0; k < s.levels.size(); ++k) scheduleAhead(k);
            }
        }
    }
    if (l.entries.err) m_sink.error(s.path, l.entries.err);
    // Keep the number of open folders small on a deep way down.
    const size_t depth = s.levels.size() - 1;
    if (depth / s.spacing > kCheckpoints) {
        s.spacing *= 2;
        for (size_t k = s.spacing / 2; k + kOpenLevels <= depth; k += s.spacing) s.closeLevel(k);
    }
    if (depth >= kOpenLevels && !s.keepsOpen(depth - kOpenLevels, depth))
        s.closeLevel(depth - kOpenLevels);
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
        Waiting wait(m_sink);
        if (!s.ahead->take(job, [this] { return stopped(); })) return Opened();
        return std::move(job->result);
    }
    const int parent = levelFd(k);
    if (parent < 0) {
        Opened o;
        o.err = -1; // reported when the folder was found unreachable
        return o;
    }
    Waiting wait(m_sink);
    const std::int64_t started = nowUs();
    Opened o = openFolder(parent, std::string(name).c_str());
    s.openedUs = nowUs() - started;
    return o;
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
    Waiting wait(m_sink);
    for (size_t m = j + 1; m <= k; ++m) {
        Level& l = s.levels[m];
        const size_t from = s.levels[m - 1].pathLength;
        const std::string name = s.path.substr(from, l.pathLength - 1 - from);
        const int fd = openFolderAt(s.levels[m - 1].fd, name.c_str());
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
            m_sink.error(s.path.substr(0, l.pathLength), err);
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
    m_sink.finishFolder(l.folder, l.count, l.count > 0 || l.matched);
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
    if (e.kind == FolderEntries::LinkToFolder && name[0] == '.') {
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
        if (name[0] == '.') return;
        s.path.append(name);
        s.path.push_back('/');
        if (m_request.isSkipFolder &&
            m_request.isSkipFolder(decodeName(s.path.data(), qsizetype(s.path.size()))))
            return;
        // A folder is a result on its name alone.
        const bool result =
            m_request.options.findFolders && passesName(m_request.criteria, name, l.contents);
        if (result) {
            ++m_found;
            m_sink.result(m_store.add(l.folder, name, 0, ResultStore::IsFolder));
            ++l.count;
        }
        ++m_searched;
        if (!m_request.options.recurse) return;
        const ResultStore::FolderIndex child = m_store.addFolder(l.folder, name);
        m_sink.folderNode(child, result ? NodeKind::ResultFolder : NodeKind::Folder);
        const bool contents = result && m_request.options.contentsOfFolders;
        if (!haveOpened) opened = openEntry(k, index, name);
        if (opened.fd < 0) {
            // Stopped while waiting (no error), unreachable (told already), or
            // not to be opened: the node keeps its plain text.
            if (opened.err > 0) m_sink.error(s.path, opened.err);
            return;
        }
        if (stopped()) return;
        enter(std::move(opened), child, result, contents);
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
            m_sink.error(s.path, e.err);
        }
        if (m_request.criteria.passesMetadata(known ? &e.meta : nullptr)) {
            ++m_found;
            const ResultStore::Index i = m_store.add(l.folder, name, known ? e.meta.size : 0,
                                                     known ? 0 : ResultStore::SizeUnknown);
            m_sink.result(i);
            m_sink.fileNode(i);
            ++l.count;
        }
    }
    fileCounted();
}

} // namespace pelto
