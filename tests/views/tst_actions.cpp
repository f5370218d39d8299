// Acting on results: opening by double click and Enter, the views' menus
// from the keyboard, selecting several rows, copying, dragging out, showing
// in the file manager and exporting as CSV.
#include "../support.h"

#include "window/resultexport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <sys/stat.h>

using namespace pelto;
using testing::Env;

namespace {

// The time of a path (its target's, for a link) as the export writes it.
QByteArray isoTimeOf(const QByteArray& path) {
    // stat follows a symbolic link, so a link gets its target's time, as the export does. If stat
    // fails, the result stays empty, so a missing path compares equal only to an empty modified
    // field.
    struct stat st {};
    std::string iso;
    if (::stat(path.constData(), &st) == 0) appendIsoTime(st.st_mtim.tv_sec, iso);
    return QByteArray::fromStdString(iso);
}
using testing::clickHeader;
using testing::clickRow;
using testing::rowNumber;
using testing::rowPoint;

// A double click as the platform delivers it: a click, then a second press
// that comes as a double click, and its release.
void doubleClick(QWidget* viewport, const QPoint& at) {
    // The plain click runs first so the grid's single-click handling sees the row, which is why
    // doubleClickAndEnterOpen finds highlightKey set to the double-clicked file.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    // The explicit release ends the second press; doubleClickAndEnterOpen then checks that
    // gridMouseDown is false, so no press is left pending.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}
QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}
// The names of the rows the grid shows as selected.
QStringList highlightedNames(Grid* g) {
    // selectedRows(0) yields one index per fully selected row, in column 0, whose text is the
    // name. Sorting makes the comparison independent of click order and of the grid's sort.
    QStringList out;
    const QModelIndexList rows = g->selectionModel()->selectedRows(0);
    for (const QModelIndex& i : rows) out << i.data().toString();
    out.sort();
    return out;
}

// A searched window over five files a.txt to e.txt and a folder f, by name.
FormMain& searchedFive(Env& env) {
    // Each file is 10 bytes, the size exportShownRowsOnly expects in b.txt's record. With the
    // folder that makes six data rows after the heading row 0, so in name order a.txt is row 1 and
    // f is row 6.
    const QString r = env.root();
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        testing::makeFile(r + n, 10);
    testing::makeFolder(r + "f");
    FormMain& w = env.startOn(r, "11000");
    w.resize(w.size());
    testing::runSearch(w);
    return w;
}

// Removes a folder whatever its names hold (QDir cannot remove a name that
// is not UTF-8), at the end of the scope.
struct RemovedAtEnd {
    // The folder handed over is removed whole, so a test passes either env.root() itself or a
    // folder inside it.
    QString folder;
    ~RemovedAtEnd() {
        // Permissions are opened up first so rm can enter and empty any folder in the tree that
        // lacks write or search permission for its owner.
        QProcess::execute("chmod", {"-R", "u+rwx", folder});
        QProcess::execute("rm", {"-rf", folder});
    }
};

// The bytes of a path that a file URI names.
QByteArray uriBytes(const QByteArray& uri) {
    return QByteArray::fromPercentEncoding(uri.mid(int(qstrlen("file://"))));
}

} // namespace

// Stands in for the desktop's file manager on the test's bus.
class FileManagerStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per ShowItems call, holding that call's URIs in the order the caller sent them.
    QList<QStringList> calls;
    // When set, a call is still recorded but answered with a D-Bus error instead of a normal
    // reply.
    bool fail = false;
public Q_SLOTS:
    // Exported through ExportAllSlots under the FileManager1 interface. sendErrorReply from
    // QDBusContext replaces the empty reply, and the call is recorded before it, so showInFolder
    // can check the URIs in the failing case too.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        calls << uris;
        if (fail) sendErrorReply(QDBusError::Failed, "cannot show them");
    }
};

class TestActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void doubleClickAndEnterOpen();
    void menuKeysShowTheMenus_data();
    void menuKeysShowTheMenus();
    void selectingRows_data();
    void selectingRows();
    void menuItemsActOnTheSelectedRows();
    void openingMoreThanTenAsks();
    void dragCarriesTheFiles();
    void showInFolder_data();
    void showInFolder();
    void exportWeirdNames();
    void exportShownRowsOnly();
    void exportNeutralisesFormulas_data();
    void exportNeutralisesFormulas();
    void exportFailureLeavesNoHalfFile_data();
    void exportFailureLeavesNoHalfFile();
    void exportStoppedLeavesNoHalfFile();
    void gridTooltipsIndicatorAndHeader();
};

