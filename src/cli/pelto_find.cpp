// pelto-find: the search engine without a window, for scripts, benchmarks
// and checks. One record per result: the grid's five columns, a full path or
// a JSON object. Without sorting and without the tree each record is written
// as it is found and dropped; otherwise the results stay in the walk's store
// as typed records and are written at the end.
#include "cli/options.h"
#include "cli/output.h"
#include "engine/folderlist.h"
#include "engine/lazytree.h"
#include "engine/resultsort.h"
#include "engine/resultstore.h"
#include "engine/walk.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace pelto;
using namespace pelto::cli;

namespace {

// Standard output through one buffer: written when it is large, and at once
// when the last write is a while ago, so that a slow search shows its first
// results without waiting for the buffer to fill. A write that fails (a full
// disk, a closed output) is remembered, and nothing more is written.
class Output {
public:
    std::string buf;
    // The error of the first write that failed, or 0.
    int failed = 0;
    explicit Output(bool closed) : failed(0), m_closed(closed) { buf.reserve(kSize + 4096); }
    void maybeFlush() {
        if (buf.size() >= kSize || monotonicMs() - m_last >= 20) flush();
    }
    void flush() {
        if (!failed && !buf.empty()) {
            if (m_closed)
                failed = EBADF;
            else if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size())
                failed = errno ? errno : EIO;
        }
        if (!failed && std::fflush(stdout) != 0) failed = errno ? errno : EIO;
        buf.clear();
        m_last = monotonicMs();
    }

private:
    static constexpr size_t kSize = 1 << 16;
    std::int64_t m_last = -1000;
    bool m_closed;
};

// Whether standard output was closed when the program started (">&-"). Its
// descriptor is then taken by /dev/null, so that no file opened later takes
// its place and receives the output.
bool outputClosed() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && fd != STDOUT_FILENO) ::close(fd);
    return true;
}

// The whole paths of the folders that results lie in (and that the tree
// names), each made once, when first asked for, from the store's
// parent-and-name table: results written in sorted order jump between
// folders. Only folders asked for are kept, so a deep tree with few results
// costs little.
class FolderPaths {
public:
    explicit FolderPaths(const ResultStore& store)
        : m_store(store), m_paths(store.folderCount() - store.folderBase()) {}
    std::string_view operator()(ResultStore::FolderIndex f) const {
        std::string& path = m_paths[f - m_store.folderBase()];
        if (path.empty()) path = m_store.folderPath(f); // a path is never empty: it ends in "/"
        return path;
    }
    // For a loop that visits folders out of order: the path's place, and a
    // step later its text, asked for ahead.
    void prefetch(ResultStore::FolderIndex f) const {
        __builtin_prefetch(&m_paths[f - m_store.folderBase()]);
    }
    void prefetchText(ResultStore::FolderIndex f) const {
        __builtin_prefetch(m_paths[f - m_store.folderBase()].data());
    }

private:
    const ResultStore& m_store;
    mutable std::vector<std::string> m_paths; // by folder; empty until made
};

// The pictures --tree writes, the window's numbers: a file 1, a folder 8, a
// folder that is a result 16; the root 9, or 17 when it passes the name terms.
int pictureOf(NodeKind kind) {
    switch (kind) {
    case NodeKind::Folder:
        return 8;
    case NodeKind::ResultFolder:
        return 16;
    case NodeKind::File:
        break;
    }
    return 1;
}

// The results tree over the store: each node refers to a folder or a result,
// and its key and text are made when it is written.
class ResultsTree {
public:
    struct Node {
        std::int64_t ref;        // a FolderIndex, or a result's Index for a file
        std::int64_t count = -1; // the " (N)" suffix, when set
        qint32 parent, firstKid = -1, lastKid = -1, next = -1;
        std::int32_t image;
        bool alive = true;
    };
    // The tree as the lazy builder sees it.
    struct Adapter {
        struct Handle {
            qint32 id = -1;
        };
        ResultsTree* t;
        Handle addFolder(Handle parent, ResultStore::FolderIndex f, NodeKind kind) {
            return {t->add(parent.id, f, pictureOf(kind))};
        }
        Handle addFile(Handle parent, ResultStore::Index i) {
            return {t->add(parent.id, i, pictureOf(NodeKind::File))};
        }
        bool valid(Handle h) { return h.id >= 0 && t->m_nodes[size_t(h.id)].alive; }
        void setCount(Handle h, std::int64_t count) { t->m_nodes[size_t(h.id)].count = count; }
        void remove(Handle h) { t->m_nodes[size_t(h.id)].alive = false; }
    };
    Adapter adapter{this};
    LazyResultsTree<Adapter> lazy{adapter};

