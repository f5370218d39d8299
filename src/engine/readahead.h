// The read-ahead of the folder walk, and what the walk and it share: the
// table of folders entered, where a folder comes in the walk's order, a
// folder opened and perhaps read. Internal to the walk: included by
// walk.cpp and readahead.cpp only.
#pragma once

#include "engine/walk.h"
#include "platform/folderread.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelto {

// The read-ahead starts when six of the last eight folders were slow to open
// or to list (half a millisecond, beyond what the folder's size explains), or
// the last three very slow (five milliseconds).
constexpr int kSlowOfEight = 6;
constexpr std::int64_t kSlowUs = 500, kVerySlowUs = 5000;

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

    bool contains(FolderId id) const {
        if (id.dev == 0 && id.ino == 0) return m_hasZero;
        if (m_slots.empty()) return false;
        for (size_t i = slotOf(id);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == id) return true;
            if (m_slots[i].dev == 0 && m_slots[i].ino == 0) return false;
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

// The walk's name step: whether an entry passes on its name, in a folder
// whose entries are results whatever their names (`contents`) or not.
inline bool passesName(const SearchCriteria& criteria, std::string_view name, bool contents) {
    return contents || criteria.passesNameBytes(name.data(), qsizetype(name.size()));
}

// What a listing looks up of the entries that pass on their name: a search
// of contents without bounds on size or time learns each file's metadata
// from its reader, which opens it anyway.
inline Lookup lookupOf(const SearchCriteria& criteria) {
    return criteria.contents.given() && !criteria.size.given() && !criteria.modified.given()
               ? Lookup::TypeOnly
               : Lookup::Metadata;
}

inline std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where a folder comes in the walk's order: its entry in its parent's
// listing, below its parent's place. A folder's subfolders share its place.
struct Place {
    std::shared_ptr<const Place> parent; // none for the first folder
    std::uint32_t entry = 0;
    std::uint32_t depth = 0;
};

// Whether the walk enters `a` before `b`: a folder before what lies below it,
// and that before the folder's next sibling.
bool before(const Place* a, const Place* b);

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
Opened openFolder(int parent, const char* name);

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
                        const WalkRequest& request);

// How long a folder kept its reader waiting: its opening, or its listing
// less what the folder's size explains (5 us an entry).
std::int64_t waitedUs(std::int64_t openingUs, std::int64_t listStartedUs, size_t entries);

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

    // Holding at most `mostHeld` listings read and not yet taken.
    ReadAhead(const WalkRequest& request, const FolderIds& entered, size_t mostHeld)
        : m_request(request), m_seen(entered), m_budget(mostHeld), m_mostHeld(mostHeld) {}

    // A few helpers, holding few listings, until their calls prove slow.
    void startLocal();
    // A helper the system will not make (a process limit) is done without:
    // the walk reads every folder no helper took itself.
    void startHelpers(int n);
    // Ends the helpers as soon as each is out of the call it is in.
    void stop();
    // Queues jobs for the subfolders of a folder the walk read itself.
    void schedule(const AheadJobs& jobs);
    // A folder the walk entered on its own: nothing need read it again.
    void entered(FolderId id);
    // The job's result once a helper has it (or taken from the queue and
    // done by the walk itself); false when `stopped` said stop first.
    template <typename Stopped> bool take(const std::shared_ptr<AheadJob>& job, Stopped stopped) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (job->state != AheadJob::Done && m_busy == m_threads && m_threads < kMostThreads &&
            !m_queue.empty() && __builtin_popcount(m_recentSlow & 0xFFu) >= kSlowOfEight) {
            // The helpers are what the walk waits for, and they wait on the
            // system.
            m_mostHeld = m_budget;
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
    void drop(AheadJobs& jobs);

private:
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

    void dropLocked(const std::shared_ptr<AheadJob>& job, Gone& gone);

    // A helper: takes the next job and reads it, hands it over and takes
    // the next under one hold of the mutex.
    void work();

    // The job the walk will need soonest, taken from the queue. With the
    // mutex held.
    std::shared_ptr<AheadJob> takeNext();

    // Reads a job taken from the queue without the mutex, then hands it
    // over with it: `lock` holds m_mutex before and after.
    void runJob(std::unique_lock<std::mutex>& lock, AheadJob& job);

    // Whether a helper reads the opened folder: not a link into a virtual
    // file system (listed as a file), not a folder read once already
    // (reached again through a link), not after a stop. The file system's
    // type is asked once per device. (A job dropped meanwhile is read all
    // the same, and let go when done.)
    bool claim(const AheadJob& job, const Opened& o, bool& virtualFs);

    // Opens, looks up and reads the job's folder and makes the jobs for the
    // subfolders the walk will enter, by the walk's own rules.
    Opened read(AheadJob& job, std::int64_t& waited);

    // With the mutex held: the listing goes to the walk and its subfolders
    // to the queue; what the walk will no longer take comes back, to be
    // closed without the mutex.
    Opened finish(AheadJob& job, Opened o, std::int64_t waited);

    // One folder's subfolders, in entry order, lie together in the queue's
    // order: placed from the last, each goes in just before the one after.
    void enqueue(const AheadJobs& jobs);

    // One listing fewer held. Helpers that stopped at the most held go on
    // once half of it is free: woken together, not once per listing.
    void letGo();

    const WalkRequest m_request; // a copy: helpers may outlive the walk
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    Queue m_queue;
    // Apart from the queue's, so that a helper claiming a folder does not
    // hold up the walk.
    std::mutex m_seenMutex;
    FolderIds m_seen; // folders read, by the walk or ahead of it
    std::unordered_map<dev_t, bool> m_virtual;
    const size_t m_budget; // listings held at most, sized from the process's limit
    size_t m_mostHeld;     // listings being read or read and not yet taken
    size_t m_held = 0;
    bool m_full = false;  // helpers wait for letGo() to free half of m_mostHeld
    bool m_local = false; // helpers for a fast disk: the walk reads too while it waits
    const AheadJob* m_awaited = nullptr; // the job the walk waits for
    int m_threads = 0, m_busy = 0;       // helpers started, and those reading
    bool m_cannotStart = false;          // the system refused a helper
    unsigned m_recentSlow = 0;           // one bit per job, the last one lowest: slow
    std::atomic<bool> m_stopping{false}; // set with m_mutex held
};

} // namespace pelto