// Five files and one folder under one persistent link; each check below opens one entry, giving
// five openings in all.
void TestActions::doubleClickAndEnterOpen() {
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    Grid* g = w.FileGrid;
    doubleClick(g->viewport(), rowPoint(g, rowNumber(g, "c.txt")));
    QCOMPARE(env.opened, (QList<QPair<QString, bool>>{{r + "c.txt", false}}));
    QVERIFY(!w.views().gridMouseDown());
    QCOMPARE(w.views().highlightKey(), r + "c.txt"); // the click before it ran too
    clickRow(g, rowNumber(g, "f"));
    QTest::keyClick(g, Qt::Key_Return);
    // A folder is reported with a trailing slash and the folder flag set, a file without either.
    QCOMPARE(env.opened.last(), qMakePair(r + "f/", true));
    // f is the last row in name order, so Up lands on e.txt.
    QTest::keyClick(g, Qt::Key_Up);
    QTest::keyClick(g, Qt::Key_Enter); // the keypad's
    QCOMPARE(env.opened.last(), qMakePair(r + "e.txt", false));
    // The results tree: a double click, and Enter on the selected node.
    TreeView* t = w.TreeViewResults;
    // Nodes is looked up by full path; a folder node's key ends in a slash, as with r + "f/"
    // below.
    Node b = t->Nodes(r + "b.txt");
    doubleClick(t->viewport(), t->nodeRect(b).center());
    QCOMPARE(env.opened.last(), qMakePair(r + "b.txt", false));
    Node f = t->Nodes(r + "f/");
    t->setSelectedItem(f);
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Return);
    QCOMPARE(env.opened.last(), qMakePair(r + "f/", true));
    // c.txt, f/, e.txt, b.txt and f/ again: the click run before each double click opened nothing
    // of its own.
    QCOMPARE(env.opened.size(), 5);
    QCOMPARE(env.menus, QStringList()); // no menu on the way
}

// Two keys for each of three views make six rows. The expected text follows Env's menu record: the
// menu's object name, then each item's object name with " disabled" or " checked" added.
void TestActions::menuKeysShowTheMenus_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("menu");
    // Shift+F10 carries its modifier as an int so it fits the int column and is cast back in the
    // test.
    const int menuKey = Qt::Key_Menu, f10 = Qt::Key_F10, shift = int(Qt::ShiftModifier);
    for (auto [name, key, mods] : {std::tuple{"Menu", menuKey, 0}, {"Shift+F10", f10, shift}}) {
        QTest::addRow("grid, %s", name)
            << "FileGrid" << key << mods
            << "mFileGrid: mFileGridOpen, mFileGridOpenWith, mFileGridShow, mFileGridCopyPath, "
               "mFileGridCopyName, mFileGridTrash, mFileGridExport, mFileGridHelp";
        QTest::addRow("results tree, %s", name)
            << "TreeViewResults" << key << mods
            << "mTreeViewResults: mTreeViewResultsOpen, mTreeViewResultsOpenWith, "
               "mTreeViewResultsShow, mTreeViewResultsCopyPath, mTreeViewResultsCopyName, "
               "mTreeViewResultsTrash, mTreeViewResultsHelp";
        // New shows as disabled and Persistent as checked here, because startOn writes the link as
        // persistent and the first node is selected.
        QTest::addRow("folder tree, %s", name)
            << "TreeViewFolders" << key << mods
            << "mTreeViewFolders: mTreeViewFoldersNew disabled, mTreeViewFoldersRemove, "
               "mTreeViewFoldersRefresh, mTreeViewFoldersOpen, mTreeViewFoldersPersistent "
               "checked, mTreeViewFoldersSkip";
    }
}

void TestActions::menuKeysShowTheMenus() {
    QFETCH(QString, view);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, menu);
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    QPoint menuAt;
    // The wrapper keeps Env's recording and choosing, but first saves popupAt, which must be read
    // while the menu is up, since it is null again once the key has been handled.
    auto record = w.popupMenu;
    w.popupMenu = [&](QMenu* m) {
        menuAt = w.popupAt;
        record(m);
    };
    // The current row or node, away from the pointer; the menu shows there
    // and its items act on it.
    QWidget* target = nullptr;
    QRect current;
    QString chooseItem, expectOpened;
    if (view == "FileGrid") {
        Grid* g = w.FileGrid;
        clickRow(g, rowNumber(g, "d.txt"));
        target = g;
        // The row's rectangle is turned into global coordinates so it can be compared with
        // popupAt.
        current = QRect(g->viewport()->mapToGlobal(g->rowRect(g->Row()).topLeft()),
                        g->rowRect(g->Row()).size());
        chooseItem = "mFileGridOpen";
        expectOpened = r + "d.txt";
    } else {
        TreeView* t = view == "TreeViewResults" ? w.TreeViewResults : w.TreeViewFolders;
        // For the folder tree the first node is used; opening it is expected to open the link's
        // root r.
        Node n = view == "TreeViewResults" ? t->Nodes(r + "d.txt") : t->Nodes(1);
        t->setSelectedItem(n);
        target = t;
        current =
            QRect(t->viewport()->mapToGlobal(t->nodeRect(n).topLeft()), t->nodeRect(n).size());
        if (view == "TreeViewResults") {
            chooseItem = "mTreeViewResultsOpen";
            expectOpened = r + "d.txt";
        } else {
            chooseItem = "mTreeViewFoldersOpen";
            expectOpened = r;
        }
    }
    target->setFocus();
    // The menu's Open item is chosen as it pops up, which shows that its items act on the current
    // row or node and not on what lies under the pointer.
    env.chooseItem = chooseItem;
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(env.menus, QStringList{menu});
    // QRect::bottom() is top plus height minus one, so a menu placed at the row's lower edge sits
    // one pixel past bottom; the check allows that pixel.
    QVERIFY2(menuAt.y() >= current.top() && menuAt.y() <= current.bottom() + 1,
             qPrintable(QString("menu at %1, row from %2 to %3")
                            .arg(menuAt.y())
                            .arg(current.top())
                            .arg(current.bottom())));
    QCOMPARE(env.opened.size(), 1);
    QCOMPARE(env.opened[0].first, expectOpened);
    QVERIFY(w.popupAt.isNull()); // a later right-click shows at the pointer again
}