    qint32 add(qint32 parent, std::int64_t ref, int image) {
        const qint32 id = qint32(m_nodes.size());
        m_nodes.push_back({ref, -1, parent, -1, -1, -1, image, true});
        if (parent >= 0) {
            Node& p = m_nodes[size_t(parent)];
            if (p.lastKid >= 0)
                m_nodes[size_t(p.lastKid)].next = id;
            else
                p.firstKid = id;
            p.lastKid = id;
        }
        return id;
    }

    // Pre-order: a parent before its children, children in the order added;
    // depth, key, text and image of each node that is still there.
    void write(const ResultStore& store, const FolderPaths& paths, Output& out, char end) const {
        qint32 id = m_nodes.empty() || !m_nodes[0].alive ? -1 : 0;
        int depth = 0;
        while (id >= 0) {
            writeNode(store, paths, m_nodes[size_t(id)], depth, out, end);
            if (out.buf.size() > (1 << 20)) out.flush();
            qint32 next = firstAlive(m_nodes[size_t(id)].firstKid);
            if (next >= 0) {
                ++depth;
            } else {
                for (qint32 at = id; at >= 0 && next < 0; at = m_nodes[size_t(at)].parent) {
                    next = firstAlive(m_nodes[size_t(at)].next);
                    if (next < 0) --depth;
                }
            }
            id = next;
        }
    }

private:
    qint32 firstAlive(qint32 id) const {
        while (id >= 0 && !m_nodes[size_t(id)].alive) id = m_nodes[size_t(id)].next;
        return id;
    }
    static void writeNode(const ResultStore& store, const FolderPaths& paths, const Node& n,
                          int depth, Output& out, char end) {
        std::string& b = out.buf;
        b += std::to_string(depth);
        b += '\t';
        if (n.image == 1) { // a file: its path, and its size before its name
            const ResultStore::Index i = n.ref;
            b += paths(store.folder(i));
            b += store.name(i);
            b += '\t';
            b += sizeNodeText(store.size(i)).toStdString();
            b += store.name(i);
        } else {
            const auto f = ResultStore::FolderIndex(n.ref);
            b += paths(f);
            b += '\t';
            b += store.folderName(f); // the root's is its whole path
            if (n.count >= 0) b += " (" + std::to_string(n.count) + ")";
        }
        b += '\t';
        b += std::to_string(n.image);
        b += end;
    }
    std::vector<Node> m_nodes;
};

// Takes the walk's events. Streaming, it writes each result at once and now
// and then drops what it wrote from the walk's store; it keeps the paths of
// the folders being walked, which later results may still lie in.
class CliSink : public WalkSink {
public:
    CliSink(const RowWriter& writer, Output& out, bool stream, ResultsTree* tree)
        : m_writer(writer), m_out(out), m_stream(stream), m_tree(tree) {}
    FolderWalk* walk = nullptr;
    bool hadError = false;

    void result(ResultStore::Index i) override {
        if (!m_stream) return;
        ResultStore& store = walk->store();
        const ResultFields r{
            store.name(i),      folderPath(store.folder(i)), store.size(i), store.isFolder(i),
            store.sizeKnown(i), store.lineNumber(i),         store.line(i), store.modified(i)};
        m_writer.write(r, m_out.buf);
        m_out.maybeFlush();
        if (store.count() - store.resultBase() >= kBatch) {
            const ResultStore::FolderIndex folders = store.folderCount();
            const ResultStore::Index results = store.count();
            store = ResultStore::continuing(folders, results);
        }
    }
    void folderNode(ResultStore::FolderIndex f, NodeKind kind) override {
        if (m_stream) enterFolder(f);
        if (m_tree) m_tree->lazy.folderNode(f, walk->store().folderParent(f), kind);
    }
    void fileNode(ResultStore::Index i) override {
        if (m_tree) m_tree->lazy.fileNode(i, walk->store().folder(i));
    }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        if (m_stream && m_chain.size() > 1 && m_chain.back().first == f) m_chain.pop_back();
        if (m_tree) m_tree->lazy.finishFolder(f, count, keep);
    }
    void error(const std::string& path, int errnum) override {
        hadError = true;
        std::string shown = path;
        if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        m_out.flush(); // what was found before comes first
        std::fprintf(stderr, "pelto-find: cannot read %s: %s\n", shown.c_str(),
                     walkErrorText(errnum).c_str());
    }

