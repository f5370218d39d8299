// Reading a folder whole: every entry's name, what it is and, where asked,
// its size, sorted by name. The walk reads each folder this way, so what it
// reports never depends on the order the file system lists entries in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pelto {

struct FolderEntries {
    enum Kind : std::uint8_t {
        File,         // anything that is not a folder (devices, pipes ... included)
        Folder,       // a real folder
        LinkToFolder, // a symbolic link that leads to a folder
        Link,         // any other symbolic link (a dangling one too): a file
    };
    enum Flags : std::uint8_t { SizeRead = 1, SizeFailed = 2 };
    struct Entry {
        std::uint32_t nameOffset;
        std::uint16_t nameLength;
        Kind kind;
        std::uint8_t flags;
        int err; // errno of a failed size lookup
        std::uint64_t size;
    };
    std::string names;
    std::vector<Entry> entries;
    int err = 0; // errno when the listing failed (the entries read until then are kept)

    std::string_view name(const Entry& e) const {
        return {names.data() + e.nameOffset, e.nameLength};
    }
    void clear() {
        names.clear();
        entries.clear();
        err = 0;
    }
};

// Reads the open folder `fd` (freshly opened: read from where it stands;
// it stays open) into `out`, sorted by name.
// `wantsSize(name)` is asked for every entry that is not a folder: when it
// answers true the entry's size is read (a link's target's size). A link to
// a folder, a regular file and a folder have sizes; anything else size 0.
// "." and ".." are left out.
// `byName` false keeps the file system's order (for measuring what the
// sorting costs).
void readFolder(int fd, FolderEntries& out, const std::function<bool(std::string_view)>& wantsSize,
                bool byName = true);

// The order of names in a folder, the grid's name order: without regard to
// case, then with it; names that are not valid UTF-8 compare by their
// decoded text.
int compareNameBytes(std::string_view a, std::string_view b);

// Opens a folder relative to an open one (or a path when dirfd is AT_FDCWD),
// following links: a descriptor, or -1 with errno set.
int openFolderAt(int dirfd, const char* name);

// Whether the open folder lies on one of the kernel's virtual file systems
// (proc, sysfs, cgroup, debugfs ...), whose links the walk never follows.
bool onVirtualFileSystem(int fd);

// For tests: called with every folder's descriptor just before it is read,
// on the thread that reads it; it may block, as a stalled network mount does.
using ListingHook = std::function<void(int fd)>;
void setListingHook(ListingHook hook);

} // namespace pelto