// The expected lists are sorted names, as highlightedNames returns them; current is the entry
// whose key highlightKey should hold, empty for none.
void TestActions::selectingRows_data() {
    // Steps: "click X", "ctrl X", "shift X" (mouse on row X), "down",
    // "shift+down", "ctrl+a", "sort" (a click on the name header: descending),
    // "filter TERMS" (filter mode, TERMS in ANY).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("current"); // whose node is highlighted
    QTest::newRow("a click") << QStringList{"click b"} << QStringList{"b.txt"} << "b.txt";
    QTest::newRow("ctrl adds") << QStringList{"click a", "ctrl c", "ctrl e"}
                               << QStringList{"a.txt", "c.txt", "e.txt"} << "e.txt";
    // a to d is selected by the Shift click; Ctrl on b takes it away and makes b current, leaving
    // a, c and d.
    QTest::newRow("ctrl takes away") << QStringList{"click a", "shift d", "ctrl b"}
                                     << QStringList{"a.txt", "c.txt", "d.txt"} << "b.txt";
    QTest::newRow("shift from the last click")
        << QStringList{"click b", "shift d"} << QStringList{"b.txt", "c.txt", "d.txt"} << "d.txt";
    // The anchor stays on d, the row clicked without modifiers, so Shift on b covers b to d and
    // then Shift on c narrows it to c and d.
    QTest::newRow("shift back up")
        << QStringList{"click d", "shift b", "shift c"} << QStringList{"c.txt", "d.txt"} << "c.txt";
    // A Ctrl click moves the anchor to d, so Shift on e spans only d and e.
    QTest::newRow("shift after ctrl")
        << QStringList{"click a", "ctrl d", "shift e"} << QStringList{"d.txt", "e.txt"} << "e.txt";
    QTest::newRow("shift arrows") << QStringList{"click b", "shift+down", "shift+down"}
                                  << QStringList{"b.txt", "c.txt", "d.txt"} << "d.txt";
    // After Shift on c the current row is c; Down alone drops the range and selects only d.
    QTest::newRow("an arrow alone")
        << QStringList{"click a", "shift c", "down"} << QStringList{"d.txt"} << "d.txt";
    QTest::newRow("ctrl+a") << QStringList{"click c", "ctrl+a"}
                            << QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f"}
                            << "c.txt";
    QTest::newRow("a click after ctrl+a")
        << QStringList{"ctrl+a", "click e"} << QStringList{"e.txt"} << "e.txt";
    // Filter mode shows only b.txt and d.txt, so Ctrl+A selects just them, and no click has set a
    // current key.
    QTest::newRow("ctrl+a in filter mode")
        << QStringList{"filter b.* d.*", "ctrl+a"} << QStringList{"b.txt", "d.txt"} << "";
    QTest::newRow("shift arrows over hidden rows")
        << QStringList{"filter b.* d.*", "click b", "shift+down"} << QStringList{"b.txt", "d.txt"}
        << "d.txt";
    // Selection and current key are checked apart: after the descending sort the key stays on
    // c.txt while the selection expected is d.txt.
    QTest::newRow("a sort keeps the current row")
        << QStringList{"click a", "shift c", "sort"} << QStringList{"d.txt"} << "c.txt";
}

void TestActions::selectingRows() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selected);
    QFETCH(QString, current);
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    Grid* g = w.FileGrid;
    g->setFocus();
    for (const QString& step : steps) {
        // The step's second word gets ".txt" added unless it is f, the folder. Steps with no name,
        // or a filter's terms, build a name that is never used.
        const QString name = step.section(' ', 1) + (step.section(' ', 1) == "f" ? "" : ".txt");
        if (step.startsWith("click "))
            clickRow(g, rowNumber(g, name));
        else if (step.startsWith("ctrl "))
            clickRow(g, rowNumber(g, name), Qt::ControlModifier);
        else if (step.startsWith("shift "))
            clickRow(g, rowNumber(g, name), Qt::ShiftModifier);
        else if (step == "down")
            QTest::keyClick(g, Qt::Key_Down);
        else if (step == "shift+down")
            QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
        else if (step == "ctrl+a")
            QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
        else if (step.startsWith("filter ")) {
            QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
            // Everything after "filter " goes into TextOR as the ANY terms.
            w.TextOR->setText(step.mid(7));
            // Env hands filter ticks to the test, so the timer's handler is called directly
            // instead of waiting for it.
            w.views().FilterTimer_Timer();
            // Focus goes back to the grid so the keys of later steps reach it.
            g->setFocus();
        } else if (step == "sort")
            clickHeader(g, 0);
        else
            QFAIL(qPrintable("no such step: " + step));
    }
    QCOMPARE(highlightedNames(g), selected);
    // Ctrl+C copies what is seen selected, in the grid's order.
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    QStringList paths;
    for (qint64 row = 1; row < g->Rows(); ++row)
        if (selected.contains(g->TextMatrix(row, 0))) paths << r + g->TextMatrix(row, 0);
    // The paths are joined by newlines with none after the last, and they follow grid order, not
    // the sorted order of selected.
    QCOMPARE(clipboardText(), paths.join('\n'));
    // The click handling still follows the current row.
    QCOMPARE(w.views().highlightKey(), current.isEmpty() ? QString() : r + current);
}

