#include "../support.h"

#include "window/layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace pelto;
using testing::Env;

namespace {
using testing::clickHeader;
using testing::clickRow;
using testing::column;
using testing::rowNumber;

// The text and background colours a view's item is drawn with, as its
// delegate prepares them.
struct ItemColours {
    QColor text, back;
};
ItemColours itemColours(QAbstractItemView* v, const QModelIndex& i) {
    struct Probe : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    } probe;
    QStyleOptionViewItem opt;
    opt.initFrom(v);
    probe.initStyleOption(&opt, i);
    const QColor back = opt.backgroundBrush.style() != Qt::NoBrush
                            ? opt.backgroundBrush.color()
                            : opt.palette.color(QPalette::Base);
    return {opt.palette.color(QPalette::Text), back};
}

// A searched window over a small tree: three files of different sizes, a
// folder that matches, one below it.
FormMain& searched(Env& env, const QByteArray& ticks = "11000") {
    const QString r = env.root();
    testing::makeFile(r + "b-item.txt", 9);
    testing::makeFile(r + "a-item.pdf", 10000);
    testing::makeFile(r + "sub/c-item.md", 500);
    testing::makeFolder(r + "item folder");
    FormMain& w = env.startOn(r, ticks);
    w.resize(w.size()); // the views are laid out
    w.TextAND->setText("item");
    testing::runSearch(w);
    return w;
}
} // namespace

class TestViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerSortSequence();
    void highlighting();
    void readableOnEveryPalette_data();
    void readableOnEveryPalette();
    void labelsFollowAPaletteChange();
    void folderRowsWithAndWithoutRecursion();
    void abbreviatedRowsFindTheSameNode();
    void rightClickOpens();
    void rightClickOnHeader();
    void arrowKeysHighlight();
    void clickBeyondTheRows();
    void resultsTreeMenuAndImages();
    void sortDuringSearch();
    void enteringFilterMode();
    void filterAtTheNextTick();
    void filterSizesAndContents();
    void leavingFilterMode();
    void sizeTooltips_data();
    void sizeTooltips();
    void filterWithoutRows();
    void filterTimerOfItsOwn();
    void modifiedDates();
};

void TestViews::headerSortSequence() {
    Env env;
    FormMain& w = searched(env);
    Grid* g = w.FileGrid;
    QCOMPARE(column(g, 0), QStringList({"a-item.pdf", "b-item.txt", "c-item.md", "item folder"}));
    clickHeader(g, 0); // name was the last sort, ascending: now descending
    QCOMPARE(column(g, 0), QStringList({"item folder", "c-item.md", "b-item.txt", "a-item.pdf"}));
    QCOMPARE(w.views().sortAscending(), false);
    clickHeader(g, 1);
    QCOMPARE(column(g, 1), QStringList({"[Dir]", "md", "pdf", "txt"}));
    clickHeader(g, 1);
    QCOMPARE(column(g, 1), QStringList({"txt", "pdf", "md", "[Dir]"}));
    clickHeader(g, 1);
    QCOMPARE(column(g, 1), QStringList({"[Dir]", "md", "pdf", "txt"}));
    clickHeader(g, 3); // Size: by the raw bytes, stored as column 4
    QCOMPARE(w.views().sortCol(), 4);
    QCOMPARE(column(g, 0), QStringList({"item folder", "b-item.txt", "c-item.md", "a-item.pdf"}));
    clickHeader(g, 3);
    QCOMPARE(column(g, 0), QStringList({"a-item.pdf", "c-item.md", "b-item.txt", "item folder"}));
    QCOMPARE(g->ColWidth(4), 0);
}

