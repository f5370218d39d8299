#include "controls/grid.h"
#include "controls/treeview.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace pelto;

namespace {
int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ControlError& e) {
        return e.number();
    }
    return 0;
}
} // namespace

// A tree on screen with the top-level nodes "a" (alpha) and "b" (beta).
void showWithTwoNodes(TreeView& tv) {
    tv.resize(300, 300);
    tv.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tv));
    tv.Nodes.Add("a", "alpha");
    tv.Nodes.Add("b", "beta");
}

class TestControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void treeKeys();
    void treeRemoveTakesSubtree();
    void treeExpandEvents();
    void treeExpandedHoldsForLaterChildren();
    void treeMouseEvents();
    void treeKeyPressAndLabelEdit();
    void treeFrozenChanges();
    void gridRowsAndCells();
    void gridSelectionCoupling();
    void gridSort_data();
    void gridSort();
    void gridSortMovesWholeRows();
    void gridHiddenRowsAndColumns();
    void gridClear();
    void gridUserEvents();
    void gridFrozenAppends();
    void statusBarAndImages();
};

void TestControls::treeKeys() {
    TreeView tv;
    QAbstractItemModelTester tester(tv.model());
    Node root = tv.Nodes.Add("0|/home/ann/", "ann");
    Node child = tv.Nodes.Add("0|/home/ann/", tvwChild, "1|/home/ann/Work/", "Work");
    tv.Nodes.Add("1|/home/ann/Work/", tvwChild, "1|/home/ann/Work/dummy");
    QCOMPARE(tv.Nodes.Count(), 3);
    QCOMPARE(tv.Nodes("1|/home/ann/Work/").Text(), QStringLiteral("Work"));
    QCOMPARE(tv.Nodes("1|/home/ann/Work/dummy").Key(), QStringLiteral("1|/home/ann/Work/dummy"));
    QCOMPARE(tv.Nodes(1), root);
    QCOMPARE(root.Child(), child);
    QCOMPARE(child.Parent(), root);
    QCOMPARE(root.Children(), 1);
    // Keys tell case apart.
    tv.Nodes.Add("0|/home/ann/", tvwChild, "1|/home/ann/WORK/", "WORK");
    QCOMPARE(tv.Nodes("1|/home/ann/WORK/").Text(), QStringLiteral("WORK"));
    QCOMPARE(errorOf([&] { tv.Nodes("1|/HOME/ANN/WORK/"); }), int(ErrElementNotFound));
    QCOMPARE(errorOf([&] { tv.Nodes(""); }), int(ErrInvalidKey));
    QCOMPARE(errorOf([&] { tv.Nodes.Add("0|/home/ann/"); }), int(ErrKeyNotUnique));
    QCOMPARE(errorOf([&] { tv.Nodes.Add("no such", tvwChild, "x"); }), int(ErrElementNotFound));
    // A node's properties start empty.
    QVERIFY(!child.Tag().isValid());
    QCOMPARE(child.Image(), 0);
    QCOMPARE(child.BackColor(), kWindowBackground);
    child.setTag(QStringLiteral("populated"));
    child.setImage(9);
    child.setBackColor(RGB(192, 224, 255));
    QCOMPARE(child.Tag().toString(), QStringLiteral("populated"));
    QCOMPARE(child.Image(), 9);
    QCOMPARE(child.BackColor(), RGB(192, 224, 255));
    const QModelIndex idx = tv.model()->index(0, 0).model()->index(0, 0, tv.model()->index(0, 0));
    QCOMPARE(idx.data().toString(), QStringLiteral("Work"));
    QCOMPARE(idx.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 224, 255));
}