void TestActions::menuItemsActOnTheSelectedRows() {
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    Grid* g = w.FileGrid;
    // b.txt, d.txt and the folder f end up selected together.
    clickRow(g, rowNumber(g, "b.txt"));
    clickRow(g, rowNumber(g, "d.txt"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, "f"), Qt::ControlModifier);
    struct Case {
        const char* item;
        QString clipboard;
    } cases[] = {
        {"mFileGridCopyPath", r + "b.txt\n" + r + "d.txt\n" + r + "f"},
        {"mFileGridCopyName", "b.txt\nd.txt\nf"},
    };
    for (const Case& c : cases) {
        // Clearing first means a value left by an earlier case cannot pass this one.
        QGuiApplication::clipboard()->clear();
        env.chooseItem = c.item;
        // A right-click on one of the selected rows keeps them all.
        clickRow(g, rowNumber(g, "d.txt"), {}, Qt::RightButton);
        QCOMPARE(clipboardText(), c.clipboard);
    }
    env.chooseItem = "mFileGridOpen";
    clickRow(g, rowNumber(g, "d.txt"), {}, Qt::RightButton);
    // Copying writes the folder as r + "f", yet Open reports it as r + "f/" with the folder flag,
    // in the grid's row order.
    QCOMPARE(env.opened, (QList<QPair<QString, bool>>{
                             {r + "b.txt", false}, {r + "d.txt", false}, {r + "f/", true}}));
    // A right-click on a row outside them acts on that row alone.
    env.chooseItem = "mFileGridCopyPath";
    // a.txt was not selected, so the right-click selects it alone and the copy holds only its
    // path.
    clickRow(g, rowNumber(g, "a.txt"), {}, Qt::RightButton);
    QCOMPARE(clipboardText(), r + "a.txt");
    QCOMPARE(highlightedNames(g), QStringList{"a.txt"});
    // The results tree's items act on the node.
    TreeView* t = w.TreeViewResults;
    // The tree's copy items act on the clicked node alone; the folder's path is copied without its
    // trailing slash, like the grid's.
    for (auto [item, text] : {std::pair{"mTreeViewResultsCopyPath", r + "f"},
                              std::pair{"mTreeViewResultsCopyName", QString("f")}}) {
        env.chooseItem = item;
        QTest::mouseClick(t->viewport(), Qt::RightButton, {},
                          t->nodeRect(t->Nodes(r + "f/")).center());
        QCOMPARE(clipboardText(), text);
    }
    // Ctrl+C in the results tree: the selected node's path.
    t->setSelectedItem(t->Nodes(r + "c.txt"));
    t->setFocus();
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), r + "c.txt");
}

void TestActions::openingMoreThanTenAsks() {
    Env env;
    const QString r = env.root();
    // Two-digit numbers, f00 to f10, keep name order equal to number order, so row 1 is f00.txt
    // and row 11 is f10.txt.
    for (int i = 0; i < 11; ++i)
        testing::makeFile(r + QString("f%1.txt").arg(i, 2, 10, QChar('0')));
    FormMain& w = env.startOn(r, "01000");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    g->setFocus();
    clickRow(g, 1);
    // Shift+End from row 1 selects all 11 rows, one more than opens without asking.
    QTest::keyClick(g, Qt::Key_End, Qt::ShiftModifier);
    env.answer = false;
    // The answer is No: the question is asked and nothing is opened.
    QTest::keyClick(g, Qt::Key_Return);
    QCOMPARE(env.questions, QStringList{"Open all 11 selected results?"});
    QCOMPARE(env.opened.size(), 0);
    env.answer = true;
    doubleClick(g->viewport(), rowPoint(g, 1));
    QCOMPARE(env.opened.size(), 1); // a double click on one row selects it alone
    QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    env.chooseItem = "mFileGridOpen";
    // Ctrl+A selected all 11 again, so Open from the menu asks a second time; with Yes it opens
    // all 11, so 1 + 11 = 12.
    clickRow(g, 3, {}, Qt::RightButton);
    QCOMPARE(env.questions.size(), 2);
    QCOMPARE(env.opened.size(), 12);
    QCOMPARE(env.opened.last().first, r + "f10.txt");
    // Ten open without a question.
    clickRow(g, 1);
    // Rows 1 to 10 are exactly ten: no third question, and 12 + 10 = 22 openings.
    clickRow(g, 10, Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Return);
    QCOMPARE(env.questions.size(), 2);
    QCOMPARE(env.opened.size(), 22);
}