void TestViews::highlighting() {
    Env env;
    FormMain& w = searched(env);
    Grid* g = w.FileGrid;
    TreeView* t = w.TreeViewResults;
    const QString r = env.root();
    clickRow(g, rowNumber(g, "c-item.md"));
    Node c = t->Nodes(r + "sub/c-item.md");
    QCOMPARE(c.BackColor(), RGB(192, 224, 255));
    QVERIFY(t->Nodes(r + "sub/").Expanded()); // scrolled to, its folder opened
    QCOMPARE(w.views().highlightKey(), r + "sub/c-item.md");
    QCOMPARE(g->Col(), 0);
    QCOMPARE(g->ColSel(), int(Column::Modified));
    clickRow(g, rowNumber(g, "a-item.pdf"));
    QCOMPARE(c.BackColor(), kWindowBackground); // its own colour again
    QCOMPARE(t->Nodes(r + "a-item.pdf").BackColor(), RGB(192, 224, 255));
    clickRow(g, rowNumber(g, "a-item.pdf"));
    QCOMPARE(t->Nodes(r + "a-item.pdf").BackColor(), RGB(192, 224, 255));
    // The highlight outlives a search; the next one finds no such node.
    testing::runSearch(w);
    QCOMPARE(w.views().highlightKey(), r + "a-item.pdf");
    clickRow(g, rowNumber(g, "b-item.txt"));
    QCOMPARE(w.views().highlightKey(), r + "b-item.txt");
}

void TestViews::readableOnEveryPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Every text on a colour the window fixes, and the coloured labels, keep a
// contrast of at least 4.5:1 on the light and on a dark colour scheme.
void TestViews::readableOnEveryPalette() {
    QFETCH(bool, dark);
    const QPalette saved = QApplication::palette();
    if (dark) QApplication::setPalette(testing::darkPalette());
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    Env env;
    FormMain& w = searched(env);
    QStringList low;
    auto check = [&](const QString& what, const QColor& text, const QColor& back) {
        const double ratio = contrastRatio(text, back);
        if (ratio < 4.5)
            low << QString("%1: %2 on %3 is %4:1")
                       .arg(what, text.name(), back.name())
                       .arg(ratio, 0, 'f', 2);
    };
    // A folder row of the grid.
    Grid* g = w.FileGrid;
    const QModelIndex folderCell =
        g->indexAt(QPoint(20, g->rowRect(rowNumber(g, "item folder")).center().y()));
    ItemColours c = itemColours(g, folderCell);
    const QColor lavender(224, 224, 255);
    if (dark) { // a dark shade of the lavender, under the palette's own text
        QCOMPARE(c.back.hslHue(), lavender.hslHue());
        QVERIFY2(c.back.lightness() < 128, qPrintable(c.back.name()));
        QVERIFY(c.back != g->palette().color(QPalette::Base));
        QCOMPARE(c.text, g->palette().color(QPalette::Text));
    } else {
        QCOMPARE(c.back, lavender);
        QCOMPARE(c.text, QColor(Qt::black));
    }
    check("folder row", c.text, c.back);
    // The highlighted node of the results tree.
    clickRow(g, rowNumber(g, "c-item.md"));
    g->clearSelection();
    TreeView* t = w.TreeViewResults;
    const QModelIndexList found =
        t->model()->match(t->model()->index(0, 0), Qt::DisplayRole, "c-item.md", 1,
                          Qt::MatchEndsWith | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    c = itemColours(t, found[0]);
    QCOMPARE(c.back, QColor(192, 224, 255));
    check("highlighted node", c.text, c.back);
    // The boxes in filter mode: yellow under dark text; after it, the
    // palette's own colours again, as before filter mode.
    const QList<QLineEdit*> boxes = {w.TextAND, w.TextNOT, w.TextOR, w.TextMin, w.TextMax};
    QList<QPair<QColor, QColor>> before;
    for (QLineEdit* b : boxes)
        before << qMakePair(b->palette().color(QPalette::Text), b->palette().color(QPalette::Base));
    QCOMPARE(before[0].second, QApplication::palette().color(QPalette::Base));
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    for (QLineEdit* b : boxes) {
        QCOMPARE(b->palette().color(QPalette::Base), QColor(240, 219, 125));
        check("filter box " + b->objectName(), b->palette().color(QPalette::Text),
              b->palette().color(QPalette::Base));
    }
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes[i]->palette().color(QPalette::Text), before[i].first);
        QCOMPARE(boxes[i]->palette().color(QPalette::Base), before[i].second);
    }
    // The labels keep their hue, on whatever the option frame shows.
    const QColor frame = w.FrameOptions->palette().color(QPalette::Window);
    const QList<QPair<QLabel*, QColor>> labels = {{w.LabelAnd, QColor(0, 64, 0)},
                                                  {w.LabelNot, QColor(128, 0, 0)},
                                                  {w.LabelOr, QColor(0, 0, 128)}};
    for (const auto& [label, designed] : labels) {
        const QColor shown = label->palette().color(QPalette::WindowText);
        check(label->objectName(), shown, frame);
        QCOMPARE(shown.hslHue(), designed.hslHue());
        if (!dark) QCOMPARE(shown, designed);
    }
    check("LabelBounds", w.LabelBounds->palette().color(QPalette::WindowText), frame);
    QVERIFY2(low.isEmpty(), qPrintable(low.join("; ")));
}