private:
    static constexpr std::int64_t kBatch = 4096;
    // The folders being walked form a chain from the root down: their paths
    // are the prefixes of one path, kept once with each folder's length.
    // Results lie in the deepest folder walked; a folder that could not be
    // read never ends, and leaves the chain when a sibling comes.
    void enterFolder(ResultStore::FolderIndex f) {
        const ResultStore& store = walk->store();
        settle(store.folderParent(f));
        m_path.resize(m_chain.back().second);
        m_path += store.folderName(f);
        if (m_path.back() != '/') m_path += '/';
        m_chain.emplace_back(f, m_path.size());
    }
    void settle(ResultStore::FolderIndex f) {
        if (m_chain.empty()) { // the root, the walk's first folder
            m_path = walk->store().folderPath(f);
            m_chain.emplace_back(f, m_path.size());
            return;
        }
        while (m_chain.size() > 1 && m_chain.back().first != f) m_chain.pop_back();
    }
    std::string_view folderPath(ResultStore::FolderIndex f) {
        settle(f);
        return std::string_view(m_path).substr(0, m_chain.back().second);
    }
    const RowWriter& m_writer;
    Output& m_out;
    bool m_stream;
    ResultsTree* m_tree;
    std::vector<std::pair<ResultStore::FolderIndex, size_t>> m_chain;
    std::string m_path;
};

int usage(const std::string& message) {
    std::fprintf(stderr, "pelto-find: %s\n", message.c_str());
    std::fputs("Try 'pelto-find --help' for more.\n", stderr);
    return 2;
}

// An explicitly named list file must be there and readable; `why` says why not.
bool readableFile(const QString& path, QString& why) {
    TextFile f;
    int err = f.open(path, TextFile::Input);
    if (!err) {
        QString line;
        err = f.readLine(line);
        if (err == ErrInputPastEnd) err = 0; // empty: no skip entries
    }
    if (err) why = f.reason().isEmpty() ? errorDescription(err) : f.reason();
    return !err;
}

} // namespace