void TestActions::dragCarriesTheFiles() {
    Env env;
    const QString r = env.root();
    RemovedAtEnd cleanUp{r};
    // A name that is not valid UTF-8, with a percent sign that a URI must encode too.
    const QByteArray latin1("caf\xe9 100%.txt");
    // Besides the Latin-1 name, a name with a line break and one with a comma, quotes, # and ?;
    // with the folder dir that makes four rows.
    const QString names[] = {decodeName(latin1), "line one\nline two.txt", "a, \"b\" #?.txt"};
    for (const QString& n : names) testing::makeFile(r + n);
    testing::makeFolder(r + "dir");
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    g->setFocus();
    QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    std::unique_ptr<QMimeData> data(w.views().selectionMimeData());
    QVERIFY(data);
    const QList<QByteArray> uris = data->data("text/uri-list").split('\n');
    // Each URI line ends with CR LF, so splitting on LF leaves a CR on every line and an empty
    // piece after the last.
    QCOMPARE(uris.size(), 5); // four lines, each ended by CR LF
    QVERIFY(uris.last().isEmpty());
    QStringList text;
    for (qint64 row = 1; row < g->Rows(); ++row) {
        const QByteArray uri = uris[int(row - 1)];
        QVERIFY2(uri.endsWith('\r'), uri.constData());
        const QByteArray ascii = uri.chopped(1);
        // Plain ASCII: no byte of a name is left unencoded.
        for (char c : ascii) QVERIFY2(c > 32 && c < 127, ascii.constData());
        QVERIFY(ascii.startsWith("file:///"));
        const QByteArray path = uriBytes(ascii);
        const QString name = g->TextMatrix(row, 0);
        QCOMPARE(path, encodeName(r + name));
        struct stat st {};
        // lstat on the decoded bytes proves the URI names the entry itself, the Latin-1 byte
        // included.
        QVERIFY2(::lstat(path.constData(), &st) == 0, path.constData());
        text << r + name;
    }
    // The plain text is the full paths joined by newlines, in grid order, as with Ctrl+C.
    QCOMPARE(data->text(), text.join('\n'));
    // A drag by the mouse offers to copy or link the files, never to move
    // them: a file manager would take them out of their folders.
    const QPoint from = rowPoint(g, 1);
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
    // A move of three drag distances with the left button held is far enough to start a drag from
    // the pressed row.
    const QPoint to = from + QPoint(0, 3 * QApplication::startDragDistance());
    QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(g->viewport(), &move);
    // The drag has ended (the test platform drops nothing); it is deleted
    // when the event loop next runs.
    const QDrag* drag = g->findChild<QDrag*>();
    QVERIFY(drag);
    QCOMPARE(drag->supportedActions(), Qt::CopyAction | Qt::LinkAction);
    QCOMPARE(drag->defaultAction(), Qt::CopyAction);
    QCOMPARE(drag->mimeData()->text(), text.join('\n'));
    // The non-UTF-8 name reaches the clipboard as the same characters.
    clickRow(g, rowNumber(g, names[0]));
    env.chooseItem = "mFileGridCopyName";
    clickRow(g, rowNumber(g, names[0]), {}, Qt::RightButton);
    // Turned back into bytes, the copied text gives the original Latin-1 bytes exactly.
    QCOMPARE(encodeName(clipboardText()), latin1);
}

void TestActions::showInFolder_data() {
    QTest::addColumn<QString>("bus"); // "none", "empty" (no service), "stand-in", "failing"
    QTest::newRow("the file manager shows them") << "stand-in";
    QTest::newRow("the file manager fails") << "failing";
    QTest::newRow("no file manager on the bus") << "empty";
    QTest::newRow("no bus") << "none";
}

