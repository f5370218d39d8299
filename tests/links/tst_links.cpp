#include "../support.h"
#include "engine/folderlist.h"
#include "window/desktop.h"
#include "window/formnewlink.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>

using namespace pelto;
using testing::Env;

namespace {
// A press and release of a mouse button on a node of the folder tree.
void clickNode(FormMain& w, const QString& key, Qt::MouseButton button) {
    Node n = w.TreeViewFolders->Nodes(key);
    n.EnsureVisible();
    const QRect r = w.TreeViewFolders->nodeRect(n);
    QVERIFY2(r.isValid(), qPrintable(key));
    QTest::mouseClick(w.TreeViewFolders->viewport(), button, {}, r.center());
}
QStringList childTexts(Node n) {
    QStringList t;
    for (Node c = n.Child(); c; c = c.Next()) t << c.Text();
    t.sort();
    return t;
}
// Drags what `urls` name over the folder tree and drops it there, as a file
// manager does; answers whether the tree took the drag.
bool dropOnFolders(FormMain& w, const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    QWidget* target = w.TreeViewFolders->viewport();
    const QPoint at(40, 40);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}
// Answers the New Link dialog once it is up.
void answerDialog(FormMain& w, std::function<void(FormNewLink*)> answer) {
    auto* poll = new QTimer(&w);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &w, [&w, answer, poll] {
        if (!w.folders().formNewLink() || !w.folders().formNewLink()->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(w.folders().formNewLink());
    });
    poll->start();
}
} // namespace

class TestLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expandFillsOnce();
    void hiddenFoldersFollowTheTick();
    void emptyAndMissingFolders();
    void refresh();
    void nodeExists();
    void menuStates();
    void skipAndPersistentToggle();
    void removeLinkComesBackAfterRestart();
    void openShowsTheFolder();
    void newLinkFromFolderNode();
    void newLinkNameOrPathOnly();
    void newLinkRelativePath();
    void newLinkRefusals();
    void newLinkCancelAndEsc();
    void newLinkBrowse();
    void emptyTreeGuides();
    void newLinkKept();
    void addYourHomeFolder();
    void dropFolders();
    void hostileFolderNamesKeepTheList();
};

void TestLinks::expandFillsOnce() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Work/Old/Jan");
    testing::makeFolder(r + "Work/.git/objects");
    testing::makeFolder(r + "Work/New");
    testing::makeFile(r + "Work/file.txt");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\nskip," +
                                                        r.toUtf8() + "Work/New/,New\r\n");
    FormMain& w = env.start();
    const QString work = "1|" + r + "Work/";
    Node node = w.TreeViewFolders->Nodes(work);
    QCOMPARE(node.Tag().toString(), QStringLiteral("unpopulated"));
    QVERIFY(w.TreeViewFolders->Nodes.contains(work + "dummy"));
    QCOMPARE(node.Image(), 8);
    const int reads = w.folders().folderList().reads();
    node.setExpanded(true);
    QCOMPARE(node.Image(), 9);
    QCOMPARE(childTexts(node), QStringList({"New", "Old"}));                // no .git, no files
    QCOMPARE(w.TreeViewFolders->Nodes("2|" + r + "Work/New/").Image(), 12); // a skip folder
    QCOMPARE(w.TreeViewFolders->Nodes("2|" + r + "Work/Old/").Tag().toString(),
             QStringLiteral("unpopulated"));
    QVERIFY(w.folders().folderList().reads() - reads <= 1); // the list is read once, not per child
    testing::makeFolder(r + "Work/Newer");
    node.setExpanded(false);
    QCOMPARE(node.Image(), 8);
    node.setExpanded(true);
    QCOMPARE(node.Image(), 9);
    QCOMPARE(childTexts(node), QStringList({"New", "Old"})); // read once only
    // The user's own click on the expand sign does the same.
    Node old = w.TreeViewFolders->Nodes("2|" + r + "Work/Old/");
    old.EnsureVisible();
    const QRect oldRect = w.TreeViewFolders->nodeRect(old);
    QTest::mouseClick(
        w.TreeViewFolders->viewport(), Qt::LeftButton, {},
        QPoint(oldRect.left() - w.TreeViewFolders->indentation() / 2, oldRect.center().y()));
    QCOMPARE(old.Image(), 9);
    QCOMPARE(childTexts(old), QStringList({"Jan"}));
}