// The labels follow a colour scheme changed while the window is open.
void TestViews::labelsFollowAPaletteChange() {
    const QPalette saved = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    Env env;
    FormMain& w = env.start();
    QCOMPARE(w.LabelOr->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QApplication::setPalette(testing::darkPalette());
    QTRY_COMPARE(w.FrameOptions->palette().color(QPalette::Window), QColor(53, 53, 53));
    const QColor back = w.FrameOptions->palette().color(QPalette::Window);
    QVERIFY(contrastRatio(w.LabelOr->palette().color(QPalette::WindowText), back) >= 4.5);
    QApplication::setPalette(saved);
    QTRY_COMPARE(w.LabelOr->palette().color(QPalette::WindowText), QColor(0, 0, 128));
}

void TestViews::folderRowsWithAndWithoutRecursion() {
    Env env;
    FormMain& w = searched(env);
    const QString r = env.root();
    clickRow(w.FileGrid, rowNumber(w.FileGrid, "item folder"));
    QCOMPARE(w.views().highlightKey(), r + "item folder/");
    QCOMPARE(w.TreeViewResults->Nodes(r + "item folder/").BackColor(), RGB(192, 224, 255));
    w.CheckRecursive->setValue(0);
    testing::runSearch(w);
    clickRow(w.FileGrid, rowNumber(w.FileGrid, "b-item.txt"));
    QCOMPARE(w.views().highlightKey(), r + "b-item.txt");
    clickRow(w.FileGrid, rowNumber(w.FileGrid, "item folder"));
    QCOMPARE(w.views().highlightKey(), r + "b-item.txt"); // no node for it, and no error
    QVERIFY(env.messages.isEmpty());
}

void TestViews::abbreviatedRowsFindTheSameNode() {
    Env env;
    FormMain& w = searched(env, "11100");
    const QString r = env.root();
    const qint64 row = rowNumber(w.FileGrid, "c-item.md");
    QCOMPARE(w.FileGrid->TextMatrix(row, 2), QStringLiteral("/.../sub/"));
    QCOMPARE(w.views().fullPathOfRow(row), r + "sub/c-item.md");
    clickRow(w.FileGrid, row);
    QCOMPARE(w.views().highlightKey(), r + "sub/c-item.md");
    QCOMPARE(w.views().fullPathOfRow(rowNumber(w.FileGrid, "item folder")), r + "item folder/");
}

void TestViews::rightClickOpens() {
    Env env;
    FormMain& w = searched(env);
    const QString r = env.root();
    Grid* g = w.FileGrid;
    env.chooseItem = "mFileGridOpen";
    clickRow(g, rowNumber(g, "b-item.txt"), {}, Qt::RightButton);
    QCOMPARE(g->Row(), rowNumber(g, "b-item.txt"));
    QCOMPARE(w.views().highlightKey(), r + "b-item.txt");
    QCOMPARE(env.menus.last(), QStringLiteral("mFileGrid: mFileGridOpen, mFileGridOpenWith, "
                                              "mFileGridShow, mFileGridCopyPath, "
                                              "mFileGridCopyName, mFileGridTrash, "
                                              "mFileGridExport, mFileGridHelp"));
    env.chooseItem = "mFileGridOpen";
    clickRow(g, rowNumber(g, "item folder"), {}, Qt::RightButton);
    QCOMPARE(env.opened,
             (QList<QPair<QString, bool>>{{r + "b-item.txt", false}, {r + "item folder/", true}}));
    QVERIFY(!w.views().gridMouseDown());
    // When nothing can open it, the user is told.
    setOpenHook([](const QString&, bool) { return false; });
    env.chooseItem = "mFileGridOpen";
    clickRow(g, rowNumber(g, "b-item.txt"), {}, Qt::RightButton);
    QCOMPARE(env.messages, QStringList{"No program could open " + r + "b-item.txt"});
}

void TestViews::rightClickOnHeader() {
    Env env;
    FormMain& w = searched(env);
    Grid* g = w.FileGrid;
    clickRow(g, 2);
    clickHeader(g, 1, Qt::RightButton);
    QCOMPARE(w.views().sortCol(), 1);
    QCOMPARE(column(g, 1), QStringList({"[Dir]", "md", "pdf", "txt"}));
    QCOMPARE(env.menus.size(), 1); // then the menu for the current row
    QCOMPARE(w.views().gridOpenPath().endsWith(g->TextMatrix(g->Row(), 0)), true);
}

void TestViews::arrowKeysHighlight() {
    Env env;
    FormMain& w = searched(env);
    Grid* g = w.FileGrid;
    const QString r = env.root();
    clickRow(g, 1);
    QCOMPARE(w.views().highlightKey(), r + "a-item.pdf");
    QTest::mouseMove(&w, QPoint(5, 5)); // the pointer leaves the grid
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(g->Row(), 2);
    QCOMPARE(w.views().highlightKey(), r + "b-item.txt");
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(w.views().highlightKey(), r + "sub/c-item.md");
}

void TestViews::clickBeyondTheRows() {
    Env env;
    FormMain& w = searched(env);
    Grid* g = w.FileGrid;
    clickRow(g, 2);
    const QString key = w.views().highlightKey();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(20, g->rowRect(4).bottom() + 40));
    QCOMPARE(g->MouseRow(), g->Rows());
    QCOMPARE(g->Row(), 2);
    QCOMPARE(w.views().highlightKey(), key);
}

