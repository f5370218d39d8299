#include "../support.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace pelto;
using testing::Env;

namespace {
using testing::column;
} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchFillsTheViews();
    void rootImageAndRemoval();
    void abbreviatedAndGreyedRecursion();
    void enterInEveryBox();
    void focusReturnsToTheLastBox();
    void stopWhileAListingWaits();
    void stopAmongEmptyFolders();
    void vanishedFolder();
    void closeDuringSearch();
    void sortedAsLastChosen();
    void manyRowsSortedAsLastChosen();
    void noFolderSelected();
    void hiddenFoldersOnRequest();
    void namesInOrderInBothTrees();
    void sameAsPeltoFind();
    void containingText();
};

void TestSearch::searchFillsTheViews() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "report.pdf", 1536);
    testing::makeFile(r + "a.txt", 500);
    testing::makeFile(r + "sub/report2.txt");
    testing::makeFile(r + "sub/deep/REPORT3.md", 5000000000LL);
    testing::makeFolder(r + "sub/Report Folder");
    testing::makeFolder(r + "empty");
    testing::makeFile(r + ".git/report.txt");
    FormMain& w = env.startOn(env.root(), "11000");
    w.TextAND->setText("report");
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    testing::waitForSearch(w);
    Grid* g = w.FileGrid;
    // Name order without regard to case: a blank comes before a period.
    QCOMPARE(column(g, 0),
             QStringList({"Report Folder", "report.pdf", "report2.txt", "REPORT3.md"}));
    QCOMPARE(g->TextMatrix(0, 2), QStringLiteral("Path"));
    QCOMPARE(g->TextMatrix(4, 3), QStringLiteral("5,000,000,000"));
    QCOMPARE(g->TextMatrix(4, 4), QStringLiteral("5000000000"));
    QCOMPARE(g->TextMatrix(1, 1), QStringLiteral("[Dir]"));
    QCOMPARE(g->ColAlignment(1), Qt::AlignCenter);
    QCOMPARE(g->ColAlignment(3), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(g->Row(), 1);
    QCOMPARE(g->Col(), 0);
    QCOMPARE(g->ColSel(), int(Column::Modified)); // the last shown
    // Folder rows are coloured in their five visible cells.
    g->setRow(1);
    for (int c = 0; c < Grid::kCols; ++c) {
        g->setCol(c);
        QCOMPARE(g->CellBackColor(),
                 hiddenInGrid(gridColumn(c)) ? kWindowBackground : RGB(224, 224, 255));
    }
    // The results tree: counts, and no empty branches.
    TreeView* t = w.TreeViewResults;
    QCOMPARE(t->Nodes(r).Text(), r + " (4)");
    QCOMPARE(t->Nodes(r + "sub/").Text(), QStringLiteral("sub (3)"));
    QCOMPARE(t->Nodes(r + "sub/Report Folder/").Text(), QStringLiteral("Report Folder (0)"));
    QCOMPARE(t->Nodes(r + "sub/Report Folder/").Image(), 16);
    QCOMPARE(t->Nodes(r + "sub/deep/REPORT3.md").Text(), QStringLiteral("4.7 Gb  REPORT3.md"));
    QCOMPARE(t->Nodes(r + "sub/report2.txt").Text(), QStringLiteral(" b  report2.txt"));
    QCOMPARE(t->Nodes(r + "sub/report2.txt").Tag().toUInt(), kWindowBackground);
    QVERIFY(!t->Nodes.contains(r + "empty/"));
    QVERIFY(!t->Nodes.contains(r + ".git/"));
    QCOMPARE(w.statusBar->panelText(1), QStringLiteral("found / searched:     4 / 8"));
    QVERIFY(w.statusBar->panelText(2).endsWith(" seconds"));
    QCOMPARE(w.CommandBegin->text(), QStringLiteral("&Search"));
    QVERIFY(w.TextAND->isEnabled() && w.CommandFilter->isEnabled() &&
            w.TreeViewFolders->isEnabled());
    QCOMPARE(w.search().searchState(), 0);
    QCOMPARE(w.search().rootPath(), r);
}

