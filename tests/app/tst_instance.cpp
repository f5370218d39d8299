// One Pelto per user and display, with real processes: a later start of the
// real program hands its folders to the running one and ends.
#include "../support.h"
#include "window/desktop.h"
#include "window/foldertree.h"
#include "window/formnewlink.h"
#include "window/singleinstance.h"
#include "window/tray.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace pelto;
using testing::Env;

namespace {
// Result of one child run: exitCode stays -1 when the child was killed after the timeout or did
// not end normally, and out and err then stay empty.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};
} // namespace

// Tests the single-instance behaviour by running a copy of the real program as child processes,
// while a SingleInstance served in this process answers them. The runtime folder set once in
// initTestCase puts every socket path under m_runtime.
class TestInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folderArgument_data();
    void folderArgument();
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void missingFoldersInARealBox();
    void argumentsAfterDoubleDashAreFolders();
    void folderWaitsWhileNewLinkIsOpen();
    void closedWindowIsNotFound();
    void twoRealProcessesAndAStaleSocket();
    void socketFolderIsPrivate_data();
    void socketFolderIsPrivate();
    void anotherUsersListenerGetsNothing();
    void listensOnWhenOutOfDescriptors();
    void silentInstanceEndsTheLaterStart();
    void launchFeedbackEndsOnX11();
    void commandLine_data();
    void commandLine();

private:
    // Runs the real program, in `folder` with `argument` (both printf
    // formats, so that a test can give bytes that are not UTF-8), while
    // this process's event loop keeps serving.
    Run runPelto(const QString& folder, const QString& argument = QString());
    // Runs the real program with these arguments, or (`command`) the command
    // that `arguments` make.
    Run runPelto(const QStringList& arguments, bool command = false);
    // Exported as XDG_RUNTIME_DIR for the whole run. It lives as long as the test object, so the
    // socket path stays the same from one test to the next.
    QTemporaryDir m_runtime;
    QTemporaryDir m_program; // the program's copy: its data files go beside it
    // Path of the copied executable inside m_program, used by both runPelto overloads and by the
    // tests that start their own QProcess.
    QString m_pelto;
};