void TestControls::treeRemoveTakesSubtree() {
    TreeView tv;
    QAbstractItemModelTester tester(tv.model());
    tv.Nodes.Add("/r/", "/r/");
    tv.Nodes.Add("/r/", tvwChild, "/r/a/", "a");
    tv.Nodes.Add("/r/a/", tvwChild, "/r/a/f", "f");
    tv.Nodes.Add("/r/", tvwChild, "/r/b/", "b");
    tv.Nodes.Remove("/r/a/");
    QCOMPARE(tv.Nodes.Count(), 2);
    QVERIFY(!tv.Nodes.contains("/r/a/f"));
    QCOMPARE(tv.Nodes("/r/").Child().Key(), QStringLiteral("/r/b/"));
    // A removed key can be added again.
    tv.Nodes.Add("/r/", tvwChild, "/r/a/", "a");
    QCOMPARE(tv.Nodes("/r/").Children(), 2);
    tv.Nodes.Clear();
    QCOMPARE(tv.Nodes.Count(), 0);
}

void TestControls::treeExpandEvents() {
    TreeView tv;
    tv.resize(300, 300);
    tv.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tv));
    QStringList events;
    connect(&tv, &TreeView::Expand, [&](Node n) { events << "expand " + n.Text(); });
    connect(&tv, &TreeView::Collapse, [&](Node n) { events << "collapse " + n.Text(); });
    tv.Nodes.Add("a", "a");
    tv.Nodes.Add("a", tvwChild, "b", "b");
    tv.Nodes.Add("b", tvwChild, "c", "c");
    Node a = tv.Nodes("a");
    a.setExpanded(true);
    a.setExpanded(true); // no change, no event
    a.setExpanded(false);
    tv.Nodes("c").EnsureVisible();
    QCOMPARE(events, QStringList({"expand a", "collapse a", "expand a", "expand b"}));
    QVERIFY(tv.isExpanded(tv.model()->index(0, 0)));
    // The user's own expansion raises the event as well.
    events.clear();
    tv.collapse(tv.model()->index(0, 0));
    tv.expand(tv.model()->index(0, 0));
    QCOMPARE(events, QStringList({"collapse a", "expand a"}));
}

void TestControls::treeExpandedHoldsForLaterChildren() {
    TreeView tv;
    tv.show();
    Node root = tv.Nodes.Add("/r/", "/r/");
    root.setExpanded(true);
    tv.Nodes.Add("/r/", tvwChild, "/r/x", "x");
    QVERIFY(tv.isExpanded(tv.model()->index(0, 0)));
    QVERIFY(root.Expanded());
}

