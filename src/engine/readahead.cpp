#include "engine/readahead.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace pelto {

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

// The jobs that read a folder's subfolders ahead, from entry `from` on, by
// the walk's own rules: no folder it passes over by its name, no files or
// plain links, no links on a virtual file system, nothing on the skip list. `path` is the folder's,
// ending in "/"; `fd` its descriptor, shared (as a copy) by the jobs.
AheadJobs subfolderJobs(const FolderEntries& list, size_t from, int fd, std::string_view path,
                        bool virtualFs, bool contents, const std::shared_ptr<const Place>& place,
                        const WalkRequest& request) {
    AheadJobs jobs;
    std::shared_ptr<ParentFd> parent;
    for (size_t i = from; i < list.entries.size(); ++i) {
        const FolderEntries::Entry& e = list.entries[i];
        const std::string_view name = list.name(e);
        if (passesOverFolder(request.options, name) || e.kind == FolderEntries::File || e.kind == FolderEntries::Link ||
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

void ReadAhead::startLocal() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mostHeld = std::min(m_mostHeld, kLocalHeld);
        m_local = true;
    }
    startHelpers(kLocalThreads);
}

void ReadAhead::startHelpers(int n) {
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

void ReadAhead::stop() {
    Queue queued; // closed after the lock is let go
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    queued.swap(m_queue);
    m_work.notify_all();
    m_done.notify_all();
}

void ReadAhead::schedule(const AheadJobs& jobs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    enqueue(jobs);
    m_work.notify_all();
}

void ReadAhead::entered(FolderId id) {
    std::lock_guard<std::mutex> lock(m_seenMutex);
    m_seen.insert(id);
}

void ReadAhead::drop(AheadJobs& jobs) {
    if (jobs.empty()) return;
    Gone gone; // closed after the lock is let go
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& j : jobs) dropLocked(j.second, gone);
        m_work.notify_all();
    }
    jobs.clear();
}

void ReadAhead::dropLocked(const std::shared_ptr<AheadJob>& job, Gone& gone) {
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

void ReadAhead::work() {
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

std::shared_ptr<AheadJob> ReadAhead::takeNext() {
    std::shared_ptr<AheadJob> job = *m_queue.begin();
    m_queue.erase(m_queue.begin());
    job->state = AheadJob::Running;
    ++m_held;
    return job;
}

void ReadAhead::runJob(std::unique_lock<std::mutex>& lock, AheadJob& job) {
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

bool ReadAhead::claim(const AheadJob& job, const Opened& o, bool& virtualFs) {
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

Opened ReadAhead::read(AheadJob& job, std::int64_t& waited) {
    const std::int64_t started = nowUs();
    Opened o = openFolder(job.parent->fd, job.name.c_str());
    o.place = job.place;
    job.parent.reset();
    const std::int64_t opened = nowUs();
    bool virtualFs = false;
    if (o.fd >= 0 && claim(job, o, virtualFs)) {
        // A folder is a result (and its contents with it) only when its own
        // metadata passes too, as the walk asks of the same opened folder.
        if (job.contents) {
            const EntryMetadata meta = metadataOf(o.st);
            job.contents = m_request.criteria.passesFolderMetadata(&meta);
        }
        const bool contents = job.contents;
        readFolder(
            o.fd, o.entries,
            [this, contents](std::string_view n) {
                return passesName(m_request.criteria, n, contents);
            },
            true, lookupOf(m_request.criteria));
        o.read = true;
        o.ahead = subfolderJobs(o.entries, 0, o.fd, job.path, virtualFs, job.contents, job.place,
                                m_request);
    }
    waited = waitedUs(opened - started, opened, o.entries.entries.size());
    return o;
}

Opened ReadAhead::finish(AheadJob& job, Opened o, std::int64_t waited) {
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

void ReadAhead::enqueue(const AheadJobs& jobs) {
    auto next = m_queue.end();
    for (auto j = jobs.rbegin(); j != jobs.rend(); ++j)
        next =
            j == jobs.rbegin() ? m_queue.insert(j->second).first : m_queue.insert(next, j->second);
}

void ReadAhead::letGo() {
    --m_held;
    if (m_full && m_held <= m_mostHeld / 2) {
        m_full = false;
        m_work.notify_all();
    }
}

} // namespace pelto