// "Search hidden folders" lists the folders whose names start with "." in
// the tree too, in their places, as soon as it is ticked; unticked, they go.
// What was expanded stays expanded; a selection inside what went moves up.
void TestLinks::hiddenFoldersFollowTheTick() {
    Env env;
    const QString r = env.root();
    for (const char* f : {"Work/.git/objects", "Work/Old/.cache", "Work/-x", "Work/Z", ".config"})
        testing::makeFolder(r + f);
    FormMain& w = env.startOn(r, "11000");
    TreeView* tv = w.TreeViewFolders;
    QTRY_VERIFY(!w.folders().listingLinks());
    const QString link = "0|" + r, work = "1|" + r + "Work/", old = "2|" + r + "Work/Old/";
    auto kids = [&](const QString& key) {
        QStringList t;
        for (Node c = tv->Nodes(key).Child(); c; c = c.Next()) t << c.Text();
        return t;
    };
    tv->Nodes(work).setExpanded(true);
    tv->Nodes(old).setExpanded(true);
    QCOMPARE(kids(link), QStringList{"Work"});
    QCOMPARE(kids(work), (QStringList{"-x", "Old", "Z"}));
    QCOMPARE(kids(old), QStringList());
    QTest::mouseClick(w.CheckHidden, Qt::LeftButton);
    QCOMPARE(kids(link), (QStringList{".config", "Work"}));
    QCOMPARE(kids(work), (QStringList{"-x", ".git", "Old", "Z"}));
    QCOMPARE(kids(old), QStringList{".cache"});
    for (const QString& key : {work, old}) {
        QVERIFY(tv->Nodes(key).Expanded());
        QCOMPARE(tv->Nodes(key).Image(), 9);
    }
    const QString git = "2|" + r + "Work/.git/";
    QCOMPARE(tv->Nodes(git).Tag().toString(), QStringLiteral("unpopulated"));
    tv->Nodes(git).setExpanded(true);
    QCOMPARE(kids(git), QStringList{"objects"});
    // Selected deep in a hidden folder, then unticked.
    clickNode(w, "3|" + r + "Work/.git/objects/", Qt::LeftButton);
    QTest::mouseClick(w.CheckHidden, Qt::LeftButton);
    QCOMPARE(kids(link), QStringList{"Work"});
    QCOMPARE(kids(work), (QStringList{"-x", "Old", "Z"}));
    QVERIFY(tv->Nodes(old).Expanded());
    QCOMPARE(tv->SelectedItem().Key(), work);
    QCOMPARE(w.folders().selectedFolderKey(), work);
    // A search starts from there.
    QTest::mouseClick(w.CommandBegin, Qt::LeftButton);
    QTRY_COMPARE(w.CommandBegin->text(), QStringLiteral("&Search"));
    QVERIFY(w.TreeViewResults->Nodes.contains(r + "Work/"));
}

void TestLinks::emptyAndMissingFolders() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Empty");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() +
                                                        ",Disk\r\npersistent," + r.toUtf8() +
                                                        "Gone/,Gone\r\n");
    FormMain& w = env.start();
    Node empty = w.TreeViewFolders->Nodes("1|" + r + "Empty/");
    empty.setExpanded(true);
    QCOMPARE(empty.Children(), 0);
    QCOMPARE(empty.Image(), 9);
    QCOMPARE(empty.Tag().toString(), QStringLiteral("populated"));
    // A link on a missing folder: no children, no expand sign.
    Node gone = w.TreeViewFolders->Nodes("0|" + r + "Gone/");
    QCOMPARE(gone.Children(), 0);
    QCOMPARE(gone.Tag().toString(), QStringLiteral("populated"));
    QVERIFY(!w.TreeViewFolders->model()->hasChildren(w.TreeViewFolders->model()->index(1, 0)));
    QVERIFY(env.messages.isEmpty());
}