// "Search hidden folders" comes from prefs.dat's sixth character; unticked,
// folders whose names start with "." are passed over again.
void TestSearch::hiddenFoldersOnRequest() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + ".config/app/report.txt");
    testing::makeFile(r + "report.md");
    FormMain& w = env.startOn(r, "110001");
    QCOMPARE(w.CheckHidden->Value(), 1);
    QCOMPARE(w.CheckHidden->text(), QStringLiteral("Search hidden folders"));
    w.TextAND->setText("report");
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), QStringList({"report.md", "report.txt"}));
    QVERIFY(w.TreeViewResults->Nodes.contains(r + ".config/app/report.txt"));
    QTest::mouseClick(w.CheckHidden, Qt::LeftButton);
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), QStringList({"report.md"}));
    QVERIFY(!w.TreeViewResults->Nodes.contains(r + ".config/"));
}

void TestSearch::rootImageAndRemoval() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "one.dat");
    FormMain& w = env.startOn(env.root(), "11000");
    // The root's own path matches: 17, removed all the same when nothing beneath does.
    const QString rootName = QDir(r).dirName();
    w.TextAND->setText(rootName);
    testing::runSearch(w);
    QCOMPARE(w.TreeViewResults->Nodes.Count(), 0);
    QCOMPARE(w.FileGrid->Rows(), 1);
    w.TextAND->setText("one.dat");
    testing::runSearch(w);
    QCOMPARE(w.TreeViewResults->Nodes(r).Image(), 9);
    w.TextAND->clear();
    w.TextOR->setText(rootName + " one.dat");
    testing::runSearch(w);
    QCOMPARE(w.TreeViewResults->Nodes(r).Image(), 17);
    QCOMPARE(w.TreeViewResults->Nodes(r).Text(), r + " (1)");
}

void TestSearch::abbreviatedAndGreyedRecursion() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "a/b/deep.txt");
    testing::makeFile(r + "top.txt");
    FormMain& w = env.startOn(env.root(), "12100"); // recursion greyed: no descent
    w.TextAND->setText("txt");
    testing::runSearch(w);
    QCOMPARE(w.FileGrid->TextMatrix(0, 2), "Path: " + r);
    QCOMPARE(column(w.FileGrid, 0), QStringList({"top.txt"}));
    QCOMPARE(w.FileGrid->TextMatrix(1, 2), QStringLiteral("/.../"));
    w.CheckRecursive->setValue(1);
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 2), QStringList({"/.../a/b/", "/.../"}));
    QVERIFY(w.search().abbreviated());
    QCOMPARE(w.search().searchRoot(), r);
}

void TestSearch::enterInEveryBox() {
    Env env;
    testing::makeFile(env.root() + "one.txt");
    FormMain& w = env.startOn(env.root(), "11000");
    QSignalSpy searches(&w, &FormMain::searchFinished);
    int n = 0;
    QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton); // the containing text's row
    for (QWidget* box : std::initializer_list<QWidget*>{w.TextAND, w.TextNOT, w.TextOR, w.TextMin,
                                                        w.TextMax, w.TreeViewFolders,
                                                        w.TextContains}) {
        box->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(box)) {
            QSignalSpy returned(edit, &QLineEdit::returnPressed);
            QTest::keyClick(box, Qt::Key_Return);
            QCOMPARE(returned.count(), 0); // swallowed
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
        testing::waitForSearch(w);
        QCOMPARE(searches.count(), ++n);
    }
    // With filter mode on, Enter starts nothing.
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QTest::keyClick(w.TextOR, Qt::Key_Return);
    QTest::keyClick(w.TreeViewFolders, Qt::Key_Return);
    QCOMPARE(searches.count(), n);
}

void TestSearch::focusReturnsToTheLastBox() {
    Env env;
    testing::makeFile(env.root() + "one.txt");
    FormMain& w = env.startOn(env.root(), "11000");
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TextOR->setText("one");
    w.TextOR->setFocus();
    QCOMPARE(w.search().focusIndex(), 2);
    QTest::keyClick(w.TextOR, Qt::Key_Return);
    testing::waitForSearch(w);
    QCOMPARE(w.focusWidget(), w.TextOR);
    QCOMPARE(w.TextOR->selectedText(), QStringLiteral("one"));
    QCOMPARE(w.search().focusIndex(), 2); // the focus moves of the search changed nothing
    // A search that ends in a minimised window moves no focus.
    w.TextMin->setFocus();
    w.TextAND->setFocus();
    QCOMPARE(w.search().focusIndex(), 0);
    w.TreeViewFolders->setFocus();
    QCOMPARE(w.search().focusIndex(), 5);
    w.setWindowState(Qt::WindowMinimized);
    testing::runSearch(w);
    QVERIFY(w.focusWidget() != w.TreeViewFolders);
}

