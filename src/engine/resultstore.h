// The results of a search as typed records: per result its name (bytes, kept
// in an arena), the folder that holds it (an index into a folder table that
// keeps each folder once, as its parent and its own name), its size in bytes,
// its modification time and whether it is a folder. The grid, the results tree, the filter, the
// opening of a row and pelto-find all read it; texts are made at the edge.
#pragma once

#include "platform/chunkedvector.h"
#include "platform/folderread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelto {

class ResultStore {
public:
    using FolderIndex = std::uint32_t;
    using Index = std::int64_t;
    static constexpr FolderIndex kNoFolder = 0xFFFFFFFFu;
    enum Flags : std::uint8_t {
        IsFolder = 1,    // a folder row ("[Dir]"), coloured in the grid
        SizeUnknown = 2, // its size could not be read: it fails every size bound
    };

    ResultStore();
    ~ResultStore();
    ResultStore(ResultStore&&) noexcept;
    ResultStore& operator=(ResultStore&&) noexcept;

    // ---- folders
    // A folder of the walk. The root is added with no parent and its whole
    // path as its name ("/home/ann/"); every other folder by its own name
    // under its parent. Paths end in "/".
    FolderIndex addFolder(FolderIndex parent, std::string_view name);
    // Folders are numbered from folderBase() to folderCount() - 1.
    FolderIndex folderCount() const { return m_folderBase + FolderIndex(m_folders.size()); }
    FolderIndex folderParent(FolderIndex f) const { return m_folders[f - m_folderBase].parent; }
    std::string_view folderName(FolderIndex f) const;
    // The folder's whole path with a trailing "/", built from its parents.
    std::string folderPath(FolderIndex f) const;
    // The same without building it again when asked for the same folder:
    // valid until the next call.
    const std::string& folderPathCached(FolderIndex f) const;

    // ---- results
    // `modified`: seconds since 1970, kNoTime when it could not be read.
    Index add(FolderIndex folder, std::string_view name, std::uint64_t size, std::uint8_t flags,
              std::int64_t modified = kNoTime);
    // Results are numbered from resultBase() to count() - 1.
    Index count() const { return m_resultBase + Index(m_records.size()); }
    std::string_view name(Index i) const { return text(record(i).name() & kTextBits); }
    FolderIndex folder(Index i) const { return record(i).folder; }
    std::uint64_t size(Index i) const { return record(i).size(); }
    bool isFolder(Index i) const { return record(i).flags() & IsFolder; }
    bool sizeKnown(Index i) const { return !(record(i).flags() & SizeUnknown); }
    std::int64_t modified(Index i) const { return record(i).modified(); }
    // What the walk knew of the entry: its size (0 for a folder) and time.
    EntryMetadata metadata(Index i) const { return {isFolder(i) ? 0 : size(i), modified(i)}; }
    std::string fullPath(Index i) const;
    // A search of contents: the first matching line of a result (its number
    // from 1, and its text), kept apart from the records so that a search of
    // names pays nothing for it. 0 and empty when none was set.
    void setLine(Index i, std::int64_t number, std::string_view text);
    std::int64_t lineNumber(Index i) const;
    std::string_view line(Index i) const;
    // Asks for a record, then (once it is at hand) its name, to be fetched
    // into the cache: for loops that visit records out of order.
    void prefetch(Index i) const { __builtin_prefetch(&record(i)); }
    void prefetchName(Index i) const {
        __builtin_prefetch(text(record(i).name() & kTextBits).data());
    }

    // Takes over another store's folders and results, which continue this
    // one's numbering: `batch` was made with `continuing(*this)` or from a
    // store of the same length. Used to hand a worker's results to a window.
    void append(ResultStore&& batch);
    // An empty store whose folder and result numbering starts where this
    // one ends, for a batch that will be appended to it.
    static ResultStore continuing(FolderIndex folders, Index results);
    FolderIndex folderBase() const { return m_folderBase; }
    Index resultBase() const { return m_resultBase; }

    void clear();
    size_t memoryBytes() const;

private:
    // 28 bytes, in words of four: the size, the name's text in the arena
    // with the flags in its top two bits, the folder and the time.
    struct Record {
        std::uint32_t sizeWords[2];
        std::uint32_t nameWords[2];
        FolderIndex folder;
        std::uint32_t timeWords[2];
        std::uint64_t size() const { return std::uint64_t(sizeWords[1]) << 32 | sizeWords[0]; }
        std::uint64_t name() const { return std::uint64_t(nameWords[1]) << 32 | nameWords[0]; }
        std::uint8_t flags() const { return std::uint8_t(nameWords[1] >> 30); }
        std::int64_t modified() const {
            return std::int64_t(std::uint64_t(timeWords[1]) << 32 | timeWords[0]);
        }
        static Record make(std::uint64_t size, std::uint64_t text, FolderIndex folder,
                           std::uint8_t flags, std::int64_t modified) {
            const std::uint64_t name = text | std::uint64_t(flags & 3) << 62;
            const auto time = std::uint64_t(modified);
            return {{std::uint32_t(size), std::uint32_t(size >> 32)},
                    {std::uint32_t(name), std::uint32_t(name >> 32)},
                    folder,
                    {std::uint32_t(time), std::uint32_t(time >> 32)}};
        }
    };
    static_assert(sizeof(Record) == 28);
    struct Folder {
        FolderIndex parent;
        std::uint32_t pad;
        std::uint64_t name;
    };
    // A text in the arena: chunk (22 bits, four million of a megabyte), offset
    // (20 bits), length (20 bits).
    static constexpr std::uint64_t kTextBits = (std::uint64_t(1) << 62) - 1;
    std::uint64_t store(std::string_view bytes);
    std::string_view text(std::uint64_t ref) const {
        return {m_chunks[ref >> 40].get() + ((ref >> 20) & 0xFFFFF), size_t(ref & 0xFFFFF)};
    }
    const Record& record(Index i) const { return m_records[size_t(i - m_resultBase)]; }

    // By blocks: a store grows batch by batch to a million records without
    // copying them again or holding a doubled reserve.
    ChunkedVector<Record, 12> m_records;
    ChunkedVector<Folder, 12> m_folders;
    struct Line {
        std::int64_t number;
        std::uint64_t text;
    };
    std::vector<Line> m_lines;                     // by result from m_resultBase, when any was set
    std::vector<std::unique_ptr<char[]>> m_chunks; // the name arena
    size_t m_chunkSize = 0, m_chunkUsed = 0;       // of the last chunk
    FolderIndex m_folderBase = 0;
    Index m_resultBase = 0;
    mutable FolderIndex m_cachedFolder = kNoFolder;
    mutable std::string m_cachedPath;
};

} // namespace pelto