int main(int argc, char** argv) {
    const bool closedOutput = outputClosed();
    QCoreApplication app(argc, argv);
    // What the engine tells (a list file it cannot read) is an error here.
    bool told = false;
    setMessageHook([&told](const QString& text, const QString&) {
        told = true;
        std::fprintf(stderr, "pelto-find: %s\n", text.toLocal8Bit().constData());
    });
    FindOptions o;
    std::string error;
    switch (parseArguments(argc, argv, o, error)) {
    case Parsed::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Parsed::Version:
        std::puts("pelto-find " PELTO_VERSION);
        return 0;
    case Parsed::UsageError:
        return usage(error);
    case Parsed::Search:
        break;
    }
    // Every FOLDER must be one before anything is searched.
    for (const QString& folder : o.folders) {
        const QByteArray folderBytes = encodeName(folder);
        struct stat st;
        if (::stat(folderBytes.constData(), &st) != 0) {
            const int err = errno;
            if (err == ENOENT || err == ENOTDIR)
                std::fprintf(stderr, "pelto-find: no such folder: %s\n", folderBytes.constData());
            else
                std::fprintf(stderr, "pelto-find: cannot read %s: %s\n", folderBytes.constData(),
                             std::strerror(err));
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "pelto-find: not a folder: %s\n", folderBytes.constData());
            return 2;
        }
    }
    if (!o.listFile.isEmpty()) {
        QString why;
        if (!readableFile(o.listFile, why)) {
            std::fprintf(stderr, "pelto-find: cannot read the --list file %s: %s\n",
                         encodeName(o.listFile).constData(), why.toLocal8Bit().constData());
            return 2;
        }
    }
    // The Search command's roots: a relative folder made whole from the
    // current folder's bytes (which need not be UTF-8), its "." and ".."
    // parts resolved in its text, ending in "/".
    QStringList roots;
    for (QString folder : o.folders) {
        if (!folder.startsWith(QLatin1Char('/'))) folder = AddBackslash(currentFolder()) + folder;
        roots << AddBackslash(QDir::cleanPath(folder));
    }
    FolderList list = o.listFile.isEmpty() ? FolderList() : FolderList::forFile(o.listFile);
    // The skip entries as they stand when the search starts.
    const SkipSet skip = list.skipSet();

    const char end = o.nul ? '\0' : '\n';
    const RowWriter writer(o.format, o.abbreviate, roots.first(), end, o.criteria.contents.given());
    Output out(closedOutput);
    const bool stream = !o.sorted && !o.tree;
    ResultsTree tree; // --tree goes with one FOLDER
    // Unless each result is written as it is found, the walks of all the
    // FOLDERs fill one store, in turn, and their results are sorted together.
    ResultStore store;
    bool hadError = false;
    std::int64_t found = 0, searched = 0;
    const std::int64_t start = monotonicMs();
    for (const QString& searchRoot : roots) {
        WalkRequest request;
        request.rootPath = searchRoot;
        request.criteria = o.criteria;
        request.options.recurse = o.recurse;
        request.options.findFolders = o.findFolders;
        request.options.contentsOfFolders = o.contents;
        request.options.hiddenFolders = o.hidden;
        if (!skip.empty())
            request.isSkipFolder = [skip](const QString& dir) { return skip.contains(dir); };
        CliSink sink(writer, out, stream, o.tree ? &tree : nullptr);
        if (o.tree) {
            const int rootImage = o.criteria.passesName(searchRoot) ? 17 : 9;
            tree.lazy.startAt(0, {tree.add(-1, 0, rootImage)});
        }
        FolderWalk walk(std::move(request), sink);
        sink.walk = &walk;
        if (!stream) walk.store() = std::move(store);
        walk.run();
        if (o.tree) tree.lazy.done();
        hadError = hadError || sink.hadError;
        found += walk.foundCount();
        searched += walk.searchedCount();
        if (!stream) store = std::move(walk.store());
    }

    // Made after the sort: the sort's keys are gone by then.
    std::optional<FolderPaths> folderPaths;
    auto paths = [&folderPaths](ResultStore::FolderIndex f) { return (*folderPaths)(f); };
    if (!stream) {
        const size_t n = size_t(store.count() - store.resultBase());
        std::vector<quint32> order;
        if (o.sorted) // the grid's order
            order =
                ResultSort(store, ResultTexts(o.abbreviate, roots.first()), store.resultBase(), n)
                    .order(o.sortColumn, o.ascending);
        if (!folderPaths) folderPaths.emplace(store);
        for (size_t k = 0; k < n; ++k) {
            if (o.sorted) { // records anywhere in the store: asked for ahead
                const ResultStore::Index base = store.resultBase();
                if (k + 16 < n) store.prefetch(base + order[k + 16]);
                if (k + 8 < n) {
                    store.prefetchName(base + order[k + 8]);
                    folderPaths->prefetch(store.folder(base + order[k + 8]));
                }
                if (k + 4 < n) folderPaths->prefetchText(store.folder(base + order[k + 4]));
            }
            const ResultStore::Index i = store.resultBase() + (o.sorted ? order[k] : k);
            const ResultFields r{store.name(i),     paths(store.folder(i)), store.size(i),
                                 store.isFolder(i), store.sizeKnown(i),     store.lineNumber(i),
                                 store.line(i),     store.modified(i)};
            writer.write(r, out.buf);
            if (out.buf.size() > (1 << 20)) out.flush();
        }
    }
    const std::int64_t elapsed = monotonicMs() - start;
    if (o.tree) {
        out.buf += "--";
        out.buf += end;
        tree.write(store, *folderPaths, out, end);
    }
    out.flush();
    if (out.failed)
        std::fprintf(stderr, "pelto-find: write error: %s\n", std::strerror(out.failed));
    std::fprintf(stderr, "%s\n%s\n", foundSearchedText(found, searched).toLocal8Bit().constData(),
                 elapsedText(elapsed).toLocal8Bit().constData());
    return hadError || told || out.failed ? 1 : 0;
}
