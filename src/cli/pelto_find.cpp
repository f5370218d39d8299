// pelto-find: the search engine without a window, for scripts, benchmarks
// and checks. One line per result, as the grid holds it.
#include "engine/folderlist.h"
#include "platform/platform.h"
#include "platform/sortorder.h"
#include "engine/lazytree.h"
#include "engine/walk.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace pelto;

namespace {

const char* kUsage =
    "usage: pelto-find [--all TEXT] [--none TEXT] [--any TEXT] [--min SIZE] [--max SIZE]\n"
    "                  [--find-folders] [--recurse] [--abbreviate] [--contents]\n"
    "                  [--list FILE] [--sort name|type|path|size[:desc] | --unsorted] [--tree] "
    "[-0]\n"
    "                  FOLDER\n"
    "\n"
    "Searches FOLDER as Pelto's Search command does and prints one line per result:\n"
    "name, type, path, size and size in bytes, separated by tabs, sorted by name unless\n"
    "--sort or --unsorted says otherwise. ALL, NONE and ANY hold blank-separated terms\n"
    "(wildcards * and ?); sizes take K, M and G. --list names the folder list file whose\n"
    "skip entries apply (default: Pelto's own). --tree adds the results tree after a\n"
    "line \"--\": depth, key, text and image of each node. -0 ends lines with NUL.\n"
    "The status texts go to standard error. Exit status: 0 after a search, 2 on a usage\n"
    "error or a folder that does not exist.\n";

// The results and the results tree, kept as the window's views would hold them.
class CliSink : public WalkSink {
public:
    struct Node {
        qint32 parent;
        QString key, text;
        int image;
        bool alive = true;
        std::vector<qint32> kids;
    };
    FolderWalk* walk = nullptr;
    std::vector<ResultStore::Index> rows;
    std::vector<Node> nodes;

    // The tree as the lazy builder sees it.
    struct Adapter {
        struct Handle {
            qint32 id = -1;
        };
        CliSink* sink;
        static QString text(std::string_view b) { return decodeName(b.data(), qsizetype(b.size())); }
        Handle addFolder(Handle parent, ResultStore::FolderIndex f, int image) {
            const ResultStore& s = sink->walk->store();
            return {sink->add(parent.id, text(s.folderPath(f)), text(s.folderName(f)), image)};
        }
        Handle addFile(Handle parent, ResultStore::Index i) {
            const ResultStore& s = sink->walk->store();
            return {sink->add(parent.id, text(s.fullPath(i)), sizeNodeText(s.size(i)) + text(s.name(i)),
                              1)};
        }
        bool valid(Handle h) { return h.id >= 0 && sink->nodes[size_t(h.id)].alive; }
        void setCount(Handle h, std::int64_t count) {
            sink->nodes[size_t(h.id)].text += QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
        }
        void remove(Handle h) { sink->nodes[size_t(h.id)].alive = false; }
    };
    Adapter adapter{this};
    LazyResultsTree<Adapter> tree{adapter};

    qint32 add(qint32 parent, const QString& key, const QString& text, int image) {
        const qint32 id = qint32(nodes.size());
        nodes.push_back({parent, key, text, image, true, {}});
        if (parent >= 0) nodes[size_t(parent)].kids.push_back(id);
        return id;
    }
    void result(ResultStore::Index i) override { rows.push_back(i); }
    void folderNode(ResultStore::FolderIndex f, int image) override {
        tree.folderNode(f, walk->store().folderParent(f), image);
    }
    void fileNode(ResultStore::Index i) override { tree.fileNode(i, walk->store().folder(i)); }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        tree.finishFolder(f, count, keep);
    }
};

void put(const QString& text, std::string& out) {
    const QByteArray b = encodeName(text);
    out.append(b.constData(), size_t(b.size()));
}