void TestSearch::stopWhileAListingWaits() {
    // The walk waits on a folder that does not answer (a stalled mount): a
    // click on Stop ends the search at once, and what was found stays.
    Env env;
    const QString r = env.root();
    for (int i = 0; i < 1500; ++i) testing::makeFile(QString("%1many/f%2.dat").arg(r).arg(i));
    testing::makeFile(r + "stalled/never.dat");
    FormMain& w = env.startOn(env.root(), "11000");
    testing::BlockedListing stalled(r + "stalled");
    QSignalSpy done(&w, &FormMain::searchFinished);
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QTRY_VERIFY(stalled.blocked());
    QCOMPARE(w.CommandBegin->text(), QStringLiteral("&Stop"));
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QVERIFY(!w.CommandBegin->isEnabled());
    QCOMPARE(w.search().searchState(), 2);
    QVERIFY(done.wait(10000));
    QVERIFY(stalled.blocked()); // still waiting: the search did not wait for it
    // "many", its files and "stalled" itself were examined.
    QCOMPARE(w.search().searchedCount(), 1502);
    QCOMPARE(w.search().foundCount(), 1502);
    QCOMPARE(w.FileGrid->Rows(), 1503);
    QCOMPARE(w.statusBar->panelText(1), QStringLiteral("found / searched:     1,502 / 1,502"));
    QCOMPARE(w.TreeViewResults->Nodes(r + "many/").Text(), QStringLiteral("many (1500)"));
    QCOMPARE(w.TreeViewResults->Nodes(r + "stalled/").Text(), QStringLiteral("stalled"));
    QCOMPARE(w.CommandBegin->text(), QStringLiteral("&Search"));
    QVERIFY(w.CommandBegin->isEnabled());
    QCOMPARE(w.search().searchState(), 0);
}

void TestSearch::stopAmongEmptyFolders() {
    // 20,000 empty folders hold no file that would bring a progress step:
    // Stop ends the search all the same, long before the walk would end.
    Env env;
    const QString r = env.root();
    for (int i = 0; i < 20000; ++i)
        QVERIFY(::mkdir(encodeName(QString("%1e%2").arg(r).arg(i, 5, 10, QChar('0'))).constData(),
                        0755) == 0);
    FormMain& w = env.startOn(env.root(), "01000");
    testing::BlockedListing slowed(r + "e00100"); // holds the walk there until Stop is clicked
    QSignalSpy done(&w, &FormMain::searchFinished);
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QTRY_VERIFY(slowed.blocked());
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QVERIFY(done.wait(10000));
    QCOMPARE(w.search().searchedCount(), 101);
}

void TestSearch::vanishedFolder() {
    Env env;
    const QString gone = env.root() + "gone/";
    testing::makeFolder(gone);
    testing::writeText(env.dataFile("folders.dat"), "persistent," + gone.toUtf8() + ",Gone\r\n");
    FormMain& w = env.start();
    QDir(gone).removeRecursively();
    testing::runSearch(w);
    QCOMPARE(w.TreeViewResults->Nodes(gone).Text(), gone); // plain text, no count
    QCOMPARE(w.statusBar->panelText(1), QStringLiteral("found / searched:     0 / 0"));
    QVERIFY(env.messages.isEmpty());
}

void TestSearch::closeDuringSearch() {
    Env env;
    const QString r = env.root();
    for (int i = 0; i < 1000; ++i) testing::makeFile(QString("%1a/f%2").arg(r).arg(i));
    testing::makeFolder(r + "b");
    FormMain& w = env.startOn(env.root(), "11000");
    testing::BlockedListing waiting(r + "b");
    w.search().CommandBegin_Click();
    QTRY_VERIFY(waiting.blocked());
    w.close();
    // The search wound up first; the window then closed and wrote its ticks.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.search().searchedCount(), 1002);
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("11000\r\n"));
    QCOMPARE(w.TreeViewResults->Nodes.Count(), 0);
}