// Must run before any test, because socketPath() depends on XDG_RUNTIME_DIR. It checks that
// QStandardPaths really picks the variable up and that the socket name starts with "pelto-", the
// real user id and "-".
void TestInstance::initTestCase() {
    // A runtime folder of this test's own: its sockets meet no running Pelto.
    QVERIFY(m_runtime.isValid());
    // Children inherit this variable, so each later start computes the same socket path as this
    // process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), m_runtime.path());
    QVERIFY(SingleInstance::socketPath().startsWith(m_runtime.path() + "/pelto-" +
                                                    QString::number(::getuid()) + "-"));
    QVERIFY(m_program.isValid());
    m_pelto = m_program.filePath("pelto");
    QVERIFY(QFile::copy(QStringLiteral(PELTO_EXE), m_pelto));
    // Only the owner may read, write or run the copy; both the copy and the permission change must
    // succeed, or the case stops here.
    QVERIFY(QFile::setPermissions(m_pelto, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Rows give the argument as typed, the current folder of the later start and the expected absolute
// folder, which always ends in "/". For example, "../bob/" in /home/ann becomes /home/bob/.
void TestInstance::folderArgument_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("folder");
    const QString home = QDir::homePath();
    QTest::newRow("absolute") << "/srv/data"
                              << "/tmp"
                              << "/srv/data/";
    QTest::newRow("relative") << "Work/Old"
                              << "/home/ann"
                              << "/home/ann/Work/Old/";
    QTest::newRow("dot") << "."
                         << "/home/ann"
                         << "/home/ann/";
    QTest::newRow("up") << "../bob/"
                        << "/home/ann"
                        << "/home/bob/";
    // The doubled slash collapses, "." drops out and "x/.." cancels, which leaves /srv/data/.
    QTest::newRow("doubled slashes") << "/srv//data/./x/.."
                                     << "/"
                                     << "/srv/data/";
    // The root stays a single slash rather than gaining a second one.
    QTest::newRow("root") << "/"
                          << "/tmp"
                          << "/";
    QTest::newRow("relative at the root") << "srv"
                                          << "/"
                                          << "/srv/";
    QTest::newRow("home") << "~"
                          << "/tmp" << home + "/";
    QTest::newRow("under home") << "~/Music"
                                << "/tmp" << home + "/Music/";
    // Only "~" alone or a leading "~/" is expanded, so "~ann" is an ordinary name under the
    // current folder.
    QTest::newRow("tilde as a name") << "~ann"
                                     << "/tmp"
                                     << "/tmp/~ann/";
}

// Calls pelto::folderArgument directly, with no process or socket involved.
void TestInstance::folderArgument() {
    QFETCH(QString, argument);
    QFETCH(QString, current);
    QFETCH(QString, folder);
    QCOMPARE(pelto::folderArgument(argument, current), folder);
}

// In the shell script, $0 is the program, $1 the folder and $2 the argument. printf turns octal
// escapes into raw bytes, so rows can pass names that are not UTF-8 through a QString. A failed cd
// ends with 99, which no caller accepts. An empty argument runs the program with no arguments at
// all, not with an empty one.
Run TestInstance::runPelto(const QString& folder, const QString& argument) {
    return runPelto({"/bin/sh", "-c",
                     "cd \"$(printf \"$1\")\" || exit 99\n"
                     "if [ -n \"$2\" ]; then exec \"$0\" \"$(printf \"$2\")\"; fi\n"
                     "exec \"$0\"",
                     m_pelto, folder, argument},
                    true);
}

// With command set, the first element is the program and the rest are its arguments; otherwise the
// whole list goes to m_pelto.
Run TestInstance::runPelto(const QStringList& arguments, bool command) {
    QProcess p;
    p.setWorkingDirectory(QStringLiteral("/")); // New Link moves this process's own
    if (command) {
        p.setProgram(arguments.first());
        p.setArguments(arguments.mid(1));
    } else {
        p.setProgram(m_pelto);
        p.setArguments(arguments);
    }
    // QSignalSpy::wait spins this process's event loop, so a SingleInstance served here can accept
    // and answer the child. A blocking waitForFinished would leave the child unanswered until the
    // timeout.
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    Run run;
    // After 20 s the child is killed and reaped, and the default Run with exitCode -1 is returned.
    if (!finished.wait(20000)) { // the event loop runs: this process may be the one that answers
        p.kill();
        p.waitForFinished();
        return run;
    }
    // A crash or a kill yields -1, so a signal never passes for exit code 0.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The running window has one persistent link "Disk" on the test's folder
// ("@" below), its folder Other selected, and is hidden in the tray; a later
// start comes with a folder, or none.
void TestInstance::laterStartHandsOver_data() {
    // In the expected keys, the Other folder under the existing link carries "1|", while a
    // handed-over folder carries "0|".
    QTest::addColumn<QString>("where");    // the later start's folder (a printf format)
    QTest::addColumn<QString>("argument"); // its argument (a printf format)
    QTest::addColumn<QByteArray>("key");   // the key of the node selected afterwards
    QTest::addColumn<QString>("name");     // its text
    QTest::addColumn<int>("links");        // links in the tree afterwards
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    // With no argument, the window only comes forward: the selection stays on Other and the link
    // count stays 1.
    QTest::newRow("no folder: only forward")
        << "@"
        << "" << QByteArray("1|@Other/") << "Other" << 1 << none;
    QTest::newRow("relative") << "@"
                              << "Work/Old" << QByteArray("0|@Work/Old/") << "Old" << 2 << none;
    QTest::newRow("relative to a deeper folder")
        << "@Work"
        << "./Old/" << QByteArray("0|@Work/Old/") << "Old" << 2 << none;
    QTest::newRow("dot") << "@Work/Old"
                         << "." << QByteArray("0|@Work/Old/") << "Old" << 2 << none;
    // The root already ends in "/", so "@/" doubles the slash; after tidying, the row lands on the
    // same node as the relative rows.
    QTest::newRow("absolute, untidy")
        << "/"
        << "@/Work//Old/../Old" << QByteArray("0|@Work/Old/") << "Old" << 2 << none;
    // A null name makes the test derive the expected text from the selected key's last folder
    // name.
    QTest::newRow("a name that is not UTF-8")
        << "@"
        << "caf\\351" << QByteArray("0|@caf\xe9/") << QString() << 2 << none;
    QTest::newRow("a current folder that is not UTF-8")
        << "@caf\\351"
        << "." << QByteArray("0|@caf\xe9/") << QString() << 2 << none;
    // From @Work, ".." is the link's own folder, so the existing link Disk is selected and no
    // second link is added.
    QTest::newRow("a link that exists is selected")
        << "@Work"
        << ".." << QByteArray("0|@") << "Disk" << 1 << none;
    // A folder that is missing, or a path that names a file, leaves the selection and the link
    // count as they were and records one message.
    QTest::newRow("missing folder") << "@"
                                    << "Nowhere" << QByteArray("1|@Other/") << "Other" << 1
                                    << QStringList{"No such folder: @Nowhere"};
    QTest::newRow("a file") << "@"
                            << "Work/notes.txt" << QByteArray("1|@Other/") << "Other" << 1
                            << QStringList{"No such folder: @Work/notes.txt"};
    // The folder exists, but its last part "Disk" is the name the existing link already has, so no
    // link is added and the warning is recorded.
    QTest::newRow("a name that is taken") << "@"
                                          << "Other/Disk" << QByteArray("1|@Other/") << "Other" << 1
                                          << QStringList{"Warning: Name already exists."};
}

void TestInstance::laterStartHandsOver() {
    QFETCH(QString, where);
    QFETCH(QString, argument);
    QFETCH(QByteArray, key);
    QFETCH(QString, name);
    QFETCH(int, links);
    QFETCH(QStringList, messages);
    Env env;
    env.notificationArea = true;
    // The root as raw bytes, so the folder whose name is not UTF-8 can be made with ::mkdir below.
    const QByteArray disk = encodeName(env.root());
    testing::makeFolder(env.root() + "Work/Old");
    testing::makeFile(env.root() + "Work/notes.txt");
    testing::makeFolder(env.root() + "Other/Disk");
    QCOMPARE(::mkdir(disk + "caf\xe9", 0755), 0);
    FormMain& w = env.startOn(env.root(), "00000");
    // Snapshot of the list file taken right after the window starts; the final compare proves that
    // handed-over links are never saved.
    const QByteArray folders = testing::readText(env.dataFile("folders.dat"));
    w.TreeViewFolders->setSelectedItem(w.TreeViewFolders->Nodes("1|" + env.root() + "Other/"));
    // With a notification area, minimizing hides the window to the tray, as the next check
    // confirms.
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(!w.isVisible()); // in the tray

    SingleInstance instance;
    QString error;
    // No other instance listens in this test's runtime folder, so this start is the first, with no
    // error. serve(&w) then lets the window answer requests.
    QCOMPARE(instance.start({}, {}, &error), SingleInstance::Start::First);
    QCOMPARE(error, QString());
    instance.serve(&w);

    const QString root = QString::fromUtf8(disk); // printf gives the bytes back
    const Run run = runPelto(where.replace("@", root), argument.replace("@", root));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);

    // The request must both show the window and lift its minimized state.
    QVERIFY(w.isVisible());
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));
    for (QString& m : messages) m.replace("@", root);
    QTRY_COMPARE(env.messages, messages); // told once the request's handler has returned
    int roots = 0;
    // Counts the top-level nodes by walking Next() from Nodes(1); each is one link.
    for (Node n = w.TreeViewFolders->Nodes(1); n; n = n.Next()) ++roots;
    QCOMPARE(roots, links);
    const Node selected = w.TreeViewFolders->SelectedItem();
    QVERIFY(selected);
    // Replacing "@" with the raw bytes and then calling decodeName compares names that are not
    // UTF-8 through the same decoding the tree uses.
    QCOMPARE(selected.Key(), decodeName(key.replace("@", disk)));
    // keyPath of "0|<root>Work/Old/" ends in "Old/"; chopped(1) drops the slash and section(-1)
    // keeps "Old".
    if (name.isNull()) name = Module1::keyPath(selected.Key()).chopped(1).section('/', -1);
    QCOMPARE(selected.Text(), name);
    // Only rows that add a link check the link's image and that its children were filled in at
    // once.
    if (links == 2) {
        QCOMPARE(selected.Image(), 8);
        QCOMPARE(selected.Tag().toString(), QStringLiteral("populated")); // filled at once
    }
    // Not persistent: the list file is as it was.
    QCOMPARE(testing::readText(env.dataFile("folders.dat")), folders);
}