void TestControls::treeMouseEvents() {
    TreeView tv;
    showWithTwoNodes(tv);
    QStringList events;
    connect(&tv, &TreeView::MouseDown,
            [&](int b, int, int, int) { events << QString("down %1").arg(b); });
    connect(&tv, &TreeView::NodeClick, [&](Node n) { events << "click " + n.Key(); });
    connect(&tv, &TreeView::MouseUp,
            [&](int b, int, int, int) { events << QString("up %1").arg(b); });
    const QRect r = tv.nodeRect(tv.Nodes("b"));
    QTest::mouseClick(tv.viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(events, QStringList({"down 1", "click b", "up 1"}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("b"));
    events.clear();
    QTest::mouseClick(tv.viewport(), Qt::RightButton, {}, tv.nodeRect(tv.Nodes("a")).center());
    QCOMPARE(events, QStringList({"down 2", "click a", "up 2"}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("a"));
    events.clear();
    QTest::mouseClick(tv.viewport(), Qt::RightButton, {}, QPoint(150, 280)); // empty space
    QCOMPARE(events, QStringList({"down 2", "up 2"}));
}

void TestControls::treeKeyPressAndLabelEdit() {
    TreeView tv;
    showWithTwoNodes(tv);
    tv.setSelectedItem(tv.Nodes("a"));
    tv.setFocus();
    QList<int> keys;
    bool discard = true;
    connect(&tv, &TreeView::KeyPress, [&](int& k) {
        keys << k;
        if (discard) k = 0;
    });
    QTest::keyClick(&tv, Qt::Key_Return);
    QTest::keyClick(&tv, 'b');
    QCOMPARE(keys, QList<int>({13, 'b'}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("a")); // 'b' was discarded
    discard = false;
    QTest::keyClick(&tv, 'b');
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("b")); // type-ahead reached the tree

    int asked = 0;
    bool cancel = true;
    connect(&tv, &TreeView::BeforeLabelEdit, [&](bool& c) {
        ++asked;
        c = cancel;
    });
    QTest::keyClick(&tv, Qt::Key_F2);
    QCOMPARE(asked, 1);
    QVERIFY(!tv.viewport()->findChild<QLineEdit*>());
    cancel = false;
    QTest::keyClick(&tv, Qt::Key_F2);
    QVERIFY(tv.viewport()->findChild<QLineEdit*>());
}

void TestControls::treeFrozenChanges() {
    TreeView tv;
    tv.show();
    QAbstractItemModelTester tester(tv.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    Node root = tv.Nodes.Add("/r/", "/r/");
    root.setExpanded(true);
    tv.setRedraw(false);
    for (int i = 0; i < 50; ++i) {
        const QString folder = QString("/r/d%1/").arg(i);
        tv.Nodes.Add("/r/", tvwChild, folder, folder);
        for (int j = 0; j < 20; ++j)
            tv.Nodes.Add(folder, tvwChild, folder + QString::number(j), "f");
        if (i % 2) tv.Nodes.Remove(folder); // an empty branch goes again
        if (i == 10) {
            tv.setRedraw(true); // an event point in the middle
            QCOMPARE(tv.model()->rowCount(tv.model()->index(0, 0)), 6);
            tv.setRedraw(false);
        }
    }
    tv.Nodes("/r/d0/").setText("d0 (20)");
    tv.Nodes.Remove("/r/d2/");
    tv.setRedraw(true);
    const QModelIndex r = tv.model()->index(0, 0);
    QCOMPARE(tv.model()->rowCount(r), 24);
    QCOMPARE(tv.model()->index(0, 0, r).data().toString(), QStringLiteral("d0 (20)"));
    QCOMPARE(tv.model()->rowCount(tv.model()->index(0, 0, r)), 20);
    QVERIFY(tv.isExpanded(r));
    QCOMPARE(tv.Nodes.Count(), 1 + 24 * 21);
}

void TestControls::gridRowsAndCells() {
    Grid g;
    QAbstractItemModelTester tester(g.model());
    QCOMPARE(g.Rows(), 1);
    g.AddItem("a\tb\tc\t1\t2");
    g.AddItem("only name");
    const QString cells[5] = {"tab\tname", "", "/p/", "", ""};
    g.addRow(cells, 5);
    QCOMPARE(g.Rows(), 4);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("c"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("only name"));
    QCOMPARE(g.TextMatrix(2, 4), QString());
    QCOMPARE(g.TextMatrix(3, 0), QStringLiteral("tab\tname"));
    g.setTextMatrix(0, 0, "File Name");
    g.setTextMatrix(2, 1, "x");
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("File Name"));
    QCOMPARE(g.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("x"));
    QCOMPARE(errorOf([&] { g.TextMatrix(4, 0); }), 30009);
    QCOMPARE(errorOf([&] { g.TextMatrix(1, 5); }), 30010);
    g.setRows(1);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.model()->rowCount(), 0);
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("File Name")); // the header stays
}

void TestControls::gridSelectionCoupling() {
    Grid g;
    for (int i = 0; i < 5; ++i) g.AddItem(QString("r%1").arg(i));
    int selChanges = 0, rowColChanges = 0;
    connect(&g, &Grid::SelChange, [&] { ++selChanges; });
    connect(&g, &Grid::RowColChange, [&] { ++rowColChanges; });
    g.setRow(3);
    QCOMPARE(g.RowSel(), 3);
    g.setRowSel(5);
    QCOMPARE(g.Row(), 3);
    g.setCol(2);
    QCOMPARE(g.ColSel(), 2);
    g.setColSel(4);
    QCOMPARE(g.Col(), 2);
    QCOMPARE(selChanges, 0); // the program's settings raise no SelChange
    QCOMPARE(rowColChanges, 2);
    g.setColWidth(1, 2230);
    QCOMPARE(g.ColWidth(1), 2230);
    g.setColWidth(4, 0);
    QCOMPARE(g.ColWidth(4), 0);
    QVERIFY(g.isColumnHidden(4));
    g.setColAlignment(3, 7);
    QCOMPARE(g.model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
}

void TestControls::gridSort_data() {
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("numbers as numbers")
        << QStringList{"10000", "9", "100"} << 1 << QStringList{"9", "100", "10000"};
    QTest::newRow("descending") << QStringList{"10000", "9", "100"} << 2
                                << QStringList{"10000", "100", "9"};
    QTest::newRow("text without case") << QStringList{"beta", "Alpha", "alpha2", "Gamma"} << 1
                                       << QStringList{"Alpha", "alpha2", "beta", "Gamma"};
    QTest::newRow("empty first") << QStringList{"5", "", "12"} << 1 << QStringList{"", "5", "12"};
    QTest::newRow("long common prefix")
        << QStringList{"IMG_20240102_b", "IMG_20240102_a", "img_20240101"} << 1
        << QStringList{"img_20240101", "IMG_20240102_a", "IMG_20240102_b"};
    QTest::newRow("non-ascii") << QStringList{"été", "Zoo", "abc", "Éclair"} << 1
                               << QStringList{"abc", "Zoo", "Éclair", "été"};
}

void TestControls::gridSort() {
    QFETCH(QStringList, cells);
    QFETCH(int, how);
    QFETCH(QStringList, sorted);
    Grid g;
    for (const QString& c : cells) g.AddItem("n\t\t\t\t" + c);
    g.setCol(4);
    g.Sort(how);
    QStringList got;
    for (qint64 r = 1; r < g.Rows(); ++r) got << g.TextMatrix(r, 4);
    QCOMPARE(got, sorted);
}

void TestControls::gridSortMovesWholeRows() {
    Grid g;
    g.setTextMatrix(0, 0, "Header");
    g.AddItem("b\tx\t\t\t2");
    g.AddItem("a\ty\t\t\t1");
    g.AddItem("c\tz\t\t\t3");
    g.setRow(1);
    g.setCol(0);
    g.setCellBackColor(RGB(224, 224, 255));
    g.setRowHeight(3, 0);
    g.setCol(4);
    g.Sort(1);
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("Header"));
    QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("y"));
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("x"));
    g.setRow(2);
    g.setCol(0);
    QCOMPARE(g.CellBackColor(), RGB(224, 224, 255));
    QCOMPARE(g.RowHeight(3), 0);
    QCOMPARE(g.RowHeight(2), 240);
}