// A Latin-1 file at the top, two files and a folder in sub, so the calls hold entries from two
// folders and a URI with an encoded byte.
void TestActions::showInFolder() {
    QFETCH(QString, bus);
    Env env;
    const QString r = env.root();
    RemovedAtEnd cleanUp{r};
    const QByteArray latin1("caf\xe9.txt");
    testing::makeFile(r + decodeName(latin1));
    testing::makeFile(r + "sub/b.txt");
    testing::makeFile(r + "sub/c.txt");
    testing::makeFolder(r + "sub/d");
    testing::PrivateBus privateBus;
    FileManagerStandIn standIn;
    if (bus != "none") {
        // Without dbus-daemon the three bus cases cannot run, so they skip; the "none" case keeps
        // the unusable bus Env sets.
        if (!privateBus.start()) QSKIP("needs dbus-daemon for a bus of the test's own");
        setFileManagerBus(privateBus.address);
        if (bus != "empty") {
            // The FileManagerStandIn gets a connection of its own, named as PrivateBus's
            // destructor expects, so the window's calls reach it over the bus.
            QDBusConnection c = QDBusConnection::connectToBus(privateBus.address, "stand-in");
            QVERIFY(c.isConnected());
            QVERIFY(c.registerObject("/org/freedesktop/FileManager1", &standIn,
                                     QDBusConnection::ExportAllSlots));
            QVERIFY(c.registerService("org.freedesktop.FileManager1"));
            standIn.fail = bus == "failing";
        }
    }
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    clickRow(g, rowNumber(g, decodeName(latin1)));
    clickRow(g, rowNumber(g, "b.txt"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, "c.txt"), Qt::ControlModifier);
    env.chooseItem = "mFileGridShow";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    // The results tree's item, on a folder.
    TreeView* t = w.TreeViewResults;
    env.chooseItem = "mTreeViewResultsShow";
    QTest::mouseClick(t->viewport(), Qt::RightButton, {},
                      t->nodeRect(t->Nodes(r + "sub/d/")).center());
    // A file URI is ASCII, so Latin-1 turns it into a QString without loss.
    const QString base = QString::fromLatin1(fileUri(r));
    if (bus == "stand-in" || bus == "failing") {
        // Replies arrive asynchronously, hence the polling. The first call lists the grid's three
        // selected files in grid order; the second lists the folder without a trailing slash.
        QTRY_COMPARE(standIn.calls.size(), 2);
        QCOMPARE(standIn.calls[0],
                 QStringList({base + "sub/b.txt", base + "sub/c.txt", base + "caf%E9.txt"}));
        QCOMPARE(standIn.calls[1], QStringList{base + "sub/d"});
    }
    if (bus == "stand-in") {
        // Answers come back in order: once a failing call has opened its
        // folder, the two before it have been answered, and opened nothing.
        standIn.fail = true;
        env.chooseItem = "mTreeViewResultsShow";
        QTest::mouseClick(t->viewport(), Qt::RightButton, {},
                          t->nodeRect(t->Nodes(r + "sub/b.txt")).center());
        QTRY_COMPARE(env.opened.size(), 1);
        QCOMPARE(env.opened[0], qMakePair(r + "sub/", true));
    } else {
        // The holding folders open instead, each once a call.
        QTRY_COMPARE(env.opened.size(), 3);
        QCOMPARE(env.opened,
                 (QList<QPair<QString, bool>>{{r + "sub/", true}, {r, true}, {r + "sub/", true}}));
    }
    // Falling back to the folders shows no message in any case.
    QCOMPARE(env.messages, QStringList());
}

namespace {
// Reads a CSV file with Python's csv module: each record's fields, as the
// bytes they hold.
QList<QList<QByteArray>> readCsv(const QString& path) {
    // surrogateescape lets bytes that are not UTF-8 pass through unchanged, and hex-encoding each
    // field keeps line breaks, spaces and quotes inside fields from breaking the output's lines. A
    // record whose only field is empty prints an empty line and is dropped.
    const char* script =
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:\n"
        "    for rec in csv.reader(f):\n"
        "        print(' '.join(x.encode('utf-8', 'surrogateescape').hex() for x in rec))\n";
    QProcess p;
    p.start("python3", {"-c", script, path});
    // On a failure the list is empty, so the callers' size checks fail instead of reading garbage.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    QList<QList<QByteArray>> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        QList<QByteArray> fields;
        for (const QByteArray& hex : line.split(' ')) fields << QByteArray::fromHex(hex);
        out << fields;
    }
    return out;
}
} // namespace

void TestActions::exportWeirdNames() {
    Env env;
    const QString maker = QStringLiteral(PELTO_SOURCE_DIR "/bench/make-tree");
    const QString tree = env.root() + "tree";
    RemovedAtEnd cleanUp{tree};
    // A generated tree of 30 entries whose weird folder holds names with odd bytes, line breaks
    // and quotes.
    QCOMPARE(
        QProcess::execute("python3", {maker, "--entries", "30", "--seed", "5", "--weird", tree}),
        0);
    const QString weird = tree + "/weird/";
    FormMain& w = env.startOn(weird, "11100", "weird"); // abbreviated: the export is not
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    QVERIFY(g->Rows() > 20);
    env.exportTo = env.root() + "results.csv";
    env.chooseItem = "mFileGridExport";
    clickRow(g, 1, {}, Qt::RightButton);
    QCOMPARE(env.messages, QStringList());
    const auto records = readCsv(env.exportTo);
    // One record per grid row, the heading row included, so nothing is lost or split by the line
    // breaks in names.
    QCOMPARE(records.size(), int(g->Rows()));
    QCOMPARE(records[0],
             (QList<QByteArray>{"name", "type", "folder", "full path", "size", "modified"}));
    bool sawLatin1 = false, sawLineBreak = false, sawQuotes = false;
    for (qint64 row = 1; row < g->Rows(); ++row) {
        const QList<QByteArray>& rec = records[int(row)];
        QCOMPARE(rec.size(), 6);
        const QByteArray name = rec[0];
        QCOMPARE(name, encodeName(g->TextMatrix(row, 0))); // in the grid's order
        QCOMPARE(rec[1], g->TextMatrix(row, 1).toUtf8());
        QVERIFY2(rec[2].startsWith(encodeName(weird)), rec[2].constData());
        // The folder field ends with a slash, so folder and name together give the full path.
        QCOMPARE(rec[3], rec[2] + name);
        // The full path names the entry on disk, byte for byte.
        struct stat st {};
        // lstat does not follow a link, so the size checks below go by the entry's own type; other
        // types have their size left unchecked.
        QVERIFY2(::lstat(rec[3].constData(), &st) == 0, rec[3].constData());
        if (S_ISDIR(st.st_mode)) QCOMPARE(rec[4], QByteArray());
        if (S_ISREG(st.st_mode)) QCOMPARE(rec[4], QByteArray::number(qint64(st.st_size)));
        QCOMPARE(rec[5], isoTimeOf(rec[3]));
        // These three names must be among the results, so quoting, line breaks and non-UTF-8 bytes
        // all went through the writer.
        sawLatin1 |= name == "latin1 caf\xe9 report.txt";
        sawLineBreak |= name == "line one\nline two report.txt";
        sawQuotes |= name == "it's the \"final\" report.txt";
    }
    QVERIFY(sawLatin1 && sawLineBreak && sawQuotes);
}