// The box shown for each later start must stay open after that start has ended and its connection
// is gone, and the window must still respond afterwards.
void TestInstance::missingFoldersInARealBox() {
    // Five later starts in a row, each naming folders that are not there:
    // the user reads each real message box and clicks OK once the later
    // start has ended and its connection is gone, then clicks in the window.
    Env env;
    testing::makeFolder(env.root() + "Work");
    FormMain& w = env.startOn(env.root(), "00000");
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    // Real message boxes are shown from here on, so the reader timer must click them, or the modal
    // loop would never return.
    installMessageBox();
    QStringList read;
    bool laterEnded = false;
    QTimer reader;
    // Every 10 ms, it clicks only when a modal box is open, the later start has finished and the
    // instance has no QLocalSocket children left, that is, once the connection is closed. It
    // records "title: text" for each box.
    connect(&reader, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !laterEnded || !instance.findChildren<QLocalSocket*>().isEmpty()) return;
        read << box->windowTitle() + ": " + box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    reader.start(10);
    const QString gone = env.root() + "Gone";
    for (int i = 1; i <= 5; ++i) {
        QStringList arguments{gone + QString::number(i)};
        // The fifth start brings four missing folders and Work. Its box lists the first three
        // missing ones and then "and 1 more." for the fourth, and Work is selected.
        if (i == 5) // many at once, and one that is there
            arguments << gone + "A" << gone + "B" << gone + "C" << env.root() + "Work";
        // Reset before each start, so the reader cannot click that start's box before the process
        // has ended.
        laterEnded = false;
        QProcess later;
        later.setWorkingDirectory(QStringLiteral("/"));
        QSignalSpy finished(&later, &QProcess::finished);
        connect(&later, &QProcess::finished, this, [&] { laterEnded = true; });
        later.start(m_pelto, arguments);
        QVERIFY(finished.wait(30000));
        QCOMPARE(later.exitCode(), 0);
        // Each start produces exactly one box, so the i-th start waits for the i-th recorded text.
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), i, 30000);
        // A click in the tree after each box shows that the window still takes input.
        QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::LeftButton);
        QVERIFY(w.isVisible());
    }
    const QString title = QApplication::applicationDisplayName() + ": ";
    QCOMPARE(read, (QStringList{
                       title + "No such folder: " + gone + "1",
                       title + "No such folder: " + gone + "2",
                       title + "No such folder: " + gone + "3",
                       title + "No such folder: " + gone + "4",
                       title + "No such folder: " + gone + "5\nNo such folder: " + gone +
                           "A\nNo such folder: " + gone + "B\nand 1 more.",
                   }));
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + env.root() + "Work/");

    // A box's title is not cut off, however short its text.
    bool wideEnough = false;
    // Fires inside showMessage's modal loop. It measures the box against its title's width plus
    // 100 px, then accepts the box so that showMessage returns.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        wideEnough = box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100;
        box->accept();
    });
    // Stopped first, so the reader cannot click this box before its width is measured.
    reader.stop();
    showMessage(QStringLiteral("No such path."), QStringLiteral("Warning"));
    QVERIFY(wideEnough);
}