void TestControls::gridHiddenRowsAndColumns() {
    Grid g;
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QAbstractItemModelTester tester(g.model());
    for (int i = 0; i < 10; ++i) g.AddItem(QString("row %1").arg(i));
    g.setRowHeight(2, 0);
    g.setRowHeight(5, 0);
    QVERIFY(!g.RowIsVisible(2));
    QVERIFY(g.RowIsVisible(3));
    QCOMPARE(g.model()->rowCount(), 8);
    QCOMPARE(g.model()->index(1, 0).data().toString(), QStringLiteral("row 2")); // grid row 3
    g.setRowHeight(2, 240);
    QTRY_COMPARE(g.model()->rowCount(), 9);
    g.setTopRow(8);
    QVERIFY(g.RowIsVisible(8));
}

void TestControls::gridClear() {
    Grid g;
    g.setTextMatrix(0, 1, "Type");
    g.AddItem("a\tb");
    g.setRow(1);
    g.setCol(0);
    g.setCellBackColor(RGB(1, 2, 3));
    g.setColWidth(0, 1000);
    g.Clear();
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(g.TextMatrix(0, 1), QString());
    QCOMPARE(g.TextMatrix(1, 0), QString());
    QCOMPARE(g.CellBackColor(), kWindowBackground);
    QCOMPARE(g.ColWidth(0), 1000);
}

