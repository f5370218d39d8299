#include "../support.h"
#include "engine/folderlist.h"
#include "window/formabout.h"
#include "window/formhelp.h"

#include "window/formnewlink.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace pelto;
using testing::Env;

class TestApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void composition();
    void everyControlByItsName();
    void firstStart();
    void prefsLines_data();
    void prefsLines();
    void persistentLinksAtStart();
    void slowLinkDoesNotHoldTheWindow();
    void closeWritesPrefs();
    void exitToTrayRefusesClose();
    void exitToTrayWithoutTrayCloses();
    void trayExitEndsDespiteExitToTray();
    void prefsWriteFailureIsSeen();
    void aboutBox();
    void rulesInTooltips_data();
    void rulesInTooltips();
    void helpWindow();
    void trayLeftClick();
    void trayMenu();
    void trayIgnoredWhileDialogOpen();
    void notificationAreaAppears();
    void notificationAreaGoesAway_data();
    void notificationAreaGoesAway();
    void ctrlQEnds_data();
    void ctrlQEnds();
    void restoreDuringSearchKeepsFocus();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void screenshot();
};

// The window as a user first sees it: its captions and colours, an empty
// grid whose four columns share its width, empty panels, and a name for a
// screen reader on every control.
void TestApp::composition() {
    Env env;
    FormMain& w = env.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Pelto"));
    QCOMPARE(w.FrameOptions->title(), QStringLiteral("Options"));
    QCOMPARE(w.LabelBounds->text(), QStringLiteral("<  size  <"));
    QCOMPARE(w.LabelAnd->palette().color(QPalette::WindowText), QColor(0, 64, 0));
    QCOMPARE(w.LabelNot->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    QCOMPARE(w.LabelOr->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(w.LabelAnd->font().bold());
    QCOMPARE(w.CommandBegin->text(), QStringLiteral("&Search"));
    QVERIFY(w.CommandBegin->isEnabled());
    QVERIFY(w.CommandBegin->font().bold());
    QCOMPARE(w.CommandFilter->text(), QStringLiteral("&Filter"));
    QCOMPARE(w.CommandAbout->text(), QStringLiteral("?"));
    for (QLineEdit* box : {w.TextAND, w.TextNOT, w.TextOR, w.TextMin, w.TextMax})
        QVERIFY(box->text().isEmpty());
    // The grid: no rows; five headings that share its width, the path
    // widest and the type narrowest; the size in bytes and the time in
    // seconds not shown.
    QHeaderView* h = w.FileGrid->horizontalHeader();
    QCOMPARE(w.FileGrid->model()->rowCount(), 0);
    QStringList headings;
    int shown = 0;
    for (int c = 0; c < Grid::kCols; ++c)
        if (!h->isSectionHidden(c) && h->sectionSize(c) > 0) {
            headings << w.FileGrid->model()->headerData(c, Qt::Horizontal).toString();
            shown += h->sectionSize(c);
        }
    QCOMPARE(headings, QStringList({"File Name", "Type", "Path", "Size", "Modified"}));
    const int modified = h->sectionSize(int(Column::Modified));
    QVERIFY(h->sectionSize(2) > h->sectionSize(0));
    QVERIFY(modified > h->sectionSize(3));
    // A date and time fits whole.
    const QString time = shortTimeText(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58))
                                           .toSecsSinceEpoch());
    QVERIFY(modified > w.FileGrid->fontMetrics().horizontalAdvance(time));
    QVERIFY(h->sectionSize(3) > h->sectionSize(1));
    const int room = w.FileGrid->viewport()->width();
    QVERIFY2(shown <= room && shown >= room * 9 / 10,
             qPrintable(QString("%1 of %2").arg(shown).arg(room)));
    // Three empty panels, the first the widest.
    QCOMPARE(w.statusBar->panelCount(), 3);
    for (int i = 1; i <= 3; ++i) QCOMPARE(w.statusBar->panelText(i), QString());
    QVERIFY(w.statusBar->panelWidth(1) > w.statusBar->panelWidth(2));
    // The half-second timer runs from the start.
    QVERIFY(env.timerWasRunning);
    QCOMPARE(w.Timer1->interval(), 500);
    // Every control can be found by a screen reader.
    QCOMPARE(w.TextAND->accessibleName(), QStringLiteral("ALL"));
    QCOMPARE(w.TextMin->accessibleName(), QStringLiteral("Minimum size"));
    QCOMPARE(w.TreeViewFolders->accessibleName(), QStringLiteral("Folders"));
    QCOMPARE(w.FileGrid->accessibleName(), QStringLiteral("Results"));
    QCOMPARE(w.TreeViewResults->accessibleName(), QStringLiteral("Results tree"));
    // Menu captions.
    QCOMPARE(w.mTreeViewFoldersRefresh->text(), QStringLiteral("Re&fresh"));
    QCOMPARE(w.mPopExit->text(), QStringLiteral("E&xit"));
    QCOMPARE(w.mFileGridOpen->text(), QStringLiteral("&Open"));
}