void TestViews::resultsTreeMenuAndImages() {
    Env env;
    FormMain& w = searched(env);
    const QString r = env.root();
    TreeView* t = w.TreeViewResults;
    Node sub = t->Nodes(r + "sub/");
    QCOMPARE(sub.Image(), 8);
    sub.setExpanded(true);
    QCOMPARE(sub.Image(), 9);
    sub.setExpanded(false);
    QCOMPARE(sub.Image(), 8);
    Node folder = t->Nodes(r + "item folder/");
    QCOMPARE(folder.Image(), 16);
    // A right-click on a node offers Open.
    env.chooseItem = "mTreeViewResultsOpen";
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, t->nodeRect(sub).center());
    QCOMPARE(env.opened.last(), qMakePair(r + "sub/", true));
    env.chooseItem = "mTreeViewResultsOpen";
    QTest::mouseClick(t->viewport(), Qt::RightButton, {},
                      t->nodeRect(t->Nodes(r + "a-item.pdf")).center());
    QCOMPARE(env.opened.last(), qMakePair(r + "a-item.pdf", false));
    QCOMPARE(env.menus.size(), 2);
    // No menu on empty space, nor for a left click.
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, QPoint(30, t->viewport()->height() - 5));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->nodeRect(sub).center());
    QCOMPARE(env.menus.size(), 2);
    // Labels cannot be edited.
    t->setFocus();
    t->setSelectedItem(sub);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(!t->viewport()->findChild<QLineEdit*>());
}

void TestViews::sortDuringSearch() {
    // The rows found while the walk waits on a folder are sorted by a click
    // on a header; the rows that come after join them, and the search sorts
    // them all at its end by the column chosen.
    Env env;
    const QString r = env.root();
    for (int i = 0; i < 1000; ++i)
        testing::makeFile(QString("%1a/f%2.dat").arg(r).arg(i, 4, 10, QChar('0')), 5000 - i);
    testing::makeFolder(r + "b");
    for (int i = 0; i < 1500; ++i)
        testing::makeFile(QString("%1c/f%2.dat").arg(r).arg(i, 4, 10, QChar('0')), 3000 - i);
    FormMain& w = env.startOn(r, "01000");
    testing::BlockedListing waiting(r + "b");
    QSignalSpy done(&w, &FormMain::searchFinished);
    w.search().CommandBegin_Click();
    QTRY_VERIFY(waiting.blocked());
    QTRY_COMPARE(w.FileGrid->Rows(), 1001);
    clickHeader(w.FileGrid, 3); // sorts the rows found so far
    for (qint64 i = 2; i < w.FileGrid->Rows(); ++i)
        QVERIFY(w.FileGrid->TextMatrix(i - 1, 4).toLongLong() <=
                w.FileGrid->TextMatrix(i, 4).toLongLong());
    waiting.release();
    QVERIFY(done.wait(60000));
    QCOMPARE(w.FileGrid->Rows(), 2501);
    for (qint64 i = 2; i < w.FileGrid->Rows(); ++i)
        QVERIFY(w.FileGrid->TextMatrix(i - 1, 4).toLongLong() <=
                w.FileGrid->TextMatrix(i, 4).toLongLong());
}