void TestSearch::sortedAsLastChosen() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "b.txt", 9);
    testing::makeFile(r + "a.txt", 10000);
    testing::makeFile(r + "c.txt", 500);
    FormMain& w = env.startOn(env.root(), "11000");
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), QStringList({"a.txt", "b.txt", "c.txt"}));
    // The Size header, clicked once: by the raw bytes, ascending.
    QHeaderView* header = w.FileGrid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 8, header->height() / 2));
    QCOMPARE(w.views().sortCol(), 4);
    QVERIFY(w.views().sortAscending());
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), QStringList({"b.txt", "c.txt", "a.txt"}));
}

void TestSearch::manyRowsSortedAsLastChosen() {
    // Rows enough to be sorted off the window's thread: the search ends
    // once they are in order, and winds up as it always does.
    Env env;
    const QString r = env.root();
    const int files = int(Grid::kBackgroundSortRows) + 500;
    for (int i = 0; i < files; ++i)
        testing::makeFile(QString("%1d%2/f%3").arg(r).arg(i % 40).arg(i), (i * 7919) % 1000);
    FormMain& w = env.startOn(env.root(), "11000");
    QHeaderView* header = w.FileGrid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 8, header->height() / 2));
    QCOMPARE(w.views().sortCol(), 4);
    testing::runSearch(w);
    QVERIFY(!w.FileGrid->sorting());
    const SearchCommand& search = w.search();
    QVERIFY(search.foundCount() >= files);
    QCOMPARE(w.FileGrid->Rows(), search.foundCount() + 1);
    const ResultStore& store = w.search().results();
    for (qint64 row = 2; row < w.FileGrid->Rows(); ++row)
        QVERIFY(store.size(w.FileGrid->recordOfRow(row - 1)) <=
                store.size(w.FileGrid->recordOfRow(row)));
    QCOMPARE(w.statusBar->panelText(1), foundSearchedText(search.foundCount(), search.searchedCount()));
    QCOMPARE(w.CommandBegin->text(), QStringLiteral("&Search"));
    QCOMPARE(w.search().searchState(), 0);
}

void TestSearch::noFolderSelected() {
    Env env;
    FormMain& w = env.start();
    QSignalSpy searches(&w, &FormMain::searchFinished);
    testing::runSearch(w);
    QTest::keyClick(w.TextAND, Qt::Key_Return);
    QCOMPARE(searches.count(), 0);
    QCOMPARE(w.search().searchState(), 0);
    // The user is told what is missing.
    QCOMPARE(w.statusBar->panelText(1), QStringLiteral("Pick a folder in the folder tree first."));
}

// Folders are listed by name, without regard to case, in the folder tree and
// in the results tree, whatever order the file system keeps them in.
void TestSearch::namesInOrderInBothTrees() {
    Env env;
    const QString r = env.root();
    const QStringList made = {"Documents", "Projects", "Music", "Videos",
                              "Desktop",   "apps",     "Zeta"};
    for (const QString& name : made) testing::makeFile(r + name + "/notes.txt");
    testing::makeFile(r + "Music/Live/notes.txt");
    testing::makeFile(r + "Music/b-sides/notes.txt");
    testing::makeFile(r + "Music/Albums/notes.txt");
    const QStringList ordered = {"apps",     "Desktop", "Documents", "Music",
                                 "Projects", "Videos",  "Zeta"};
    auto childTexts = [](Node n) {
        QStringList t;
        for (Node c = n.Child(); c; c = c.Next()) t << c.Text();
        return t;
    };
    FormMain& w = env.startOn(r, "01000");
    TreeView* folders = w.TreeViewFolders;
    QCOMPARE(childTexts(folders->Nodes("0|" + r)), ordered);
    folders->Nodes("1|" + r + "Music/").setExpanded(true);
    QCOMPARE(childTexts(folders->Nodes("1|" + r + "Music/")),
             (QStringList{"Albums", "b-sides", "Live"}));
    w.TextAND->setText("notes");
    testing::runSearch(w);
    TreeView* results = w.TreeViewResults;
    // The folder nodes, their counts left off.
    auto folderNodes = [&](const QString& key) {
        QStringList names;
        for (const QString& t : childTexts(results->Nodes(key)))
            if (t.contains(" (")) names << t.section(" (", 0, 0);
        return names;
    };
    QCOMPARE(folderNodes(r), ordered);
    QCOMPARE(folderNodes(r + "Music/"), (QStringList{"Albums", "b-sides", "Live"}));
}