// Tests, screen readers and a reader of the code find each control and menu
// item by the same name.
void TestApp::everyControlByItsName() {
    Env env;
    FormMain& w = env.start();
    const QStringList names =
        QStringLiteral(
            "TreeViewFolders FrameOptions LabelAnd LabelNot LabelOr LabelBounds TextAND "
            "TextNOT TextOR TextMin TextMax CommandBegin CommandFilter CommandAbout "
            "CheckFindDir CheckRecursive CheckAbbr CheckListFilesinGoodDirs CheckHidden CheckMinTray "
            "FileGrid TreeViewResults StatusBar Timer1 mFileGrid mFileGridOpen "
            "mTreeViewFolders mTreeViewFoldersNew mTreeViewFoldersRemove "
            "mTreeViewFoldersRefresh mTreeViewFoldersOpen mTreeViewFoldersPersistent "
            "mTreeViewFoldersSkip mTreeViewResults mTreeViewResultsOpen mPopupSys mPopRestore "
            "mPopExit")
            .split(QLatin1Char(' '));
    for (const QString& name : names)
        QVERIFY2(w.findChildren<QObject*>(name).size() == 1, qPrintable(name));
    QCOMPARE(w.objectName(), QStringLiteral("FormMain"));
}

void TestApp::firstStart() {
    Env env;
    FormMain& w = env.start();
    QVERIFY(w.isVisible());
    for (CheckBox* b : {w.CheckFindDir, w.CheckRecursive, w.CheckAbbr, w.CheckListFilesinGoodDirs,
                        w.CheckMinTray})
        QCOMPARE(b->Value(), 1);
    QCOMPARE(w.CheckHidden->Value(), 0); // hidden folders are searched only when asked
    QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
    QVERIFY(!w.TreeViewFolders->SelectedItem());
    QVERIFY(env.messages.isEmpty());
    QTest::mouseClick(w.CheckAbbr, Qt::LeftButton); // the ticks as the user changed them
    w.close();
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("11011\r\n"));
}

void TestApp::prefsLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("linksLoaded");
    QTest::addColumn<QByteArray>("written"); // at the exit
    // The sixth value is "Search hidden folders": a line of five leaves it
    // unticked and is written back as five.
    QTest::newRow("10") << QByteArray("10\r\n") << QList<int>{1, 0, 0, 0, 0, 0} << true
                        << QByteArray("10000\r\n");
    QTest::newRow("empty file") << QByteArray() << QList<int>{0, 0, 0, 0, 0, 0} << false
                                << QByteArray("00000\r\n");
    QTest::newRow("digit 5") << QByteArray("1151\r\n") << QList<int>{1, 1, 0, 0, 0, 0} << false
                             << QByteArray("11000\r\n");
    QTest::newRow("greyed") << QByteArray("20212") << QList<int>{2, 0, 2, 1, 2, 0} << true
                            << QByteArray("20212\r\n");
    QTest::newRow("letters read as 0") << QByteArray("1x1-1") << QList<int>{1, 0, 1, 0, 1, 0}
                                       << true << QByteArray("10101\r\n");
    QTest::newRow("only the first line") << QByteArray("00000\r\n11111\r\n")
                                         << QList<int>{0, 0, 0, 0, 0, 0} << true
                                         << QByteArray("00000\r\n");
    QTest::newRow("hidden folders") << QByteArray("110001\r\n") << QList<int>{1, 1, 0, 0, 0, 1}
                                    << true << QByteArray("110001\r\n");
    QTest::newRow("no sixth value") << QByteArray("110007\r\n") << QList<int>{1, 1, 0, 0, 0, 0}
                                    << true << QByteArray("11000\r\n");
}

void TestApp::prefsLines() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, values);
    QFETCH(bool, linksLoaded);
    QFETCH(QByteArray, written);
    Env env;
    testing::makeFolder(env.root() + "Work");
    testing::writeText(env.dataFile("prefs.dat"), file);
    testing::writeText(env.dataFile("folders.dat"),
                       "persistent," + env.root().toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    QList<int> got;
    for (CheckBox* b : {w.CheckFindDir, w.CheckRecursive, w.CheckAbbr, w.CheckListFilesinGoodDirs,
                        w.CheckMinTray, w.CheckHidden})
        got << b->Value();
    QCOMPARE(got, values);
    QCOMPARE(w.TreeViewFolders->Nodes.Count() > 0, linksLoaded);
    QVERIFY(env.messages.isEmpty()); // start-up says nothing
    if (w.CheckMinTray->Value() == 0) {
        w.close();
        QCOMPARE(testing::readText(env.dataFile("prefs.dat")), written);
    }
}

