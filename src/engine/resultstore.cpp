/*
 * Keeps a search's results as fixed 28-byte records plus a folder table, with every name and
 * matched line copied into a chunked byte arena and referred to by one packed 64-bit number.
 * Folder paths are never stored whole: folderPath rebuilds them by following parent indices up to
 * kNoFolder. A worker fills a store made by continuing(), and append() copies that batch into the
 * window's store so the numbering carries on. After append() the batch is left empty.
 */
#include "engine/resultstore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pelto {

namespace {
// A text reference packs the chunk index from bit 40, the offset at bits 20 to 39 and the length
// at bits 0 to 19, so no chunk may be larger than kChunk.
constexpr size_t kChunk = size_t(1) << 20; // offsets hold 20 bits
constexpr size_t kLongest = kChunk - 1;    // lengths hold 20 bits
} // namespace

ResultStore::ResultStore() = default;
ResultStore::~ResultStore() = default;
ResultStore::ResultStore(ResultStore&&) noexcept = default;
ResultStore& ResultStore::operator=(ResultStore&&) noexcept = default;

std::uint64_t ResultStore::store(std::string_view bytes) {
    // Texts longer than kLongest bytes are cut to that length, so the length always fits its 20
    // bits.
    const size_t n = std::min(bytes.size(), kLongest);
    // A text never spans two chunks. For example, 10 bytes when 4090 of a 4096-byte first chunk
    // are used start a new chunk of kChunk bytes, and the reference is (1 << 40) | 10.
    if (m_chunks.empty() || m_chunkUsed + n > m_chunkSize) {
        // Small batches start small; the window's store grows to whole chunks.
        m_chunkSize = m_chunks.empty() ? std::max<size_t>(4096, n) : kChunk;
        m_chunkSize = std::max(m_chunkSize, n);
        // A fifth of 2^22 chunks would need bit 62, where a record keeps its flags.
        if (m_chunks.size() >> 22) throw std::bad_alloc(); // a reference holds 22 bits
        m_chunks.emplace_back(new char[m_chunkSize]);
        m_chunkUsed = 0;
    }
    std::memcpy(m_chunks.back().get() + m_chunkUsed, bytes.data(), n);
    const std::uint64_t ref =
        (std::uint64_t(m_chunks.size() - 1) << 40) | (std::uint64_t(m_chunkUsed) << 20) | n;
    m_chunkUsed += n;
    return ref;
}

ResultStore::FolderIndex ResultStore::addFolder(FolderIndex parent, std::string_view name) {
    m_folders.push_back({parent, 0, store(name)});
    return folderCount() - 1;
}

std::string_view ResultStore::folderName(FolderIndex f) const {
    return text(m_folders[f - m_folderBase].name);
}

std::string ResultStore::folderPath(FolderIndex f) const {
    // Collected upwards, then put together: no recursion, however deep.
    std::vector<std::string_view> parts;
    size_t length = 0;
    // Only the root has kNoFolder as its parent, so the loop ends there.
    for (FolderIndex at = f; at != kNoFolder; at = folderParent(at)) {
        parts.push_back(folderName(at));
        length += parts.back().size() + 1;
    }
    std::string path;
    path.reserve(length);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        path.append(*it);
        // The root's name already ends in '/'. So root "/home/ann/" and child "docs" give
        // "/home/ann/docs/" without a doubled slash.
        if (path.empty() || path.back() != '/') path.push_back('/');
    }
    return path;
}

const std::string& ResultStore::folderPathCached(FolderIndex f) const {
    // The cache is keyed only on the folder index; clear() resets it to kNoFolder.
    if (f != m_cachedFolder) {
        m_cachedPath = folderPath(f);
        m_cachedFolder = f;
    }
    return m_cachedPath;
}

ResultStore::Index ResultStore::add(FolderIndex folder, std::string_view name, std::uint64_t size,
                                    std::uint8_t flags, std::int64_t modified) {
    m_records.push_back(Record::make(size, store(name), folder, flags, modified));
    return count() - 1;
}

void ResultStore::setLine(Index i, std::int64_t number, std::string_view text) {
    const size_t at = size_t(i - m_resultBase);
    // Results skipped in between get number 0, which line() and lineNumber() read as no line.
    if (m_lines.size() <= at) m_lines.resize(at + 1, Line{0, 0});
    m_lines[at] = {number, store(text)};
}

std::int64_t ResultStore::lineNumber(Index i) const {
    const size_t at = size_t(i - m_resultBase);
    return at < m_lines.size() ? m_lines[at].number : 0;
}

std::string_view ResultStore::line(Index i) const {
    const size_t at = size_t(i - m_resultBase);
    return at < m_lines.size() && m_lines[at].number ? text(m_lines[at].text) : std::string_view();
}

std::string ResultStore::fullPath(Index i) const {
    std::string path = folderPath(folder(i));
    path.append(name(i));
    return path;
}

ResultStore ResultStore::continuing(FolderIndex folders, Index results) {
    ResultStore s;
    s.m_folderBase = folders;
    s.m_resultBase = results;
    return s;
}

void ResultStore::append(ResultStore&& batch) {
    // The batch's texts are copied into this arena (its last chunk is
    // rarely full, so taking its chunks over would waste more than it saves).
    for (size_t i = 0; i < batch.m_folders.size(); ++i) {
        const Folder& f = batch.m_folders[i];
        m_folders.push_back({f.parent, 0, store(batch.text(f.name))});
    }
    const size_t before = m_records.size();
    for (size_t i = 0; i < batch.m_records.size(); ++i) {
        const Record& r = batch.m_records[i];
        // The flags are masked off the old reference and given to make() apart, so they land again
        // in the top two bits.
        m_records.push_back(Record::make(r.size(), store(batch.text(r.name() & kTextBits)),
                                         r.folder, r.flags(), r.modified()));
    }
    if (!batch.m_lines.empty()) {
        // Results before the batch that have no line are padded with {0, 0}, so the batch's lines
        // line up with its records.
        m_lines.resize(before, Line{0, 0});
        for (const Line& l : batch.m_lines)
            m_lines.push_back({l.number, l.number ? store(batch.text(l.text)) : 0});
    }
    batch.clear();
}

void ResultStore::clear() {
    m_records.clear();
    m_folders.clear();
    m_lines.clear();
    m_chunks.clear();
    m_chunkSize = m_chunkUsed = 0;
    m_folderBase = 0;
    m_resultBase = 0;
    m_cachedFolder = kNoFolder;
    m_cachedPath.clear();
}

size_t ResultStore::memoryBytes() const {
    size_t chunks = 0;
    // Every chunk but the last is counted as a whole kChunk.
    if (!m_chunks.empty()) chunks = (m_chunks.size() - 1) * kChunk + m_chunkSize;
    return m_records.capacity() * sizeof(Record) + m_folders.capacity() * sizeof(Folder) +
           m_lines.capacity() * sizeof(Line) + chunks;
}

} // namespace pelto
