/*
 * Lists a folder through its own descriptor with getdents64, leaving out "." and "..", and gives
 * each entry a kind; entries that the caller's predicate chooses also get their metadata from
 * fstatat. Names are packed into one string, and each entry refers to its name by offset and
 * length; entries are then sorted with a byte comparison that ignores case. A test hook, guarded
 * by a mutex and an atomic flag, is called with each descriptor before the folder is read. Helpers
 * open a folder relative to another, tell whether a descriptor lies on a kernel virtual file
 * system, and turn a stat record into EntryMetadata.
 */
#include "platform/folderread.h"

#include "platform/platform.h"
#include "platform/sortorder.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pelto {

namespace {
// Guards listingHook(). readFolder copies the hook under this lock and calls the copy unlocked, so
// a hook that blocks never holds the lock against setListingHook.
std::mutex hookMutex;
std::atomic<bool> hookSet{false}; // read first: no lock per listing without a hook
// A function-local static, built on first use, so no order of static initialisation across files
// matters.
ListingHook& listingHook() {
    static ListingHook hook;
    return hook;
}
} // namespace

// The flag is set under the same lock as the hook. An empty hook clears it, and readFolder then
// skips the lock entirely.
void setListingHook(ListingHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    hookSet = bool(hook);
    listingHook() = std::move(hook);
}

// Compares byte by byte with ASCII letters folded to lower case. At the first position where
// either byte is 128 or above, the whole pair is decoded and compared as text instead. When the
// folded prefixes are equal, length decides, then a plain byte comparison: "a" < "B" (97 < 98),
// "ab" < "AbC" by length, and "A" < "a" because 65 < 97.
int compareNameBytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 128 || y >= 128) {
            return compareCellText(decodeName(a.data(), qsizetype(a.size())),
                                   decodeName(b.data(), qsizetype(b.size())));
        }
        // Unsigned wrap-around makes this one test for 'A' .. 'Z'. A byte below 'A' becomes a huge
        // value, so 'a' (97 - 65 = 32) is left alone, while 'C' (2) becomes 'c'.
        if (x - 'A' < 26u) x += 32;
        if (y - 'A' < 26u) y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    // A name that is a prefix of the other sorts first, whatever the case.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Only names that differ just in case reach this point; the result is normalised to -1, 0 or
    // 1.
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Retries only on EINTR; any other failure returns -1 with errno as openat left it. O_CLOEXEC
// keeps the descriptor out of programs this process starts.
int openFolderAt(int dirfd, const char* name) {
    for (;;) {
        const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// A failed fstatfs returns false, so a file system that cannot be queried counts as a real one.
bool onVirtualFileSystem(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    // Compared as unsigned long, so a signed f_type whose top bit is set still equals its
    // constant.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
        return true;
    default:
        return false;
    }
}

// Size is kept only for regular files and folders; for anything else it is 0.
EntryMetadata metadataOf(const struct stat& st) {
    EntryMetadata m;
    m.size = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? std::uint64_t(st.st_size) : 0;
    m.regular = S_ISREG(st.st_mode);
    // tv_nsec lies in 0 .. 999,999,999, so tv_sec is the second it falls in,
    // before 1970 too. The one value that means "no time" is never a real one.
    m.modified = st.st_mtim.tv_sec == kNoTime ? kNoTime + 1 : std::int64_t(st.st_mtim.tv_sec);
    return m;
}

// Entries are appended in the order getdents64 returns them. Each entry's nameOffset is the length
// of out.names before its name is appended, so offsets stay valid after sorting, which moves only
// the Entry records.
void readFolder(int fd, FolderEntries& out, const std::function<bool(std::string_view)>& select,
                bool byName, Lookup lookup) {
    out.clear();
    // Relaxed load: when no hook was ever set, the listing never touches the mutex.
    if (hookSet.load(std::memory_order_relaxed)) {
        ListingHook hook;
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            hook = listingHook();
        }
        // Called outside the lock, so a blocking hook delays only this listing.
        if (hook) hook(fd);
    }
    // The folder's own descriptor, read with getdents64: no second
    // descriptor and no stream around it.
    alignas(8) char buffer[32768];
    for (;;) {
        // Reads from the descriptor's current position, which is why the folder must be freshly
        // opened. A result of 0 is the end of the listing.
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            // An error ends the listing but keeps the entries read so far; a listing that reaches
            // its end leaves err at 0.
            out.err = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            // The cursor advances before any continue below, so skipped entries still move it by
            // their record length.
            at += e->d_reclen;
            const char* n = e->d_name;
            // Skips exactly "." and ".."; a name such as "..x" is kept.
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            const size_t len = std::strlen(n);
            FolderEntries::Entry entry{
                std::uint32_t(out.names.size()), std::uint16_t(len), FolderEntries::File, 0, 0, {}};
            unsigned char type = e->d_type;
            // When d_type is not filled in, one lookup without following links supplies it, and a
            // failed lookup makes the entry a regular file.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(st.st_mode)   ? DT_DIR
                           : S_ISLNK(st.st_mode) ? DT_LNK
                           : S_ISREG(st.st_mode) ? DT_REG
                                                 : DT_FIFO; // or any other that is no file of text
                else
                    type = DT_REG;
            }
            // Folders are never offered to select and never looked up.
            if (type == DT_DIR) {
                entry.kind = FolderEntries::Folder;
            } else {
                const bool selected = select(std::string_view(n, len));
                if (selected) entry.flags = FolderEntries::Selected;
                if (type == DT_LNK) {
                    // What a link leads to decides whether it is walked as a folder.
                    struct stat st;
                    // Follows the link (flags 0), so a link to a folder becomes LinkToFolder and
                    // its metadata is the target's.
                    if (::fstatat(fd, n, &st, 0) == 0) {
                        entry.kind = S_ISDIR(st.st_mode) ? FolderEntries::LinkToFolder
                                                         : FolderEntries::Link;
                        entry.meta = metadataOf(st);
                    } else {
                        entry.kind = FolderEntries::Link; // dangling: a file of size 0
                    }
                    // Marked LookedUp even when the link is dangling, but never LookupFailed.
                    entry.flags |= FolderEntries::LookedUp;
                } else if (selected && lookup == Lookup::TypeOnly) {
                    // No lookup at all: regular only reflects what d_type reported, and size and
                    // modified keep their defaults.
                    entry.meta.regular = type == DT_REG;
                } else if (selected) {
                    struct stat st;
                    entry.flags |= FolderEntries::LookedUp;
                    if (::fstatat(fd, n, &st, 0) == 0) {
                        entry.meta = metadataOf(st);
                    } else {
                        entry.flags |= FolderEntries::LookupFailed;
                        // errno is kept in the entry, which stays in the listing with default
                        // metadata.
                        entry.err = errno;
                    }
                }
            }
            // The name is appended after the offset was taken from the string's size, so offset
            // and length address exactly these bytes.
            out.names.append(n, len);
            out.entries.push_back(entry);
        }
    }
    // With byName false, entries keep the order getdents64 returned them in.
    if (byName)
        std::sort(out.entries.begin(), out.entries.end(),
                  [&out](const FolderEntries::Entry& a, const FolderEntries::Entry& b) {
                      return compareNameBytes(out.name(a), out.name(b)) < 0;
                  });
}

} // namespace pelto