void TestActions::exportShownRowsOnly() {
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    Grid* g = w.FileGrid;
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    w.TextOR->setText("b.* d.*");
    // The handler is called directly, as in selectingRows, since Env leaves filter ticks to the
    // test.
    w.views().FilterTimer_Timer();
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("2 of 6 shown"));
    clickHeader(g, 0); // descending
    QVERIFY(w.views().exportResults(r + "out.csv"));
    const auto records = readCsv(r + "out.csv");
    // The heading and the two shown rows: hidden rows are not written, and the descending sort
    // puts d.txt first.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1][0], QByteArray("d.txt"));
    QCOMPARE(records[2], (QList<QByteArray>{"b.txt", "txt", encodeName(r), encodeName(r + "b.txt"),
                                            "10", isoTimeOf(encodeName(r + "b.txt"))}));
    // A cancelled dialog writes nothing.
    env.exportTo.clear();
    env.chooseItem = "mFileGridExport";
    clickRow(g, rowNumber(g, "d.txt"), {}, Qt::RightButton);
    // Only out.csv from the first export is there, so the cancelled one wrote nothing.
    QCOMPARE(QDir(r).entryList({"*.csv"}), QStringList{"out.csv"});
}

void TestActions::exportNeutralisesFormulas_data() {
    // A result's name, and the name and type fields the export writes.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("nameField");
    QTest::addColumn<QByteArray>("typeField");
    // A name with no dot has an empty type field.
    QTest::newRow("equals") << QByteArray("=1+1 report") << false << QByteArray("'=1+1 report")
                            << QByteArray();
    QTest::newRow("plus") << QByteArray("+x.txt") << false << QByteArray("'+x.txt")
                          << QByteArray("txt");
    // The name starts with a letter and stays as it is; its type, taken after the dot, starts with
    // a minus and gets the quote.
    QTest::newRow("minus in the type")
        << QByteArray("a.-rf") << false << QByteArray("a.-rf") << QByteArray("'-rf");
    // A folder's type field is "[Dir]", and its size field is empty.
    QTest::newRow("at, a folder") << QByteArray("@sum") << true << QByteArray("'@sum")
                                  << QByteArray("[Dir]");
    QTest::newRow("formula and comma") << QByteArray("=HYPERLINK(\"x\",1)") << false
                                       << QByteArray("'=HYPERLINK(\"x\",1)") << QByteArray();
    // A leading tab is quoted too, as the expected field shows.
    QTest::newRow("tab") << QByteArray("\tx") << false << QByteArray("'\tx") << QByteArray();
    QTest::newRow("inside is fine")
        << QByteArray("a=b+c-d@e.txt") << false << QByteArray("a=b+c-d@e.txt") << QByteArray("txt");
}

void TestActions::exportNeutralisesFormulas() {
    // A spreadsheet runs a cell that starts with =, +, - or @: the export
    // writes such a text after a single quote. Paths start with "/", and the
    // size is a number: they stay as they are.
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(QByteArray, nameField);
    QFETCH(QByteArray, typeField);
    Env env;
    // The link is a folder holding only the one entry, so the grid has the heading row and one
    // result.
    const QString r = env.root() + "f/";
    RemovedAtEnd cleanUp{r};
    if (folder)
        testing::makeFolder(r + decodeName(name));
    else
        testing::makeFile(r + decodeName(name), 12);
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    QCOMPARE(w.FileGrid->Rows(), 2);
    QVERIFY(w.views().exportResults(env.root() + "out.csv"));
    const auto records = readCsv(env.root() + "out.csv");
    QCOMPARE(records.size(), 2);
    const QList<QByteArray>& rec = records[1];
    // The folder and full path fields start with "/", and the size is a plain number, so neither
    // gets a quote.
    QCOMPARE(rec, (QList<QByteArray>{nameField, typeField, encodeName(r), encodeName(r) + name,
                                     folder ? QByteArray() : QByteArray("12"),
                                     isoTimeOf(encodeName(r) + name)}));
}

void TestActions::exportFailureLeavesNoHalfFile_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("open") << "open";
    QTest::newRow("write") << "write";
    QTest::newRow("sync") << "sync";
    QTest::newRow("rename") << "rename";
}