namespace {
QStringList shownNames(Grid* g) {
    QStringList out;
    for (qint64 r = 1; r < g->Rows(); ++r)
        if (g->isRowShown(r)) out << g->TextMatrix(r, 0);
    return out;
}
} // namespace

void TestViews::enteringFilterMode() {
    Env env;
    FormMain& w = searched(env);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TextMin->setText("1");
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(w.views().filterMode());
    QCOMPARE(w.CommandFilter->text(), QStringLiteral("&Finished"));
    QVERIFY(!w.CommandBegin->isEnabled());
    for (QLineEdit* b : {w.TextAND, w.TextNOT, w.TextOR, w.TextMin, w.TextMax}) {
        QCOMPARE(b->text(), QString());
        QCOMPARE(b->palette().color(QPalette::Base), QColor(240, 219, 125));
    }
    QCOMPARE(w.focusWidget(), w.TextAND);
    QVERIFY(w.views().filterPending()); // emptying the boxes counts as a change
    w.views().FilterTimer_Timer();
    QVERIFY(!w.views().filterPending());
    QCOMPARE(shownNames(w.FileGrid).size(), 4); // the empty boxes pass every row
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("4 of 4 shown"));
}

void TestViews::filterAtTheNextTick() {
    Env env;
    FormMain& w = searched(env);
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    w.views().FilterTimer_Timer();
    const QString panel = w.statusBar->panelText(1);
    const qint64 nodes = w.TreeViewResults->Nodes.Count();
    QTest::keyClicks(w.TextAND, "pd");
    QTest::keyClicks(w.TextAND, "f");
    QCOMPARE(shownNames(w.FileGrid).size(), 4); // nothing until the tick
    w.views().FilterTimer_Timer();
    QCOMPARE(shownNames(w.FileGrid), QStringList({"a-item.pdf"}));
    QVERIFY(!w.views().filterPending());
    // The order, the results tree and the status bar are not touched.
    QCOMPARE(column(w.FileGrid, 0),
             QStringList({"a-item.pdf", "b-item.txt", "c-item.md", "item folder"}));
    QCOMPARE(w.TreeViewResults->Nodes.Count(), nodes);
    QCOMPARE(w.statusBar->panelText(1), panel);
    // A sort keeps hidden rows hidden.
    clickHeader(w.FileGrid, 0);
    QCOMPARE(shownNames(w.FileGrid), QStringList({"a-item.pdf"}));
    w.TextAND->clear();
    w.views().FilterTimer_Timer();
    QCOMPARE(shownNames(w.FileGrid).size(), 4);
    // NONE and ANY work as in a search, wildcards included.
    w.TextOR->setText("*.md *.txt");
    w.TextNOT->setText("b-*");
    w.views().FilterTimer_Timer();
    QCOMPARE(shownNames(w.FileGrid), QStringList({"c-item.md"}));
}

void TestViews::filterSizesAndContents() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "src/main.c", 100);
    testing::makeFile(r + "src/notes.txt", 5000);
    testing::makeFolder(r + "src/lib");
    FormMain& w = env.startOn(r, "11010"); // contents of folders
    w.TextAND->setText("src");
    testing::runSearch(w);
    QCOMPARE(w.FileGrid->Rows(), 5); // src, lib and the two files beneath
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    w.TextMin->setText("1");
    w.views().FilterTimer_Timer();
    // Folder rows count as size 0.
    QCOMPARE(shownNames(w.FileGrid), QStringList({"main.c", "notes.txt"}));
    w.TextMin->clear();
    w.TextAND->setText("src");
    w.views().FilterTimer_Timer();
    // A file listed because its folder matched shows only if its own name passes.
    QCOMPARE(shownNames(w.FileGrid), QStringList({"src"}));
    w.TextAND->clear();
    w.TextMax->setText("1k");
    w.views().FilterTimer_Timer();
    QCOMPARE(shownNames(w.FileGrid), QStringList({"lib", "main.c", "src"}));
}

