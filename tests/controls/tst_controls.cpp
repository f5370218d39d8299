/*
 * Exercises the TreeView, Grid and StatusBar controls, the node picture lists, and the painting
 * and pointer calls that the grid and the tree share, under QtTest. Helpers build a ResultStore
 * from path strings, fill it with awkward names, sizes and times, and derive the texts a result
 * row must show. Those texts fill a plain grid, which is then compared cell by cell with a grid
 * that reads the same store directly. Most tests attach a QAbstractItemModelTester to the
 * control's model, so every insert, remove and reset is checked while the test drives the control
 * through its API, QTest mouse and key events, stopped painting and background sorting.
 */
#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/resultstore.h"
#include "engine/walk.h"
#include "platform/platform.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

using namespace pelto;

namespace {
// Runs f and returns the number of the ControlError it throws, or 0 when it returns normally; any
// other exception passes through to the test.
int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ControlError& e) {
        return e.number();
    }
    return 0;
}
} // namespace

// A result store made from paths: folders by their path (made as needed,
// under the root), results by folder path, name bytes and size (-1: the
// size could not be read).
struct StoreBuilder {
    // The store being built; each test declares its builder before the controls that are handed
    // its address.
    ResultStore store;
    // Folder indices by full path, every key ending in '/'; it starts with the root and grows as
    // folder() meets new paths.
    QMap<QByteArray, ResultStore::FolderIndex> folders;
    // The root is the only folder whose parent is kNoFolder, and its name is the whole root path,
    // so with the default the root folder's name is "/r/".
    explicit StoreBuilder(const QByteArray& root = "/r/") {
        folders[root] = store.addFolder(ResultStore::kNoFolder, root.toStdString());
    }
    // Returns the index for a folder path, first recursing on the parent path so that each missing
    // folder is made from the top down. A path must end in '/' and begin with the root's path so
    // that the recursion reaches one already in the map. Because parents are made first, a
    // folder's index is greater than its parent's.
    ResultStore::FolderIndex folder(const QByteArray& path) {
        auto it = folders.constFind(path);
        if (it != folders.constEnd()) return *it;
        // Searching from size-2 skips the trailing slash. For "/r/sub/" (size 7) the search from 5
        // finds the slash at 2, so the parent is left(3) = "/r/" and the name is mid(3, 7-2-2) =
        // "sub".
        const qsizetype slash = path.lastIndexOf('/', path.size() - 2);
        const ResultStore::FolderIndex up = folder(path.left(slash + 1));
        const QByteArray name = path.mid(slash + 1, path.size() - slash - 2);
        // Assigning through operator[] records the new index before returning it, so a later call
        // with the same path finds it.
        return folders[path] = store.addFolder(up, name.toStdString());
    }
    ResultStore::Index file(const QByteArray& in, const QByteArray& name, qint64 size,
                            qint64 modified = kNoTime) {
        // A negative size is stored as 0 with the SizeUnknown flag; any other size is stored as
        // given with no flags.
        return store.add(folder(in), name.toStdString(), size < 0 ? 0 : std::uint64_t(size),
                         size < 0 ? ResultStore::SizeUnknown : 0, modified);
    }
    ResultStore::Index dir(const QByteArray& in, const QByteArray& name,
                           qint64 modified = kNoTime) {
        // The folder in + name + '/' is made before the folder result is added, so it has a folder
        // index and later file() calls can put results inside it.
        folder(in + name + "/");
        return store.add(folder(in), name.toStdString(), 0, ResultStore::IsFolder, modified);
    }
};

// Names a file system may hold: invalid UTF-8, line breaks, commas, tabs,
// names that are numbers, names that differ only in case.
void addWeirdResults(StoreBuilder& b) {
    // Adjacent literals join, so the bytes before "CLAIR" and "CLAIR" form a single name; the
    // array holds 27 names.
    const QByteArray names[] = {"plain.txt",
                                "UPPER.TXT",
                                "archive.tar.gz",
                                ".profile",
                                "name.",
                                "README",
                                "comma,name.csv",
                                "new\nline.txt",
                                "tab\tname",
                                "\xff\xfe bad.bin",
                                "caf\xc3\xa9.doc",
                                "cut\xe2\x82",
                                "10",
                                "9",
                                "2,000",
                                "1e1",
                                " 7 ",
                                "Zoo",
                                "zoo",
                                "\xc3\x89"
                                "CLAIR",
                                "\xe6\x97\xa5\xe6\x9c\xac.txt",
                                "a.1",
                                "b.2,000",
                                "c.10",
                                "\xf0\x9f\x98\x80.png",
                                "IMG_20240102_b.jpg",
                                "img_20240102_a.JPG"};
    // "/r/sub/" is made on the way to the folder below it. Folders are numbered in the order
    // folder() first meets them, which is not this array's order, because dir() adds folders in
    // between.
    const QByteArray folders[] = {"/r/", "/r/sub/", "/r/sub/deep\xff/", "/r/\xc3\x9c, dir/"};
    // A -1 entry makes a result of unknown size. Nine sizes against ten times and 27 names keep
    // the pairings of size, time and name shifting from folder to folder.
    const qint64 sizes[] = {0, 9, 10000, 1536, -1, 1048575, 1152921504606846977LL, 500, 9};
    // Times that could not be read, before 1970, far ahead, the same twice,
    // whose texts sort otherwise than they do.
    const qint64 times[] = {1765634709, kNoTime,   -946771200, 0,          4102444800,
                            1765634709, 999999999, 1000000000, 1711846800, 9};
    // k counts files over all folders and picks size k % 9 and time k % 10. The first file gets
    // size 0 and the first time; after the seventh file k is 7, so a folder result n + "_d"
    // follows it with times[1], which is kNoTime.
    int k = 0;
    for (const QByteArray& f : folders) {
        for (const QByteArray& n : names) {
            b.file(f, n, sizes[k % 9], times[k % 10]);
            ++k;
            // Every seventh file, 15 of the 108, is followed by a folder result, which also
            // creates an empty folder of that name.
            if (k % 7 == 0) b.dir(f, n + "_d", times[(k / 7) % 10]);
        }
    }
}

// The texts a result's row shows, made from its parts the way rows were
// made before records: what a record's row must show.
QStringList expectedCells(const ResultStore& s, ResultStore::Index i, bool abbreviate,
                          const QString& root) {
    // Seven texts in grid column order: name, type, folder path, size text, raw size, time text
    // and raw time.
    const std::string_view n = s.name(i);
    const QString name = decodeName(n.data(), qsizetype(n.size()));
    const std::string p = s.folderPath(s.folder(i));
    QString path = decodeName(p.data(), qsizetype(p.size()));
    // Abbreviating swaps the root prefix for "/.../". With root "/r/", the path "/r/sub/" becomes
    // "/.../sub/" and the root itself becomes "/.../"; the path must start with root for this to
    // hold.
    if (abbreviate) path = "/.../" + path.mid(root.size());
    // Folders and results of unknown size get empty size cells. An unknown time empties only the
    // raw time cell, while the short text comes from shortTimeText either way.
    const bool sized = !s.isFolder(i) && s.sizeKnown(i);
    return {name,
            s.isFolder(i) ? "[Dir]" : FileExtension(name),
            path,
            sized ? sizeCellText(s.size(i)) : QString(),
            sized ? QString::number(s.size(i)) : QString(),
            shortTimeText(s.modified(i)),
            s.modified(i) == kNoTime ? QString() : QString::number(s.modified(i))};
}

// The same results as rows of plain texts, folder rows coloured.
void fillWithTexts(Grid& g, const ResultStore& s, bool abbreviate, const QString& root) {
    // Grid row i + 1 holds result i, the same order appendResultRows uses, so the rows of both
    // grids line up.
    for (ResultStore::Index i = 0; i < s.count(); ++i) {
        const QStringList cells = expectedCells(s, i, abbreviate, root);
        g.addRow(cells.constData(), int(cells.size()));
        if (!s.isFolder(i)) continue;
        // Rows() - 1 is the row just added, since row 0 is the header.
        g.setRow(g.Rows() - 1);
        for (int c = 0; c < Grid::kCols; ++c) {
            // Columns hidden in the grid keep their default colour here, so a record grid is
            // expected to colour only the shown columns of a folder row.
            if (hiddenInGrid(gridColumn(c))) continue;
            g.setCol(c);
            g.setCellBackColor(kFolderRowBackColor);
        }
    }
}