void TestLinks::refresh() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "A/x");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    testing::makeFolder(r + "B");
    testing::makeFolder(r + "A/y");
    // Refresh on a node never expanded: its placeholder goes, it fills at once.
    env.chooseItem = "mTreeViewFoldersRefresh";
    clickNode(w, "1|" + r + "A/", Qt::RightButton);
    Node a = w.TreeViewFolders->Nodes("1|" + r + "A/");
    QCOMPARE(childTexts(a), QStringList({"x", "y"}));
    QVERIFY(!w.TreeViewFolders->Nodes.contains("1|" + r + "A/dummy"));
    // Refresh on the link picks up the new subfolder.
    env.chooseItem = "mTreeViewFoldersRefresh";
    clickNode(w, "0|" + r, Qt::RightButton);
    Node link = w.TreeViewFolders->Nodes("0|" + r);
    QCOMPARE(childTexts(link), QStringList({"A", "B"}));
    QCOMPARE(link.Image(), 11); // the image is left as it was: persistent, expanded
}

void TestLinks::nodeExists() {
    Env env;
    FormMain& w = env.start();
    QVERIFY(!Module1::NodeExists(w.TreeViewFolders, QString()));
    QVERIFY(!Module1::NodeExists(w.TreeViewFolders, "0|/nowhere/"));
    w.TreeViewFolders->Nodes.Add("0|/x/", "x");
    QVERIFY(Module1::NodeExists(w.TreeViewFolders, "0|/x/"));
    QVERIFY(env.messages.isEmpty());
}

void TestLinks::menuStates() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Sub");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() +
                                                        ",Disk\r\n"
                                                        "persistent," +
                                                        r.toUtf8() + "Sub/,Sub\r\nskip," +
                                                        r.toUtf8() + "Sub/,Sub\r\n");
    FormMain& w = env.start();
    // Beside the nodes.
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
    QCOMPARE(w.folders().selectedFolderKey(), QString());
    // On a link.
    clickNode(w, "0|" + r, Qt::RightButton);
    QCOMPARE(w.folders().selectedFolderKey(), "0|" + r);
    // On a folder below a link, listed as persistent and skip.
    clickNode(w, "1|" + r + "Sub/", Qt::RightButton);
    QCOMPARE(env.menus,
             QStringList(
                 {"mTreeViewFolders: mTreeViewFoldersNew, mTreeViewFoldersRemove disabled, "
                  "mTreeViewFoldersRefresh disabled, "
                  "mTreeViewFoldersOpen disabled, mTreeViewFoldersPersistent disabled, "
                  "mTreeViewFoldersSkip disabled",
                  "mTreeViewFolders: mTreeViewFoldersNew disabled, mTreeViewFoldersRemove, "
                  "mTreeViewFoldersRefresh, "
                  "mTreeViewFoldersOpen, mTreeViewFoldersPersistent checked, mTreeViewFoldersSkip",
                  "mTreeViewFolders: mTreeViewFoldersNew, mTreeViewFoldersRemove disabled, "
                  "mTreeViewFoldersRefresh, "
                  "mTreeViewFoldersOpen, mTreeViewFoldersPersistent disabled checked, "
                  "mTreeViewFoldersSkip checked"}));
    // A left press sets the key as well, and shows no menu.
    clickNode(w, "0|" + r, Qt::LeftButton);
    QCOMPARE(w.folders().selectedFolderKey(), "0|" + r);
    QCOMPARE(env.menus.size(), 3);
}

void TestLinks::skipAndPersistentToggle() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Sub");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    const QString sub = "1|" + r + "Sub/";
    env.chooseItem = "mTreeViewFoldersSkip";
    clickNode(w, sub, Qt::RightButton);
    QCOMPARE(w.TreeViewFolders->Nodes(sub).Image(), 12);
    QVERIFY(testing::readText(env.dataFile("folders.dat"))
                .endsWith("skip," + r.toUtf8() + "Sub/,Sub\r\n"));
    env.chooseItem = "mTreeViewFoldersSkip";
    clickNode(w, sub, Qt::RightButton);
    QCOMPARE(w.TreeViewFolders->Nodes(sub).Image(), 8);
    QCOMPARE(testing::readText(env.dataFile("folders.dat")),
             "persistent," + r.toUtf8() + ",Disk\r\n");
    // Persistent on the link takes its line away, and back.
    // (the link is expanded: bit 1)
    env.chooseItem = "mTreeViewFoldersPersistent";
    clickNode(w, "0|" + r, Qt::RightButton);
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r).Image(), 9);
    QCOMPARE(testing::readText(env.dataFile("folders.dat")), QByteArray());
    env.chooseItem = "mTreeViewFoldersPersistent";
    clickNode(w, "0|" + r, Qt::RightButton);
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r).Image(), 11);
    QCOMPARE(testing::readText(env.dataFile("folders.dat")),
             "persistent," + r.toUtf8() + ",Disk\r\n");
    QVERIFY(env.messages.isEmpty());
}