// The window and pelto-find over the same generated tree, hostile names
// included: the same rows and the same results tree, node for node.
void TestSearch::sameAsPeltoFind() {
    const QString maker = QStringLiteral(PELTO_SOURCE_DIR "/bench/make-tree");
    Env env;
    const QString tree = env.root() + "t";
    QCOMPARE(
        QProcess::execute("python3", {maker, "--entries", "4000", "--seed", "5", "--weird", tree}),
        0);
    const QString r = tree + "/";
    FormMain& w = env.startOn(r, "11000", "t");
    w.TextAND->setText("a");
    w.TextNOT->setText("e");
    testing::runSearch(w);
    QProcess p;
    p.start(QStringLiteral(PELTO_FIND), {"--recurse", "--find-folders", "--all", "a", "--none", "e",
                                         "--tree", "-0", "--list", env.dataFile("folders.dat"), r});
    QVERIFY(p.waitForFinished(60000));
    const QList<QByteArray> out = p.readAllStandardOutput().split('\0');
    const qsizetype sep = out.indexOf("--");
    QVERIFY(sep > 10);
    QStringList rows, nodes;
    for (qsizetype i = 0; i < sep; ++i) rows << decodeName(out[i]);
    for (qsizetype i = sep + 1; i + 1 < out.size(); ++i) nodes << decodeName(out[i]);
    QStringList gridRows;
    for (qint64 i = 1; i < w.FileGrid->Rows(); ++i) {
        QStringList cells;
        for (int c = 0; c <= int(Column::SizeBytes); ++c) cells << w.FileGrid->TextMatrix(i, c);
        // The same time, which pelto-find writes in ISO 8601.
        std::string iso;
        appendIsoTime(w.FileGrid->TextMatrix(i, int(Column::ModifiedTime)).toLongLong(), iso);
        cells << QString::fromStdString(iso);
        gridRows << cells.join('\t');
    }
    QCOMPARE(gridRows, rows);
    QStringList treeNodes;
    std::function<void(Node, int)> visit = [&](Node n, int depth) {
        treeNodes
            << QString("%1\t%2\t%3\t%4").arg(depth).arg(n.Key(), n.Text()).arg(n.Image() & ~1);
        for (Node c = n.Child(); c; c = c.Next()) visit(c, depth + 1);
    };
    visit(w.TreeViewResults->Nodes(r), 0);
    for (QString& line : nodes) { // the window's root was expanded: image 9 or 17 is 8 or 16 here
        const qsizetype tab = line.lastIndexOf('\t');
        line = line.left(tab + 1) + QString::number(line.mid(tab + 1).toInt() & ~1);
    }
    QCOMPARE(treeNodes, nodes);
    QProcess::execute("chmod", {"-R", "u+rwx", tree});
    QProcess::execute("rm", {"-rf", tree});
}

namespace {
// The tooltip of the results tree's node whose text ends with `text`.
QString nodeToolTip(TreeView* t, const QString& text) {
    QAbstractItemModel* m = t->model();
    std::function<QString(const QModelIndex&)> find = [&](const QModelIndex& parent) {
        for (int row = 0; row < m->rowCount(parent); ++row) {
            const QModelIndex i = m->index(row, 0, parent);
            if (i.data().toString().endsWith(text)) return i.data(Qt::ToolTipRole).toString();
            const QString below = find(i);
            if (!below.isNull()) return below;
        }
        return QString();
    };
    return find(QModelIndex());
}
} // namespace