// Every cell of two grids: text, colour, height.
void compareGrids(Grid& a, Grid& b) {
    // Row 0, the header, is compared by text and height only. CellBackColor reads the current
    // cell, so Row and Col are moved in both grids, and each grid is left on its last cell.
    QCOMPARE(a.Rows(), b.Rows());
    for (qint64 r = 0; r < a.Rows(); ++r) {
        QCOMPARE(a.RowHeight(r), b.RowHeight(r));
        for (int c = 0; c < Grid::kCols; ++c) {
            QCOMPARE(a.TextMatrix(r, c), b.TextMatrix(r, c));
            if (r == 0) continue;
            a.setRow(r);
            a.setCol(c);
            b.setRow(r);
            b.setCol(c);
            QCOMPARE(a.CellBackColor(), b.CellBackColor());
        }
    }
}

// A tree on screen with the top-level nodes "a" (alpha) and "b" (beta).
void showWithTwoNodes(TreeView& tv) {
    // Waits until the window is exposed before adding nodes, so that the later clicks go to a
    // visible window.
    tv.resize(300, 300);
    tv.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tv));
    tv.Nodes.Add("a", "alpha");
    tv.Nodes.Add("b", "beta");
}

// QtTest runs each private slot as a test, in declaration order; a slot whose name ends in _data
// supplies rows, and the slot without the suffix runs once for each row.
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
    void gridRemoveRows();
    void treeCountsSetAgain();
    void gridUserEvents();
    void gridFrozenAppends();
    void statusBarAndImages();
    void paintingAndPointer();
    void gridRecordTexts_data();
    void gridRecordTexts();
    void gridRecordSort_data();
    void gridRecordSort();
    void gridRecordRowsAndClear();
    void gridBackgroundSort();
    void treeRecordNodes();
    void treeDeepChain();
};

// Node lookup by key and by position, parent and child links, the errors for bad keys, and node
// properties, with a model tester watching every change.
void TestControls::treeKeys() {
    TreeView tv;
    // The tester checks the model's consistency after every signal the tree's model emits for the
    // rest of the test.
    QAbstractItemModelTester tester(tv.model());
    // A top-level node takes a key and a text. A child takes the relative's key, tvwChild, its own
    // key and a text, and the text may be left out, as for the dummy.
    Node root = tv.Nodes.Add("0|/home/ann/", "ann");
    Node child = tv.Nodes.Add("0|/home/ann/", tvwChild, "1|/home/ann/Work/", "Work");
    tv.Nodes.Add("1|/home/ann/Work/", tvwChild, "1|/home/ann/Work/dummy");
    QCOMPARE(tv.Nodes.Count(), 3);
    QCOMPARE(tv.Nodes("1|/home/ann/Work/").Text(), QStringLiteral("Work"));
    QCOMPARE(tv.Nodes("1|/home/ann/Work/dummy").Key(), QStringLiteral("1|/home/ann/Work/dummy"));
    // Positions count from 1 in the order nodes are added, so position 1 is the first node added.
    QCOMPARE(tv.Nodes(1), root);
    QCOMPARE(root.Child(), child);
    QCOMPARE(child.Parent(), root);
    QCOMPARE(root.Children(), 1);
    // Keys tell case apart.
    tv.Nodes.Add("0|/home/ann/", tvwChild, "1|/home/ann/WORK/", "WORK");
    QCOMPARE(tv.Nodes("1|/home/ann/WORK/").Text(), QStringLiteral("WORK"));
    QCOMPARE(errorOf([&] { tv.Nodes("1|/HOME/ANN/WORK/"); }), int(ErrElementNotFound));
    // An empty key is refused as invalid, which is a different error from a key that is merely
    // absent.
    QCOMPARE(errorOf([&] { tv.Nodes(""); }), int(ErrInvalidKey));
    QCOMPARE(errorOf([&] { tv.Nodes.Add("0|/home/ann/"); }), int(ErrKeyNotUnique));
    // Adding under a relative that does not exist fails with the same error as looking it up.
    QCOMPARE(errorOf([&] { tv.Nodes.Add("no such", tvwChild, "x"); }), int(ErrElementNotFound));
    // A node's properties start empty.
    QVERIFY(!child.Tag().isValid());
    QCOMPARE(child.Image(), 0);
    // The default back colour is the window background, not an invalid colour.
    QCOMPARE(child.BackColor(), kWindowBackground);
    child.setTag(QStringLiteral("populated"));
    child.setImage(9);
    child.setBackColor(RGB(192, 224, 255));
    QCOMPARE(child.Tag().toString(), QStringLiteral("populated"));
    QCOMPARE(child.Image(), 9);
    QCOMPARE(child.BackColor(), RGB(192, 224, 255));
    // The chained model() calls all reach the tree's own model; the index is the first child of
    // the first top-level row, the Work node.
    const QModelIndex idx = tv.model()->index(0, 0).model()->index(0, 0, tv.model()->index(0, 0));
    QCOMPARE(idx.data().toString(), QStringLiteral("Work"));
    // The node's Colour comes back through BackgroundRole as a brush whose QColor has the same RGB
    // components.
    QCOMPARE(idx.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 224, 255));
    // A hundred different tags each come back as set; one set again, or
    // cleared, or its node removed and added again, leaves the others.
    auto key = [](int i) { return QStringLiteral("t%1").arg(i); };
    // Odd numbers get int tags and even numbers get string tags, so both variant types are stored
    // and told apart per node.
    auto tagOf = [](int i) { return i % 2 ? QVariant(i) : QVariant(QString::number(i)); };
    for (int i = 0; i < 100; ++i) tv.Nodes.Add("1|/home/ann/Work/", tvwChild, key(i), "t");
    for (int i = 0; i < 100; ++i) tv.Nodes(key(i)).setTag(tagOf(i));
    tv.Nodes(key(99)).setTag(QVariant());
    tv.Nodes(key(98)).setTag(QStringLiteral("populated"));
    // Removing t97 and adding the key again gives a fresh node whose tag starts invalid; t97's old
    // tag does not come back.
    tv.Nodes.Remove(key(97));
    tv.Nodes.Add("1|/home/ann/Work/", tvwChild, key(97), "t");
    // Tags 0 to 96 must be untouched by the changes to 97, 98 and 99.
    for (int i = 0; i < 97; ++i) QCOMPARE(tv.Nodes(key(i)).Tag(), tagOf(i));
    QVERIFY(!tv.Nodes(key(97)).Tag().isValid());
    QCOMPARE(tv.Nodes(key(98)).Tag().toString(), QStringLiteral("populated"));
    QVERIFY(!tv.Nodes(key(99)).Tag().isValid());
}

void TestControls::treeRemoveTakesSubtree() {
    TreeView tv;
    QAbstractItemModelTester tester(tv.model());
    tv.Nodes.Add("/r/", "/r/");
    tv.Nodes.Add("/r/", tvwChild, "/r/a/", "a");
    tv.Nodes.Add("/r/a/", tvwChild, "/r/a/f", "f");
    tv.Nodes.Add("/r/", tvwChild, "/r/b/", "b");
    // Removing a node removes its descendants too: four nodes drop to two, and /r/b/ becomes the
    // first child.
    tv.Nodes.Remove("/r/a/");
    QCOMPARE(tv.Nodes.Count(), 2);
    QVERIFY(!tv.Nodes.contains("/r/a/f"));
    QCOMPARE(tv.Nodes("/r/").Child().Key(), QStringLiteral("/r/b/"));
    // A removed key can be added again.
    tv.Nodes.Add("/r/", tvwChild, "/r/a/", "a");
    QCOMPARE(tv.Nodes("/r/").Children(), 2);
    // Clear removes every node, top-level ones included.
    tv.Nodes.Clear();
    QCOMPARE(tv.Nodes.Count(), 0);
}

