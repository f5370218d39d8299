// pelto-find: the search engine without a window, for scripts, benchmarks
// and checks. One record per result: the grid's five columns, a full path or
// a JSON object. Without sorting and without the tree each record is written
// as it is found; otherwise the results are kept as typed records and
// written at the end.
#include "cli/options.h"
#include "cli/output.h"
#include "cli/sort.h"
#include "engine/folderlist.h"
#include "engine/lazytree.h"
#include "engine/resultstore.h"
#include "engine/walk.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace pelto;
using namespace pelto::cli;

namespace {

// Standard output through one buffer: written when it is large, and at once
// when the last write is a while ago, so that a slow search shows its first
// results without waiting for the buffer to fill.
class Output {
public:
    std::string buf;
    Output() { buf.reserve(kSize + 4096); }
    void maybeFlush() {
        if (buf.size() >= kSize) return flush();
        const std::int64_t now = monotonicMs();
        if (now - m_last >= 20) flush();
    }
    void flush() {
        if (!buf.empty()) std::fwrite(buf.data(), 1, buf.size(), stdout);
        std::fflush(stdout);
        buf.clear();
        m_last = monotonicMs();
    }

private:
    static constexpr size_t kSize = 1 << 16;
    std::int64_t m_last = -1000;
};

// The results tree, kept to be written after the rows.
class ResultsTree {
public:
    struct Node {
        qint32 parent;
        QString key, text;
        int image;
        bool alive = true;
        std::vector<qint32> kids;
    };
    // The tree as the lazy builder sees it.
    struct Adapter {
        struct Handle {
            qint32 id = -1;
        };
        ResultsTree* t;
        Handle add(Handle parent, const QString& key, const QString& text, int image) {
            return {t->add(parent.id, key, text, image)};
        }
        Handle find(const QString& key) { return {t->folders.value(key, -1)}; }
        bool valid(Handle h) { return h.id >= 0 && t->nodes[size_t(h.id)].alive; }
        void appendText(Handle h, const QString& suffix) { t->nodes[size_t(h.id)].text += suffix; }
        void remove(Handle h, const QString& key) {
            t->nodes[size_t(h.id)].alive = false;
            t->folders.remove(key);
        }
    };
    std::vector<Node> nodes;
    QHash<QString, qint32> folders; // folder nodes by key
    Adapter adapter{this};
    LazyResultsTree<Adapter> lazy{adapter};

    qint32 add(qint32 parent, const QString& key, const QString& text, int image) {
        const qint32 id = qint32(nodes.size());
        nodes.push_back({parent, key, text, image, true, {}});
        if (parent >= 0) nodes[size_t(parent)].kids.push_back(id);
        if (key.endsWith(QLatin1Char('/'))) folders.insert(key, id);
        return id;
    }

    // Pre-order: a parent before its children, children in the order added.
    void write(Output& out, char end) const {
        auto put = [&out](const QString& text) {
            const QByteArray b = encodeName(text);
            out.buf.append(b.constData(), size_t(b.size()));
        };
        std::vector<std::pair<qint32, int>> stack;
        if (!nodes.empty() && nodes[0].alive) stack.push_back({0, 0});
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const Node& n = nodes[size_t(id)];
            out.buf += std::to_string(depth);
            out.buf += '\t';
            put(n.key);
            out.buf += '\t';
            put(n.text);
            out.buf += '\t';
            out.buf += std::to_string(n.image);
            out.buf += end;
            for (auto it = n.kids.rbegin(); it != n.kids.rend(); ++it)
                if (nodes[size_t(*it)].alive) stack.push_back({*it, depth + 1});
            if (out.buf.size() > (1 << 20)) out.flush();
        }
    }
};

// Takes the walk's results: writes each at once (streaming) or records it.
class CliSink : public WalkSink {
public:
    CliSink(const RowWriter& writer, Output& out, bool stream, bool tree, const QString& root,
            bool abbreviate)
        : m_writer(writer), m_out(out), m_stream(stream), m_withTree(tree), m_root(root),
          m_abbreviate(abbreviate) {}
    ResultStore store;
    ResultsTree tree;

    void addRow(const QString (&cells)[5], bool folder) override {
        const QByteArray name = encodeName(cells[0]);
        const QByteArray path = encodeName(fullFolder(cells[2]));
        const std::uint64_t size = folder ? 0 : cells[4].toULongLong();
        if (m_stream) {
            const ResultFields r{std::string_view(name.constData(), size_t(name.size())),
                                 std::string_view(path.constData(), size_t(path.size())), size,
                                 folder, true};
            m_writer.write(r, m_out.buf);
            m_out.maybeFlush();
            return;
        }
        ResultStore::FolderIndex f = m_folders.value(path, ResultStore::kNoFolder);
        if (f == ResultStore::kNoFolder) {
            f = store.addFolder(ResultStore::kNoFolder,
                                std::string_view(path.constData(), size_t(path.size())));
            m_folders.insert(path, f);
        }
        store.add(f, std::string_view(name.constData(), size_t(name.size())), size,
                  folder ? ResultStore::IsFolder : 0);
    }
    void addNode(const QString& parentKey, const QString& key, const QString& text,
                 int image) override {
        if (m_withTree) tree.lazy.addNode(parentKey, key, text, image);
    }
    void finishFolder(const QString& key, qint64 count, bool keep) override {
        if (m_withTree) tree.lazy.finishFolder(key, count, keep);
    }
    void progress(const QString&, const QString&) override {}
    void icon(int) override {}
    void eventPoint() override {}

private:
    // The folder's whole path from the path column.
    QString fullFolder(const QString& column) const {
        return m_abbreviate ? m_root + column.mid(5) : column;
    }
    const RowWriter& m_writer;
    Output& m_out;
    bool m_stream, m_withTree;
    QString m_root;
    bool m_abbreviate;
    QHash<QByteArray, ResultStore::FolderIndex> m_folders;
};

