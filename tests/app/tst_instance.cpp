// One Pelto per user and display, with real processes: a later start of the
// real program hands its folders to the running one and ends.
#include "../support.h"
#include "window/formnewlink.h"
#include "window/foldertree.h"
#include "window/singleinstance.h"
#include "window/tray.h"

#include <QAbstractNativeEventFilter>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace pelto;
using testing::Env;

namespace {
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};
} // namespace

class TestInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folderArgument_data();
    void folderArgument();
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void folderWaitsWhileNewLinkIsOpen();
    void closedWindowIsNotFound();
    void twoRealProcessesAndAStaleSocket();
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
    QTemporaryDir m_runtime;
    QTemporaryDir m_program; // the program's copy: its data files go beside it
    QString m_pelto;
};

void TestInstance::initTestCase() {
    // A runtime folder of this test's own: its sockets meet no running Pelto.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), m_runtime.path());
    QVERIFY(SingleInstance::socketPath().startsWith(m_runtime.path() + "/pelto-" +
                                                    QString::number(::getuid()) + "-"));
    QVERIFY(m_program.isValid());
    m_pelto = m_program.filePath("pelto");
    QVERIFY(QFile::copy(QStringLiteral(PELTO_EXE), m_pelto));
    QVERIFY(QFile::setPermissions(m_pelto, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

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
    QTest::newRow("doubled slashes") << "/srv//data/./x/.."
                                     << "/"
                                     << "/srv/data/";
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
    QTest::newRow("tilde as a name") << "~ann"
                                     << "/tmp"
                                     << "/tmp/~ann/";
}

void TestInstance::folderArgument() {
    QFETCH(QString, argument);
    QFETCH(QString, current);
    QFETCH(QString, folder);
    QCOMPARE(pelto::folderArgument(argument, current), folder);
}

Run TestInstance::runPelto(const QString& folder, const QString& argument) {
    return runPelto({"/bin/sh", "-c",
                     "cd \"$(printf \"$1\")\" || exit 99\n"
                     "if [ -n \"$2\" ]; then exec \"$0\" \"$(printf \"$2\")\"; fi\n"
                     "exec \"$0\"",
                     m_pelto, folder, argument},
                    true);
}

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
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    Run run;
    if (!finished.wait(20000)) { // the event loop runs: this process may be the one that answers
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The running window has one persistent link "Disk" on the test's folder
// ("@" below), its folder Other selected, and is hidden in the tray; a later
// start comes with a folder, or none.
void TestInstance::laterStartHandsOver_data() {
    QTest::addColumn<QString>("where");    // the later start's folder (a printf format)
    QTest::addColumn<QString>("argument"); // its argument (a printf format)
    QTest::addColumn<QByteArray>("key");   // the key of the node selected afterwards
    QTest::addColumn<QString>("name");     // its text
    QTest::addColumn<int>("links");        // links in the tree afterwards
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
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
    QTest::newRow("absolute, untidy")
        << "/"
        << "@/Work//Old/../Old" << QByteArray("0|@Work/Old/") << "Old" << 2 << none;
    QTest::newRow("a name that is not UTF-8")
        << "@"
        << "caf\\351" << QByteArray("0|@caf\xe9/") << QString() << 2 << none;
    QTest::newRow("a current folder that is not UTF-8")
        << "@caf\\351"
        << "." << QByteArray("0|@caf\xe9/") << QString() << 2 << none;
    QTest::newRow("a link that exists is selected")
        << "@Work"
        << ".." << QByteArray("0|@") << "Disk" << 1 << none;
    QTest::newRow("missing folder") << "@"
                                    << "Nowhere" << QByteArray("1|@Other/") << "Other" << 1
                                    << QStringList{"Warning: No such path."};
    QTest::newRow("a file") << "@"
                            << "Work/notes.txt" << QByteArray("1|@Other/") << "Other" << 1
                            << QStringList{"Warning: No such path."};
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
    const QByteArray disk = encodeName(env.root());
    testing::makeFolder(env.root() + "Work/Old");
    testing::makeFile(env.root() + "Work/notes.txt");
    testing::makeFolder(env.root() + "Other/Disk");
    QCOMPARE(::mkdir(disk + "caf\xe9", 0755), 0);
    FormMain& w = env.startOn(env.root(), "00000");
    const QByteArray folders = testing::readText(env.dataFile("folders.dat"));
    w.TreeViewFolders->setSelectedItem(w.TreeViewFolders->Nodes("1|" + env.root() + "Other/"));
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(!w.isVisible()); // in the tray

    SingleInstance instance;
    QString error;
    QCOMPARE(instance.start({}, {}, &error), SingleInstance::Start::First);
    QCOMPARE(error, QString());
    instance.serve(&w);

    const QString root = QString::fromUtf8(disk); // printf gives the bytes back
    const Run run = runPelto(where.replace("@", root), argument.replace("@", root));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);

    QVERIFY(w.isVisible());
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));
    QCOMPARE(env.messages, messages);
    int roots = 0;
    for (Node n = w.TreeViewFolders->Nodes(1); n; n = n.Next()) ++roots;
    QCOMPARE(roots, links);
    const Node selected = w.TreeViewFolders->SelectedItem();
    QVERIFY(selected);
    QCOMPARE(selected.Key(), decodeName(key.replace("@", disk)));
    if (name.isNull()) name = Module1::keyPath(selected.Key()).chopped(1).section('/', -1);
    QCOMPARE(selected.Text(), name);
    if (links == 2) {
        QCOMPARE(selected.Image(), 8);
        QCOMPARE(selected.Tag().toString(), QStringLiteral("populated")); // filled at once
    }
    // Not persistent: the list file is as it was.
    QCOMPARE(testing::readText(env.dataFile("folders.dat")), folders);
}