void TestInstance::argumentsAfterDoubleDashAreFolders() {
    // Qt's own options (-reverse, -style ...) are folders after "--".
    Env env;
    testing::makeFolder(env.root() + "-reverse");
    testing::makeFolder(env.root() + "-style");
    FormMain& w = env.startOn(env.root(), "00000");
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    // After "--", names that look like options are resolved against the current folder; both
    // folders are added, and the last one is selected.
    const Run run = runPelto(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" -- -reverse -style", m_pelto, env.root()},
        true);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QTRY_VERIFY(w.TreeViewFolders->Nodes.contains("0|" + env.root() + "-style/"));
    QVERIFY(w.TreeViewFolders->Nodes.contains("0|" + env.root() + "-reverse/"));
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + env.root() + "-style/");
    QCOMPARE(env.messages, QStringList());
}

void TestInstance::folderWaitsWhileNewLinkIsOpen() {
    Env env;
    testing::makeFolder(env.root() + "Work");
    FormMain& w = env.start();
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    bool checked = false;
    // The timer fires while mTreeViewFoldersNew_Click is still running, since the lambda finds the
    // New Link dialog visible and checked is verified only after that call returns.
    QTimer::singleShot(0, &w, [&] {
        FormNewLink* dlg = w.folders().formNewLink();
        QVERIFY(dlg && dlg->isVisible());
        dlg->TextName->setText("typed");
        // This nested runPelto spins the event loop inside the dialog's loop. The later start ends
        // with 0 even though its folder is not added yet.
        const Run run = runPelto(env.root(), "Work");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0); // not while the dialog is open
        QVERIFY(dlg->isVisible());
        // Once the dialog is cancelled, the waiting folder is applied, which is what the QTRY
        // below waits for.
        dlg->CancelButton_Click();
        checked = true;
    });
    w.folders().mTreeViewFoldersNew_Click();
    QVERIFY(checked);
    QTRY_VERIFY(w.TreeViewFolders->SelectedItem());
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + env.root() + "Work/");
    // The dialog object survives the cancel and keeps its typed name, and the handed-over folder
    // never goes into its path field.
    QCOMPARE(w.folders().formNewLink()->TextName->text(),
             QStringLiteral("typed")); // what the user typed stays
    QCOMPARE(w.folders().formNewLink()->TextPath->text(), QString());
    QCOMPARE(env.messages, QStringList());
}

