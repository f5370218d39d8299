// The real window, offscreen, over a large tree: a search, then a header
// click, a row click, a filter pass, copying and exporting every row and
// closing; times and peak memory.
//   bench_window search TERM TREE   a recursive search with Find folders,
//                                   printing its seconds (for the runner)
//   bench_window contains TEXT TREE the same, for the text inside files
//   bench_window all TREE           every entry a result, and the rest
//   bench_window stop-blocked       Stop while a folder listing blocks: the
//                                   time from the click to the search's end
//   bench_window stop-contents      Stop while a 10 GB file's text is read:
//                                   the time from the click to the end
//   bench_window stop-folders TREE  Stop in a stretch of folders that hold
//                                   no files (TREE: only empty folders)
//   bench_window keys TREE          key presses posted to a box every 10 ms
//                                   during the everything-search: the worst
//                                   delay until the box gets them
#include "../tests/blockedlisting.h"
#include "benchutil.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "platform/folderread.h"
#include "platform/platform.h"
#include "window/formmain.h"
#include "window/resultviews.h"
#include "window/searchcommand.h"
#include "window/tray.h"

#include <QApplication>
#include <ctime>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace pelto;

namespace {

// The window's data folder, holding one link to `tree` and the option boxes
// `ticks` (prefs.dat's five digits).
void prepareData(const QString& folder, const QString& tree, const QString& ticks) {
    setDataFolder(folder);
    setMessageHook([](const QString& t, const QString&) {
        std::fprintf(stderr, "message: %s\n", qPrintable(t));
    });
    replaceFileContents(folder + QStringLiteral("/folders.dat"), folder + QStringLiteral("/t"),
                        {QStringLiteral("persistent,") + tree + QStringLiteral(",tree")});
    replaceFileContents(folder + QStringLiteral("/prefs.dat"), folder + QStringLiteral("/t"),
                        {ticks});
    Tray::setNotificationAreaHook([] { return false; });
}

QString folderArg(const char* arg) {
    QString tree = QDir(QString::fromLocal8Bit(arg)).absolutePath();
    if (!tree.endsWith(QLatin1Char('/'))) tree += QLatin1Char('/');
    return tree;
}

// Clicks Search (or Stop) and answers when the search has wound up, with the
// seconds from the click to the window's searchFinished.
struct SearchClock {
    FormMain& w;
    double clicked = 0, ended = 0, painted = 0;
    bool done = false;
    QEventLoop loop;
    explicit SearchClock(FormMain& form) : w(form) {
        QObject::connect(&w, &FormMain::searchFinished, &loop, [this] {
            ended = bench::now();
            done = true;
            loop.quit();
        });
    }
    void click() {
        clicked = bench::now();
        QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    }
    // Until the search has ended and the window shows it: the paint that
    // waits at the end counts too. `ended` stays the search's own end, the
    // moment its elapsed time in the status bar is taken.
    double wait() {
        if (!done) loop.exec();
        QCoreApplication::processEvents();
        painted = bench::now();
        return painted - clicked;
    }
};

// The processor time the calling thread has used.
double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void reportSeries(const char* what, const std::vector<double>& ms) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: median (ms)", what);
    bench::report(line, median(ms), "ms");
    std::snprintf(line, sizeof line, "%s: worst of %zu (ms)", what, ms.size());
    bench::report(line, *std::max_element(ms.begin(), ms.end()), "ms");
}

using BlockedListing = testing::BlockedListingOf;

// Stop while the walk waits on a folder listing: a small tree whose middle
// folder never answers until the search has ended.
int stopBlocked() {
    QTemporaryDir disk;
    const QString root = disk.path() + QStringLiteral("/t/");
    for (const char* sub : {"a", "b", "c"}) {
        QDir().mkpath(root + QLatin1String(sub));
        for (int i = 0; i < 200; ++i) {
            QFile f(root + QLatin1String(sub) + QStringLiteral("/f%1.txt").arg(i));
            if (!f.open(QIODevice::WriteOnly)) return 1;
        }
    }
    struct stat st;
    if (::stat(QFile::encodeName(root + QStringLiteral("b")).constData(), &st) != 0) return 1;
    QTemporaryDir data;
    prepareData(data.path(), root, QStringLiteral("11000"));
    FormMain w;
    w.Load();
    std::vector<double> ms;
    for (int run = 0; run < 20; ++run) {
        BlockedListing block(st.st_ino);
        SearchClock clock(w);
        clock.click();
        while (!block.blocked() && !clock.done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.done) {
            std::fprintf(stderr, "the search ended before the listing blocked\n");
            return 1;
        }
        QTest::qWait(20); // the window settles while the listing waits
        SearchClock stop(w);
        stop.click();
        ms.push_back(stop.wait() * 1e3);
        clock.wait();
        block.release();
        QTest::qWait(20); // the walk let go of ends in the background
    }
    std::printf("Stop while a folder listing blocks (%zu runs)\n", ms.size());
    reportSeries("click on Stop to the end of the search", ms);
    w.close();
    return 0;
}