void TestInstance::folderWaitsWhileNewLinkIsOpen() {
    Env env;
    testing::makeFolder(env.root() + "Work");
    FormMain& w = env.start();
    SingleInstance instance;
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    instance.serve(&w);
    bool checked = false;
    QTimer::singleShot(0, &w, [&] {
        FormNewLink* dlg = w.folders().formNewLink();
        QVERIFY(dlg && dlg->isVisible());
        dlg->TextName->setText("typed");
        const Run run = runPelto(env.root(), "Work");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0); // not while the dialog is open
        QVERIFY(dlg->isVisible());
        dlg->CancelButton_Click();
        checked = true;
    });
    w.folders().mTreeViewFoldersNew_Click();
    QVERIFY(checked);
    QTRY_VERIFY(w.TreeViewFolders->SelectedItem());
    QCOMPARE(w.TreeViewFolders->SelectedItem().Key(), "0|" + env.root() + "Work/");
    QCOMPARE(w.folders().formNewLink()->TextName->text(), QStringLiteral("typed")); // what the user typed stays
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
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(runPelto(QStringList{}).exitCode, 0);
    QVERIFY(w.isVisible());
    w.tray().mPopExit_Click();
    QVERIFY(w.isUnloaded());
    QTRY_VERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
    SingleInstance next;
    QCOMPARE(next.start({}), SingleInstance::Start::First);
}

void TestInstance::twoRealProcessesAndAStaleSocket() {
    QTemporaryDir disk;
    const QString socket = SingleInstance::socketPath();
    QVERIFY(!QFileInfo::exists(socket));
    QProcess first;
    first.setWorkingDirectory(QStringLiteral("/"));
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(m_pelto, {disk.path()});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);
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
    QLocalServer::removeServer(socket);
}

void TestInstance::silentInstanceEndsTheLaterStart() {
    // Something listens but never answers: the later start must not open a
    // second window, and says why it ends.
    QLocalServer silent;
    QList<QLocalSocket*> held;
    QVERIFY(silent.listen(SingleInstance::socketPath()));
    connect(&silent, &QLocalServer::newConnection, this,
            [&] { held << silent.nextPendingConnection(); });
    const Run run = runPelto(QStringLiteral("/"), QStringLiteral("tmp"));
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
    QCOMPARE(instance.start({}), SingleInstance::Start::First);
    qputenv("DESKTOP_STARTUP_ID", "pelto-test-1_TIME0");
    const Run run = runPelto(QStringList{});
    qunsetenv("DESKTOP_STARTUP_ID");
    QCOMPARE(run.exitCode, 0);
    QTRY_VERIFY(listener.heard.contains("remove: ID=pelto-test-1_TIME0\0"));
    qApp->removeNativeEventFilter(&listener);
}

void TestInstance::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QByteArray("pelto " PELTO_VERSION "\n") << QByteArray();
    QTest::newRow("help") << QStringList{"/tmp", "-h"} << 0
                          << QByteArray("Usage: pelto [FOLDER]...") << QByteArray();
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
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    QCOMPARE(run.err, err);
}

QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