int usage(const char* message) {
    if (message) std::fprintf(stderr, "pelto-find: %s\n", message);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString all, none, any, min, max, listFile, folder;
    bool findFolders = false, recurse = false, abbreviate = false, contents = false, tree = false;
    bool nul = false, sorted = true, haveFolder = false;
    int sortCol = 0;
    bool ascending = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](QString& into) {
            if (i + 1 >= argc) return false;
            into = decodeName(QByteArray(argv[++i]));
            return true;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(a, "--all")) {
            if (!value(all)) return usage("--all needs a text");
        } else if (!std::strcmp(a, "--none")) {
            if (!value(none)) return usage("--none needs a text");
        } else if (!std::strcmp(a, "--any")) {
            if (!value(any)) return usage("--any needs a text");
        } else if (!std::strcmp(a, "--min")) {
            if (!value(min)) return usage("--min needs a size");
        } else if (!std::strcmp(a, "--max")) {
            if (!value(max)) return usage("--max needs a size");
        } else if (!std::strcmp(a, "--list")) {
            if (!value(listFile)) return usage("--list needs a file");
        } else if (!std::strcmp(a, "--find-folders")) {
            findFolders = true;
        } else if (!std::strcmp(a, "--recurse")) {
            recurse = true;
        } else if (!std::strcmp(a, "--abbreviate")) {
            abbreviate = true;
        } else if (!std::strcmp(a, "--contents")) {
            contents = true;
        } else if (!std::strcmp(a, "--tree")) {
            tree = true;
        } else if (!std::strcmp(a, "-0")) {
            nul = true;
        } else if (!std::strcmp(a, "--unsorted")) {
            sorted = false;
        } else if (!std::strcmp(a, "--sort")) {
            QString how;
            if (!value(how)) return usage("--sort needs a column");
            if (how.endsWith(QLatin1String(":desc"))) {
                ascending = false;
                how.chop(5);
            }
            if (how == QLatin1String("name"))
                sortCol = 0;
            else if (how == QLatin1String("type"))
                sortCol = 1;
            else if (how == QLatin1String("path"))
                sortCol = 2;
            else if (how == QLatin1String("size"))
                sortCol = 4;
            else
                return usage("--sort takes name, type, path or size, with :desc for descending");
        } else if (a[0] == '-' && a[1] != 0 && !haveFolder) {
            return usage((std::string("unknown option ") + a).c_str());
        } else if (!haveFolder) {
            folder = decodeName(QByteArray(a));
            haveFolder = true;
        } else {
            return usage("only one FOLDER can be searched");
        }
    }
    if (!haveFolder) return usage("no FOLDER given");
    if (!folderExists(folder)) {
        std::fprintf(stderr, "pelto-find: no such folder: %s\n", encodeName(folder).constData());
        return 2;
    }
    if (!folder.startsWith(QLatin1Char('/'))) folder = QDir::current().absoluteFilePath(folder);

    // The Search command's start: the root and the criteria.
    const QString searchRoot = AddBackslash(folder);
    WalkRequest request;
    request.rootPath = searchRoot;
    request.andText = all;
    request.notText = none;
    request.orText = any;
    request.minText = min;
    request.maxText = max;
    request.options.recurse = recurse;
    request.options.findFolders = findFolders;
    request.options.contentsOfFolders = contents;
    FolderList list = listFile.isEmpty() ? FolderList() : FolderList::forFile(listFile);
    request.isSkipFolder = [&list](const QString& dir) { return list.isSkipFolder(dir); };
    CliSink sink;
    const int rootImage = MatchesCriteria(searchRoot, all, none, any) ? 17 : 9;
    sink.tree.startAt(0, {sink.add(-1, searchRoot, searchRoot, rootImage)});
    const std::int64_t start = monotonicMs();
    FolderWalk walk(std::move(request), sink);
    sink.walk = &walk;
    walk.run();
    sink.tree.done();

    ResultTexts texts;
    texts.abbreviate = abbreviate;
    texts.searchRoot = searchRoot;
    const ResultStore& store = walk.store();
    std::vector<quint32> order;
    if (sorted) {
        std::vector<QString> cells(sink.rows.size());
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = texts.cell(store, sink.rows[i], sortCol);
        order = sortedOrder(cells.size(), [&](size_t i) { return QStringView(cells[i]); }, ascending);
    } else {
        order.resize(sink.rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = quint32(i);
    }
    const std::int64_t elapsed = monotonicMs() - start;

    const char end = nul ? '\0' : '\n';
    std::string out;
    out.reserve(1 << 20);
    auto flush = [&out] {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    };
    for (quint32 r : order) {
        for (int c = 0; c < 5; ++c) {
            if (c) out += '\t';
            put(texts.cell(store, sink.rows[r], c), out);
        }
        out += end;
        if (out.size() > (1 << 20)) flush();
    }
    if (tree) {
        out += "--";
        out += end;
        // Pre-order: a parent before its children, children in the order added.
        std::vector<std::pair<qint32, int>> stack;
        if (!sink.nodes.empty() && sink.nodes[0].alive) stack.push_back({0, 0});
        while (!stack.empty()) {
            const auto [id, depth] = stack.back();
            stack.pop_back();
            const CliSink::Node& n = sink.nodes[size_t(id)];
            out += std::to_string(depth);
            out += '\t';
            put(n.key, out);
            out += '\t';
            put(n.text, out);
            out += '\t';
            out += std::to_string(n.image);
            out += end;
            for (auto it = n.kids.rbegin(); it != n.kids.rend(); ++it)
                if (sink.nodes[size_t(*it)].alive) stack.push_back({*it, depth + 1});
            if (out.size() > (1 << 20)) flush();
        }
    }
    flush();
    std::fflush(stdout);
    std::fprintf(
        stderr, "%s\n%s\n",
        foundSearchedText(walk.foundCount(), walk.searchedCount()).toLocal8Bit().constData(),
        elapsedText(elapsed).toLocal8Bit().constData());
    return 0;
}