void TestLinks::removeLinkComesBackAfterRestart() {
    Env env;
    const QString r = env.root();
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    testing::writeText(env.dataFile("prefs.dat"), "11110\r\n");
    {
        FormMain& w = env.start();
        env.chooseItem = "mTreeViewFoldersRemove";
        clickNode(w, "0|" + r, Qt::RightButton);
        QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
        QCOMPARE(w.folders().selectedFolderKey(), QString());
        w.close();
    }
    FormMain& again = env.start();
    QCOMPARE(again.TreeViewFolders->Nodes("0|" + r).Text(), QStringLiteral("Disk"));
}

void TestLinks::openShowsTheFolder() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "it's \"odd\" $x; -rf");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    env.chooseItem = "mTreeViewFoldersOpen";
    clickNode(w, "1|" + r + "it's \"odd\" $x; -rf/", Qt::RightButton);
    QCOMPARE(env.opened.size(), 1);
    QCOMPARE(env.opened[0].first, r + "it's \"odd\" $x; -rf/");
    QVERIFY(env.opened[0].second);
}

void TestLinks::newLinkFromFolderNode() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Work/Old/Jan");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\nskip," +
                                                        r.toUtf8() + "Work/Old/,Old\r\n");
    FormMain& w = env.start();
    w.TreeViewFolders->Nodes("1|" + r + "Work/").setExpanded(true);
    QString name, path;
    answerDialog(w, [&](FormNewLink* d) {
        QVERIFY(!w.isEnabled());
        name = d->TextName->text();
        path = d->TextPath->text();
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    env.chooseItem = "mTreeViewFoldersNew";
    clickNode(w, "2|" + r + "Work/Old/", Qt::RightButton);
    QCOMPARE(name, QStringLiteral("Old"));
    QCOMPARE(path, r + "Work/Old/");
    QVERIFY(w.isEnabled());
    Node link = w.TreeViewFolders->Nodes("0|" + r + "Work/Old/");
    QCOMPARE(link.Text(), QStringLiteral("Old"));
    QCOMPARE(link.Image(), 12); // listed as skip
    QCOMPARE(link.Tag().toString(), QStringLiteral("populated"));
    QCOMPARE(childTexts(link), QStringList({"Jan"}));
}

void TestLinks::newLinkNameOrPathOnly() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Temp");
    testing::makeFolder(r + "Other");
    FormMain& w = env.start();
    // Only the name box: the name gets a trailing "/", the path is the name.
    answerDialog(w, [&](FormNewLink* d) {
        d->TextName->setText(r + "Temp");
        d->TextPath->clear();
        QTest::keyClick(d->TextName, Qt::Key_Return);
    });
    env.chooseItem = "mTreeViewFoldersNew";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r + "Temp/").Text(), r + "Temp/");
    // Only the path box: the name is the path as typed.
    answerDialog(w, [&](FormNewLink* d) {
        d->TextName->clear();
        d->TextPath->setText(r + "Other");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    env.chooseItem = "mTreeViewFoldersNew";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r + "Other/").Text(), r + "Other");
}

// A relative path lies in the process's folder at first, then in the folder
// the last path named; the process's own folder never changes (the walk's
// threads and the command line rely on it).
void TestLinks::newLinkRelativePath() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Work/Old/Jan");
    const QString before = QDir::currentPath();
    QDir::setCurrent(r + "Work");
    auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    FormMain& w = env.start();
    for (const char* typed : {"Old", "Jan"}) {
        answerDialog(w, [&](FormNewLink* d) {
            d->TextName->clear();
            d->TextPath->setText(typed);
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
        });
        env.chooseItem = "mTreeViewFoldersNew";
        QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
        QCOMPARE(QDir::currentPath(), r + "Work");
    }
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r + "Work/Old/").Text(), QStringLiteral("Old"));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r + "Work/Old/Jan/").Text(), QStringLiteral("Jan"));
    // A folder given from outside is whole already, and moves nothing.
    testing::makeFolder(r + "Elsewhere");
    QVERIFY(w.AddFolderLink(r + "Elsewhere"));
    QCOMPARE(w.folders().formNewLink()->baseFolder(), r + "Work/Old/Jan/");
    QCOMPARE(QDir::currentPath(), r + "Work");
    QVERIFY(env.messages.isEmpty());
}

