// Handing results to the desktop: Open With (the desktop's chooser, else the
// program's list of the file type's applications) and Move to Trash.
#include "../support.h"

#include "window/openwith.h"

#include <QClipboard>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelto;
using testing::Env;

namespace {

qint64 rowNumber(Grid* g, const QString& name) {
    for (qint64 r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, 0) == name) return r;
    return -1;
}

void clickRow(Grid* g, qint64 row, Qt::KeyboardModifiers mods = {},
              Qt::MouseButton button = Qt::LeftButton) {
    g->setTopRow(row);
    QTest::mouseClick(g->viewport(), button, mods, QPoint(20, g->rowRect(row).center().y()));
}

void rightClickNode(TreeView* t, const QString& key) {
    Node n = t->Nodes(key);
    n.EnsureVisible();
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, t->nodeRect(n).center());
}

QStringList sortedColumn(Grid* g) {
    QStringList names = testing::column(g, 0);
    names.sort();
    return names;
}

// The desktop as a test wants it: a chooser that answers or not, and
// applications that start by being recorded.
class FakeApps : public DesktopApps {
public:
    bool portal = false;
    PortalAnswer portalAnswer = PortalAnswer::Opened;
    QStringList chooserAsked; // the paths the desktop's chooser was asked about
    int answered = 0;
    QList<DesktopApp> apps;
    bool launchWorks = true;
    QList<QStringList> askedFor;                 // the paths applications were asked for
    QList<QPair<QString, QStringList>> launched; // application, paths

    void openWithChooser(const QString& path, QWidget*,
                         std::function<void(PortalAnswer)> done) override {
        if (portal) chooserAsked << path;
        const PortalAnswer answer = portal ? portalAnswer : PortalAnswer::NoPortal;
        QTimer::singleShot(0, [this, done, answer] {
            ++answered;
            done(answer);
        });
    }
    QList<DesktopApp> applicationsFor(const QStringList& paths) override {
        askedFor << paths;
        return apps;
    }
    bool launch(const QString& appId, const QStringList& paths, QString* error) override {
        launched.append({appId, paths});
        if (!launchWorks) *error = QStringLiteral("it crashed");
        return launchWorks;
    }
};

QDialog* openWithDialog(QWidget& w) {
    return w.findChild<QDialog*>("FormOpenWith");
}

QStringList itemTexts(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// GIO reads the user's folders (home, data, configuration) once in a
// process, when first asked: the test sets them once, before any case runs
// (initTestCase), and every case shares them.
struct UserFolders {
    QTemporaryDir dir;
    QString home = dir.path() + "/home/";
    QString data = home + ".local/share/";
    QString config = home + ".config/";
    QString trash = data + "Trash/";
    void setUp() const {
        testing::makeFolder(home);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.path() + "/system:/usr/share").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/system-config").toUtf8());
    }
};
const UserFolders& userFolders() {
    static const UserFolders folders;
    return folders;
}

// A desktop of the test's own, as GIO reads it: desktop entries in the
// user's data folder with the index of their types that a desktop's package
// tools make (mimeinfo.cache), defaults in mimeapps.list, the system's type
// database beside them. Each starts with none; `d` is a folder for its files.
struct OwnDesktop {
    QTemporaryDir dir;
    QString d = dir.path() + "/";
    QString apps = userFolders().data + "applications/";
    QString defaults = userFolders().config + "mimeapps.list";
    QStringList ids;
    OwnDesktop() {
        QDir(apps).removeRecursively();
        QFile::remove(defaults);
    }
    void entry(const QString& id, const QString& name, const QString& exec,
               const QString& icon = QString()) {
        testing::makeFolder(apps);
        testing::writeText(apps + id,
                           ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                            (icon.isEmpty() ? "" : "\nIcon=" + icon) + "\nMimeType=text/plain;\n")
                               .toUtf8());
        ids << id;
        testing::writeText(apps + "mimeinfo.cache",
                           ("[MIME Cache]\ntext/plain=" + ids.join(';') + ";\n").toUtf8());
    }
    void defaultFor(const QString& type, const QString& id) {
        testing::makeFolder(userFolders().config);
        testing::writeText(defaults,
                           ("[Default Applications]\n" + type + "=" + id + "\n").toUtf8());
    }
};