// Expand and Collapse are raised only on real state changes, whether these are set by the program,
// by EnsureVisible, or through the view's own expand and collapse.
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
    // EnsureVisible on c expands its closed ancestors from the top down, giving "expand a" and
    // then "expand b".
    tv.Nodes("c").EnsureVisible();
    QCOMPARE(events, QStringList({"expand a", "collapse a", "expand a", "expand b"}));
    QVERIFY(tv.isExpanded(tv.model()->index(0, 0)));
    // The user's own expansion raises the event as well.
    events.clear();
    // collapse and expand are the QTreeView slots, not Node calls, and stand in for the user.
    tv.collapse(tv.model()->index(0, 0));
    tv.expand(tv.model()->index(0, 0));
    QCOMPARE(events, QStringList({"collapse a", "expand a"}));
}

// Expansion set on a node that has no children still holds once a child arrives, both in the view
// and in Expanded().
void TestControls::treeExpandedHoldsForLaterChildren() {
    TreeView tv;
    tv.show();
    Node root = tv.Nodes.Add("/r/", "/r/");
    root.setExpanded(true);
    tv.Nodes.Add("/r/", tvwChild, "/r/x", "x");
    QVERIFY(tv.isExpanded(tv.model()->index(0, 0)));
    QVERIFY(root.Expanded());
}

// Each click reports MouseDown, then NodeClick when a node is hit, then MouseUp. The button
// numbers are Qt::LeftButton and Qt::RightButton as ints, 1 and 2.
void TestControls::treeMouseEvents() {
    TreeView tv;
    showWithTwoNodes(tv);
    QStringList events;
    connect(&tv, &TreeView::MouseDown,
            [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
                events << QString("down %1").arg(int(b));
            });
    connect(&tv, &TreeView::NodeClick, [&](Node n) { events << "click " + n.Key(); });
    connect(&tv, &TreeView::MouseUp,
            [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
                events << QString("up %1").arg(int(b));
            });
    // nodeRect gives the node's rectangle in viewport coordinates, so the click is sent to the
    // viewport.
    const QRect r = tv.nodeRect(tv.Nodes("b"));
    QTest::mouseClick(tv.viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(events, QStringList({"down 1", "click b", "up 1"}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("b"));
    events.clear();
    // A right click also selects the node under it.
    QTest::mouseClick(tv.viewport(), Qt::RightButton, {}, tv.nodeRect(tv.Nodes("a")).center());
    QCOMPARE(events, QStringList({"down 2", "click a", "up 2"}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("a"));
    events.clear();
    // The point (150, 280) lies below both rows in the 300-pixel-high tree, so no node is hit and
    // no NodeClick is raised.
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
    // KeyPress hands the handler the key code by reference, and setting it to 0 keeps the key from
    // the tree. Return arrives as 13.
    connect(&tv, &TreeView::KeyPress, [&](int& k) {
        keys << k;
        if (discard) k = 0;
    });
    QTest::keyClick(&tv, Qt::Key_Return);
    QTest::keyClick(&tv, 'b');
    QCOMPARE(keys, QList<int>({13, 'b'}));
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("a")); // 'b' was discarded
    discard = false;
    // Now 'b' reaches the tree's keyboard search, which moves to the node whose text, "beta",
    // starts with it.
    QTest::keyClick(&tv, 'b');
    QCOMPARE(tv.SelectedItem().Key(), QStringLiteral("b")); // type-ahead reached the tree

    int asked = 0;
    bool cancel = true;
    // BeforeLabelEdit is asked once per F2. Setting its flag to true cancels the edit, so no line
    // editor appears in the viewport.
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

// Changes made while painting is stopped reach the model when painting resumes, and a resume in
// the middle shows exactly the changes made so far.
void TestControls::treeFrozenChanges() {
    TreeView tv;
    tv.show();
    QAbstractItemModelTester tester(tv.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    Node root = tv.Nodes.Add("/r/", "/r/");
    // The root is expanded before painting stops, and its expansion must survive the batched
    // inserts and removes.
    root.setExpanded(true);
    tv.setRedraw(false);
    for (int i = 0; i < 50; ++i) {
        const QString folder = QString("/r/d%1/").arg(i);
        tv.Nodes.Add("/r/", tvwChild, folder, folder);
        for (int j = 0; j < 20; ++j)
            tv.Nodes.Add(folder, tvwChild, folder + QString::number(j), "f");
        // Removing an odd folder takes its 20 files with it, so only the even folders remain.
        if (i % 2) tv.Nodes.Remove(folder); // an empty branch goes again
        if (i == 10) {
            tv.setRedraw(true); // an event point in the middle
            // By i == 10, folders 0 to 10 have been added and the five odd ones removed, which
            // leaves 6 rows under the root.
            QCOMPARE(tv.model()->rowCount(tv.model()->index(0, 0)), 6);
            tv.setRedraw(false);
        }
    }
    // A text changed and a node removed while painting is stopped must also show once painting
    // resumes.
    tv.Nodes("/r/d0/").setText("d0 (20)");
    tv.Nodes.Remove("/r/d2/");
    tv.setRedraw(true);
    const QModelIndex r = tv.model()->index(0, 0);
    // 25 even folders remain and d2 goes, which leaves 24. Each holds 20 files, so the total is
    // the root plus 24 * 21 = 505 nodes.
    QCOMPARE(tv.model()->rowCount(r), 24);
    QCOMPARE(tv.model()->index(0, 0, r).data().toString(), QStringLiteral("d0 (20)"));
    QCOMPARE(tv.model()->rowCount(tv.model()->index(0, 0, r)), 20);
    QVERIFY(tv.isExpanded(r));
    QCOMPARE(tv.Nodes.Count(), 1 + 24 * 21);
}

void TestControls::gridRowsAndCells() {
    Grid g;
    QAbstractItemModelTester tester(g.model());
    // Rows counts the header, which is not a model row: a new grid has Rows 1 and no model rows.
    QCOMPARE(g.Rows(), 1);
    // AddItem splits its text at tabs. Cells beyond the given ones stay empty, as row 2 shows.
    g.AddItem("a\tb\tc\t1\t2");
    g.AddItem("only name");
    const QString cells[5] = {"tab\tname", "", "/p/", "", ""};
    // addRow takes the texts as they are, so the tab stays inside the name.
    g.addRow(cells, 5);
    QCOMPARE(g.Rows(), 4);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("c"));
    QCOMPARE(g.TextMatrix(2, 0), QStringLiteral("only name"));
    QCOMPARE(g.TextMatrix(2, 4), QString());
    QCOMPARE(g.TextMatrix(3, 0), QStringLiteral("tab\tname"));
    g.setTextMatrix(0, 0, "File Name");
    g.setTextMatrix(2, 1, "x");
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("File Name"));
    // Row 0 of TextMatrix is the header and shows as the model's horizontal header data.
    QCOMPARE(g.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("x"));
    // Reading row 4 when the rows run from 0 to 3, or reading column kCols, raises an error; the
    // two cases give different numbers.
    QCOMPARE(errorOf([&] { g.TextMatrix(4, 0); }), 30009);
    QCOMPARE(errorOf([&] { g.TextMatrix(1, Grid::kCols); }), 30010);
    // Shrinking to 1 row drops every data row but keeps the header texts.
    g.setRows(1);
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.model()->rowCount(), 0);
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("File Name")); // the header stays
    // A heading wider than its column keeps its start and its end; the
    // whole text is its tooltip and what a screen reader reads.
    const QString path = "Path: /home/ann/Documents/Quarterly reports/2026/";
    g.setTextMatrix(0, 2, path);
    g.setColumnWidth(2, 120);
    // At 120 pixels the heading is cut with the ellipsis character U+2026, keeping its start and
    // its end, so that it fits the width in the header's font.
    const QString shown = g.model()->headerData(2, Qt::Horizontal).toString();
    QVERIFY2(shown.startsWith("Path:") && shown.endsWith("/") && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    QVERIFY(g.horizontalHeader()->fontMetrics().horizontalAdvance(shown) <= 120);
    QCOMPARE(g.model()->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), path);
    QCOMPARE(g.model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(), path);
    // At 1000 pixels the whole heading fits, and the full text shows again.
    g.setColumnWidth(2, 1000);
    QCOMPARE(g.model()->headerData(2, Qt::Horizontal).toString(), path);
}