void TestLinks::newLinkRefusals() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Work");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + "Work/,Work\r\n");
    FormMain& w = env.start();
    QStringList focus;
    answerDialog(w, [&](FormNewLink* d) {
        // The same path again.
        d->TextName->setText("Another");
        d->TextPath->setText(r + "Work");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        focus << d->focusWidget()->objectName();
        // A path that does not exist, only the name box filled.
        d->TextPath->clear();
        d->TextName->setText(r + "Nowhere");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        focus << d->focusWidget()->objectName();
        // A name that is taken.
        d->TextName->setText("Work");
        d->TextPath->setText(r);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        focus << d->focusWidget()->objectName();
        QVERIFY(d->isVisible()); // a failed check leaves the dialog open
        // Both boxes emptied: ok is disabled and Enter does nothing.
        d->TextName->clear();
        d->TextPath->clear();
        QVERIFY(!d->OKButton->isEnabled());
        QTest::keyClick(d->TextName, Qt::Key_Return);
        QVERIFY(d->isVisible());
        QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    });
    env.chooseItem = "mTreeViewFoldersNew";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
    QCOMPARE(env.messages, QStringList({"Warning: Path already exists.", "Warning: No such path.",
                                        "Warning: Name already exists."}));
    QCOMPARE(focus, QStringList({"TextPath", "TextName", "TextName"}));
    QCOMPARE(w.TreeViewFolders->Nodes.Count(), 1);
}

void TestLinks::newLinkCancelAndEsc() {
    Env env;
    const QString r = env.root();
    FormMain& w = env.start();
    // The cancel button, Esc, and the window manager's close request.
    for (int way : {0, 1, 2}) {
        answerDialog(w, [&](FormNewLink* d) {
            d->TextPath->setText(r);
            if (way == 0)
                QTest::mouseClick(d->CancelButton, Qt::LeftButton);
            else if (way == 1)
                QTest::keyClick(d->TextPath, Qt::Key_Escape);
            else
                QVERIFY(!d->close());
        });
        env.chooseItem = "mTreeViewFoldersNew";
        QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
        QVERIFY2(w.isEnabled(), qPrintable(QString::number(way)));
        QVERIFY(!w.folders().formNewLink()->isVisible());
        QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
    }
    // The boxes keep their texts for the next use.
    QCOMPARE(w.folders().formNewLink()->TextPath->text(), r);
}

// Browse offers a folder chooser at the typed folder or the home folder; the
// folder chosen becomes the link. The dialog opens centred on the window.
void TestLinks::newLinkBrowse() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Work/Deep");
    FormMain& w = env.start();
    QStringList starts;
    QString answer;
    FormNewLink::setFolderChooser([&](QWidget* parent, const QString& start) {
        [&] { QCOMPARE(parent, w.folders().formNewLink()); }();
        starts << start;
        return answer;
    });
    auto restore = qScopeGuard([] { FormNewLink::setFolderChooser(nullptr); });
    QPoint dialogCentre;
    answerDialog(w, [&](FormNewLink* d) {
        dialogCentre = d->frameGeometry().center();
        QCOMPARE(d->BrowseButton->text(), QStringLiteral("Browse..."));
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton); // nothing typed: home
        QCOMPARE(d->TextPath->text(), QString());           // chooser cancelled
        d->TextPath->setText(r + "Work");
        answer = r + "Work/Deep";
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
        QCOMPARE(d->TextPath->text(), r + "Work/Deep");
        QCOMPARE(d->TextName->text(), QStringLiteral("Deep"));
        d->TextPath->setText(r + "no such folder");
        answer.clear();
        QTest::mouseClick(d->BrowseButton, Qt::LeftButton);
        d->TextPath->setText(r + "Work/Deep");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    env.chooseItem = "mTreeViewFoldersNew";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {}, QPoint(100, 150));
    QCOMPARE(starts, (QStringList{QDir::homePath(), r + "Work", QDir::homePath()}));
    QVERIFY(Module1::NodeExists(w.TreeViewFolders, "0|" + r + "Work/Deep/"));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r + "Work/Deep/").Text(), QStringLiteral("Deep"));
    const QPoint off = dialogCentre - w.frameGeometry().center();
    QVERIFY2(off.manhattanLength() <= 2, qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
    QVERIFY(env.messages.isEmpty());
}