// Stop while the text of a 10 GB file is read (holes, read as they are with
// "Include binary files"): the time from the click to the search's end.
int stopContents() {
    QTemporaryDir disk;
    const QString root = disk.path() + QStringLiteral("/t/");
    QDir().mkpath(root);
    {
        QFile f(root + QStringLiteral("big.bin"));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(10) << 30)) return 1;
    }
    QTemporaryDir data;
    prepareData(data.path(), root, QStringLiteral("11000"));
    FormMain w;
    w.Load();
    QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
    w.TextContains->setText(QStringLiteral("needle"));
    w.CheckBinary->setChecked(true);
    std::vector<double> ms;
    for (int run = 0; run < 20; ++run) {
        SearchClock clock(w);
        clock.click();
        QTest::qWait(200); // well into the file
        if (clock.done) {
            std::fprintf(stderr, "the search ended before Stop\n");
            return 1;
        }
        SearchClock stop(w);
        stop.click();
        ms.push_back(stop.wait() * 1e3);
        clock.wait();
    }
    std::printf("Stop while a 10 GB file is read (%zu runs)\n", ms.size());
    reportSeries("click on Stop to the end of the search", ms);
    w.close();
    return 0;
}

// Stop in a stretch of folders without files: TREE holds only folders. One
// whole search is timed first; then Stop is clicked at points spread over
// that time, each search shown to have ended before it would have finished.
int stopFolders(const QString& tree) {
    QTemporaryDir data;
    prepareData(data.path(), tree, QStringLiteral("01000"));
    FormMain w;
    w.Load();
    // The first whole search warms the cache; the second is the measure.
    double full = 0;
    for (int i = 0; i < 2; ++i) {
        SearchClock whole(w);
        whole.click();
        full = whole.wait();
    }
    const qint64 fullCount = w.search().searchedCount();
    std::printf("Stop in a folder-only stretch: a whole search takes %.3f s (%lld searched)\n",
                full, (long long)fullCount);
    std::vector<double> ms;
    for (int run = 0; run < 8; ++run) {
        SearchClock clock(w);
        clock.click();
        const double at = full * (0.1 + 0.1 * run);
        QTest::qWait(int(at * 1e3));
        if (clock.done) {
            std::fprintf(stderr, "the search ended before Stop\n");
            continue;
        }
        SearchClock stop(w);
        stop.click();
        ms.push_back(stop.wait() * 1e3);
        clock.wait();
        const qint64 searched = w.search().searchedCount();
        std::printf("  Stop at %.2f s: %.1f ms, %lld of %lld searched\n", at, ms.back(),
                    (long long)searched, (long long)fullCount);
        if (searched >= fullCount) std::fprintf(stderr, "the walk had finished: not counted\n");
    }
    if (ms.empty()) return 1;
    reportSeries("click on Stop to the end of the search", ms);
    w.close();
    return 0;
}

// Key presses posted to a box from another thread every 10 ms while the
// everything-search runs: the delay from posting to the box's filter seeing
// the press is how long the window made a typist wait.
class KeyWatch : public QObject {
public:
    std::mutex mutex;
    std::deque<double> posted;
    std::vector<std::pair<double, double>> delays; // delay (ms), posted at (s)
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const double t = bench::now();
            std::lock_guard<std::mutex> lock(mutex);
            if (!posted.empty()) {
                delays.push_back({(t - posted.front()) * 1e3, posted.front()});
                posted.pop_front();
            }
        }
        return QObject::eventFilter(o, e);
    }
};