void TestApp::persistentLinksAtStart() {
    Env env;
    testing::makeFolder(env.root() + "a/sub1");
    testing::makeFolder(env.root() + "a/.git");
    testing::makeFolder(env.root() + "b");
    const QByteArray r = env.root().toUtf8();
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r + "a/,First\r\nskip," + r +
                                                        "b/,b\r\n"
                                                        "persistent," +
                                                        r + "b/,Second\r\nbad line\r\npersistent," +
                                                        r + ",Never\r\n");
    FormMain& w = env.start();
    // Two links, then the malformed line ended the loading.
    QCOMPARE(w.TreeViewFolders->model()->rowCount(), 2);
    Node first = w.TreeViewFolders->Nodes("0|" + env.root() + "a/");
    QCOMPARE(first.Text(), QStringLiteral("First"));
    QCOMPARE(first.Image(), 10);
    QCOMPARE(first.Tag().toString(), QStringLiteral("populated"));
    QVERIFY(!first.Expanded());
    QCOMPARE(w.TreeViewFolders->SelectedItem(), first);
    QCOMPARE(first.Children(), 1); // .git is not shown
    // A persistent link that is also a skip folder shows 10 at start-up.
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + env.root() + "b/").Image(), 10);
    // The user is told once which line ended the links.
    QTRY_VERIFY(!env.messages.isEmpty());
    QCOMPARE(env.messages, QStringList{"The links from line 4 of " + env.dataFile("folders.dat") +
                                       " on are not shown: that line is not a kind, a path and "
                                       "a name separated by commas."});
}

// A link whose folder does not answer (a stalled mount): the window starts
// at once and can be used; the link fills in when its listing comes.
void TestApp::slowLinkDoesNotHoldTheWindow() {
    Env env;
    env.waitForLinks = false;
    const QString r = env.root();
    testing::makeFolder(r + "slow/inner");
    testing::makeFolder(r + "fast/inner");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + encodeName(r) +
                                                        "slow/,Slow\r\npersistent," +
                                                        encodeName(r) + "fast/,Fast\r\n");
    struct stat st;
    QCOMPARE(::stat(encodeName(r + "slow").constData(), &st), 0);
    testing::BlockedListingOf block(st.st_ino);
    // Should the start wait for the listing after all, it is let go after a
    // generous while, and the test fails rather than hangs.
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false, letGo = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return started; })) {
            letGo = true;
            block.release();
        }
    });
    FormMain& w = env.start();
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
        cv.notify_all();
    }
    watchdog.join();
    QVERIFY(!letGo);
    QVERIFY(block.waitBlocked());
    QVERIFY(w.isVisible());
    TreeView* tree = w.TreeViewFolders;
    auto childTexts = [](Node n) {
        QStringList texts;
        for (Node c = n.Child(); c; c = c.Next()) texts << c.Text();
        return texts;
    };
    QTRY_COMPARE(childTexts(tree->Nodes("0|" + r + "fast/")), QStringList{"inner"});
    // Expanding the slow link waits for it, without holding the window.
    Node slow = tree->Nodes("0|" + r + "slow/");
    QCOMPARE(slow.Text(), QStringLiteral("Slow"));
    slow.setExpanded(true);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton);
    QVERIFY(w.folders().listingLinks());
    block.release();
    QTRY_COMPARE(childTexts(slow), QStringList{"inner"});
    QVERIFY(slow.Expanded());
    QCOMPARE(slow.Tag().toString(), QStringLiteral("populated"));
    QTRY_COMPARE_WITH_TIMEOUT(detachedThreadsRunning(), 0, 30000);
}

void TestApp::closeWritesPrefs() {
    Env env;
    testing::writeText(env.dataFile("prefs.dat"), "00000\r\n");
    FormMain& w = env.start();
    QTest::mouseClick(w.CheckAbbr, Qt::LeftButton);
    QCOMPARE(w.CheckAbbr->Value(), 1);
    QTest::mouseClick(w.CheckAbbr, Qt::LeftButton);
    QTest::mouseClick(w.CheckAbbr, Qt::LeftButton); // clicks never grey a box
    w.CheckRecursive->setValue(2);
    QVERIFY(w.close());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("02100\r\n"));
    QVERIFY(!w.isVisible());
    QCOMPARE(w.FileGrid->TextMatrix(0, 0), QString()); // the views were cleared
}