ResultFields fieldsOf(const ResultStore& store, ResultStore::Index i) {
    return {store.name(i), store.folderPathCached(store.folder(i)), store.size(i),
            store.isFolder(i), store.sizeKnown(i)};
}

// A result's cell as the grid shows it, for sorting.
QStringView cellText(const ResultStore& store, ResultStore::Index i, int column,
                     const QString& root, bool abbreviate, QString& scratch) {
    const ResultFields r = fieldsOf(store, i);
    switch (column) {
    case 0:
        scratch = decodeName(r.name.data(), qsizetype(r.name.size()));
        break;
    case 1: {
        const std::string_view t = typeText(r);
        scratch = decodeName(t.data(), qsizetype(t.size()));
        break;
    }
    case 2:
        scratch = decodeName(r.folder.data(), qsizetype(r.folder.size()));
        if (abbreviate) scratch = QStringLiteral("/.../") + scratch.mid(root.size());
        break;
    default:
        if (r.isFolder || !r.sizeKnown)
            scratch.clear();
        else
            scratch.setNum(qulonglong(r.size));
    }
    return scratch;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "pelto-find: %s\n", message.c_str());
    std::fputs("Try 'pelto-find --help' for more.\n", stderr);
    return 2;
}

// An explicitly named list file must be there and readable.
bool readableFile(const QString& path, std::string& why) {
    const int fd = ::open(encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat st;
        char byte;
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (!S_ISREG(st.st_mode))
            why = "not a regular file";
        else if (::read(fd, &byte, 1) < 0)
            err = errno;
        ::close(fd);
    }
    if (err) why = std::strerror(err);
    return why.empty();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    const QByteArray folderBytes = encodeName(o.folder);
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
    if (!o.listFile.isEmpty()) {
        std::string why;
        if (!readableFile(o.listFile, why)) {
            std::fprintf(stderr, "pelto-find: cannot read the --list file %s: %s\n",
                         encodeName(o.listFile).constData(), why.c_str());
            return 2;
        }
    }
    QString folder = o.folder;
    if (!folder.startsWith(QLatin1Char('/'))) folder = QDir::current().absoluteFilePath(folder);

    // The Search command's start: the root and the criteria.
    const QString searchRoot = AddBackslash(folder);
    SearchParams params;
    params.rootPath = searchRoot;
    params.andText = o.all;
    params.notText = o.none;
    params.orText = o.any;
    params.recurse = o.recurse;
    int state = Searching;

    const char end = o.nul ? '\0' : '\n';
    const RowWriter writer(o.format, o.abbreviate, searchRoot, end);
    Output out;
    const bool stream = !o.sorted && !o.tree;
    CliSink sink(writer, out, stream, o.tree, searchRoot, o.abbreviate);
    if (o.tree) {
        const int rootImage = MatchesCriteria(params.rootPath, o.all, o.none, o.any) ? 17 : 9;
        sink.tree.lazy.startAt(params.rootPath,
                               {sink.tree.add(-1, params.rootPath, params.rootPath, rootImage)});
    }
    FolderList list = o.listFile.isEmpty() ? FolderList() : FolderList::forFile(o.listFile);
    WalkOptions options;
    options.findFolders = o.findFolders;
    options.contentsOfFolders = o.contents;
    options.abbreviate = o.abbreviate;
    const std::int64_t start = monotonicMs();
    FolderWalk walk(params, state, searchRoot, options, SizeBounds(o.min, o.max), &list, sink);
    walk.SearchFolder(params.rootPath, false, false);
    if (o.tree) sink.tree.lazy.done();

    if (!stream) {
        const ResultStore& store = sink.store;
        const size_t n = size_t(store.count() - store.resultBase());
        std::vector<quint32> order;
        if (o.sorted) {
            order = sortedResults(
                n,
                [&](size_t i, QString& scratch) {
                    return cellText(store, store.resultBase() + ResultStore::Index(i), o.sortColumn,
                                    searchRoot, o.abbreviate, scratch);
                },
                o.ascending);
        }
        for (size_t k = 0; k < n; ++k) {
            const ResultStore::Index i = store.resultBase() + (o.sorted ? order[k] : k);
            writer.write(fieldsOf(store, i), out.buf);
            if (out.buf.size() > (1 << 20)) out.flush();
        }
    }
    const std::int64_t elapsed = monotonicMs() - start;
    if (o.tree) {
        out.buf += "--";
        out.buf += end;
        sink.tree.write(out, end);
    }
    out.flush();
    std::fprintf(
        stderr, "%s\n%s\n",
        foundSearchedText(params.foundCount, params.searchedCount).toLocal8Bit().constData(),
        elapsedText(elapsed).toLocal8Bit().constData());
    return 0;
}
