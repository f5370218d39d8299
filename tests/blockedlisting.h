// Makes the listing of one folder (told by its inode) wait, as a stalled
// network mount does, until release() or the end of the scope. Shared by the
// tests and the benchmarks.
//
// A worker that was let go of may still sit in the hook when this ends, and
// wakes only after it: what the hook uses is shared with it, never this
// object's own.
#pragma once

#include "platform/folderread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace testing {

class BlockedListingOf {
public:
    explicit BlockedListingOf(ino_t ino) : m_state(std::make_shared<State>()) {
        pelto::setListingHook([state = m_state, ino](int fd) {
            struct stat s;
            if (::fstat(fd, &s) != 0 || s.st_ino != ino) return;
            std::unique_lock<std::mutex> lock(state->mutex);
            state->blocked = true;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->released; });
        });
    }
    ~BlockedListingOf() {
        release();
        pelto::setListingHook({});
    }
    BlockedListingOf(const BlockedListingOf&) = delete;
    BlockedListingOf& operator=(const BlockedListingOf&) = delete;
    bool blocked() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->blocked;
    }
    // Waits (up to a generous limit) until a listing blocks here.
    bool waitBlocked(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->cv.wait_for(lock, limit, [this] { return m_state->blocked; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool blocked = false, released = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace testing