void TestApp::exitToTrayRefusesClose() {
    Env env;
    env.notificationArea = true;
    testing::writeText(env.dataFile("prefs.dat"), "00002\r\n"); // greyed counts as ticked
    FormMain& w = env.start();
    QVERIFY(w.CheckMinTray->isEnabled());
    QVERIFY(!w.CheckMinTray->toolTip().contains("no notification area"));
    QVERIFY(!w.close());
    QVERIFY(w.windowState() & Qt::WindowMinimized);
    QVERIFY(!w.isVisible());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00002\r\n")); // not written
    QVERIFY(w.tray().iconShown());
    // Restore from the tray menu.
    w.mPopRestore->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));
}

void TestApp::exitToTrayWithoutTrayCloses() {
    Env env; // no notification area
    testing::makeFolder(env.root() + "Work");
    testing::writeText(env.dataFile("prefs.dat"), "00001\r\n");
    testing::writeText(env.dataFile("folders.dat"),
                       "persistent," + env.root().toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    QVERIFY(!w.tray().iconShown());
    // Shown greyed, saying why, its tick kept; a click does not change it.
    QCOMPARE(w.CheckMinTray->Value(), 1);
    QVERIFY(!w.CheckMinTray->isEnabled());
    QVERIFY(w.CheckMinTray->toolTip().contains(QStringLiteral("no notification area")));
    QTest::mouseClick(w.CheckMinTray, Qt::LeftButton);
    QCOMPARE(w.CheckMinTray->Value(), 1);
    // A search unlocks the other options, not this one.
    testing::runSearch(w);
    QVERIFY(w.CheckFindDir->isEnabled());
    QVERIFY(!w.CheckMinTray->isEnabled());
    // The close box ends the program, as when it is unticked.
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(w.isUnloaded());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00001\r\n"));
}

void TestApp::trayExitEndsDespiteExitToTray() {
    Env env;
    env.notificationArea = true;
    testing::writeText(env.dataFile("prefs.dat"), "10001\r\n");
    FormMain& w = env.start();
    w.mPopExit->trigger();
    QVERIFY(!w.isVisible());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("10001\r\n"));
    QVERIFY(!w.tray().iconShown());
    QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
}

void TestApp::prefsWriteFailureIsSeen() {
    Env env;
    testing::writeText(env.dataFile("prefs.dat"), "11110\r\n");
    FormMain& w = env.start();
    w.CheckFindDir->setValue(0);
    setFaultHook([](const char* step, const QString&) {
        return QLatin1String(step) == "write" ? ENOSPC : 0;
    });
    w.close();
    setFaultHook(nullptr);
    QCOMPARE(env.messages, QStringList{"The options could not be saved: Disk full (" +
                                       env.dataFile("prefs.dat") + ": No space left on device)"});
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")),
             QByteArray("11110\r\n")); // the old ticks stay
}

void TestApp::aboutBox() {
    Env env;
    FormMain& w = env.start();
    QTest::mouseClick(w.CommandAbout, Qt::LeftButton);
    FormAbout* about = w.findChild<FormAbout*>();
    QVERIFY(about && about->isVisible());
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Pelto"));
    QCOMPARE(about->LabelName->text(), QStringLiteral("Pelto"));
    QCOMPARE(about->LabelVersion->text(), QStringLiteral("v1.1"));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(231, 190, 50));
    QCOMPARE(about->size(), QSize(twipsToPixelsX(4335), twipsToPixelsY(1440)));
}