// The bytes of the file at `path`, opened by its name's bytes.
QByteArray bytesOf(const QString& path) {
    QFile f;
    const int fd = ::open(encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f;
    const int fd =
        ::open(encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Whether a file or folder is at `path`, by its name's bytes.
bool onDisk(const QString& path) {
    struct stat st {};
    return ::lstat(encodeName(path).constData(), &st) == 0;
}

} // namespace

// Stands in for the desktop's portal on the test's bus: notes what it was
// asked and answers the request as told.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    QStringList files; // what the descriptors handed over lead to
    QVariantMap options;
    uint response = 0;
public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QDBusUnixFileDescriptor& file,
                             const QVariantMap& opts) {
        Q_UNUSED(parentWindow);
        files << QFile::symLinkTarget("/proc/self/fd/" + QString::number(file.fileDescriptor()));
        options = opts;
        QString sender = message().service().mid(1);
        sender.replace('.', '_');
        const QString request = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                opts.value("handle_token").toString();
        // The answer comes after the call's reply, as the user chooses.
        QDBusConnection bus = connection();
        QTimer::singleShot(0, this, [bus, request, code = response]() mutable {
            QDBusMessage signal =
                QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            signal << code << QVariantMap();
            bus.send(signal);
        });
        return QDBusObjectPath(request);
    }
};

class TestDesktopActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { userFolders().setUp(); }
    // What the Trash holds: names that are not UTF-8 are more than Qt removes.
    void cleanupTestCase() { QProcess::execute("rm", {"-rf", userFolders().dir.path()}); }
    void cleanup() { setDesktopApps(nullptr); }
    void openWithAsksTheDesktopsChooser_data();
    void openWithAsksTheDesktopsChooser();
    void openWithListsTheApplications();
    void openWithFailuresAreTold();
    void openWithSeveralRows();
    void trashFromTheGrid();
    void trashFromTheResultsTree();
    void applicationsFromDesktopEntries();
    void desktopsChooserThroughThePortal();
    void screenshotOpenWith();
};

void TestDesktopActions::openWithAsksTheDesktopsChooser_data() {
    QTest::addColumn<bool>("fromTree");
    QTest::addColumn<int>("answer");
    QTest::newRow("grid, opened") << false << int(DesktopApps::PortalAnswer::Opened);
    QTest::newRow("results tree, opened") << true << int(DesktopApps::PortalAnswer::Opened);
    QTest::newRow("grid, cancelled") << false << int(DesktopApps::PortalAnswer::Cancelled);
}

// Where the desktop's chooser answers, it alone asks the user.
void TestDesktopActions::openWithAsksTheDesktopsChooser() {
    QFETCH(bool, fromTree);
    QFETCH(int, answer);
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "a.txt", 10);
    testing::makeFile(r + "b.txt", 10);
    auto* fake = new FakeApps;
    fake->portal = true;
    fake->portalAnswer = DesktopApps::PortalAnswer(answer);
    fake->apps = {{"viewer.desktop", "Viewer", {}, true}};
    setDesktopApps(std::unique_ptr<DesktopApps>(fake));
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    if (fromTree) {
        env.chooseItem = "mTreeViewResultsOpenWith";
        rightClickNode(w.TreeViewResults, r + "b.txt");
    } else {
        env.chooseItem = "mFileGridOpenWith";
        clickRow(w.FileGrid, rowNumber(w.FileGrid, "b.txt"), {}, Qt::RightButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fake->answered, 1, 30000);
    QCOMPARE(fake->chooserAsked, QStringList{r + "b.txt"});
    QCoreApplication::processEvents();
    QVERIFY(!openWithDialog(w));
    QVERIFY(fake->launched.isEmpty());
    QVERIFY(env.messages.isEmpty());
}

