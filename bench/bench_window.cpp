// The real window, offscreen, over a large tree: a search, then a header
// click, a row click, a filter pass and closing; times and peak memory.
//   bench_window search TERM TREE   a recursive search with Find folders,
//                                   printing its seconds (for the runner)
//   bench_window all TREE           every entry a result, and the rest
#include "window/formmain.h"
#include "window/resultviews.h"
#include "window/searchcommand.h"
#include "window/tray.h"
#include "benchutil.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "platform/platform.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace pelto;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window search TERM TREE | all TREE\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString term =
        mode == QLatin1String("search") ? QString::fromLocal8Bit(argv[2]) : QString();
    QString tree = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
    if (!tree.endsWith(QLatin1Char('/'))) tree += QLatin1Char('/');
    QTemporaryDir data;
    setDataFolder(data.path());
    setMessageHook([](const QString& t, const QString&) {
        std::fprintf(stderr, "message: %s\n", qPrintable(t));
    });
    replaceFileContents(data.path() + QStringLiteral("/folders.dat"),
                        data.path() + QStringLiteral("/t"),
                        {QStringLiteral("persistent,") + tree + QStringLiteral(",tree")});
    replaceFileContents(data.path() + QStringLiteral("/prefs.dat"),
                        data.path() + QStringLiteral("/t"), {QStringLiteral("11000")});
    Tray::setTrayAvailable(0);
    FormMain w;
    w.Load();
    w.TextAND->setText(term);
    const size_t heap0 = bench::heapInUse();
    double t = bench::now();
    w.search().CommandBegin_Click();
    t = bench::now() - t;
    const size_t heap1 = bench::heapInUse();
    const qint64 results = w.search().searchParams().foundCount;
    if (mode == QLatin1String("search")) {
        std::printf("%.4f\n", t);
        w.close();
        return 0;
    }
    std::printf("window benchmark over %s\n", qPrintable(tree));
    bench::report("search, every entry a result (s)", t, "s");
    std::printf("%-58s %12lld\n", "results", (long long)results);
    bench::report("memory per result (grid row and tree node)",
                  double(heap1 - heap0) / double(results), "bytes");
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
    w.tray().Timer1_Timer();
    QCoreApplication::processEvents();
    bench::report("filter pass over every row (ALL 'a')", (bench::now() - t) * 1e3, "ms");
    w.TextAND->setText(QStringLiteral("rep* -x"));
    w.TextMin->setText(QStringLiteral("1k"));
    t = bench::now();
    w.tray().Timer1_Timer();
    QCoreApplication::processEvents();
    bench::report("filter pass over every row (two terms, a bound)", (bench::now() - t) * 1e3,
                  "ms");
    w.views().CommandFilter_Click();
    t = bench::now();
    w.close();
    bench::report("closing the window", bench::now() - t, "s");
    bench::report("peak resident memory", double(bench::peakRssKb()) / 1024.0, "MiB");
    return 0;
}