void TestApp::rulesInTooltips_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("says"); // what the rule must tell, case ignored
    const QStringList terms = {"separated by blanks", "without * or ?", "anywhere in the name",
                               "case is ignored"};
    const QStringList size = {"K, M or G", "included"};
    QTest::newRow("ALL") << "TextAND" << QStringList{"every term"} + terms;
    QTest::newRow("NONE") << "TextNOT" << QStringList{"no term"} + terms;
    QTest::newRow("ANY") << "TextOR" << QStringList{"at least one term"} + terms;
    QTest::newRow("ALL's label") << "LabelAnd" << QStringList{"every term"} + terms;
    QTest::newRow("minimum") << "TextMin" << QStringList{"at least"} + size;
    QTest::newRow("maximum") << "TextMax" << QStringList{"at most"} + size;
    QTest::newRow("Search") << "CommandBegin" << QStringList{"folder tree", "Enter", "Stop"};
    QTest::newRow("Filter") << "CommandFilter" << QStringList{"without a new search", "Finished"};
    QTest::newRow("Find folders") << "CheckFindDir" << QStringList{"folders", "results"};
    QTest::newRow("Recurse") << "CheckRecursive" << QStringList{"subfolders"};
    QTest::newRow("Abbr.") << "CheckAbbr" << QStringList{"/.../"};
    QTest::newRow("Contents") << "CheckListFilesinGoodDirs" << QStringList{"everything in a folder"};
    QTest::newRow("hidden") << "CheckHidden"
                            << QStringList{"start with \".\"", "not searched unless"};
    QTest::newRow("Exit to Tray") << "CheckMinTray" << QStringList{"notification area", "Ctrl+Q"};
    QTest::newRow("modified") << "ComboModified"
                              << QStringList{"today", "midnight", "custom range", "own time"};
    QTest::newRow("modified's label") << "LabelModified" << QStringList{"last 7, 30 or 365 days"};
    QTest::newRow("containing") << "TextContains" << QStringList{"in a line", "case is ignored"};
    QTest::newRow("containing's label") << "LabelContains" << QStringList{"in a line"};
    QTest::newRow("match case") << "CheckMatchCase" << QStringList{"same case"};
    QTest::newRow("regex") << "CheckRegex" << QStringList{"regular expression"};
    QTest::newRow("binary") << "CheckBinary" << QStringList{"NUL byte"};
}

// Each search control says its rule in a line, where the pointer rests on it.
void TestApp::rulesInTooltips() {
    QFETCH(QString, control);
    QFETCH(QStringList, says);
    Env env;
    env.notificationArea = true; // "Exit to Tray" can work
    FormMain& w = env.start();
    QWidget* c = w.findChild<QWidget*>(control);
    QVERIFY(c);
    if (w.FrameMoreCriteria->isAncestorOf(c)) QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
    QVERIFY(c->isVisible());
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), c->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(c, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString shown = QToolTip::text();
    QVERIFY2(!shown.contains('\n'), qPrintable(shown));
    for (const QString& s : says)
        QVERIFY2(shown.contains(s, Qt::CaseInsensitive), qPrintable(s + " not in: " + shown));
    QToolTip::hideText();
}

// F1 and the result views' "Help" open one help window with the same rules
// and the keys; "?" stays the About box.
void TestApp::helpWindow() {
    Env env;
    testing::makeFile(env.root() + "report.txt");
    env.notificationArea = true;
    FormMain& w = env.startOn(env.root(), "11000");
    w.resize(w.size()); // the views are laid out
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.TextAND, Qt::Key_F1);
    auto* help = w.findChild<FormHelp*>();
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Pelto Help"));
    const QString text = help->TextHelp->toPlainText();
    // Every sentence of every tooltip is there.
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const QString tip = c->toolTip();
        if (qobject_cast<QLabel*>(c) || tip.isEmpty()) continue;
        for (const QString& sentence : tip.split(". ", Qt::SkipEmptyParts))
            QVERIFY2(text.contains(sentence), qPrintable(c->objectName() + ": " + sentence));
    }
    for (const char* key : {"F1", "Ctrl+Q", "Ctrl+C", "Shift+F10", "Enter"})
        QVERIFY2(text.contains(QLatin1String(key)), key);
    help->close();
    QVERIFY(!help->isVisible());
    QTest::mouseClick(w.CommandAbout, Qt::LeftButton);
    QVERIFY(!help->isVisible());
    QVERIFY(w.findChild<FormAbout*>()->isVisible());
    // From the menu of each result view, the same window.
    w.TextAND->setText("report");
    testing::runSearch(w);
    env.chooseItem = "mFileGridHelp";
    testing::clickRow(w.FileGrid, 1, {}, Qt::RightButton);
    QVERIFY(help->isVisible());
    help->close();
    TreeView* t = w.TreeViewResults;
    env.chooseItem = "mTreeViewResultsHelp";
    QTest::mouseClick(t->viewport(), Qt::RightButton, {},
                      t->nodeRect(t->Nodes(env.root() + "report.txt")).center());
    QVERIFY(help->isVisible());
    QVERIFY(env.chooseItem.isEmpty()); // chosen
    QCOMPARE(w.findChildren<FormHelp*>().size(), 1);
}

namespace {
// A click on the notification-area icon, as the desktop reports it.
void clickIcon(FormMain& w, QSystemTrayIcon::ActivationReason reason) {
    auto* icon = w.tray().findChild<QSystemTrayIcon*>();
    QVERIFY(icon && icon->isVisible());
    Q_EMIT icon->activated(reason);
}
} // namespace

