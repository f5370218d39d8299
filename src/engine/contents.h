// The text inside files: a pattern compiled once (PCRE2 with its JIT) and a
// reader that looks for it in one file, in large blocks, never holding the
// whole file. A match never spans a line break; the first matching line is
// what a search shows. Shared by the window and pelto-find; a pattern may be
// used by many readers at once, each reader by one thread.
#pragma once

#include "platform/folderread.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelto {

struct ContentsOptions {
    bool matchCase = false; // else case-blind, by Unicode case folding
    bool regex = false;     // PCRE2 syntax; else the text is a literal
    bool binary = false;    // search files with a NUL in their first 8 KiB too
};

// A compiled pattern. Files are read as UTF-8 (bytes that are not UTF-8 never
// match a character of the pattern), or decoded from UTF-16 when they start
// with its byte-order mark.
class ContentsPattern {
public:
    // Null, with the reason in `error`, when the pattern does not compile.
    // `fastLiterals` false leaves every pattern to PCRE2 (to check the fast
    // way of finding literals against it).
    static std::shared_ptr<const ContentsPattern>
    compile(const QString& text, ContentsOptions options, QString* error, bool fastLiterals = true);
    ~ContentsPattern();
    ContentsPattern(const ContentsPattern&) = delete;
    ContentsPattern& operator=(const ContentsPattern&) = delete;
    const ContentsOptions& options() const { return m_options; }
    const QString& text() const { return m_text; }

private:
    friend class ContentsReader;
    ContentsPattern() = default;
    void* m_code = nullptr; // pcre2_code_8
    bool m_jit = false;
    // A literal whose every match is a run of bytes equal to these (letters
    // in either case when `caseBlind`) is found without PCRE2: its two
    // rarest bytes are looked for 16 places at a time, then the rest
    // compared. With `m_required`, the bytes are only what every match of
    // a regular expression holds, and PCRE2 is asked about the lines that
    // hold them. Empty when the pattern has no such literal.
    std::string m_literal; // folded to lower case when case-blind
    bool m_required = false;
    bool m_caseBlind = false;
    size_t m_rare1 = 0, m_rare2 = 0; // offsets of the two rarest bytes
    ContentsOptions m_options;
    QString m_text;
};

// What reading one file found.
struct ContentsVerdict {
    enum Status : std::uint8_t {
        NoMatch,
        Match,
        Binary,     // skipped: a NUL in its first 8 KiB, binary files not searched
        NotRegular, // a FIFO, socket or device (never opened), or a folder
        Unreadable, // could not be opened or read: `err` says why
        Stopped,    // the stop flag was set while it was read
    };
    Status status = NoMatch;
    int err = 0;
    std::int64_t lineNumber = 0; // of the first matching line, from 1
    std::string line; // that line's bytes, without its line break, cut to kLineChars characters
    EntryMetadata meta; // the file's as it was opened (a regular file's only)
};

// Reads files for one pattern, one at a time, on one thread.
class ContentsReader {
public:
    // The read size, and how long a line may grow before it is searched in
    // pieces that overlap by kOverlap bytes.
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr size_t kLongLine = 8 * 1024 * 1024;
    static constexpr size_t kOverlap = 64 * 1024;
    static constexpr size_t kBinaryProbe = 8192;
    static constexpr int kLineChars = 200;

    explicit ContentsReader(std::shared_ptr<const ContentsPattern> pattern);
    ~ContentsReader();
    ContentsReader(const ContentsReader&) = delete;
    ContentsReader& operator=(const ContentsReader&) = delete;

    // Looks in the file `name` of the folder `dirFd` (or a path, with
    // AT_FDCWD). Only a regular file is read: anything else is opened
    // without blocking and left at once. `stop` is read before every block;
    // `bytesRead`, when given, grows by every block read.
    ContentsVerdict read(int dirFd, const char* name, const std::atomic<bool>* stop = nullptr,
                         std::atomic<std::int64_t>* bytesRead = nullptr);

private:
    // Reads at most `most` bytes: a file that grows while it is read ends
    // where it ended when it was opened.
    ContentsVerdict search(int fd, std::uint64_t most, const std::atomic<bool>* stop,
                           std::atomic<std::int64_t>* bytesRead);
    void reserve(size_t bytes);
    // The first match in buf[0, end) from `from` that lies within a line:
    // its start, or -1.
    std::int64_t find(size_t from, size_t end);
    std::int64_t findLiteral(size_t from, size_t end) const;
    // Asks PCRE2 about each line that holds the required literal, with the
    // text ending at the line's end.
    std::int64_t findRequired(size_t from, size_t end);
    // PCRE2 on buf[0, end) from `from`: whether it matched (its place in
    // the match data).
    bool match(size_t from, size_t end);

    std::shared_ptr<const ContentsPattern> m_pattern;
    void* m_matchData = nullptr; // pcre2_match_data_8
    void* m_context = nullptr;   // pcre2_match_context_8
    void* m_jitStack = nullptr;  // pcre2_jit_stack_8
    std::unique_ptr<char[]> m_buf;
    size_t m_capacity = 0;
    std::unique_ptr<char[]> m_raw; // UTF-16 bytes before they are decoded
};

// ---------------------------------------------------------------- the workers
// A folder held open for the files of it that wait to be read: closed when
// the last of them is done with it.
struct OpenFolder {
    int fd = -1;
    explicit OpenFolder(int f) : fd(f) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// One file to read: what a worker is given, and the verdict it leaves.
struct ContentsJob {
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
    ContentsVerdict verdict;
    std::atomic<bool> done{false};
};

// Worker threads that read files for one search, in the order they are
// given (so the oldest job, the one the walk waits for, is done first). Jobs
// are handed over in batches, so that a worker is woken once for many files
// rather than once for each; a worker tells that a job is done only when it
// is the one waited for. The workers hold the pool's state and end on their
// own once it is cancelled: a worker stuck in a read on a stalled mount
// outlives the walk harmlessly. One thread gives the jobs and waits for them.
class ContentsPool {
public:
    // `bytes`, when given, counts the bytes read (else the pool's own count).
    explicit ContentsPool(std::shared_ptr<const ContentsPattern> pattern,
                          std::shared_ptr<std::atomic<std::int64_t>> bytes = nullptr);
    ~ContentsPool(); // cancels
    ContentsPool(const ContentsPool&) = delete;
    ContentsPool& operator=(const ContentsPool&) = delete;

    // Starts up to `n` more workers (startDetachedThread): how many started.
    int start(int n);
    int workers() const;
    // Queues a job; with no worker, reads it at once on the calling thread.
    // The workers get it with the next kBatch jobs, or at flush().
    static constexpr size_t kBatch = 16;
    void submit(std::shared_ptr<ContentsJob> job);
    // Hands every job queued to the workers: before the giver may wait.
    void flush();
    // Waits until `job` is done, at most `ms` milliseconds: whether it is.
    // Hands the queued jobs over first.
    bool waitFor(const ContentsJob& job, int ms);
    // Rather than wait, the giver reads the oldest job no worker has taken,
    // left at its next block once `stop` (when given) is set: whether there
    // was one.
    bool help(const std::atomic<bool>* stop);
    // Ends the reading: jobs not yet done are left, and a file being read is
    // left at its next block. The workers then end.
    void cancel();
    // The bytes read so far.
    std::int64_t bytesRead() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::shared_ptr<ContentsJob>> m_batch; // queued, not yet handed over
    ContentsReader& own(); // the giver's reader, made when first needed
    std::unique_ptr<ContentsReader> m_own; // for reading without workers, or helping them
};

} // namespace pelto