// The text inside files from the "Containing text" box and its ticks: what
// the grid, the results tree and the status bar show; a pattern that does not
// compile; a file that cannot be read; and pelto-find finding the same.
void TestSearch::containingText() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "sub/deep");
    testing::writeText(r + "a.txt", "one\nUn ÉCLAIR au café\n");
    testing::writeText(r + "sub/b.md", "éclair\n");
    testing::writeText(r + "sub/c.txt", "nothing\n");
    testing::writeText(r + "sub/deep/bin.dat", QByteArray("\0 éclair\n", 10));
    testing::writeText(r + "sub/secret.txt", "éclair\n");
    QVERIFY(::mkfifo(encodeName(r + "sub/fifo éclair").constData(), 0644) == 0);
    FormMain& w = env.startOn(r, "11000");
    QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
    QVERIFY(w.TextContains->isVisible());
    QCOMPARE(w.TextContains->accessibleName(), QStringLiteral("Containing text"));
    w.TextContains->setText("éCLAIR");
    // The unreadable file: the search runs as "nobody" when the test is root.
    QVERIFY(::chmod(encodeName(r + "sub/secret.txt").constData(), 0) == 0);
    const bool root = ::geteuid() == 0;
    if (root) { // the test's folder (in the system's temporary folder) opened to all
        QVERIFY(::chmod(encodeName(r).constData(), 0755) == 0);
        QVERIFY(::seteuid(65534) == 0);
    }
    testing::runSearch(w);
    if (root) QVERIFY(::seteuid(0) == 0);
    QCOMPARE(column(w.FileGrid, 0), (QStringList{"a.txt", "b.md"}));
    QCOMPARE(w.TreeViewResults->Nodes(r + "sub/").Text(), QStringLiteral("sub (1)"));
    QVERIFY(!w.TreeViewResults->Nodes.contains(r + "sub/deep/"));
    QCOMPARE(nodeToolTip(w.TreeViewResults, "a.txt"), QStringLiteral("Line 2: Un ÉCLAIR au café"));
    // The Line column shows the line, its tooltip its number too.
    Grid* g = w.FileGrid;
    const int line = int(Column::Line);
    QVERIFY(g->ColWidth(line) > 0);
    QCOMPARE(g->TextMatrix(0, line), QStringLiteral("Line"));
    QCOMPARE(g->TextMatrix(1, line), QStringLiteral("Un ÉCLAIR au café"));
    QCOMPARE(g->model()->index(0, line).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Line 2: Un ÉCLAIR au café"));
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("1 file could not be read"));
    // The ticks: case counts; binary files are searched.
    w.CheckMatchCase->setChecked(true);
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), QStringList());
    w.CheckMatchCase->setChecked(false);
    w.CheckBinary->setChecked(true);
    w.TextContains->setText("^.?éclair$");
    w.CheckRegex->setChecked(true);
    testing::runSearch(w);
    QCOMPARE(column(w.FileGrid, 0), (QStringList{"b.md", "secret.txt"}));
    QCOMPARE(column(g, line), (QStringList{"éclair", "éclair"}));
    QVERIFY(w.statusBar->panelText(3).endsWith(" read"));
    // A pattern that does not compile: said why, and nothing starts.
    w.TextContains->setText("éclair(");
    QSignalSpy searches(&w, &FormMain::searchFinished);
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QCOMPARE(w.search().searchState(), 0);
    QCOMPARE(w.statusBar->panelText(1),
             QStringLiteral("Not a regular expression: missing closing parenthesis at offset 8"));
    QCOMPARE(w.FileGrid->Rows(), 3); // the last results stay
    QCOMPARE(searches.count(), 0);
    // pelto-find finds the same, in the same results tree.
    w.CheckRegex->setChecked(false);
    w.CheckBinary->setChecked(false);
    w.TextContains->setText("CLAIR");
    testing::runSearch(w);
    QProcess p;
    p.start(QStringLiteral(PELTO_FIND), {"--recurse", "--find-folders", "--contains", "CLAIR",
                                         "--paths", "-0", "--list",
                                         env.dataFile("folders.dat"), r});
    QVERIFY(p.waitForFinished(60000));
    QStringList paths;
    for (qint64 i = 1; i < w.FileGrid->Rows(); ++i)
        paths << w.FileGrid->TextMatrix(i, 2) + w.FileGrid->TextMatrix(i, 0);
    QList<QByteArray> out = p.readAllStandardOutput().split('\0');
    out.removeLast();
    QStringList found;
    for (const QByteArray& b : out) found << decodeName(b);
    QCOMPARE(found, paths);
    QCOMPARE(paths.size(), 3);
    // A search of names has no Line column.
    w.TextContains->clear();
    testing::runSearch(w);
    QCOMPARE(g->ColWidth(line), 0);
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