void TestInstance::closedWindowIsNotFound() {
    // Closed for good, the window no longer answers: the next start is a
    // Pelto of its own. Closed to the tray, it is still found.
    Env env;
    env.notificationArea = true;
    FormMain& w = env.startOn(env.root(), "00001");
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    // close() returns false while the window only hides to the tray.
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());
    // The empty list picks the list overload, so the program runs with no arguments at all; the
    // hidden window must be found and shown.
    QCOMPARE(runPelto(QStringList{}).exitCode, 0);
    QVERIFY(w.isVisible());
    // Exiting from the tray unloads the window, and its socket file disappears, possibly only
    // after this call returns.
    w.tray().mPopExit_Click();
    QVERIFY(w.isUnloaded());
    QTRY_VERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
    // With the socket gone, a fresh SingleInstance is the first again.
    SingleInstance next;
    QCOMPARE(next.start({}), SingleInstance::Start::First);
}

void TestInstance::twoRealProcessesAndAStaleSocket() {
    QTemporaryDir disk;
    const QString socket = SingleInstance::socketPath();
    // Precondition: no earlier test left a socket file behind.
    QVERIFY(!QFileInfo::exists(socket));
    QProcess first;
    first.setWorkingDirectory(QStringLiteral("/"));
    // The first instance is started directly, not through runPelto, because it must keep running;
    // its output goes to the test's own output.
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(m_pelto, {disk.path()});
    // The socket file appearing is the sign that the first instance listens.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
    // A start with the same folder and one with no folder both end with 0, and the first is still
    // running afterwards.
    Run second = runPelto(QStringList{disk.path()});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, QByteArray());
    Run third = runPelto(QStringList{});
    QCOMPARE(third.exitCode, 0);
    QCOMPARE(first.state(), QProcess::Running); // one window all along

    // Killed, the first leaves its socket file behind; the next start takes
    // its place and answers the starts after it.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(QFileInfo::exists(socket));
    QProcess next;
    next.setWorkingDirectory(QStringLiteral("/"));
    next.setProcessChannelMode(QProcess::ForwardedChannels);
    next.start(m_pelto, QStringList{});
    // The stale file already exists, so waiting for it proves nothing; only a successful connect
    // shows that the new instance has taken over.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(1000);
        }(),
        20000);
    QCOMPARE(runPelto(QStringList{disk.path()}).exitCode, 0);
    QCOMPARE(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished();
    // Removes the socket file left by the killed instance, so the following tests start without
    // one.
    QLocalServer::removeServer(socket);
}