void TestActions::exportFailureLeavesNoHalfFile() {
    QFETCH(QString, step);
    Env env;
    FormMain& w = searchedFive(env);
    const QString r = env.root();
    const QString target = r + "out/results.csv";
    testing::makeFolder(r + "out");
    testing::writeText(target, "what was there\r\n");
    // The hook reports ENOSPC only at the named step and lets the others pass, so each row fails
    // the export at a different point.
    setFaultHook([step](const char* s, const QString&) { return step == s ? ENOSPC : 0; });
    const bool written = w.views().exportResults(target);
    setFaultHook(nullptr);
    QVERIFY(!written);
    QCOMPARE(testing::readText(target), QByteArray("what was there\r\n"));
    // Hidden entries are listed too, so a left-over temporary file of any name would show here.
    QCOMPARE(QDir(r + "out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"results.csv"});
    QCOMPARE(env.messages.size(), 1);
    // The message names the target and carries the reason: the system's text for ENOSPC mentions
    // space.
    QVERIFY2(env.messages[0].startsWith("The results could not be exported: ") &&
                 env.messages[0].contains(target) && env.messages[0].contains("space"),
             qPrintable(env.messages[0]));
}

void TestActions::exportStoppedLeavesNoHalfFile() {
    // Cancel in the progress dialog: the writing stops, the old file stays.
    QTemporaryDir dir;
    const QString target = dir.path() + "/results.csv";
    testing::writeText(target, "what was there\r\n");
    qint64 reports = 0, rowsAsked = 0;
    QString reason;
    // Writes 100000 rows through a row callback; the progress callback answers false on its third
    // call, which stops the writing.
    const int err = writeResultsCsv(
        target, 100000,
        [&](qint64 i) {
            ++rowsAsked;
            return ExportRow{QString::number(i), "txt", "/", "/" + QString::number(i), "1"};
        },
        [&](qint64) { return ++reports < 3; }, &reason);
    QCOMPARE(err, kExportCancelled);
    // Some rows were asked for but not all, so the writing stopped partway instead of before it
    // began or after it ended.
    QVERIFY(rowsAsked > 0 && rowsAsked < 100000);
    QCOMPARE(testing::readText(target), QByteArray("what was there\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"results.csv"});
}

namespace {
// The heading text as the header's style draws it in its section.
QString paintedHeading(QHeaderView* h, int section) {
    // Probe only makes the protected initStyleOptionForIndex nameable here; no Probe object is
    // ever made.
    struct Probe : QHeaderView {
        using QHeaderView::initStyleOptionForIndex;
    };
    // A pointer to the protected member, taken through the probe: no cast.
    void (QHeaderView::*init)(QStyleOptionHeader*, int) const = &Probe::initStyleOptionForIndex;
    // The V2 option carries textElideMode, which the elision below needs.
    QStyleOptionHeaderV2 opt;
    (h->*init)(&opt, section);
    // The rectangle is the section's place in the viewport, so the label width matches what is
    // painted.
    opt.rect = QRect(h->sectionViewportPosition(section), 0, h->sectionSize(section), h->height());
    const QRect label = h->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, h);
    // Eliding with the header's mode and label width gives the text as it appears in the section.
    return opt.fontMetrics.elidedText(opt.text, opt.textElideMode, label.width());
}
QString toolTipAt(QWidget* viewport, const QPoint& pos) {
    // A ToolTip help event at the point, as a hovering pointer raises it; a view that shows
    // nothing leaves the tooltip hidden, giving an empty string.
    QHelpEvent e(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
} // namespace

void TestActions::gridTooltipsIndicatorAndHeader() {
    Env env;
    const QString r = env.root() + "a folder with a rather long name/and deeper still/the end/";
    const QString longName = QString("a name much too long for its column ").repeated(3) + ".txt";
    testing::makeFile(r + longName);
    testing::makeFile(r + "short.txt");
    FormMain& w = env.startOn(r, "11100");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    QHeaderView* h = g->horizontalHeader();
    // The sort shows on the header: name ascending after the search.
    QVERIFY(h->isSortIndicatorShown());
    QCOMPARE(h->sortIndicatorSection(), 0);
    QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(g, 3); // by size, which the hidden column 4 holds
    // A click on a section sorts ascending first and the same click again turns it to descending.
    QCOMPARE(h->sortIndicatorSection(), 3);
    QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(g, 3);
    QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
    // A cell that fits shows no tooltip; one cut short shows whole in it.
    const QRect shortCell = g->visualRect(g->model()->index(int(rowNumber(g, "short.txt") - 1), 0));
    QCOMPARE(toolTipAt(g->viewport(), shortCell.center()), QString());
    const QRect cell = g->visualRect(g->model()->index(int(rowNumber(g, longName) - 1), 0));
    QCOMPARE(toolTipAt(g->viewport(), cell.center()), longName);
    // The path heading keeps its end in sight, and shows whole in a tooltip.
    const QString heading = g->TextMatrix(0, 2);
    QCOMPARE(heading, "Path: " + r);
    const QString painted = paintedHeading(h, 2);
    // Shorter than the heading yet ending with "the end/": the text is cut at its start, so the
    // deepest folders stay in sight.
    QVERIFY2(painted.size() < heading.size() && painted.endsWith("the end/"), qPrintable(painted));
    QCOMPARE(toolTipAt(h->viewport(), QPoint(h->sectionViewportPosition(2) + 10, h->height() / 2)),
             heading);
}

// A full application object, since these tests use widgets, the clipboard and tooltips.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