// The first start: an empty tree says how to fill it; the hint goes with
// the first link and comes back with the last one removed.
void TestLinks::emptyTreeGuides() {
    Env env;
    const QString r = env.root();
    FormMain& w = env.start();
    QLabel* hint = w.findChild<QLabel*>("LabelFoldersHint");
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains("New Link"));
    QVERIFY(hint->text().contains("drop a folder"));
    QVERIFY(w.TreeViewFolders->viewport()->geometry().contains(hint->geometry()));
    // The hint lets the right click through to the tree's menu.
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {},
                      hint->geometry().center());
    QCOMPARE(env.menus.size(), 1);
    QVERIFY(env.menus[0].startsWith("mTreeViewFolders: "));
    QVERIFY(w.AddFolderLink(r));
    QVERIFY(!hint->isVisible());
    env.chooseItem = "mTreeViewFoldersRemove";
    clickNode(w, "0|" + r, Qt::RightButton);
    QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
    QVERIFY(hint->isVisible());
}

// "Keep this link" lists the new link as persistent; unticked at first, the
// tick keeps the user's last choice for the rest of the run.
void TestLinks::newLinkKept() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Kept");
    testing::makeFolder(r + "Passing");
    testing::makeFolder(r + "Third");
    testing::writeText(env.dataFile("prefs.dat"), "11110\r\n");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    struct Use {
        const char* folder;
        bool tickedWhenShown, keep;
    } uses[] = {{"Kept", false, true}, {"Passing", true, false}, {"Third", false, false}};
    {
        FormMain& w = env.start();
        for (const Use& u : uses) {
            bool shownTicked = !u.tickedWhenShown;
            answerDialog(w, [&](FormNewLink* d) {
                shownTicked = d->CheckKeep->isChecked();
                QCOMPARE(d->CheckKeep->text(), QStringLiteral("Keep this link"));
                d->TextName->clear();
                d->TextPath->setText(r + u.folder);
                if (d->CheckKeep->isChecked() != u.keep) QTest::mouseClick(d->CheckKeep, Qt::LeftButton);
                QTest::mouseClick(d->OKButton, Qt::LeftButton);
            });
            env.chooseItem = "mTreeViewFoldersNew";
            QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {},
                              QPoint(100, w.TreeViewFolders->viewport()->height() - 10));
            QCOMPARE(shownTicked, u.tickedWhenShown);
            const Node link = w.TreeViewFolders->Nodes("0|" + r + u.folder + "/");
            QCOMPARE(link.Image(), u.keep ? 10 : 8); // the persistent picture
        }
        QCOMPARE(testing::readText(env.dataFile("folders.dat")),
                 "persistent," + r.toUtf8() + ",Disk\r\npersistent," + r.toUtf8() +
                     "Kept/," + (r + "Kept").toUtf8() + "\r\n");
        w.close();
    }
    // The kept link comes back at the next start; the others do not.
    FormMain& again = env.start();
    QCOMPARE(again.TreeViewFolders->model()->rowCount(), 2); // the links
    QVERIFY(Module1::NodeExists(again.TreeViewFolders, "0|" + r + "Kept/"));
}

