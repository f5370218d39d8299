// Reading a folder whole: every entry's name, what it is and, where asked,
// its size, sorted by name. The walk reads each folder this way, so what it
// reports never depends on the order the file system lists entries in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace pelto {

// A modification time that could not be read.
constexpr std::int64_t kNoTime = INT64_MIN;

// What one lookup of an entry (fstatat, following a link) tells.
struct EntryMetadata {
    std::uint64_t size = 0;          // a regular file's or a folder's size; 0 for anything else
    std::int64_t modified = kNoTime; // seconds since 1970 (UTC), rounded down
    bool regular = false;            // a regular file (a FIFO, socket or device is not)
};
// The metadata of a stat record (an entry's lookup, or an opened folder's).
EntryMetadata metadataOf(const struct stat& st);

struct FolderEntries {
    enum Kind : std::uint8_t {
        File,         // anything that is not a folder (devices, pipes ... included)
        Folder,       // a real folder
        LinkToFolder, // a symbolic link that leads to a folder
        Link,         // any other symbolic link (a dangling one too): a file
    };
    enum Flags : std::uint8_t {
        Selected = 1,     // `select` chose it: it was looked up
        LookedUp = 2,     // its metadata was read (selected, or a link)
        LookupFailed = 4, // selected, and its lookup failed (err says why)
    };
    struct Entry {
        std::uint32_t nameOffset;
        std::uint16_t nameLength;
        Kind kind;
        std::uint8_t flags;
        int err; // errno of a failed lookup
        EntryMetadata meta;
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
// `select(name)` is asked for every entry that is not a folder (links
// included); the entries it chooses are marked Selected and looked up, their
// metadata read (a link's target's). A link is looked up whatever the
// answer, to tell whether it leads to a folder; a dangling one is a file of
// size 0, not a failed lookup. "." and ".." are left out.
// With `lookup` TypeOnly a chosen entry that is no link is not looked up:
// it is marked Selected only, and its metadata tells just whether the listing
// says it is a regular file (for a search whose reader of each file learns
// the rest when it opens it).
// `byName` false keeps the file system's order (for measuring what the
// sorting costs).
enum class Lookup : bool { Metadata, TypeOnly };
void readFolder(int fd, FolderEntries& out, const std::function<bool(std::string_view)>& select,
                bool byName = true, Lookup lookup = Lookup::Metadata);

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