// Where the socket lives when the runtime folder is missing or not private.
// "own" is "pelto-UID" in the temporary folder.
void TestInstance::socketFolderIsPrivate_data() {
    // -1 unsets the variable; any other value is the folder's mode, set with chmod.
    QTest::addColumn<int>("runtimeMode"); // -1: no XDG_RUNTIME_DIR
    QTest::addColumn<bool>("runtimeOfAnother");
    QTest::addColumn<QString>("own");      // what is there already: "", "folder 0777", "link"
    QTest::addColumn<QString>("expected"); // "runtime", "own" or "" (no socket: start alone)
    QTest::newRow("private runtime folder") << 0700 << false << ""
                                            << "runtime";
    QTest::newRow("no runtime folder") << -1 << false << ""
                                       << "own";
    QTest::newRow("runtime folder open to all") << 0777 << false << ""
                                                << "own";
    QTest::newRow("runtime folder of another user") << 0700 << true << ""
                                                    << "own";
    QTest::newRow("own folder left open") << -1 << false << "folder 0777"
                                          << "own";
    // When the own folder is a symbolic link, the path is empty and the start runs alone.
    QTest::newRow("own folder is a link") << -1 << false << "link"
                                          << "";
}

void TestInstance::socketFolderIsPrivate() {
    QFETCH(int, runtimeMode);
    QFETCH(bool, runtimeOfAnother);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    // Giving the runtime folder to another user needs root.
    if (runtimeOfAnother && ::geteuid() != 0) QSKIP("needs root to give a folder to another user");
    QTemporaryDir tmp;
    // The runtime folder is "run" inside tmp, and TMPDIR points at tmp below, so the fallback
    // folder "pelto-<euid>" lands in tmp as well.
    const QByteArray runtime = QFile::encodeName(tmp.filePath("run"));
    const QByteArray ownFolder =
        QFile::encodeName(tmp.filePath("pelto-" + QString::number(::geteuid())));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // The guard restores both variables even when a failed QCOMPARE returns early, since the later
    // tests rely on XDG_RUNTIME_DIR being m_runtime.
    auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    });
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    if (runtimeMode < 0) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        // The mode is set again with chmod because mkdir's mode is filtered by the umask.
        QCOMPARE(::mkdir(runtime, 0700), 0);
        QCOMPARE(::chmod(runtime, mode_t(runtimeMode)), 0);
        if (runtimeOfAnother) QCOMPARE(::chown(runtime, 65534, 65534), 0);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    if (own == "folder 0777") {
        QCOMPARE(::mkdir(ownFolder, 0700), 0);
        QCOMPARE(::chmod(ownFolder, 0777), 0);
    } else if (own == "link") {
        QCOMPARE(::mkdir(tmp.filePath("elsewhere").toUtf8(), 0700), 0);
        // The link points to a private folder; socketPath must refuse to use it.
        QCOMPARE(::symlink(tmp.filePath("elsewhere").toUtf8(), ownFolder), 0);
    }

    QString why;
    const QString path = SingleInstance::socketPath(&why);
    // section(0, -2) keeps everything before the last slash, which is the socket's folder.
    const QString folder = path.section('/', 0, -2);
    if (expected == "runtime") QCOMPARE(folder, QFile::decodeName(runtime));
    if (expected == "own") {
        QCOMPARE(folder, QFile::decodeName(ownFolder));
        struct stat st;
        QCOMPARE(::lstat(ownFolder, &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // lstat does not follow links, so this proves the fallback is a real folder. A folder left
        // at 0777 must come back as 0700.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    if (expected.isEmpty()) {
        QCOMPARE(path, QString());
        QVERIFY(why.contains(QFile::decodeName(ownFolder)));
        // The start runs alone, and says why.
        SingleInstance alone;
        QString error;
        QCOMPARE(alone.start({}, {}, &error), SingleInstance::Start::First);
        QVERIFY2(error.startsWith("Later starts of Pelto will not find this one: "),
                 qPrintable(error));
        // Nothing, not even a socket, was created through the link in the folder it points to.
        QCOMPARE(QDir(tmp.filePath("elsewhere")).entryList(QDir::System | QDir::Files),
                 QStringList());
    }
}

void TestInstance::anotherUsersListenerGetsNothing() {
    // Something of another user's listens on the socket's name and answers
    // as Pelto would: it must get neither the folders nor the token.
    if (::geteuid() != 0) QSKIP("needs root to listen as another user");
    // The socket file is bound here, while the process still runs as root; the child listens on it
    // only after it has given up root.
    const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) { // only system calls from here on
        // The group is changed first, because after setuid the process could no longer change it.
        // Any failure ends the child, and the parent's read on the pipe then returns 0.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 4) != 0) ::_exit(1);
        // One byte on the pipe tells the parent that the child listens, so the later start cannot
        // connect too early.
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        // Reads each request and answers "OK" until the guard kills the child.
        for (;;) {
            const int c = ::accept(listener, nullptr, nullptr);
            char buffer[4096];
            if (c >= 0 && ::read(c, buffer, sizeof buffer) > 0 && ::write(c, "OK", 2) == 2)
                ::close(c);
        }
    }
    ::close(listener);
    ::close(ready[1]);
    // Kills and reaps the child, closes the pipe and removes the socket file, whichever check
    // fails.
    auto stop = qScopeGuard([&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::unlink(path.constData());
    });
    char c;
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    SingleInstance later;
    QString error;
    // The later start with a folder and a token runs alone as the first, and its error names
    // another user.
    QCOMPARE(later.start({"/tmp/"}, "token", &error), SingleInstance::Start::First);
    QVERIFY2(error.contains("another user"), qPrintable(error));
}