void TestApp::trayLeftClick() {
    Env env;
    env.notificationArea = true;
    testing::writeText(env.dataFile("prefs.dat"), "00000\r\n");
    FormMain& w = env.start();
    bool front = true;
    w.isForeground = [&front] { return front; };
    w.tray().Timer1_Timer();
    QVERIFY(w.tray().wasForeground());
    clickIcon(w, QSystemTrayIcon::Trigger); // in front: the window hides
    QVERIFY(!w.isVisible());
    clickIcon(w, QSystemTrayIcon::Trigger); // hidden: it comes back, focus in ALL
    QVERIFY(w.isVisible());
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));
    QCOMPARE(w.focusWidget(), w.TextAND);
    // Shown but behind another window: brought to the front, not hidden.
    front = false;
    w.tray().Timer1_Timer();
    clickIcon(w, QSystemTrayIcon::Trigger);
    QVERIFY(w.isVisible());
    // Other clicks do nothing.
    front = true;
    w.tray().Timer1_Timer();
    clickIcon(w, QSystemTrayIcon::DoubleClick);
    clickIcon(w, QSystemTrayIcon::MiddleClick);
    clickIcon(w, QSystemTrayIcon::Unknown);
    QVERIFY(w.isVisible());
    QVERIFY(env.menus.isEmpty());
    // The minimise button hides the window too.
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(!w.isVisible());
}

void TestApp::trayMenu() {
    Env env;
    testing::writeText(env.dataFile("prefs.dat"), "00001\r\n");
    FormMain& w = env.start(); // no notification area here: the menu pops up itself
    w.tray().TrayIcon_Activated(QSystemTrayIcon::Context);
    QCOMPARE(env.menus, QStringList{"mPopupSys: mPopRestore, mPopExit"});
    env.chooseItem = "mPopExit";
    w.tray().TrayIcon_Activated(QSystemTrayIcon::Context);
    QVERIFY(!w.isVisible()); // Exit ends it despite "Exit to Tray"
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00001\r\n"));
}

void TestApp::trayIgnoredWhileDialogOpen() {
    Env env;
    env.notificationArea = true;
    testing::writeText(env.dataFile("prefs.dat"), "00000\r\n");
    FormMain& w = env.start();
    w.isForeground = [] { return true; };
    w.tray().Timer1_Timer();
    QTimer::singleShot(0, &w, [&] {
        clickIcon(w, QSystemTrayIcon::Trigger);
        clickIcon(w, QSystemTrayIcon::Context);
        QVERIFY(w.isVisible());
        QVERIFY(env.menus.size() == 1); // only the folder tree's
        w.folders().formNewLink()->CancelButton_Click();
    });
    env.chooseItem = "mTreeViewFoldersNew";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(50, 50));
    QVERIFY(w.isEnabled());
}

// A notification area that appears while Pelto runs gets the icon, and
// "Exit to Tray" works from then on.
void TestApp::notificationAreaAppears() {
    Env env; // none at the start
    testing::writeText(env.dataFile("prefs.dat"), "00001\r\n");
    FormMain& w = env.start();
    QVERIFY(!w.tray().iconShown());
    QVERIFY(!w.CheckMinTray->isEnabled());
    env.notificationArea = true;
    w.tray().Timer1_Timer();
    QVERIFY(w.tray().iconShown());
    QVERIFY(w.CheckMinTray->isEnabled());
    QVERIFY(!w.CheckMinTray->toolTip().contains("no notification area"));
    QVERIFY(!w.close()); // to the notification area
    QVERIFY(!w.isVisible());
    w.isForeground = [] { return false; };
    clickIcon(w, QSystemTrayIcon::Trigger); // and back
    QVERIFY(w.isVisible());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00001\r\n"));
}

void TestApp::notificationAreaGoesAway_data() {
    QTest::addColumn<bool>("hiddenFirst");
    QTest::newRow("while the window is hidden") << true;
    QTest::newRow("just before the close box") << false;
}