void TestControls::gridUserEvents() {
    Grid g;
    g.resize(500, 300);
    g.setSelectionModeCode(1);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    for (int i = 0; i < 5; ++i) g.AddItem(QString("r%1\tt\tp\t1\t1").arg(i));
    QStringList events;
    connect(&g, &Grid::MouseDown,
            [&](int b, int, int, int) { events << QString("down %1").arg(b); });
    connect(&g, &Grid::SelChange, [&] { events << QString("sel %1").arg(g.Row()); });
    connect(&g, &Grid::MouseUp, [&](int b, int, int, int) { events << QString("up %1").arg(b); });
    connect(&g, &Grid::Click,
            [&] { events << QString("click %1,%2").arg(g.MouseRow()).arg(g.MouseCol()); });
    const QRect r3 = g.rowRect(3);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(10, r3.center().y()));
    QCOMPARE(events, QStringList({"down 1", "sel 3", "up 1", "click 3,0"}));
    QCOMPARE(g.Row(), 3);
    QCOMPARE(g.Col(), 0);
    QCOMPARE(g.ColSel(), 4);
    events.clear();
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(events, QStringList({"sel 4"}));
    events.clear();
    // A right press moves nothing by itself.
    QTest::mouseClick(g.viewport(), Qt::RightButton, {}, QPoint(10, g.rowRect(1).center().y()));
    QCOMPARE(events, QStringList({"down 2", "up 2"}));
    QCOMPARE(g.MouseRow(), 1);
    events.clear();
    // Below the last row the mouse row lies beyond the data.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(10, g.rowRect(5).bottom() + 20));
    QCOMPARE(g.MouseRow(), g.Rows());
    QCOMPARE(g.Row(), 4);
    events.clear();
    // The header row is row 0.
    QHeaderView* h = g.horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(2) + 5, h->height() / 2));
    QCOMPARE(events, QStringList({"down 1", "up 1", "click 0,2"}));
}

void TestControls::gridFrozenAppends() {
    Grid g;
    g.show();
    QAbstractItemModelTester tester(g.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    g.setRedraw(false);
    for (int i = 0; i < 2500; ++i) g.AddItem(QString("f%1\t\t/x/\t\t%1").arg(i));
    QCOMPARE(g.model()->rowCount(), 0);
    g.setRedraw(true);
    QCOMPARE(g.model()->rowCount(), 2500);
    g.setRedraw(false);
    g.setCol(4);
    g.Sort(2);
    g.AddItem("late\t\t\t\t-1");
    g.setRedraw(true);
    QCOMPARE(g.model()->rowCount(), 2501);
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("f2499"));
    QCOMPARE(g.TextMatrix(2501, 0), QStringLiteral("late"));
}

void TestControls::statusBarAndImages() {
    StatusBar sb;
    QCOMPARE(sb.panelCount(), 1);
    sb.addPanel();
    sb.addPanel();
    sb.setPanelWidth(1, 4000);
    sb.setPanelWidth(2, 2000);
    // The width read back is the one in force: whole pixels.
    QCOMPARE(sb.panelWidth(1), pixelsToTwipsX(twipsToPixelsX(4000)));
    sb.setPanelText(2, "0.42 seconds");
    QCOMPARE(sb.panelText(2), QStringLiteral("0.42 seconds"));
    QCOMPARE(sb.panelLabel(2)->accessibleName(), QStringLiteral("0.42 seconds"));
    QCOMPARE(errorOf([&] { sb.panelText(4); }), int(ErrSubscriptOutOfRange));
    const ImageList& pics = ImageList::nodePictures();
    QCOMPARE(pics.count(), 17);
    for (int i = 1; i <= 17; ++i) QVERIFY(!pics.picture(i).isNull());
    QVERIFY(pics.picture(18).isNull());
    QCOMPARE(ImageList::windowIcons().count(), 3);
    // Different states look different.
    auto image = [&](int i) { return pics.picture(i).pixmap(16).toImage(); };
    QVERIFY(image(8) != image(9));
    QVERIFY(image(8) != image(10));
    QVERIFY(image(8) != image(12));
    QVERIFY(image(10) != image(14));
    QVERIFY(image(8) != image(16));
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