void TestInstance::listensOnWhenOutOfDescriptors() {
    // A start arrives while the running Pelto has no descriptor left: once
    // some are free again, it still answers, and later starts find it.
    Env env;
    testing::makeFolder(env.root() + "Work");
    FormMain& w = env.startOn(env.root(), "00000");
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    // This connection waits in the queue, so the server has something to accept while it has no
    // descriptor free.
    QLocalSocket early;
    early.connectToServer(SingleInstance::socketPath());
    QVERIFY(early.waitForConnected(30000));
    {
        rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        // The soft limit is capped at 4096 so the loop below ends quickly; a soft limit of
        // 1048576, for example, becomes 4096.
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken;
        // Takes descriptors with dup(0) until it fails; EMFILE shows the limit was reached and the
        // failure had no other cause.
        for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
        QCOMPARE(errno, EMFILE);
        // Three rounds of the event loop in which the server tries to accept the waiting
        // connection and cannot.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(); // accept() fails
        // The descriptors are freed before the limit is restored, so the limit is never set below
        // the number of descriptors in use.
        for (const int fd : taken) ::close(fd);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
    // The server did not give up: its socket file is still there.
    QVERIFY(QFileInfo::exists(SingleInstance::socketPath()));
    // Dropping the early connection leaves the later start as the one to be answered.
    early.abort();
    const Run run = runPelto(env.root(), "Work");
    QCOMPARE(run.exitCode, 0);
    QTRY_COMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + env.root() + "Work/");
}