void TestControls::gridSelectionCoupling() {
    Grid g;
    for (int i = 0; i < 5; ++i) g.AddItem(QString("r%1").arg(i));
    int selChanges = 0, rowColChanges = 0;
    connect(&g, &Grid::SelChange, [&] { ++selChanges; });
    connect(&g, &Grid::RowColChange, [&] { ++rowColChanges; });
    // Setting Row or Col moves the matching selection end with it, while setting RowSel or ColSel
    // leaves Row and Col alone. RowColChange is raised once for each Row or Col change.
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
    // A width of 0 hides the column in the view.
    g.setColWidth(4, 0);
    QCOMPARE(g.ColWidth(4), 0);
    QVERIFY(g.isColumnHidden(4));
    // A column's alignment is what the model gives every cell of that column as TextAlignmentRole.
    g.setColAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(g.model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
}

void TestControls::gridSort_data() {
    // Each row gives the cells placed in column 4, the sort order, and the column expected after
    // sorting.
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<Qt::SortOrder>("how");
    QTest::addColumn<QStringList>("sorted");
    const Qt::SortOrder up = Qt::AscendingOrder;
    // Texts that parse as numbers compare by value, so 9 < 100 < 10000; a text compare would give
    // 100, 10000, 9.
    QTest::newRow("numbers as numbers")
        << QStringList{"10000", "9", "100"} << up << QStringList{"9", "100", "10000"};
    QTest::newRow("descending") << QStringList{"10000", "9", "100"} << Qt::DescendingOrder
                                << QStringList{"10000", "100", "9"};
    // Letters compare without case, so "Alpha" and "alpha2" come before "beta", and "Gamma" comes
    // after it.
    QTest::newRow("text without case") << QStringList{"beta", "Alpha", "alpha2", "Gamma"} << up
                                       << QStringList{"Alpha", "alpha2", "beta", "Gamma"};
    QTest::newRow("empty first") << QStringList{"5", "", "12"} << up << QStringList{"", "5", "12"};
    // A shared prefix that differs only in case still compares without case, so "img_20240101" is
    // less than both "IMG_20240102" names.
    QTest::newRow("long common prefix")
        << QStringList{"IMG_20240102_b", "IMG_20240102_a", "img_20240101"} << up
        << QStringList{"img_20240101", "IMG_20240102_a", "IMG_20240102_b"};
    // Non-ASCII names follow the ASCII ones, and "Éclair" comes before "été".
    QTest::newRow("non-ascii") << QStringList{"été", "Zoo", "abc", "Éclair"} << up
                               << QStringList{"abc", "Zoo", "Éclair", "été"};
}

void TestControls::gridSort() {
    QFETCH(QStringList, cells);
    QFETCH(Qt::SortOrder, how);
    QFETCH(QStringList, sorted);
    Grid g;
    // Four tabs put each cell in column 4, the column sorted. Row 0 is the header, so reading
    // starts at row 1.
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
    // Sorting moves a row's colour and height with it and leaves the header alone. b's colour
    // follows it from row 1 to row 2, and c, hidden by height 0, stays last in row 3.
    g.AddItem("b\tx\t\t\t2");
    g.AddItem("a\ty\t\t\t1");
    g.AddItem("c\tz\t\t\t3");
    g.setRow(1);
    g.setCol(0);
    g.setCellBackColor(RGB(224, 224, 255));
    g.setRowHeight(3, 0);
    g.setCol(4);
    g.Sort(Qt::AscendingOrder);
    QCOMPARE(g.TextMatrix(0, 0), QStringLiteral("Header"));
    QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("y"));
    QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("x"));
    g.setRow(2);
    g.setCol(0);
    QCOMPARE(g.CellBackColor(), RGB(224, 224, 255));
    QCOMPARE(g.RowHeight(3), 0);
    // Row 2 keeps the ordinary height, read back as 240.
    QCOMPARE(g.RowHeight(2), 240);
}

// Rows hidden by setRowShown or by a height of 0 are dropped from the model and skipped by
// selection and by the arrow keys.
void TestControls::gridHiddenRowsAndColumns() {
    Grid g;
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QAbstractItemModelTester tester(g.model());
    for (int i = 0; i < 10; ++i) g.AddItem(QString("row %1").arg(i));
    g.setRowShown(2, false);
    g.setRowHeight(5, 0); // a height of 0 hides the row too
    QVERIFY(!g.isRowShown(2));
    QVERIFY(!g.isRowShown(5));
    QVERIFY(g.isRowShown(3));
    // A height of 0 reads back as kRowHeightHidden, not 0.
    QCOMPARE(g.RowHeight(5), kRowHeightHidden);
    QVERIFY(!g.RowIsVisible(2));
    QVERIFY(g.RowIsVisible(3));
    // Hidden rows are not painted, not selected, and the keys pass them by.
    QCOMPARE(g.model()->rowCount(), 8);
    // Grid row 1 holds "row 0", so this text confirms that model row 1 maps past the hidden grid
    // row 2.
    QCOMPARE(g.model()->index(1, 0).data().toString(), QStringLiteral("row 2")); // grid row 3
    g.selectAllRows();
    // selectAllRows covers data rows 1 to 10, except the hidden rows 2 and 5.
    QCOMPARE(g.selectedRows(), std::vector<qint64>({1, 3, 4, 6, 7, 8, 9, 10}));
    g.setFocus();
    g.setRow(1);
    // Down from row 1 skips the hidden row 2 and lands on row 3.
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(g.Row(), 3);
    g.setRowShown(2, true);
    QVERIFY(g.isRowShown(2));
    QCOMPARE(g.RowHeight(2), kRowHeightShown);
    // QTRY_COMPARE keeps processing events until the model has 9 rows.
    QTRY_COMPARE(g.model()->rowCount(), 9);
    // setTopRow scrolls the view so the given row is shown.
    g.setTopRow(8);
    QVERIFY(g.RowIsVisible(8));
}

