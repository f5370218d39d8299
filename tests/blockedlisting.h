// Makes the listing of one folder (told by its inode) wait, as a stalled
// network mount does, until release() or the end of the scope. Shared by the
// tests and the benchmarks.
#pragma once

#include "platform/folderread.h"

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace testing {

class BlockedListingOf {
public:
    explicit BlockedListingOf(ino_t ino) {
        pelto::setListingHook([this, ino](int fd) {
            struct stat s;
            if (::fstat(fd, &s) != 0 || s.st_ino != ino) return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_blocked = true;
            m_cv.wait(lock, [this] { return m_released; });
        });
    }
    ~BlockedListingOf() {
        release();
        pelto::setListingHook({});
    }
    BlockedListingOf(const BlockedListingOf&) = delete;
    BlockedListingOf& operator=(const BlockedListingOf&) = delete;
    bool blocked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocked;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_blocked = false, m_released = false;
};

} // namespace testing