// Gone while Pelto runs, the notification area takes the icon with it: a
// hidden window shows again, "Exit to Tray" is greyed, and the close box
// ends Pelto, also when no tick has seen the area go.
void TestApp::notificationAreaGoesAway() {
    QFETCH(bool, hiddenFirst);
    Env env;
    env.notificationArea = true;
    testing::writeText(env.dataFile("prefs.dat"), "00001\r\n");
    FormMain& w = env.start();
    QVERIFY(w.tray().iconShown());
    if (hiddenFirst) {
        QVERIFY(!w.close());
        QVERIFY(!w.isVisible());
        env.notificationArea = false;
        w.tray().Timer1_Timer();
        QVERIFY(w.isVisible());
        QVERIFY(!(w.windowState() & Qt::WindowMinimized));
        QVERIFY(!w.tray().iconShown());
        QVERIFY(!w.CheckMinTray->isEnabled());
        QVERIFY(w.CheckMinTray->toolTip().contains(QStringLiteral("no notification area")));
        // Minimised, it stays a window that can be brought back.
        w.setWindowState(Qt::WindowMinimized);
        QVERIFY(w.isVisible());
        w.setWindowState(Qt::WindowNoState);
    } else {
        env.notificationArea = false;
    }
    QVERIFY(w.close());
    QVERIFY(w.isUnloaded());
    QVERIFY(!w.tray().iconShown());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00001\r\n"));
}

void TestApp::ctrlQEnds_data() {
    QTest::addColumn<bool>("area");
    QTest::newRow("with a notification area") << true;
    QTest::newRow("without") << false;
}

// Ctrl+Q in the window ends Pelto and saves the ticks, as the icon's Exit
// does, whatever "Exit to Tray" says.
void TestApp::ctrlQEnds() {
    QFETCH(bool, area);
    Env env;
    env.notificationArea = area;
    testing::writeText(env.dataFile("prefs.dat"), "10001\r\n");
    FormMain& w = env.start();
    QTest::mouseClick(w.CheckFindDir, Qt::LeftButton);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.TextAND, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(w.isUnloaded());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.tray().iconShown());
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("00001\r\n"));
}

void TestApp::restoreDuringSearchKeepsFocus() {
    Env env;
    testing::writeText(env.dataFile("prefs.dat"), "00000\r\n");
    FormMain& w = env.start();
    w.setEnabled(true);
    w.TextAND->setEnabled(false); // as during a search
    w.CommandBegin->setFocus();
    w.tray().mPopRestore_Click();
    QVERIFY(w.isVisible());
    QVERIFY(w.focusWidget() != w.TextAND);
    w.TextAND->setEnabled(true);
}

void TestApp::fitsTheScreen_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("shrinks");
    QTest::newRow("large screen") << QRect(0, 0, 2560, 1600) << false;
    QTest::newRow("laptop at 144 dpi") << QRect(0, 0, 1366 * 96 / 144, 740 * 96 / 144) << true;
    QTest::newRow("1000 high, panel on top")
        << QRect(0, 40, 1600 * 96 / 144, 960 * 96 / 144) << true;
    QTest::newRow("second screen") << QRect(1920, 0, 700, 500) << true;
}

// Where the designed size does not fit the screen's free area, the whole
// layout shrinks by one factor; the window opens centred in that area.
void TestApp::fitsTheScreen() {
    QFETCH(QRect, area);
    QFETCH(bool, shrinks);
    Env env;
    setAvailableAreaHook([area] { return area; });
    FormMain& w = env.start();
    const double dpi = w.screen()->logicalDotsPerInchX();
    const QSize design(int(std::lround(13980 * dpi / 1440)),
                       int(std::lround(10215 * w.screen()->logicalDotsPerInchY() / 1440)));
    QCOMPARE(w.size().width() < design.width(), shrinks);
    QCOMPARE(w.size().height() < design.height(), shrinks);
    // The window with its title bar and borders fits.
    QVERIFY(w.width() + 16 <= area.width() + 1); // rounding
    QVERIFY(w.height() + 48 <= area.height() + 1);
    const QPoint off = w.frameGeometry().center() - area.center();
    QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1,
             qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
    // One factor for every control: the options frame and the results tree
    // keep their place relative to the window, the status bar its bottom.
    const double sx = double(w.width()) / design.width();
    const double sy = double(w.height()) / design.height();
    QVERIFY(std::abs(sx - sy) < 0.01);
    QVERIFY(std::abs(w.FrameOptions->x() - 7080 * dpi / 1440 * sx) <= 1);
    QVERIFY(std::abs(w.TreeViewResults->x() - 8160 * dpi / 1440 * sx) <= 1);
    QVERIFY(std::abs(w.TextAND->width() - 3375 * dpi / 1440 * sx) <= 4); // the frame's border
    QCOMPARE(w.statusBar->geometry().bottom(), w.height() - 1);
    QVERIFY(w.TreeViewResults->geometry().right() < w.width());
    // The fonts with it.
    QVERIFY(std::abs(w.CommandBegin->font().pointSizeF() - 9.75 * sx) < 0.05);
    QVERIFY(std::abs(w.font().pointSizeF() - 8.25 * sx) < 0.05);
}