// Rows taken out: those below move up, hidden ones included, and the
// current row is the one that took the first's place.
void TestControls::gridRemoveRows() {
    Grid g;
    g.resize(400, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QAbstractItemModelTester tester(g.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Grid rows 1 to 10 hold "row 1" to "row 10"; row 5 is hidden and row 4 is current.
    for (int i = 1; i <= 10; ++i) g.AddItem(QString("row %1").arg(i));
    g.setRowShown(5, false);
    g.setRow(4);
    g.selectAllRows();
    // The list is unsorted and repeats 2. Rows 2, 5 and 9 go, so Rows falls from 11 to 8. "row 3"
    // moves into row 2, the first listed, and becomes current, and the selection shrinks to that
    // row.
    g.removeRows({9, 2, 5, 2});
    QCOMPARE(g.Rows(), 8);
    QStringList texts;
    for (qint64 r = 1; r < g.Rows(); ++r) texts << g.TextMatrix(r, 0);
    QCOMPARE(texts, (QStringList{"row 1", "row 3", "row 4", "row 6", "row 7", "row 8", "row 10"}));
    for (qint64 r = 1; r < g.Rows(); ++r) QVERIFY(g.isRowShown(r)); // the hidden one went
    QTRY_COMPARE(g.model()->rowCount(), 7);
    QCOMPARE(g.Row(), 2);
    QCOMPARE(g.selectedRows(), std::vector<qint64>{2});
    // The last rows: the current row is the last left.
    g.removeRows({6, 7});
    // With rows 6 and 7 gone, five data rows remain, and row 5, "row 7", is current.
    QCOMPARE(g.Row(), 5);
    QCOMPARE(g.TextMatrix(5, 0), QStringLiteral("row 7"));
    // The header row and rows beyond the last stay, and nothing else goes.
    QCOMPARE(errorOf([&] { g.removeRows({1, 0}); }), 30009);
    QCOMPARE(errorOf([&] { g.removeRows({1, 6}); }), 30009);
    QCOMPARE(g.Rows(), 6);
    // Removing every data row leaves only the header and makes row 0 current.
    g.removeRows({1, 2, 3, 4, 5});
    QCOMPARE(g.Rows(), 1);
    QCOMPARE(g.Row(), 0);
    QTRY_COMPARE(g.model()->rowCount(), 0);
}

// A count set again replaces the one before, on a node of its own text as on
// a folder's node, and reads back.
void TestControls::treeCountsSetAgain() {
    StoreBuilder b;
    addWeirdResults(b);
    TreeView tv;
    tv.setResultSource(&b.store);
    Node own = tv.Nodes.Add("own", "/r/");
    // Before any setCount, count reads -1 for the plain node and for the folder node made from
    // folder 1.
    Node folder = tv.Nodes.addFolderNode(own, 1, 8);
    const QString name = folder.Text();
    QCOMPARE(tv.count(own), -1);
    QCOMPARE(tv.count(folder), -1);
    // Each count replaces the bracketed suffix instead of adding another, 0 included: after 12 and
    // then 3, the text is "/r/ (3)", not "/r/ (12) (3)".
    for (qint64 n : {12, 3, 0}) {
        tv.setCount(own, n);
        tv.setCount(folder, n);
        QCOMPARE(own.Text(), QString("/r/ (%1)").arg(n));
        QCOMPARE(folder.Text(), QString("%1 (%2)").arg(name).arg(n));
        QCOMPARE(tv.count(own), n);
        QCOMPARE(tv.count(folder), n);
    }
}

// Clear empties every text, the header's included, and every colour, but keeps the number of rows
// and the column widths.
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
    // Row and Col still point at the cell that was coloured, which is now back to the window
    // background.
    QCOMPARE(g.CellBackColor(), kWindowBackground);
    QCOMPARE(g.ColWidth(0), 1000);
}

void TestControls::gridUserEvents() {
    Grid g;
    g.resize(500, 300);
    // With whole-row selection, a left click raises MouseDown, SelChange, MouseUp and then Click,
    // and Click reports MouseRow and MouseCol as the grid row and column under the pointer.
    g.setSelectionBehavior(QAbstractItemView::SelectRows);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // Five rows, at grid rows 1 to 5.
    for (int i = 0; i < 5; ++i) g.AddItem(QString("r%1\tt\tp\t1\t1").arg(i));
    QStringList events;
    connect(&g, &Grid::MouseDown,
            [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
                events << QString("down %1").arg(int(b));
            });
    connect(&g, &Grid::SelChange, [&] { events << QString("sel %1").arg(g.Row()); });
    connect(&g, &Grid::MouseUp, [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
                events << QString("up %1").arg(int(b));
            });
    connect(&g, &Grid::Click,
            [&] { events << QString("click %1,%2").arg(g.MouseRow()).arg(g.MouseCol()); });
    const QRect r3 = g.rowRect(3);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(10, r3.center().y()));
    QCOMPARE(events, QStringList({"down 1", "sel 3", "up 1", "click 3,0"}));
    QCOMPARE(g.Row(), 3);
    QCOMPARE(g.Col(), 0);
    // Selecting whole rows stretches ColSel to the last column while Col stays 0.
    QCOMPARE(g.ColSel(), Grid::kCols - 1);
    events.clear();
    QTest::keyClick(&g, Qt::Key_Down);
    // An arrow key raises SelChange only, with no mouse events.
    QCOMPARE(events, QStringList({"sel 4"}));
    events.clear();
    // A right press moves nothing by itself.
    QTest::mouseClick(g.viewport(), Qt::RightButton, {}, QPoint(10, g.rowRect(1).center().y()));
    QCOMPARE(events, QStringList({"down 2", "up 2"}));
    QCOMPARE(g.MouseRow(), 1);
    events.clear();
    // Below the last row the mouse row lies beyond the data.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(10, g.rowRect(5).bottom() + 20));
    // Below the last row, MouseRow reads Rows(), one past the last index, and the current row
    // stays 4.
    QCOMPARE(g.MouseRow(), g.Rows());
    QCOMPARE(g.Row(), 4);
    events.clear();
    // The header row is row 0.
    QHeaderView* h = g.horizontalHeader();
    // A click on the third header section reports row 0, column 2, and raises no SelChange.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(2) + 5, h->height() / 2));
    QCOMPARE(events, QStringList({"down 1", "up 1", "click 0,2"}));
}

void TestControls::gridFrozenAppends() {
    Grid g;
    g.show();
    QAbstractItemModelTester tester(g.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // While painting is stopped, appended rows are held back from the model; they and a sort done
    // meanwhile appear on resume.
    g.setRedraw(false);
    for (int i = 0; i < 2500; ++i) g.AddItem(QString("f%1\t\t/x/\t\t%1").arg(i));
    QCOMPARE(g.model()->rowCount(), 0);
    g.setRedraw(true);
    QCOMPARE(g.model()->rowCount(), 2500);
    g.setRedraw(false);
    g.setCol(4);
    // Column 4 holds the numbers 0 to 2499, so a descending sort puts "f2499" first. "late", added
    // after the sort, holds -1 and ends up last.
    g.Sort(Qt::DescendingOrder);
    g.AddItem("late\t\t\t\t-1");
    g.setRedraw(true);
    QCOMPARE(g.model()->rowCount(), 2501);
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("f2499"));
    QCOMPARE(g.TextMatrix(2501, 0), QStringLiteral("late"));
}