void TestViews::leavingFilterMode() {
    Env env;
    FormMain& w = searched(env);
    w.TextNOT->setText("zzz");
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    w.TextAND->setText("pdf");
    w.views().FilterTimer_Timer();
    QCOMPARE(shownNames(w.FileGrid).size(), 1);
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("1 of 4 shown"));
    w.TextAND->setText("txt"); // typed just before leaving
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(!w.views().filterMode());
    QCOMPARE(w.CommandFilter->text(), QStringLiteral("&Filter"));
    QVERIFY(w.CommandBegin->isEnabled());
    QCOMPARE(w.TextAND->text(), QStringLiteral("item"));
    QCOMPARE(w.TextNOT->text(), QStringLiteral("zzz"));
    QCOMPARE(w.TextAND->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(w.statusBar->panelText(3), QString());
    w.views().FilterTimer_Timer(); // hides nothing
    QCOMPARE(shownNames(w.FileGrid).size(), 4);
    QTRY_COMPARE(w.FileGrid->model()->rowCount(), 4);
}

void TestViews::filterWithoutRows() {
    Env env;
    FormMain& w = env.start();
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    w.TextAND->setText("x");
    w.views().FilterTimer_Timer();
    QCOMPARE(w.FileGrid->Rows(), 1);
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(!w.views().filterMode());
}

// Filter mode has a timer of its own, apart from the window's (stopped in
// these tests): it re-tests the rows by itself, and runs only while filter
// mode is on.
void TestViews::filterTimerOfItsOwn() {
    Env env;
    ResultViews::setFilterTicksByHand(false);
    FormMain& w = searched(env);
    QVERIFY(!w.Timer1->isActive());
    auto* timer = w.views().findChild<QTimer*>("FilterTimer");
    QVERIFY(timer && !timer->isActive());
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    w.TextAND->setText("pdf");
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(w.FileGrid), QStringList({"a-item.pdf"}), 30000);
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(!timer->isActive());
    QCOMPARE(shownNames(w.FileGrid).size(), 4);
}

QTEST_MAIN(TestViews)
void TestViews::sizeTooltips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("tip"); // empty: none
    QTest::newRow("bytes") << "a-item.txt" << qint64(900) << "900" << "900 b";
    QTest::newRow("empty file") << "b-item.txt" << qint64(0) << "" << "0 b";
    QTest::newRow("KB") << "c-item.pdf" << qint64(48000) << "48,000" << "46.9 Kb";
    QTest::newRow("MB") << "d-item.jpg" << qint64(3500000) << "3,500,000" << "3.3 Mb";
    QTest::newRow("GB") << "e-item.iso" << qint64(5000000000LL) << "5,000,000,000" << "4.7 Gb";
    QTest::newRow("folder") << "f-item" << qint64(-1) << "" << "";
}

// The size cells keep their digits; pointing at one tells the size as a
// person reads it, as the results tree does.
void TestViews::sizeTooltips() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, cell);
    QFETCH(QString, tip);
    Env env;
    if (size < 0)
        testing::makeFolder(env.root() + name);
    else
        testing::makeFile(env.root() + name, size);
    FormMain& w = env.startOn(env.root(), "11000");
    w.resize(w.size());
    w.TextAND->setText(name);
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    const qint64 row = rowNumber(g, name);
    QCOMPARE(g->TextMatrix(row, 3), cell);
    const QRect r = g->rowRect(row);
    const QPoint at(g->columnViewportPosition(3) + 5, r.center().y());
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &hover);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    QToolTip::hideText();
}