// Saves the window as drawn, for a look by eye (PELTO_SCREENSHOT=file.png;
// PELTO_SCREENSHOT_DARK=1 for a dark colour scheme).
void TestApp::screenshot() {
    const QByteArray out = qgetenv("PELTO_SCREENSHOT");
    if (out.isEmpty()) QSKIP("PELTO_SCREENSHOT not set");
    const QPalette saved = QApplication::palette();
    if (qEnvironmentVariableIsSet("PELTO_SCREENSHOT_DARK"))
        QApplication::setPalette(testing::darkPalette());
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    Env env;
    // A real screen is measured as it is: the window must lie on it to be grabbed.
    if (QGuiApplication::platformName() == "xcb") pelto::setAvailableAreaHook(nullptr);
    // The folder searched: PELTO_SCREENSHOT_FOLDER, an empty folder whose
    // path reads as a user's (scripts/screenshot gives one), else the test's own.
    QString r = qEnvironmentVariable("PELTO_SCREENSHOT_FOLDER");
    if (r.isEmpty()) r = env.root();
    if (!r.endsWith('/')) r += '/';
    testing::makeFile(r + "Reports/annual report 2024.pdf", 1536000);
    testing::makeFile(r + "Reports/report-draft.txt", 4200);
    testing::makeFile(r + "Reports/Old reports/report 2019.pdf", 2900000);
    testing::makeFile(r + "Reports/Old reports/report 2020.pdf", 3100000);
    testing::makeFile(r + "Photos/2024/team report photo.jpg", 2400000);
    testing::makeFile(r + "Projects/pelto/docs/status report.md", 12000);
    testing::makeFile(r + "Projects/pelto/src/report.cpp", 5400);
    testing::makeFile(r + "Projects/pelto/src/main.cpp", 900);
    testing::makeFile(r + "Music/notes.txt", 300);
    testing::makeFile(r + "old report.doc", 900);
    testing::makeFile(r + "weekly-report.xlsx", 48000);
    testing::writeText(env.dataFile("folders.dat"),
                       "persistent," + r.toUtf8() + ",Documents\r\n");
    FormMain& w = env.start();
    // PELTO_SCREENSHOT_SIZE=WxH: the window as the user made it; "max":
    // maximised (without a window manager, as Xvfb runs it, the whole screen).
    const QString sizeAsked = qEnvironmentVariable("PELTO_SCREENSHOT_SIZE");
    const QStringList size = sizeAsked.split('x');
    if (sizeAsked == "max") {
        w.setGeometry(w.screen()->availableGeometry());
        w.showMaximized();
        QTRY_COMPARE(w.size(), w.screen()->availableGeometry().size());
    } else if (size.size() == 2) {
        w.resize(size[0].toInt(), size[1].toInt());
        QTRY_COMPARE(w.size(), QSize(size[0].toInt(), size[1].toInt()));
        pelto::centreOnScreen(&w); // all of it on the screen, to be grabbed
    }
    w.TextAND->setText("report");
    // PELTO_SCREENSHOT_CONTAINING=TEXT: a search of the text inside files too.
    const QString containing = qEnvironmentVariable("PELTO_SCREENSHOT_CONTAINING");
    if (!containing.isEmpty()) {
        for (const char* name : {"Reports/report-draft.txt", "Projects/pelto/docs/status report.md",
                                 "Projects/pelto/src/report.cpp"})
            testing::writeText(r + name, "Summary\nThe " + containing.toUtf8() + " is ready.\n");
        QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
        w.TextContains->setText(containing);
    }
    // PELTO_SCREENSHOT_MODIFIED=1: a range of days under More criteria, from today.
    if (qEnvironmentVariableIsSet("PELTO_SCREENSHOT_MODIFIED")) {
        if (!w.CommandMoreCriteria->isChecked())
            QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
        w.ComboModified->setCurrentIndex(int(pelto::DateChoice::Range));
        w.CheckModifiedFrom->setChecked(true);
    }
    testing::runSearch(w);
    w.FileGrid->setFocus();
    // PELTO_SCREENSHOT_WINDOW=help: the help window instead, as F1 opens it.
    QWidget* shown = &w;
    if (qEnvironmentVariable("PELTO_SCREENSHOT_WINDOW") == "help") {
        w.mHelp->trigger();
        shown = w.findChild<FormHelp*>();
    }
    QTest::qWait(300);
    // Under a real X server, what the screen shows; offscreen, what the window draws.
    const QPixmap shot = QGuiApplication::platformName() == "xcb"
                             ? QGuiApplication::primaryScreen()->grabWindow(shown->winId())
                             : shown->grab();
    QVERIFY(shot.save(QString::fromLocal8Bit(out)));
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
