// The grid and the tree at a million rows and nodes: appending, sorting, key
// lookups, and what each row and node costs in memory; first as rows and
// nodes that name records of a result store, then as rows and nodes of
// their own texts.
#include "benchutil.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/resultstore.h"
#include "window/formmain.h"
#include "window/resultviews.h"
#include "window/tray.h"

#include <QApplication>
#include <QLineEdit>
#include <vector>

using namespace pelto;

namespace {
// Fifteen stems; every draw from this list uses below(15), so that bound has to change together
// with the list's length.
const char* kWords[] = {"report",  "photo",  "IMG",    "notes",   "draft",
                        "final",   "backup", "data",   "invoice", "summary",
                        "project", "scan",   "budget", "meeting", "holiday"};
// Ten extensions, drawn with below(10); the empty last entry means a name gets no extension at
// all.
const char* kExts[] = {"jpg", "png", "pdf", "txt", "md", "py", "mp3", "docx", "json", ""};

// Builds a name from a stem, '_' or '-', and a number under 100000. One time in three a space and
// a second stem are added, then a dot and an extension unless the empty one was drawn, for example
// "scan_4821 budget.pdf". The same name can be drawn twice.
QString makeName(bench::Rng& r) {
    QString n = QString::fromLatin1(kWords[r.below(15)]);
    n += QLatin1Char(r.below(2) ? '_' : '-');
    n += QString::number(r.below(100000));
    if (r.below(3) == 0) n += QLatin1Char(' ') + QString::fromLatin1(kWords[r.below(15)]);
    const char* ext = kExts[r.below(10)];
    if (*ext) n += QLatin1Char('.') + QLatin1String(ext);
    return n;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first argument sets the row count; with none it is one million.
    const int N = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("controls benchmark: %d rows and nodes\n", N);

    // Names and folders made first, so only the controls are measured.
    bench::Rng rng(1);
    // names, folderOf and sizes hold one slot per row, while folders grows by one entry for every
    // twelve rows.
    std::vector<QString> names(static_cast<size_t>(N)), folders;
    std::vector<int> folderOf(static_cast<size_t>(N));
    std::vector<quint64> sizes(static_cast<size_t>(N));
    QString folder = QStringLiteral("/home/ann/Documents/");
    for (int i = 0; i < N; ++i) {
        // Every twelfth row starts a new folder. The folder's name carries i / 12, so row 24 gives
        // a folder ending in "2/", and folders stay distinct even when their random stems repeat.
        if (i % 12 == 0) {
            folder = QStringLiteral("/home/ann/Documents/") +
                     QString::fromLatin1(kWords[rng.below(15)]) + QString::number(i / 12) +
                     QLatin1Char('/');
            folders.push_back(folder);
        }
        names[size_t(i)] = makeName(rng);
        // Row 0 always pushes a folder first, so folders.size() - 1 is the newest folder and never
        // -1.
        folderOf[size_t(i)] = int(folders.size() - 1);
        // Raw sizes below 50,000,000 bytes.
        sizes[size_t(i)] = rng.next() % 50000000ULL;
    }

    {
        // Results as the walk records them: the store, the grid's rows and
        // the tree's nodes, filled as a search fills them (painting stopped,
        // announced every thousand), then sorted as a search ends.
        const long rss0 = bench::currentRssKb();
        // The heap is counted before the store exists, so heap1 - heap0 is the store alone.
        const size_t heap0 = bench::heapInUse();
        double t = bench::now();
        ResultStore store;
        // The section(-2, -2) call at the folder loop takes the component before the trailing
        // slash, so ".../scan3/" is stored as "scan3" under docs.
        const ResultStore::FolderIndex root = store.addFolder(ResultStore::kNoFolder, "/home/ann/");
        const ResultStore::FolderIndex docs = store.addFolder(root, "Documents");
        std::vector<ResultStore::FolderIndex> folderIndex;
        for (const QString& f : folders)
            folderIndex.push_back(
                store.addFolder(docs, f.section(QLatin1Char('/'), -2, -2).toStdString()));
        for (int i = 0; i < N; ++i)
            store.add(folderIndex[size_t(folderOf[size_t(i)])], names[size_t(i)].toStdString(),
                      sizes[size_t(i)], i % 20 == 0 ? ResultStore::IsFolder : 0);
        bench::report("store: add records (us per record)", (bench::now() - t) * 1e6 / N, "us");
        const size_t heap1 = bench::heapInUse();
        bench::report("store: memory per record (heap)", double(heap1 - heap0) / N, "bytes");
        bench::report("store: peak RSS growth per record",
                      double(bench::peakRssKb() - rss0) * 1024.0 / N, "bytes");
        // Both widgets are shown and their first events handled before heap2 and the timer, so
        // creating and first painting them stays out of the per-result figures.
        Grid grid;
        grid.resize(800, 600);
        grid.show();
        TreeView tree;
        tree.resize(400, 600);
        tree.show();
        QCoreApplication::processEvents();
        const size_t heap2 = bench::heapInUse();
        t = bench::now();
        grid.setResultSource(&store, ResultTexts{false, QStringLiteral("/home/ann/")});
        tree.setResultSource(&store);
        grid.setRedraw(false);
        tree.setRedraw(false);
        Node rootNode = tree.Nodes.addFolderNode(Node(), root, 9);
        rootNode.setExpanded(true);
        Node docsNode = tree.Nodes.addFolderNode(rootNode, docs, 8);
        ResultStore::FolderIndex lastFolder = ResultStore::kNoFolder;
        Node folderNode;
        qint64 inFolder = 0;
        // folderOf never decreases, so a folder's records sit together in the store. A folder node
        // is made only when store.folder(i) changes, and the finished node's count is set at that
        // moment.
        for (ResultStore::Index i = 0; i < N; ++i) {
            const ResultStore::FolderIndex f = store.folder(i);
            if (f != lastFolder) {
                // folderNode is still empty on the first record, so no count is set for a node
                // that does not exist.
                if (folderNode) tree.setCount(folderNode, inFolder);
                folderNode = tree.Nodes.addFolderNode(docsNode, f, 8);
                // Each node's tag holds its own back colour, as the per-node tag of the text tree
                // below does.
                folderNode.setTag(QVariant::fromValue(folderNode.BackColor()));
                lastFolder = f;
                inFolder = 0;
            }
            Node n = tree.Nodes.addResultNode(folderNode, i);
            n.setTag(QVariant::fromValue(n.BackColor()));
            ++inFolder;
            // Each thousandth result appends the half-open batch [i - 999, i + 1) of 1000 rows and
            // announces both controls, the way a search reports in batches.
            if (i % 1000 == 999) {
                grid.appendResultRows(i - 999, i + 1);
                grid.announce();
                tree.announce();
            }
        }
        // Rows() counts one fixed header row (the key lookups below start at row 1), so Rows() - 1
        // is the number of results already appended. With N = 1,000,500 this appends 1,000,000 to
        // 1,000,500; with a multiple of 1000 the range is empty.
        grid.appendResultRows(grid.Rows() - 1, N);
        // The last folder node was never closed inside the loop, so its count is set here; docs
        // and root each hold all N.
        tree.setCount(folderNode, inFolder);
        tree.setCount(docsNode, N);
        tree.setCount(rootNode, N);
        grid.setRedraw(true);
        tree.setRedraw(true);
        QCoreApplication::processEvents();
        t = bench::now() - t;
        const size_t heap3 = bench::heapInUse();
        bench::report("records: grid rows and tree nodes (us per result)", t * 1e6 / N, "us");
        bench::report("records: grid row + tree node (heap)", double(heap3 - heap2) / N, "bytes");
        bench::report("records: grid row (heap, memoryBytes)", double(grid.memoryBytes()) / N,
                      "bytes");
        bench::report("records: peak RSS growth per result, filled",
                      double(bench::peakRssKb() - rss0) * 1024.0 / N, "bytes");
        // The column and order of one timed sort, with its label. Going by the labels, column 0 is
        // the name, 1 the type, 2 the path and 4 the raw size.
        struct SortCase {
            int col;
            Qt::SortOrder how;
            const char* what;
        };
        const SortCase sorts[] = {
            {0, Qt::AscendingOrder, "records: sort by name"},
            {4, Qt::AscendingOrder, "records: sort by raw size"},
            {0, Qt::DescendingOrder, "records: sort by name descending"},
            {1, Qt::AscendingOrder, "records: sort by type"},
            {2, Qt::AscendingOrder, "records: sort by path"},
            {0, Qt::AscendingOrder, "records: sort by name again"},
        };
        for (const SortCase& c : sorts) {
            grid.setCol(c.col);
            // Processor time rather than wall time, and the events after the sort are handled
            // inside the measure, so the repaint counts too.
            t = bench::cpuNow();
            grid.Sort(c.how);
            QCoreApplication::processEvents();
            bench::report(c.what, bench::cpuNow() - t, "s cpu");
        }
        t = bench::now();
        qint64 found = 0;
        // Every 97th result is looked up, N / 97 + 1 lookups in all when N is not a multiple of
        // 97. found keeps the results used.
        for (ResultStore::Index i = 0; i < N; i += 97) found += tree.nodeOfResult(i) ? 1 : 0;
        bench::report("records: nodeOfResult (us per lookup)",
                      (bench::now() - t) * 1e6 / (N / 97 + 1), "us");
        t = bench::now();
        for (qint64 r = 1; r < grid.Rows(); r += 97)
            found += tree.Nodes.contains(grid.TextMatrix(r, 2) + grid.TextMatrix(r, 0)) ? 1 : 0;
        bench::report("records: a row's node by key (us per lookup)",
                      (bench::now() - t) * 1e6 / (N / 97 + 1), "us");
        // Printing on zero makes the lookups' results observable.
        if (found == 0) std::printf("no node found\n");
        bench::report("records: peak RSS growth per result (store, grid, tree, sorts)",
                      double(bench::peakRssKb() - rss0) * 1024.0 / N, "bytes");
        bench::report("records: RSS growth per result after the sorts",
                      double(bench::currentRssKb() - rss0) * 1024.0 / N, "bytes");
        bench::report("records: store + grid + tree now (heap per result)",
                      double(bench::heapInUse() - heap0) / N, "bytes");
    }
    {
        // From here on the grid holds its own texts, with no store behind it.
        Grid grid;
        grid.resize(800, 600);
        grid.show();
        const size_t heap0 = bench::heapInUse();
        double t = bench::now();
        grid.setRedraw(false);
        // The five cells are reused for every row. Cell 1 is the text after the last dot, or
        // empty; cell 3 is the size grouped by the C locale; cell 4 holds the raw digits the size
        // sort uses.
        QString cells[5];
        for (int i = 0; i < N; ++i) {
            cells[0] = names[size_t(i)];
            const qsizetype dot = cells[0].lastIndexOf(QLatin1Char('.'));
            cells[1] = dot >= 0 ? cells[0].mid(dot + 1) : QString();
            cells[2] = folders[size_t(folderOf[size_t(i)])];
            cells[4] = QString::number(sizes[size_t(i)]);
            cells[3] = QLocale::c().toString(qulonglong(sizes[size_t(i)]));
            grid.addRow(cells, 5);
            if (i % 1000 == 999) { // the walk's event points
                // Redraw is turned on and off again, so the grid may catch up at each point, as it
                // would during a walk.
                grid.setRedraw(true);
                grid.setRedraw(false);
            }
        }
        grid.setRedraw(true);
        QCoreApplication::processEvents();
        t = bench::now() - t;
        const size_t heap1 = bench::heapInUse();
        bench::report("grid: append rows (us per row)", t * 1e6 / N, "us");
        bench::report("grid: memory per row", double(heap1 - heap0) / N, "bytes");
        // A text column and then a numeric one, both ascending.
        for (int col : {0, 4}) {
            grid.setCol(col);
            t = bench::cpuNow();
            grid.Sort(Qt::AscendingOrder);
            QCoreApplication::processEvents();
            t = bench::cpuNow() - t;
            bench::report(col == 0 ? "grid: sort by name (text)"
                                   : "grid: sort by raw size (number)",
                          t, "s cpu");
        }
        grid.setCol(0);
        t = bench::cpuNow();
        grid.Sort(Qt::DescendingOrder);
        bench::report("grid: sort by name descending", bench::cpuNow() - t, "s cpu");
        // The second descending sort meets rows already in that order.
        grid.setCol(0);
        t = bench::cpuNow();
        grid.Sort(Qt::DescendingOrder);
        bench::report("grid: sort by name again (already in order)", bench::cpuNow() - t, "s cpu");
    }
    {
        TreeView tree;
        tree.resize(400, 600);
        tree.show();
        // The keys and texts are made before the measurement starts.
        std::vector<QString> keys, texts;
        keys.reserve(size_t(N));
        texts.reserve(size_t(N));
        for (int i = 0; i < N; ++i) {
            keys.push_back(folders[size_t(folderOf[size_t(i)])] + names[size_t(i)]);
            texts.push_back(QStringLiteral("1.5 Mb  ") + names[size_t(i)]);
        }
        const size_t heap0 = bench::heapInUse();
        double t = bench::now();
        tree.setRedraw(false);
        const QString root = QStringLiteral("/home/ann/");
        // The two-argument Add makes a top node whose key and text are both root. The
        // four-argument form makes a child of the node whose key comes first.
        Node r = tree.Nodes.Add(root, root);
        r.setExpanded(true);
        tree.Nodes.Add(root, tvwChild, QStringLiteral("/home/ann/Documents/"),
                       QStringLiteral("Documents"));
        int lastFolder = -1;
        for (int i = 0; i < N; ++i) {
            const int f = folderOf[size_t(i)];
            const QString& fk = folders[size_t(f)];
            // Folders come in order, so each one's node is added just before its first file.
            if (f != lastFolder) {
                Node n = tree.Nodes.Add(QStringLiteral("/home/ann/Documents/"), tvwChild, fk,
                                        fk.section(QLatin1Char('/'), -2, -2));
                n.setImage(8);
                n.setTag(QVariant::fromValue(kWindowBackground));
                lastFolder = f;
            }
            Node n = tree.Nodes.Add(fk, tvwChild, keys[size_t(i)], texts[size_t(i)]);
            n.setImage(1);
            n.setTag(QVariant::fromValue(kWindowBackground));
            if (i % 1000 == 999) {
                tree.setRedraw(true);
                tree.setRedraw(false);
            }
        }
        tree.setRedraw(true);
        QCoreApplication::processEvents();
        t = bench::now() - t;
        const size_t heap1 = bench::heapInUse();
        bench::report("tree: add nodes (us per node)", t * 1e6 / N, "us");
        bench::report("tree: memory per node", double(heap1 - heap0) / N, "bytes");
        t = bench::now();
        qint64 found = 0;
        for (const QString& k : keys) found += tree.Nodes.contains(k) ? 1 : 0;
        t = bench::now() - t;
        bench::report("tree: look up every key (us per lookup)", t * 1e6 / N, "us");
        // Anything other than N keys found is printed.
        if (found != N) std::printf("lookup mismatch: %lld\n", found);
        t = bench::now();
        // Nodes(key) fetches the node by its key, and EnsureVisible runs on the middle node. The
        // time is reported in milliseconds.
        tree.Nodes(keys[size_t(N / 2)]).EnsureVisible();
        QCoreApplication::processEvents();
        bench::report("tree: EnsureVisible on a node in the middle", (bench::now() - t) * 1e3,
                      "ms");
    }
    {
        // The filter's pass over a full grid, inside one timer tick.
        FormMain w;
        w.show(); // as the user sees it: the view is reset and painted too
        // Only the name, path and raw size are filled; cells 1 and 3 keep whatever they already
        // hold.
        w.FileGrid->setRedraw(false);
        QString cells[5];
        for (int i = 0; i < N; ++i) {
            cells[0] = names[size_t(i)];
            cells[2] = folders[size_t(folderOf[size_t(i)])];
            cells[4] = QString::number(sizes[size_t(i)]);
            w.FileGrid->addRow(cells, 5);
        }
        w.FileGrid->setRedraw(true);
        // Called once before the passes. Each pass then runs FilterTimer_Timer directly instead of
        // waiting for the timer.
        w.views().CommandFilter_Click();
        for (const char* term : {"report", "rep*t .pdf", ""}) {
            w.TextAND->setText(QString::fromLatin1(term));
            // "1k" goes only with "rep*t .pdf", whose '*' sits at index 3; "report" has 'o' there.
            // For "" the test stops at *term, so term[3] is never read.
            w.TextMin->setText(*term == 'r' && term[3] == '*' ? QStringLiteral("1k") : QString());
            double t = bench::now();
            w.views().FilterTimer_Timer();
            QCoreApplication::processEvents();
            t = bench::now() - t;
            char label[96];
            // snprintf cuts a longer label to the 96 bytes.
            std::snprintf(label, sizeof label, "filter pass over %d rows, ALL '%s'", N, term);
            bench::report(label, t * 1e3, "ms");
        }
    }
    // The peak over the whole run, every section included.
    bench::report("peak resident memory", double(bench::peakRssKb()) / 1024.0, "MiB");
    return 0;
}