// The Modified column, the date choice and filter mode's narrowing by date,
// in a zone with summer time: 2001-03-25 is the day the clocks go forward.
void TestViews::modifiedDates() {
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Helsinki");
    ::tzset();
    const auto restoreZone = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        ::tzset();
    });
    Env env;
    const QString r = env.root();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 midnight = 985471200; // 2001-03-25T00:00:00+02:00
    const std::pair<const char*, qint64> times[] = {
        {"old.txt", -315619200}, // 1960
        {"edge.txt", midnight - 1},      {"midnight.txt", midnight},
        {"oct.txt", 1001926800}, // 2001-10-01 12:00: "10/..." is before "3/..." as text
        {"week.txt", now - 3 * 86400},   {"new.txt", now - 3600},
        {"txt folder", midnight + 43200}};
    for (const auto& [name, time] : times) {
        if (QByteArray(name).endsWith("folder"))
            testing::makeFolder(r + name);
        else
            testing::makeFile(r + name, 1);
        const struct timespec ts[2] = {{0, UTIME_OMIT}, {time_t(time), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(r + name).constData(), ts, 0) == 0);
    }
    FormMain& w = env.startOn(r, "11000");
    Grid* g = w.FileGrid;
    w.TextAND->setText("txt");
    // One day, chosen as a user does: its first moment to its last second.
    QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
    QVERIFY(w.ComboModified->isVisible());
    QVERIFY(!w.FrameModifiedRange->isVisible());
    QCOMPARE(w.ComboModified->currentText(), QStringLiteral("any time"));
    w.ComboModified->setCurrentIndex(w.ComboModified->findText("custom range"));
    QVERIFY(w.FrameModifiedRange->isVisible());
    w.DateModifiedFrom->setDate(QDate(2001, 3, 25)); // a day picked is ticked
    w.DateModifiedTo->setDate(QDate(2001, 3, 25));
    QVERIFY(w.CheckModifiedFrom->isChecked() && w.CheckModifiedTo->isChecked());
    testing::runSearch(w);
    QCOMPARE(column(g, 0), QStringList({"midnight.txt", "txt folder"}));
    // The cell: the locale's short date and time; its tooltip: all of it.
    const int modified = int(Column::Modified);
    QCOMPARE(g->TextMatrix(1, modified),
             QLocale::system().toString(QDateTime(QDate(2001, 3, 25), QTime(0, 0)),
                                        QLocale::ShortFormat));
    const QString tip = g->model()->index(0, modified).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.endsWith(" 00:00:00 +02:00") && tip.contains("2001"), qPrintable(tip));
    // The folder's own time, 12 hours later: in summer time.
    QVERIFY(g->model()
                ->index(1, modified)
                .data(Qt::ToolTipRole)
                .toString()
                .endsWith(" 13:00:00 +03:00"));
    // Any time: every row; the heading sorts by the time, not by its text.
    w.ComboModified->setCurrentIndex(0);
    QVERIFY(!w.FrameModifiedRange->isVisible());
    testing::runSearch(w);
    clickHeader(g, modified);
    const QStringList byTime{"old.txt", "edge.txt", "midnight.txt", "txt folder",
                             "oct.txt", "week.txt", "new.txt"};
    QCOMPARE(column(g, 0), byTime);
    QCOMPARE(g->horizontalHeader()->sortIndicatorSection(), modified);
    QCOMPARE(g->ColWidth(int(Column::ModifiedTime)), 0);
    clickHeader(g, modified);
    QStringList reversed = byTime;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(column(g, 0), reversed);
    // Filter mode narrows at once as the choice changes, then gives the
    // search's choice back.
    w.ComboModified->setCurrentIndex(int(DateChoice::Last365Days));
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QCOMPARE(w.ComboModified->currentIndex(), int(DateChoice::AnyTime));
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("7 of 7 shown"));
    w.ComboModified->setCurrentIndex(int(DateChoice::Last7Days));
    QCOMPARE(shownNames(g), QStringList({"new.txt", "week.txt"}));
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("2 of 7 shown"));
    w.ComboModified->setCurrentIndex(int(DateChoice::Range));
    w.CheckModifiedFrom->setChecked(false); // up to 2001-03-25, the whole day
    QCOMPARE(shownNames(g), QStringList({"txt folder", "midnight.txt", "edge.txt", "old.txt"}));
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("4 of 7 shown"));
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QCOMPARE(w.ComboModified->currentIndex(), int(DateChoice::Last365Days));
    QCOMPARE(shownNames(g).size(), 7);
}

#include "tst_views.moc"