// Without the desktop's chooser the program lists the file type's
// applications, the default first, and starts the one chosen with the file.
void TestDesktopActions::openWithListsTheApplications() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "a.txt", 10);
    testing::makeFolder(r + "f");
    auto* fake = new FakeApps;
    fake->apps = {{"editor.desktop", "Editor", {}, false},
                  {"viewer.desktop", "Viewer", "image-x-generic", true},
                  {"other.desktop", "Other", "/no/such/icon.png", false}};
    setDesktopApps(std::unique_ptr<DesktopApps>(fake));
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    struct Case {
        const char* row;
        int pick;            // the list's row clicked, -1: the default as it stands
        bool doubleClick;    // a double click chooses at once
        bool cancel;         // the dialog is cancelled instead
        const char* started; // the application started, or none
    } cases[] = {
        {"a.txt", 2, false, false, "other.desktop"},
        {"a.txt", -1, false, false, "viewer.desktop"},
        {"f", 1, true, false, "editor.desktop"},
        {"a.txt", 1, false, true, nullptr},
    };
    for (const Case& c : cases) {
        fake->launched.clear();
        env.chooseItem = "mFileGridOpenWith";
        clickRow(w.FileGrid, rowNumber(w.FileGrid, c.row), {}, Qt::RightButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openWithDialog(w)) != nullptr, 30000);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open With"));
        const QString name = QString::fromLatin1(c.row);
        QCOMPARE(dialog->findChild<QLabel*>("LabelOpenWith")->text(),
                 QStringLiteral("Choose the application to open \u201C%1\u201D with:").arg(name));
        auto* list = dialog->findChild<QListWidget*>("ListApplications");
        QCOMPARE(itemTexts(list), (QStringList{"Viewer (default)", "Editor", "Other"}));
        QCOMPARE(list->currentRow(), 0);
        if (c.pick >= 0) {
            const QPoint at = list->visualItemRect(list->item(c.pick)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            if (c.doubleClick) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        if (!c.doubleClick)
            QTest::mouseClick(
                dialog->findChild<QPushButton*>(c.cancel ? "CancelButton" : "OpenButton"),
                Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!openWithDialog(w), 30000);
        const QString path = r + name + (name == "f" ? "/" : "");
        QCOMPARE(fake->launched, c.started
                                     ? (QList<QPair<QString, QStringList>>{{c.started, {path}}})
                                     : (QList<QPair<QString, QStringList>>{}));
    }
    QVERIFY(env.messages.isEmpty());
}