void TestControls::statusBarAndImages() {
    StatusBar sb;
    // A new status bar has one panel, and addPanel adds one panel at a time.
    QCOMPARE(sb.panelCount(), 1);
    sb.addPanel();
    sb.addPanel();
    sb.setPanelWidth(1, 4000);
    sb.setPanelWidth(2, 2000);
    // The width read back is the one in force: whole pixels.
    QCOMPARE(sb.panelWidth(1), pixelsToTwipsX(twipsToPixelsX(4000)));
    sb.setPanelText(2, "0.42 seconds");
    QCOMPARE(sb.panelText(2), QStringLiteral("0.42 seconds"));
    // A panel's text is also its label's accessible name.
    QCOMPARE(sb.panelLabel(2)->accessibleName(), QStringLiteral("0.42 seconds"));
    QCOMPARE(errorOf([&] { sb.panelText(4); }), int(ErrSubscriptOutOfRange));
    const ImageList& pics = ImageList::nodePictures();
    // Node pictures are numbered from 1 to 17, and index 18 gives a null icon.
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

void TestControls::paintingAndPointer() {
    Grid g;
    TreeView tv;
    g.show();
    tv.show();
    // Grid and TreeView share the ControlPainting calls. Each control is checked through that
    // base, with w being the same control as a widget so Qt's own state can be read.
    for (ControlPainting* c :
         {static_cast<ControlPainting*>(&g), static_cast<ControlPainting*>(&tv)}) {
        QWidget* w = c == &g ? static_cast<QWidget*>(&g) : &tv;
        // Stops nest: only the last resume paints again.
        c->setRedraw(false);
        c->setRedraw(false);
        QVERIFY(!w->updatesEnabled());
        c->setRedraw(true);
        QVERIFY(!c->redraw());
        c->setRedraw(true);
        QVERIFY(c->redraw());
        QVERIFY(w->updatesEnabled());
        c->setRedraw(true); // one resume too many changes nothing
        QVERIFY(c->redraw());
        // The pointer set through the control becomes the widget's cursor.
        c->setMousePointer(Qt::WaitCursor);
        QCOMPARE(c->MousePointer(), Qt::WaitCursor);
        QCOMPARE(w->cursor().shape(), Qt::WaitCursor);
        c->setMousePointer(Qt::ArrowCursor);
        QCOMPARE(c->MousePointer(), Qt::ArrowCursor);
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    }
}

void TestControls::gridRecordTexts_data() {
    // Runs the record test once with full paths and once with abbreviated paths.
    QTest::addColumn<bool>("abbreviate");
    QTest::newRow("full paths") << false;
    QTest::newRow("abbreviated") << true;
}

void TestControls::gridRecordTexts() {
    QFETCH(bool, abbreviate);
    // A grid fed from the store must match, cell by cell and role by role, a grid filled with the
    // texts that expectedCells derives.
    StoreBuilder b;
    addWeirdResults(b);
    const QString root = QStringLiteral("/r/");
    Grid records, texts;
    QAbstractItemModelTester tester(records.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    records.setTextMatrix(0, 0, "File Name");
    texts.setTextMatrix(0, 0, "File Name");
    // setResultSource fixes the store and the path display. appendResultRows then adds a half-open
    // range of results as rows: first 0 to 5, then the rest while painting is stopped.
    records.setResultSource(&b.store, ResultTexts{abbreviate, root});
    records.appendResultRows(0, 5);
    records.setRedraw(false);
    records.appendResultRows(5, b.store.count());
    records.setRedraw(true);
    fillWithTexts(texts, b.store, abbreviate, root);
    compareGrids(records, texts);
    // What the view shows and reads out.
    QCOMPARE(records.model()->rowCount(), int(b.store.count()));
    for (int v = 0; v < records.model()->rowCount(); ++v) {
        for (int c = 0; c < Grid::kCols; ++c) {
            const QModelIndex i = records.model()->index(v, c);
            const QModelIndex j = texts.model()->index(v, c);
            QCOMPARE(i.data().toString(), j.data().toString());
            // The accessible text of each cell is its display text.
            QCOMPARE(i.data(Qt::AccessibleTextRole).toString(), j.data().toString());
            QCOMPARE(i.data(Qt::BackgroundRole), j.data(Qt::BackgroundRole));
        }
    }
    for (qint64 r = 1; r < records.Rows(); ++r) {
        // Records were appended in store order, so grid row r holds result r - 1; rows of plain
        // texts have no record and read -1.
        QCOMPARE(records.recordOfRow(r), r - 1);
        QCOMPARE(records.cellText(r, 0), texts.cellText(r, 0));
    }
    QCOMPARE(texts.recordOfRow(1), -1);
    // A few views of one row stay good together.
    const QStringView name = records.cellText(3, 0), size = records.cellText(3, 4);
    QCOMPARE(name.toString(), texts.TextMatrix(3, 0));
    QCOMPARE(size.toString(), texts.TextMatrix(3, 4));
}

void TestControls::gridRecordSort_data() {
    // Sorts one after another: each starts from the order the last left.
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<Qt::SortOrder>("how");
    for (Qt::SortOrder how : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        const char* dir = how == Qt::AscendingOrder ? "ascending" : "descending";
        // Every column alone, in both orders, then chains of two or three columns.
        for (int col = 0; col < Grid::kCols; ++col)
            QTest::addRow("column %d %s", col, dir) << QList<int>{col} << how;
        QTest::addRow("size then name %s", dir) << QList<int>{4, 0} << how;
        QTest::addRow("type then path %s", dir) << QList<int>{1, 2} << how;
        QTest::addRow("time then name %s", dir) << QList<int>{int(Column::ModifiedTime), 0} << how;
        QTest::addRow("name then type then size %s", dir) << QList<int>{0, 1, 4} << how;
    }
}

void TestControls::gridRecordSort() {
    QFETCH(QList<int>, columns);
    QFETCH(Qt::SortOrder, how);
    // Two stores are sorted in turn: one of names that hold no numbers, and one from
    // addWeirdResults.
    for (const bool numbers : {false, true}) {
        // Without names, types and sizes that are numbers, and with them
        // (where numbers and texts mixed need not form a consistent order).
        StoreBuilder b;
        if (numbers) {
            addWeirdResults(b);
        } else {
            // Duplicates such as the two "same.txt", and names that differ only in case, give rows
            // that tie on a column; the record grid and the text grid must then break those ties
            // alike.
            const QByteArray names[] = {"beta.txt", "Alpha.TXT", "alpha2", "\xc3\xa9t\xc3\xa9.md",
                                        "Zoo.md", "zoo.MD", "ZOO.md", "abc",
                                        "\xc3\x89"
                                        "clair",
                                        "IMG_20240102_b.jpg", "IMG_20240102_a.jpg",
                                        "img_20240101.jpg", "same.txt", "same.txt", "\xff.bin",
                                        // Characters beyond ASCII that fold to
                                        // letters: they sort among "key"
                                        // and "same".
                                        "\xe2\x84\xaa" // Kelvin sign
                                        "ey.txt",
                                        "key.txt", "Kez", "k", "k\xc3\xa9y",
                                        "\xc5\xbf" // long s
                                        "ame.txt"};
            int k = 0;
            for (const QByteArray& f :
                 {QByteArray("/r/"), QByteArray("/r/B/"), QByteArray("/r/a/")})
                for (const QByteArray& n : names) {
                    // k * 7919 taken mod 13, 11 and 5000 spreads unknown sizes, unknown times and
                    // size values over the files; k = 0 gives both an unknown size and kNoTime.
                    b.file(f, n, (k * 7919) % 13 == 0 ? -1 : (k * 7919) % 5000,
                           (k * 7919) % 11 == 0 ? kNoTime : 1765634709 - (k * 7919) % 5000);
                    // Every fifth file is followed by a folder result of the same name in the same
                    // folder, so a file and a folder can share a name.
                    if (++k % 5 == 0) b.dir(f, n, 1765634709 - k * 60);
                }
        }
        Grid records, texts;
        records.setResultSource(&b.store, ResultTexts{false, "/r/"});
        records.appendResultRows(0, b.store.count());
        fillWithTexts(texts, b.store, false, "/r/");
        // Hidden rows move with their rows.
        for (qint64 r = 2; r < records.Rows(); r += 3) {
            records.setRowHeight(r, kRowHeightHidden);
            texts.setRowHeight(r, kRowHeightHidden);
        }
        // Each sort starts from the order the previous sort left, in both grids.
        for (int col : columns) {
            records.setCol(col);
            texts.setCol(col);
            records.Sort(how);
            texts.Sort(how);
        }
        compareGrids(records, texts);
        // Each row's name must also be the one its record gives, which checks recordOfRow after
        // the sorts.
        for (qint64 r = 1; r < records.Rows(); ++r) {
            const QStringList cells = expectedCells(b.store, records.recordOfRow(r), false, "/r/");
            QCOMPARE(records.TextMatrix(r, 0), cells[0]);
        }
    }
}

void TestControls::gridBackgroundSort() {
    // Enough records for the sort to leave the window's thread; names,
    // numbers, types and sizes that repeat.
    StoreBuilder b;
    const char* kinds[] = {"report",    "Report",     "2020",
                           "notes.TXT", "img_%1.jpg", "\xc3\xa9t\xc3\xa9"};
    // kBackgroundSortRows plus 5000 records in 37 folders, every eleventh one a folder result,
    // with sizes from k * 7919 mod 5000.
    for (int k = 0; k < int(Grid::kBackgroundSortRows) + 5000; ++k) {
        const QByteArray folder = "/r/" + QByteArray::number(k % 37) + "/";
        // Only the image kind holds "%1", which is replaced by k mod 101; the other kinds pass
        // through unchanged.
        const QByteArray name = QByteArray(kinds[k % 6]).replace("%1", QByteArray::number(k % 101));
        // A folder result's name gets k appended, so it is unique. Two files in three get k mod 17
        // appended and the rest keep the bare kind, so names repeat often.
        if (k % 11 == 0)
            b.dir(folder, name + QByteArray::number(k));
        else
            b.file(folder, name + (k % 3 ? QByteArray::number(k % 17) : QByteArray()),
                   (k * 7919) % 5000);
    }
    // Both grids get the same records and the same hidden rows: every seventh row from row 3.
    auto recordGrid = [&](Grid& g) {
        g.setResultSource(&b.store, ResultTexts{false, "/r/"});
        g.appendResultRows(0, b.store.count());
        for (qint64 r = 3; r < g.Rows(); r += 7) g.setRowHeight(r, kRowHeightHidden);
    };
    // Two grids are equal when their row counts match and every row has the same record and
    // height; texts are not compared.
    auto sameRows = [](const Grid& a, const Grid& e) {
        if (a.Rows() != e.Rows()) return false;
        for (qint64 r = 1; r < a.Rows(); ++r)
            if (a.recordOfRow(r) != e.recordOfRow(r) || a.RowHeight(r) != e.RowHeight(r))
                return false;
        return true;
    };
    Grid expected, g;
    recordGrid(expected);
    recordGrid(g);
    QAbstractItemModelTester tester(g.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (Qt::SortOrder how : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (int col : {0, 1, 2, 4}) {
            const QByteArray what = "column " + QByteArray::number(col) +
                                    (how == Qt::AscendingOrder ? " ascending" : " descending");
            // The foreground Sort on expected gives the order that the background sort on g must
            // reach.
            expected.setCol(col);
            expected.Sort(how);
            g.setCol(col);
            const ResultStore::Index first = g.recordOfRow(1);
            int ran = 0;
            // sortInBackground returns at once with sorting() true, and the callback runs later
            // from the event loop, once the rows are in order.
            g.sortInBackground(how, [&] { ++ran; });
            // The rows stay as they were until the order is ready, and the
            // grid goes on answering.
            QVERIFY2(g.sorting(), what);
            QCOMPARE(g.recordOfRow(1), first);
            QCOMPARE(ran, 0);
            // QTRY_COMPARE processes events until the callback has run once.
            QTRY_COMPARE(ran, 1);
            QVERIFY2(!g.sorting(), what);
            QVERIFY2(sameRows(g, expected), what);
        }
    }
    // A change of the rows while a sort runs waits for it and comes after it.
    expected.setCol(0);
    expected.Sort(Qt::AscendingOrder);
    expected.setTextMatrix(5, 0, "changed");
    g.setCol(0);
    int ran = 0;
    g.sortInBackground(Qt::AscendingOrder, [&] { ++ran; });
    // setTextMatrix during a background sort waits for the sort and applies its order, then
    // changes the sorted row 5, so sorting() is false straight after.
    g.setTextMatrix(5, 0, "changed");
    QVERIFY(!g.sorting());
    QCOMPARE(g.TextMatrix(5, 0), QStringLiteral("changed"));
    QVERIFY(sameRows(g, expected));
    QCOMPARE(ran, 0); // still from the event loop
    QTRY_COMPARE(ran, 1);
    // Few rows, or rows of texts, sort at once; `then` still comes later.
    Grid small;
    // A grid of texts sorts inside the call, but its callback still comes from the event loop.
    small.AddItem("b");
    small.AddItem("a");
    ran = 0;
    small.sortInBackground(Qt::AscendingOrder, [&] { ++ran; });
    QVERIFY(!small.sorting());
    QCOMPARE(small.TextMatrix(1, 0), QStringLiteral("a"));
    QCOMPARE(ran, 0);
    QTRY_COMPARE(ran, 1);
    // The system refuses the sort's thread: the rows sort at once.
    expected.setCol(2);
    expected.Sort(Qt::DescendingOrder);
    g.setCol(2);
    // failThreadStarts(1) before the call and failThreadStarts(-1) after it bracket the call, so
    // the sort's thread cannot start and the grid sorts inside the call.
    failThreadStarts(1);
    ran = 0;
    g.sortInBackground(Qt::DescendingOrder, [&] { ++ran; });
    failThreadStarts(-1);
    QVERIFY(!g.sorting());
    QVERIFY(sameRows(g, expected));
    QTRY_COMPARE(ran, 1);
    // A grid that goes away while it sorts waits for its thread, and what
    // the thread posted is dropped.
    {
        // leaving is destroyed while its sort may still run. Its callback, which would set ran to
        // -1, must never run, so ran is still 1 after 50 ms of events.
        Grid leaving;
        recordGrid(leaving);
        leaving.sortInBackground(Qt::AscendingOrder, [&] { ran = -1; });
    }
    QTest::qWait(50);
    QCOMPARE(ran, 1);
}

void TestControls::gridRecordRowsAndClear() {
    StoreBuilder b;
    // Three results, a.txt at the root, folder d, and b.txt inside d, become grid rows 1 to 3.
    b.file("/r/", "a.txt", 5);
    b.dir("/r/", "d");
    b.file("/r/d/", "b.txt", 7);
    Grid g;
    g.show();
    QAbstractItemModelTester tester(g.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Paths are abbreviated against "/r/", so b.txt's folder shows as "/.../d/".
    g.setResultSource(&b.store, ResultTexts{true, "/r/"});
    QCOMPARE(g.resultSource(), &b.store);
    g.appendResultRows(0, 3);
    // A range that starts at 2 after results 0 to 2 are already rows, and ends past the store's
    // three results, is refused with ErrInvalidPropertyValue.
    QCOMPARE(errorOf([&] { g.appendResultRows(2, 4); }), int(ErrInvalidPropertyValue));
    // A cell set by the program holds its own text; the row keeps its record.
    g.setTextMatrix(3, 1, "mine");
    g.setRow(1);
    g.setCol(2);
    g.setCellBackColor(RGB(1, 2, 3));
    QCOMPARE(g.TextMatrix(3, 1), QStringLiteral("mine"));
    QCOMPARE(g.TextMatrix(3, 2), QStringLiteral("/.../d/"));
    QCOMPARE(g.recordOfRow(3), 2);
    QCOMPARE(g.CellBackColor(), RGB(1, 2, 3));
    // The folder row 2 reads kFolderRowBackColor in column 2 but the window background in column
    // 4.
    g.setRow(2);
    QCOMPARE(g.CellBackColor(), kFolderRowBackColor);
    g.setCol(4);
    QCOMPARE(g.CellBackColor(), kWindowBackground);
    // Rows added by Rows are empty rows of texts.
    g.setRows(5);
    QCOMPARE(g.TextMatrix(4, 0), QString());
    QCOMPARE(g.recordOfRow(4), -1);
    // Going back to 3 rows drops the two empty rows, which leaves two model rows under the header.
    g.setRows(3);
    QCOMPARE(g.model()->rowCount(), 2);
    // Clear leaves the records: every row is empty, the header too.
    g.setTextMatrix(0, 0, "File Name");
    g.setRowHeight(2, kRowHeightHidden);
    // Clear also detaches the store, so resultSource reads null and the rows keep no record, while
    // the row count and the hidden height stay.
    g.Clear();
    QCOMPARE(g.resultSource(), nullptr);
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.TextMatrix(0, 0), QString());
    QCOMPARE(g.TextMatrix(1, 0), QString());
    QCOMPARE(g.recordOfRow(1), -1);
    QCOMPARE(g.RowHeight(2), kRowHeightHidden);
    g.setRows(1);
    QCOMPARE(g.model()->rowCount(), 0);
}

void TestControls::treeRecordNodes() {
    StoreBuilder b;
    addWeirdResults(b);
    const ResultStore& s = b.store;
    TreeView tv;
    tv.show();
    QAbstractItemModelTester tester(tv.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Before any source is set, addFolderNode is refused.
    QCOMPARE(errorOf([&] { tv.Nodes.addFolderNode(Node(), 0, 9); }), int(ErrInvalidPropertyValue));
    tv.setResultSource(&s);
    // The nodes the walk makes: every folder, then its results, painting
    // stopped part of the time.
    QList<Node> folderNodes, resultNodes;
    // Folders are added in index order, which reaches each parent before its children because
    // folder() makes parents first. The root's node is top-level and is given a null Node as
    // parent.
    for (ResultStore::FolderIndex f = 0; f < s.folderCount(); ++f) {
        // Painting stops from folder 3 on and stays stopped through the result nodes.
        if (f == 3) tv.setRedraw(false);
        const ResultStore::FolderIndex up = s.folderParent(f);
        folderNodes << tv.Nodes.addFolderNode(
            up == ResultStore::kNoFolder ? Node() : tv.nodeOfFolder(up), f, f == 0 ? 9 : 8);
    }
    for (ResultStore::Index i = 0; i < s.count(); ++i) {
        if (s.isFolder(i)) continue;
        resultNodes << tv.Nodes.addResultNode(tv.nodeOfFolder(s.folder(i)), i);
        // Each result node's initial back colour is kept in its tag, to be checked further down.
        resultNodes.back().setTag(QVariant::fromValue(resultNodes.back().BackColor()));
    }
    tv.setRedraw(true);
    QCOMPARE(tv.Nodes.Count(), qint64(folderNodes.size() + resultNodes.size()));
    // Folder 0's node already exists, so adding it again is a duplicate key, and the source cannot
    // be dropped while its nodes remain.
    QCOMPARE(errorOf([&] { tv.Nodes.addFolderNode(Node(), 0, 9); }), int(ErrKeyNotUnique));
    QCOMPARE(errorOf([&] { tv.setResultSource(nullptr); }), int(ErrInvalidPropertyValue));
    // Keys and texts as the nodes of their own had them.
    for (ResultStore::FolderIndex f = 0; f < s.folderCount(); ++f) {
        const Node n = folderNodes[int(f)];
        const std::string path = s.folderPath(f);
        const std::string_view name = s.folderName(f);
        const QString key = decodeName(path.data(), qsizetype(path.size()));
        QCOMPARE(n.Key(), key);
        QCOMPARE(n.Text(), decodeName(name.data(), qsizetype(name.size())));
        QCOMPARE(tv.Nodes(key), n);
        QCOMPARE(tv.nodeOfFolder(f), n);
        QCOMPARE(errorOf([&] { tv.Nodes.Add(key); }), int(ErrKeyNotUnique));
    }
    QCOMPARE(folderNodes[0].Text(), QStringLiteral("/r/"));
    for (const Node& n : resultNodes) {
        // nodeOfResult is searched over every result to find the one this node belongs to.
        ResultStore::Index i = -1;
        for (ResultStore::Index j = 0; j < s.count() && i < 0; ++j)
            if (tv.nodeOfResult(j) == n) i = j;
        QVERIFY(i >= 0);
        const std::string path = s.fullPath(i);
        const std::string_view name = s.name(i);
        const QString key = decodeName(path.data(), qsizetype(path.size()));
        QCOMPARE(n.Key(), key);
        // A result's text is sizeNodeText of its size, or of 0 when the size is unknown, followed
        // by its name, and its image is 1.
        QCOMPARE(n.Text(), sizeNodeText(s.sizeKnown(i) ? s.size(i) : 0) +
                               decodeName(name.data(), qsizetype(name.size())));
        QCOMPARE(n.Image(), 1);
        QCOMPARE(tv.Nodes(key), n);
        // The saved colour must be the window background, so result nodes start uncoloured.
        QCOMPARE(n.Tag().value<Colour>(), kWindowBackground);
        QCOMPARE(errorOf([&] { tv.Nodes.Add(key); }), int(ErrKeyNotUnique));
    }
    QVERIFY(!tv.Nodes.contains("/r/no such"));
    QVERIFY(!tv.Nodes.contains("/r/sub/no such/"));
    // Counts, colours, images, texts set, expansion.
    Node sub = tv.Nodes("/r/sub/");
    // A count on a store's folder node appends " (12)" to the folder name, and the model shows the
    // new text among the root's children.
    tv.setCount(sub, 12);
    QCOMPARE(sub.Text(), QStringLiteral("sub (12)"));
    QStringList shown;
    for (int r = 0; r < tv.model()->rowCount(tv.model()->index(0, 0)); ++r)
        shown << tv.model()->index(r, 0, tv.model()->index(0, 0)).data().toString();
    QVERIFY(shown.contains("sub (12)"));
    sub.setBackColor(RGB(192, 224, 255));
    sub.setImage(9);
    QCOMPARE(sub.BackColor(), RGB(192, 224, 255));
    QCOMPARE(sub.Image(), 9);
    // A result node can take a text of its own and then a count, while its key stays the full path
    // of the first result, /r/plain.txt.
    resultNodes[0].setText("own");
    QCOMPARE(resultNodes[0].Text(), QStringLiteral("own"));
    tv.setCount(resultNodes[0], 2);
    QCOMPARE(resultNodes[0].Text(), QStringLiteral("own (2)"));
    QCOMPARE(resultNodes[0].Key(), QStringLiteral("/r/plain.txt"));
    // A node of its own under a store's node.
    const Node mine = tv.Nodes.Add(sub, "/r/sub/mine", "mine");
    QCOMPARE(tv.Nodes("/r/sub/mine"), mine);
    QCOMPARE(mine.Parent(), sub);
    // The last result lies in a folder directly under the root, so showing it expands the root,
    // which is also sub's parent.
    resultNodes.back().EnsureVisible();
    QVERIFY(sub.Parent().Expanded());
    // Removing a folder takes its nodes; their keys are free again.
    const QString deepKey = "/r/sub/deep" + QString(QChar(0xDCFF)) + "/";
    const QString deepFile = deepKey + "plain.txt";
    QVERIFY(tv.Nodes.contains(deepFile));
    const qint64 before = tv.Nodes.Count();
    // Removal by node takes the folder and everything under it, and removing the same node again
    // fails as not found.
    tv.Nodes.Remove(tv.Nodes("/r/sub/"));
    QCOMPARE(errorOf([&] { tv.Nodes.Remove(sub); }), int(ErrElementNotFound));
    QVERIFY(!tv.Nodes.contains(deepKey));
    QVERIFY(!tv.Nodes.contains(deepFile));
    // nodeOfFolder gives a null Node once the folder's node is gone.
    QVERIFY(!tv.nodeOfFolder(b.folders["/r/sub/"]));
    QVERIFY(before - tv.Nodes.Count() > 50);
    // The freed key is taken by a plain top-level node.
    QCOMPARE(tv.Nodes.Add(deepKey).Key(), deepKey);
    tv.Nodes.Clear();
    QCOMPARE(tv.Nodes.Count(), 0);
    QVERIFY(!tv.nodeOfFolder(0));
    // With no store nodes left, the source can now be dropped.
    tv.setResultSource(nullptr);
}

void TestControls::treeDeepChain() {
    // 25,000 folders, each inside the last, and a file at the bottom.
    constexpr int kDepth = 25000;
    // Folder 0 is "/deep/". Each addFolder call takes the previous index as parent and bypasses
    // the builder's path map.
    StoreBuilder b("/deep/");
    ResultStore& s = b.store;
    ResultStore::FolderIndex f = 0;
    for (int d = 0; d < kDepth; ++d) f = s.addFolder(f, "d");
    // A file of size 3 with no flags, at the bottom of the chain.
    const ResultStore::Index file = s.add(f, "end.txt", 3, 0);
    TreeView tv;
    tv.resize(300, 300);
    tv.show();
    tv.setResultSource(&s);
    tv.setRedraw(false);
    Node n;
    // Each folder node's parent is the previous node, so n ends as the deepest folder; painting is
    // stopped during the 25,001 inserts.
    for (ResultStore::FolderIndex g = 0; g < s.folderCount(); ++g)
        n = tv.Nodes.addFolderNode(n, g, 8);
    Node leaf = tv.Nodes.addResultNode(n, file);
    tv.setRedraw(true);
    // The expected key is "/deep/", then "d/" 25,000 times, then the file name: 50,013 characters.
    QString key = QStringLiteral("/deep/");
    for (int d = 0; d < kDepth; ++d) key += QStringLiteral("d/");
    key += QStringLiteral("end.txt");
    QCOMPARE(leaf.Key(), key);
    QCOMPARE(tv.Nodes(key), leaf);
    QCOMPARE(tv.nodeOfResult(file), leaf);
    // EnsureVisible expands the whole chain above the leaf and scrolls the view to its last row.
    leaf.EnsureVisible();
    QVERIFY(leaf.Parent().Expanded());
    QVERIFY(tv.Nodes("/deep/").Expanded());
    QCOMPARE(tv.verticalScrollBar()->value(), tv.verticalScrollBar()->maximum()); // the last row
    // The folder chain is rebuilt without the leaf, so that Remove by key takes all 25,001 nodes
    // at once.
    tv.Nodes.Clear();
    tv.setRedraw(false);
    n = Node();
    for (ResultStore::FolderIndex g = 0; g < s.folderCount(); ++g)
        n = tv.Nodes.addFolderNode(n, g, 8);
    tv.setRedraw(true);
    tv.Nodes.Remove("/deep/");
    QCOMPARE(tv.Nodes.Count(), 0);

    // A chain of nodes of their own, each key its parent's and one folder
    // more (the keys alone grow with the square of the depth: fewer).
    tv.setRedraw(false);
    // At depth d a key holds 6 + 2d characters, so the 8,333 keys together grow with the square of
    // the depth.
    QString k = QStringLiteral("/deep/");
    Node top = tv.Nodes.Add(k, k);
    Node at = top;
    for (int d = 0; d < kDepth / 3; ++d) {
        k += QStringLiteral("d/");
        at = tv.Nodes.Add(at, k, QStringLiteral("d"));
    }
    tv.setRedraw(true);
    QCOMPARE(at.Key(), k);
    QCOMPARE(tv.Nodes(k), at);
    // Removing the top node by key removes all 8,334 nodes.
    tv.Nodes.Remove(top.Key());
    QCOMPARE(tv.Nodes.Count(), 0);
}

// QTEST_MAIN supplies main with a QApplication, which the widgets need; the moc include is there
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