void TestInstance::silentInstanceEndsTheLaterStart() {
    // Something listens but never answers: the later start must not open a
    // second window, and says why it ends.
    QLocalServer silent;
    QList<QLocalSocket*> held;
    // Listens on the real socket path; each connection is kept open in held and never answered.
    QVERIFY(silent.listen(SingleInstance::socketPath()));
    connect(&silent, &QLocalServer::newConnection, this,
            [&] { held << silent.nextPendingConnection(); });
    const Run run = runPelto(QStringLiteral("/"), QStringLiteral("tmp"));
    // Exit code 1, the exact message and a single held connection show that the later start tried
    // once, gave up and opened no window.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray("pelto: Pelto is already running but does not answer.\n"));
    QCOMPARE(held.size(), 1);
}

void TestInstance::launchFeedbackEndsOnX11() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X11 display: the test tst_instance_x11 runs it under xvfb-run");
    // What a launcher hears on the root window: the startup messages.
    struct Listener : QAbstractNativeEventFilter {
        QByteArray heard;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            if (type != "xcb_generic_event_t") return false;
            auto* ev = static_cast<xcb_generic_event_t*>(message);
            if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
            auto* cm = static_cast<xcb_client_message_event_t*>(message);
            if (cm->format == 8)
                heard += QByteArray(reinterpret_cast<const char*>(cm->data.data8), 20);
            return false;
        }
    } listener;
    qApp->installNativeEventFilter(&listener);
    SingleInstance instance;
    // The instance listens but is not served, so no window is involved.
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    // Set only for the child's start and unset right after, so later children do not inherit it.
    qputenv("DESKTOP_STARTUP_ID", "pelto-test-1_TIME0");
    const Run run = runPelto(QStringList{});
    qunsetenv("DESKTOP_STARTUP_ID");
    QCOMPARE(run.exitCode, 0);
    // The "remove" message carrying the start's ID must be heard on the root window.
    QTRY_VERIFY(listener.heard.contains("remove: ID=pelto-test-1_TIME0\0"));
    qApp->removeNativeEventFilter(&listener);
}

// out is only a prefix of the child's standard output, while err must match exactly.
void TestInstance::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QByteArray("pelto " PELTO_VERSION "\n") << QByteArray();
    // "-h" after a folder still prints the help and ends with 0.
    QTest::newRow("help") << QStringList{"/tmp", "-h"} << 0
                          << QByteArray("Usage: pelto [FOLDER]...") << QByteArray();
    // An unknown option ends with 2, prints nothing on standard output and prints a hint on
    // standard error.
    QTest::newRow("unknown option")
        << QStringList{"--recurse"} << 2 << QByteArray()
        << QByteArray("pelto: unknown option --recurse\nTry 'pelto --help'.\n");
}

void TestInstance::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run run = runPelto(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // On failure, the child's whole output is printed with the message.
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    QCOMPARE(run.err, err);
}

// Generates main, which creates the application object the window tests need and runs every slot
// in order.
QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