void TestDesktopActions::openWithFailuresAreTold() {
    Env env;
    const QString r = env.root();
    testing::makeFile(r + "a.txt", 10);
    auto* fake = new FakeApps;
    setDesktopApps(std::unique_ptr<DesktopApps>(fake));
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    // No application for the type: a message, no empty list.
    env.chooseItem = "mTreeViewResultsOpenWith";
    rightClickNode(w.TreeViewResults, r + "a.txt");
    QTRY_COMPARE_WITH_TIMEOUT(env.messages.size(), 1, 30000);
    QCOMPARE(env.messages[0], "No application is registered to open " + r + "a.txt");
    QVERIFY(!openWithDialog(w));
    // An application that does not start.
    fake->apps = {{"viewer.desktop", "Viewer", {}, true}};
    fake->launchWorks = false;
    env.chooseItem = "mTreeViewResultsOpenWith";
    rightClickNode(w.TreeViewResults, r + "a.txt");
    QDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = openWithDialog(w)) != nullptr, 30000);
    QTest::mouseClick(dialog->findChild<QPushButton*>("OpenButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(env.messages.size(), 2, 30000);
    QCOMPARE(env.messages[1], "Viewer (default) could not open " + r + "a.txt: it crashed");
}

// Open With on several rows acts on them all, as Open does: one application,
// chosen once in the program's list (the desktop's chooser takes one file),
// gets them all; many rows ask first.
void TestDesktopActions::openWithSeveralRows() {
    Env env;
    const QString r = env.root();
    for (const char* n : {"a.txt", "c.txt", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"})
        testing::makeFile(r + n, 10);
    testing::makeFolder(r + "f");
    auto* fake = new FakeApps;
    fake->portal = true;
    fake->apps = {{"viewer.desktop", "Viewer", {}, true}, {"editor.desktop", "Editor", {}, false}};
    setDesktopApps(std::unique_ptr<DesktopApps>(fake));
    FormMain& w = env.startOn(r, "11000");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    clickRow(g, rowNumber(g, "a.txt"));
    clickRow(g, rowNumber(g, "c.txt"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, "f"), Qt::ControlModifier);
    const QStringList three{r + "a.txt", r + "c.txt", r + "f/"};
    env.chooseItem = "mFileGridOpenWith";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    QDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = openWithDialog(w)) != nullptr, 30000);
    QCOMPARE(dialog->findChild<QLabel*>("LabelOpenWith")->text(),
             QStringLiteral("Choose the application to open the 3 selected results with:"));
    QCOMPARE(fake->askedFor, QList<QStringList>{three});
    auto* list = dialog->findChild<QListWidget*>("ListApplications");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QTest::mouseClick(dialog->findChild<QPushButton*>("OpenButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!openWithDialog(w), 30000);
    QCOMPARE(fake->launched, (QList<QPair<QString, QStringList>>{{"editor.desktop", three}}));
    QVERIFY(fake->chooserAsked.isEmpty());
    QVERIFY(env.questions.isEmpty());
    // No application opens them all: said so, no empty list.
    fake->apps.clear();
    env.chooseItem = "mFileGridOpenWith";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    QCOMPARE(env.messages,
             QStringList{"No application is registered to open all 3 selected results"});
    QVERIFY(!openWithDialog(w));
    // Eleven rows: asked first, as Open asks; No opens nothing.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    env.answer = false;
    env.chooseItem = "mFileGridOpenWith";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    QCOMPARE(env.questions, QStringList{"Open all 11 selected results?"});
    QCOMPARE(fake->askedFor.size(), 2);
    QVERIFY(!openWithDialog(w));
}

// Several rows go after one question: files (one whose name is not UTF-8),
// and a folder with everything in it; the grid, the results tree and the
// found count follow.
void TestDesktopActions::trashFromTheGrid() {
    Env env;
    const QString r = env.root();
    const QString trash = userFolders().trash;
    QDir(trash).removeRecursively();
    const QString t = r + "tree/";
    const QByteArray odd = "caf\xe9 50%.txt";
    const QString oddName = decodeName(odd);
    for (const QString& n :
         {QString("a.txt"), QString("b.txt"), QString("keep.txt"), QString("sub/c.txt"),
          QString("sub/d.txt"), QString("box/e.txt"), QString("box/inner/f.txt"), "sub/" + oddName})
        testing::makeFile(t + n, 10);
    auto removeOdd = qScopeGuard([&] { ::unlink(encodeName(t + "sub/" + oddName).constData()); });
    FormMain& w = env.startOn(t, "11000");
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    TreeView* tree = w.TreeViewResults;
    QStringList all{"a.txt", "b.txt", "box",      "c.txt", "d.txt", "e.txt",
                    "f.txt", "inner", "keep.txt", "sub",   oddName};
    all.sort();
    QCOMPARE(sortedColumn(g), all);
    QCOMPARE(tree->Nodes(t).Text(), t + " (11)");
    const QString searched = w.statusBar->panelText(1).section(" / ", -1);
    QCOMPARE(w.statusBar->panelText(1), "found / searched:     11 / " + searched);

    clickRow(g, rowNumber(g, "a.txt"));
    clickRow(g, rowNumber(g, "c.txt"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, "box"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, oddName), Qt::ControlModifier);
    // No: nothing moves.
    env.answer = false;
    env.chooseItem = "mFileGridTrash";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    QCOMPARE(env.questions, QStringList{"Move 4 items to the Trash?"});
    QCOMPARE(g->Rows(), 12);
    QVERIFY(onDisk(t + "a.txt"));
    // Yes.
    env.answer = true;
    env.chooseItem = "mFileGridTrash";
    clickRow(g, rowNumber(g, "c.txt"), {}, Qt::RightButton);
    QCOMPARE(env.questions.size(), 2);
    QCOMPARE(env.questions[1], QStringLiteral("Move 4 items to the Trash?"));
    QCOMPARE(env.messages, QStringList());
    QCOMPARE(sortedColumn(g), (QStringList{"b.txt", "d.txt", "keep.txt", "sub"}));
    QCOMPARE(tree->Nodes(t).Text(), t + " (4)");
    QCOMPARE(tree->Nodes(t + "sub/").Text(), QStringLiteral("sub (1)"));
    for (const QString& key : {QString("a.txt"), QString("sub/c.txt"), QString("box/"),
                               QString("box/e.txt"), QString("box/inner/"), "sub/" + oddName})
        QVERIFY2(!tree->Nodes.contains(t + key), qPrintable(key));
    QCOMPARE(w.statusBar->panelText(1), "found / searched:     4 / " + searched);
    // In the Trash, whole, and gone from where they were.
    for (const QString& n : {QString("a.txt"), QString("c.txt"), QString("box/e.txt"),
                             QString("box/inner/f.txt"), oddName})
        QVERIFY2(onDisk(trash + "files/" + n), qPrintable(n));
    for (const QString& n : {QString("a.txt"), QString("c.txt"), QString("box"), oddName})
        QVERIFY2(onDisk(trash + "info/" + n + ".trashinfo"), qPrintable(n));
    for (const QString& n :
         {QString("a.txt"), QString("sub/c.txt"), QString("box"), "sub/" + oddName})
        QVERIFY2(!onDisk(t + n), qPrintable(n));
    QVERIFY(onDisk(t + "sub/d.txt"));
    // The Trash can put it back: it knows where each came from, to the byte.
    QVERIFY(bytesOf(trash + "info/" + oddName + ".trashinfo")
                .contains("\nPath=" + encodeName(t + "sub/").toPercentEncoding("/") +
                          "caf%E9%2050%25.txt\n"));
    // The rows left still act on their own files.
    QGuiApplication::clipboard()->clear();
    env.chooseItem = "mFileGridCopyPath";
    clickRow(g, rowNumber(g, "d.txt"), {}, Qt::RightButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), t + "sub/d.txt");
}

// From the results tree only a result's node goes; a folder left with no
// result is taken too; a file that cannot go is named, and the rest go.
void TestDesktopActions::trashFromTheResultsTree() {
    Env env;
    const QString r = env.root();
    const QString trash = userFolders().trash;
    QDir(trash).removeRecursively();
    const QString t = r + "tree/";
    for (const char* n : {"a.txt", "b.txt", "keep.txt", "sub/c.txt", "deep/er/d.txt"})
        testing::makeFile(t + n, 10);
    FormMain& w = env.startOn(t, "01000"); // files only: folders merely hold them
    testing::runSearch(w);
    Grid* g = w.FileGrid;
    TreeView* tree = w.TreeViewResults;
    QCOMPARE(tree->Nodes(t).Text(), t + " (5)");
    QCOMPARE(tree->Nodes(t + "deep/").Text(), QStringLiteral("deep (1)"));
    // The menu offers the Trash on a result's node only.
    struct MenuCase {
        const char* key;
        bool offered;
    } menuCases[] = {{"", false}, {"sub/", false}, {"sub/c.txt", true}};
    for (const MenuCase& c : menuCases) {
        env.menus.clear();
        rightClickNode(tree, t + c.key);
        QVERIFY2(env.menus.value(0).endsWith(c.offered ? "mTreeViewResultsTrash, mTreeViewResultsHelp"
                                                       : "mTreeViewResultsTrash disabled, "
                                                         "mTreeViewResultsHelp"),
                 qPrintable(env.menus.value(0)));
    }
    // A file deep down: its folders, left with nothing, go with it.
    env.chooseItem = "mTreeViewResultsTrash";
    rightClickNode(tree, t + "deep/er/d.txt");
    QCOMPARE(env.questions, QStringList{"Move 1 item to the Trash?"});
    QVERIFY(QFile::exists(trash + "files/d.txt"));
    QVERIFY(!tree->Nodes.contains(t + "deep/"));
    QCOMPARE(tree->Nodes(t).Text(), t + " (4)");
    QCOMPARE(sortedColumn(g), (QStringList{"a.txt", "b.txt", "c.txt", "keep.txt"}));
    // One that vanished meanwhile cannot go: it is named, it stays, and the
    // others go.
    QVERIFY(QFile::remove(t + "b.txt"));
    clickRow(g, rowNumber(g, "a.txt"));
    clickRow(g, rowNumber(g, "b.txt"), Qt::ControlModifier);
    clickRow(g, rowNumber(g, "keep.txt"), Qt::ControlModifier);
    env.chooseItem = "mFileGridTrash";
    clickRow(g, rowNumber(g, "b.txt"), {}, Qt::RightButton);
    QCOMPARE(env.questions.last(), QStringLiteral("Move 3 items to the Trash?"));
    QCOMPARE(env.messages.size(), 1);
    QCOMPARE(env.messages[0],
             "This could not be moved to the Trash:\n" + t + "b.txt (No such file or directory)");
    QCOMPARE(sortedColumn(g), (QStringList{"b.txt", "c.txt"}));
    QCOMPARE(tree->Nodes(t).Text(), t + " (2)");
    QVERIFY(tree->Nodes.contains(t + "b.txt"));
    QVERIFY(QFile::exists(trash + "files/a.txt") && QFile::exists(trash + "files/keep.txt"));
    QCOMPARE(w.statusBar->panelText(1).section(" / ", 0, 1), "found / searched:     2");
}

// The desktop's own applications through GIO: the default first, and the
// one chosen started with the file as one argument, whatever its name holds
// (bytes that are not UTF-8 among them); for several files, those that all
// their types have, started with them all.
void TestDesktopActions::applicationsFromDesktopEntries() {
    OwnDesktop desktop;
    const QString d = desktop.d;
    desktop.entry("pelto-test-copier.desktop", "Test Copier", "/bin/cp %f " + d + "copied");
    desktop.entry("pelto-test-viewer.desktop", "Test Viewer", "/bin/true %f");
    desktop.entry("pelto-test-gatherer.desktop", "Test Gatherer", "/bin/cp -t " + d + "got %F");
    desktop.defaultFor("text/plain", "pelto-test-viewer.desktop");
    const QString file = d + decodeName("my notes; $(x) caf\xe9.txt");
    writeBytes(file, "hello\n");
    auto removeFile = qScopeGuard([&] { ::unlink(encodeName(file).constData()); });
    const std::unique_ptr<DesktopApps> apps = makeDesktopApps();
    const QList<DesktopApp> list = apps->applicationsFor({file});
    QVERIFY(list.size() >= 2);
    QCOMPARE(list[0].id, QStringLiteral("pelto-test-viewer.desktop"));
    QCOMPARE(list[0].name, QStringLiteral("Test Viewer"));
    QVERIFY(list[0].isDefault);
    QStringList ids;
    for (const DesktopApp& a : list.mid(1)) {
        QVERIFY(!a.isDefault);
        ids << a.id;
    }
    QVERIFY(ids.contains("pelto-test-copier.desktop"));
    QVERIFY(!ids.contains("pelto-test-viewer.desktop"));
    QString error;
    QVERIFY2(apps->launch("pelto-test-copier.desktop", {file}, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(testing::readText(d + "copied"), QByteArray("hello\n"), 30000);
    QVERIFY(!apps->launch("pelto-no-such-app.desktop", {file}, &error));
    QCOMPARE(error, QStringLiteral("the application is no longer installed"));

    const QString second = d + "second.txt", third = d + "third.txt";
    writeBytes(second, "two\n");
    writeBytes(third, "three\n");
    auto namesFor = [&](const QStringList& paths) {
        QStringList out;
        for (const DesktopApp& a : apps->applicationsFor(paths))
            out << a.id + (a.isDefault ? " (default)" : "");
        return out;
    };
    const QStringList forTexts = namesFor({file, second});
    QCOMPARE(forTexts.value(0), QStringLiteral("pelto-test-viewer.desktop (default)"));
    QVERIFY(forTexts.contains("pelto-test-gatherer.desktop"));
    // A folder's type has none of the test's applications.
    for (const QString& id : namesFor({second, d}))
        QVERIFY2(!id.startsWith("pelto-test-"), qPrintable(id));
    testing::makeFolder(d + "got");
    QVERIFY2(apps->launch("pelto-test-gatherer.desktop", {second, third}, &error),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(testing::readText(d + "got/third.txt"), QByteArray("three\n"), 30000);
    QCOMPARE(testing::readText(d + "got/second.txt"), QByteArray("two\n"));
}

// The portal as the desktop offers it: the file handed over as a
// descriptor, the user asked, and the answer waited for on the request.
void TestDesktopActions::desktopsChooserThroughThePortal() {
    testing::PrivateBus bus;
    if (!bus.start()) QSKIP("no dbus-daemon to run a private bus");
    QTemporaryDir dir;
    const QString file = dir.path() + "/my notes; $(x).txt";
    testing::writeText(file, "hello\n");
    const std::unique_ptr<DesktopApps> apps = makeDesktopApps(bus.address);
    auto ask = [&] {
        std::optional<DesktopApps::PortalAnswer> answer;
        apps->openWithChooser(file, nullptr, [&](DesktopApps::PortalAnswer a) { answer = a; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000); }();
        return answer.value_or(DesktopApps::PortalAnswer::Opened);
    };
    // No portal on the bus: the program asks itself.
    QCOMPARE(ask(), DesktopApps::PortalAnswer::NoPortal);
    PortalStandIn portal;
    QDBusConnection standIn = QDBusConnection::connectToBus(bus.address, "stand-in");
    QVERIFY(standIn.registerService("org.freedesktop.portal.Desktop"));
    QVERIFY(standIn.registerObject("/org/freedesktop/portal/desktop", &portal,
                                   QDBusConnection::ExportAllSlots));
    const struct {
        uint response;
        DesktopApps::PortalAnswer answer;
    } cases[] = {{0, DesktopApps::PortalAnswer::Opened},
                 {1, DesktopApps::PortalAnswer::Cancelled},
                 {2, DesktopApps::PortalAnswer::NoPortal}};
    for (const auto& c : cases) {
        portal.files.clear();
        portal.response = c.response;
        QCOMPARE(ask(), c.answer);
        QCOMPARE(portal.files, QStringList{file});
        QCOMPARE(portal.options.value("ask"), QVariant(true));
    }
}

// Not a test: shows the Open With dialog of the program's own over a searched
// window and saves it where PELTO_SCREENSHOT_OPENWITH says (dark with
// PELTO_SCREENSHOT_DARK), for a look at it under a real X server.
void TestDesktopActions::screenshotOpenWith() {
    const QByteArray out = qgetenv("PELTO_SCREENSHOT_OPENWITH");
    if (out.isEmpty()) QSKIP("PELTO_SCREENSHOT_OPENWITH not set");
    const QPalette saved = QApplication::palette();
    if (qEnvironmentVariableIsSet("PELTO_SCREENSHOT_DARK"))
        QApplication::setPalette(testing::darkPalette());
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    QIcon::setThemeName("Adwaita");
    OwnDesktop desktop;
    desktop.entry("org.example.TextEditor.desktop", "Text Editor", "/bin/true %f",
                  "accessories-text-editor");
    desktop.entry("org.example.Notes.desktop", "Notes", "/bin/true %f", "text-x-generic");
    desktop.entry("org.example.Viewer.desktop", "Document Viewer", "/bin/true %f",
                  "x-office-document");
    desktop.defaultFor("text/plain", "org.example.TextEditor.desktop");
    // No portal: the session bus is one where nothing answers.
    setDesktopApps(makeDesktopApps("unix:path=" + desktop.d + "no-bus"));
    Env env;
    if (QGuiApplication::platformName() == "xcb") pelto::setAvailableAreaHook(nullptr);
    const QString r = env.root();
    testing::makeFile(r + "Reports/report-draft.txt", 4200);
    testing::makeFile(r + "Reports/annual report 2024.pdf", 1536000);
    testing::makeFile(r + "weekly-report.txt", 4800);
    FormMain& w = env.startOn(r, "11000");
    w.TextAND->setText("report");
    testing::runSearch(w);
    env.chooseItem = "mFileGridOpenWith";
    clickRow(w.FileGrid, rowNumber(w.FileGrid, "report-draft.txt"), {}, Qt::RightButton);
    QDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = openWithDialog(w)) != nullptr, 30000);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::platformName() == "xcb"
                             ? QGuiApplication::primaryScreen()->grabWindow(dialog->winId())
                             : dialog->grab();
    QVERIFY(shot.save(QString::fromLocal8Bit(out)));
    dialog->reject();
}

QTEST_MAIN(TestDesktopActions)
#include "tst_desktopactions.moc"