// The empty tree offers the home folder: New Link opens filled in with it.
void TestLinks::addYourHomeFolder() {
    Env env;
    const QString home = env.root() + "ann";
    testing::makeFolder(home + "/Documents");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    auto restore = qScopeGuard([&] { qputenv("HOME", savedHome); });
    FormMain& w = env.start();
    QPushButton* add = w.findChild<QPushButton*>("CommandAddHome");
    QVERIFY(add && add->isVisible());
    QCOMPARE(add->text(), QStringLiteral("Add your home folder"));
    QString name, path;
    answerDialog(w, [&](FormNewLink* d) {
        name = d->TextName->text();
        path = d->TextPath->text();
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(name, QStringLiteral("ann"));
    QCOMPARE(path, home + "/");
    const Node link = w.TreeViewFolders->Nodes("0|" + home + "/");
    QCOMPARE(link.Text(), QStringLiteral("ann"));
    QCOMPARE(childTexts(link), QStringList({"Documents"}));
    QVERIFY(!add->isVisible());
    QVERIFY(!w.findChild<QLabel*>("LabelFoldersHint")->isVisible());
}

// A folder dropped from a file manager becomes a link as New Link makes it,
// with its checks and warnings.
void TestLinks::dropFolders() {
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Music/Live");
    testing::makeFolder(r + "Projects");
    testing::makeFile(r + "notes.txt");
    FormMain& w = env.start();
    const QString music = r + "Music", projects = r + "Projects/";
    // Two folders at once: both linked, the last one selected.
    QVERIFY(dropOnFolders(w, {QUrl::fromLocalFile(music), QUrl::fromLocalFile(projects)}));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + music + "/").Text(), QStringLiteral("Music"));
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + projects).Text(), QStringLiteral("Projects"));
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + projects);
    QCOMPARE(childTexts(w.TreeViewFolders->Nodes("0|" + music + "/")), QStringList{"Live"});
    QVERIFY(env.messages.isEmpty());
    // A folder linked already is only selected again.
    QVERIFY(dropOnFolders(w, {QUrl::fromLocalFile(music)}));
    QCOMPARE(w.TreeViewFolders->model()->rowCount(), 2);
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + music + "/");
    QVERIFY(env.messages.isEmpty());
    // A name that is not UTF-8, with a blank: its URI carries its bytes.
    const QByteArray cafe = encodeName(r) + "caf\xe9 dir";
    QCOMPARE(::mkdir(cafe.constData(), 0755), 0);
    QVERIFY(dropOnFolders(w, {QUrl::fromEncoded(fileUri(decodeName(cafe)))}));
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + decodeName(cafe + "/"));
    QVERIFY(env.messages.isEmpty());
    QVERIFY(w.TreeViewFolders->Nodes.contains("0|" + music + "/"));
    // A file is no folder: New Link's warning.
    QVERIFY(dropOnFolders(w, {QUrl::fromLocalFile(r + "notes.txt")}));
    QCOMPARE(env.messages, QStringList{"Warning: No such path."});
    QCOMPARE(w.TreeViewFolders->model()->rowCount(), 3);
    // Plain text and remote addresses are not taken.
    QVERIFY(!dropOnFolders(w, {}, r));
    QVERIFY(!dropOnFolders(w, {QUrl("https://example.org/folder/")}));
    // Nor anything while a search runs.
    w.TreeViewFolders->setEnabled(false);
    QVERIFY(!dropOnFolders(w, {QUrl::fromLocalFile(r + "Music/Live")}));
    w.TreeViewFolders->setEnabled(true);
    QCOMPARE(w.TreeViewFolders->model()->rowCount(), 3);
}

void TestLinks::hostileFolderNamesKeepTheList() {
    Env env;
    const QString r = env.root();
    const QString evil = "x\r\npersistent,planted,entry";
    testing::makeFolder(r + evil);
    testing::makeFolder(r + "a,b");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + r.toUtf8() + ",Disk\r\n");
    FormMain& w = env.start();
    env.chooseItem = "mTreeViewFoldersSkip";
    clickNode(w, "1|" + r + evil + "/", Qt::RightButton);
    QCOMPARE(env.messages.size(), 1); // refused, and said so
    QCOMPARE(testing::readText(env.dataFile("folders.dat")),
             "persistent," + r.toUtf8() + ",Disk\r\n");
    QCOMPARE(w.TreeViewFolders->Nodes("1|" + r + evil + "/").Image(), 8);
    // A comma in the path: marked, found again, and unmarked.
    env.chooseItem = "mTreeViewFoldersSkip";
    clickNode(w, "1|" + r + "a,b/", Qt::RightButton);
    QVERIFY(w.folders().isSkipFolder(r + "a,b/"));
    env.chooseItem = "mTreeViewFoldersSkip";
    clickNode(w, "1|" + r + "a,b/", Qt::RightButton);
    QVERIFY(!w.folders().isSkipFolder(r + "a,b/"));
    QCOMPARE(testing::readText(env.dataFile("folders.dat")),
             "persistent," + r.toUtf8() + ",Disk\r\n");
    QCOMPARE(env.messages.size(), 1);
}

QTEST_MAIN(TestLinks)
#include "tst_links.moc"