int keys(const QString& tree) {
    QTemporaryDir data;
    prepareData(data.path(), tree, QStringLiteral("11000"));
    FormMain w;
    w.Load();
    KeyWatch watch;
    QLineEdit* box = w.TextOR;
    box->installEventFilter(&watch);
    // The keyboard device is made on first use, as a child of the application:
    // make it here, not on the posting thread.
    QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    SearchClock clock(w);
    std::atomic<bool> running{true};
    clock.click();
    std::thread poster([&] {
        for (int n = 0; running; ++n) {
            {
                std::lock_guard<std::mutex> lock(watch.mutex);
                watch.posted.push_back(bench::now());
                // Type and take back, so the box stays short.
                if (n % 2 == 0)
                    QCoreApplication::postEvent(box,
                                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                              Qt::NoModifier, QStringLiteral("a")));
                else
                    QCoreApplication::postEvent(
                        box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const double t = clock.wait();
    running = false;
    poster.join();
    QCoreApplication::processEvents();
    std::vector<std::pair<double, double>> d;
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        d = watch.delays;
    }
    std::sort(d.begin(), d.end());
    std::printf("key presses during the everything-search (%.3f s, %lld results)\n", t,
                (long long)w.search().foundCount());
    std::printf("%-58s %12zu\n", "key presses handled", d.size());
    if (!d.empty()) {
        bench::report("delay of a key press: median (ms)", d[d.size() / 2].first, "ms");
        bench::report("delay of a key press: 99th percentile (ms)", d[d.size() * 99 / 100].first,
                      "ms");
        bench::report("delay of a key press: worst (ms)", d.back().first, "ms");
        // When the worst waits began, from the click on Search: a wait at the
        // very end is the wind-up (the last batch, sorting, the tree shown).
        std::printf("the five worst: ");
        for (size_t i = d.size(); i > 0 && i + 5 > d.size(); --i)
            std::printf("%.0f ms at %.3f s  ", d[i - 1].first, d[i - 1].second - clock.clicked);
        std::printf("(the search ended at %.3f s)\n", t);
        // Presses handled before the search's end waited on the walk's
        // batches; the rest waited on the wind-up.
        double walk = 0;
        for (const auto& [delay, posted] : d)
            if (posted + delay / 1e3 < clock.ended) walk = std::max(walk, delay);
        bench::report("delay of a key press: worst while the walk ran (ms)", walk, "ms");
    }
    w.close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("stop-blocked")) return stopBlocked();
    if (mode == QLatin1String("stop-contents")) return stopContents();
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window search TERM TREE | contains TEXT TREE |"
                             " all TREE | stop-blocked | stop-contents |"
                             " stop-folders TREE | keys TREE\n");
        return 2;
    }
    const QString tree = folderArg(argv[argc - 1]);
    if (mode == QLatin1String("stop-folders")) return stopFolders(tree);
    if (mode == QLatin1String("keys")) return keys(tree);
    const bool contains = mode == QLatin1String("contains");
    const QString term = mode == QLatin1String("search") || contains
                             ? QString::fromLocal8Bit(argv[2])
                             : QString();
    QTemporaryDir data;
    prepareData(data.path(), tree, QStringLiteral("11000"));
    FormMain w;
    w.Load();
    (contains ? w.TextContains : w.TextAND)->setText(term);
    QCoreApplication::processEvents();
    const size_t heap0 = bench::heapInUse();
    const long rss0 = bench::peakRssKb();
    SearchClock clock(w);
    const double cpu0 = threadCpuSeconds();
    clock.click();
    double t = clock.wait();
    const double windowCpu = threadCpuSeconds() - cpu0;
    const size_t heap1 = bench::heapInUse();
    const long rss1 = bench::peakRssKb();
    const qint64 results = w.search().foundCount();
    if (mode == QLatin1String("search") || contains) {
        std::printf("%lld results, peak RSS %.1f MiB, the window's thread busy %.1f ms,"
                    " the search ended after %.4f s\n",
                    (long long)results, double(rss1) / 1024.0, windowCpu * 1e3,
                    clock.ended - clock.clicked);
        std::printf("%.4f\n", t);
        w.close();
        return 0;
    }
    std::printf("window benchmark over %s\n", qPrintable(tree));
    bench::report("search, every entry a result (s)", t, "s");
    std::printf("%-58s %12lld\n", "results", (long long)results);
    bench::report("heap per result (grid row and tree node)",
                  double(heap1 - heap0) / double(results), "bytes");
    bench::report("peak RSS growth per result", double(rss1 - rss0) * 1024.0 / double(results),
                  "bytes");
    Grid* g = w.FileGrid;
    QHeaderView* h = g->horizontalHeader();
    auto header = [&](int col) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + 5, h->height() / 2));
    };
    t = bench::now();
    header(3);
    QCoreApplication::processEvents();
    bench::report("header click: sort by size", bench::now() - t, "s");
    t = bench::now();
    header(0);
    QCoreApplication::processEvents();
    bench::report("header click: sort by name", bench::now() - t, "s");
    // A row click: find its node by key, open its folders, highlight it.
    g->setTopRow(g->Rows() / 2);
    QCoreApplication::processEvents();
    const QRect r = g->rowRect(g->TopRow() + 3);
    t = bench::now();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(10, r.center().y()));
    QCoreApplication::processEvents();
    bench::report("row click: find and highlight its node", (bench::now() - t) * 1e3, "ms");
    w.views().CommandFilter_Click();
    w.TextAND->setText(QStringLiteral("a"));
    t = bench::now();
    w.views().FilterTimer_Timer();
    QCoreApplication::processEvents();
    bench::report("filter pass over every row (ALL 'a')", (bench::now() - t) * 1e3, "ms");
    w.TextAND->setText(QStringLiteral("rep* -x"));
    w.TextMin->setText(QStringLiteral("1k"));
    t = bench::now();
    w.views().FilterTimer_Timer();
    QCoreApplication::processEvents();
    bench::report("filter pass over every row (two terms, a bound)", (bench::now() - t) * 1e3,
                  "ms");
    w.views().CommandFilter_Click();
    // Every row selected and its path copied; every row saved as CSV.
    g->setFocus();
    t = bench::now();
    QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    bench::report("Ctrl+A, Ctrl+C: every row's path copied", bench::now() - t, "s");
    t = bench::now();
    if (!w.views().exportResults(data.path() + QStringLiteral("/results.csv"))) return 1;
    bench::report("export of every row as CSV", bench::now() - t, "s");
    t = bench::now();
    w.close();
    bench::report("closing the window", bench::now() - t, "s");
    bench::report("peak resident memory", double(bench::peakRssKb()) / 1024.0, "MiB");
    return 0;
}
