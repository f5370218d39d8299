// Whatever the disk holds and whatever fails: hostile names, an unreadable
// folder met as a normal user, a link loop, a full disk, a killed process.
#include "../support.h"
#include "engine/folderlist.h"
#include "window/formnewlink.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pelto;
using testing::Env;

namespace {
// A copy of a program where any user can run it: the build folder may be
// closed to others.
QString runnableCopy(const QString& program, const QString& folder) {
    const QString copy = folder + "/" + QFileInfo(program).fileName();
    QFile::remove(copy);
    if (!QFile::copy(program, copy)) return QString();
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return copy;
}

QStringList names(Grid* g) {
    QStringList out;
    for (qint64 r = 1; r < g->Rows(); ++r) out << g->TextMatrix(r, 0);
    return out;
}
bool onDisk(const QString& path) {
    struct stat st;
    return ::lstat(encodeName(path).constData(), &st) == 0;
}
} // namespace

class TestHostile : public QObject {
    Q_OBJECT
    QString m_base; // holds weird/, readable by everyone but "no access"
    bool m_child = false;
    std::unique_ptr<QTemporaryDir> m_wide;
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowListsEveryEntry();
    void unreadableFolderAsUser();
    void peltoFindAsUser();
    void exitFromTrayDuringSearch();
    void dataFolderThatCannotBeWritten();
    void killedDuringRewrite();
    void fileSizeLimit();
    void dataFilesThatAreNoFiles_data();
    void dataFilesThatAreNoFiles();
    void unreadableListInTheWindow();
    void peltoFindWithUnreadableList_data();
    void peltoFindWithUnreadableList();
};

void TestHostile::initTestCase() {
    m_base = qEnvironmentVariable("PELTO_HOSTILE_BASE");
    m_child = !m_base.isEmpty();
    if (m_child) return;
    const QString maker = QStringLiteral(PELTO_SOURCE_DIR "/bench/make-tree");
    m_base = QDir::tempPath() +
             QStringLiteral("/pelto-hostile-%1").arg(QCoreApplication::applicationPid());
    QCOMPARE(
        QProcess::execute("python3", {maker, "--entries", "200", "--seed", "3", "--weird", m_base}),
        0);
}

void TestHostile::cleanupTestCase() {
    if (m_child || m_base.isEmpty()) return;
    QProcess::execute("chmod", {"-R", "u+rwx", m_base});
    QProcess::execute("rm", {"-rf", m_base});
}

void TestHostile::windowListsEveryEntry() {
    if (m_child) QSKIP("run by the parent");
    Env env;
    const QString weird = m_base + "/weird/";
    FormMain& w = env.startOn(weird, "11000", "weird");
    w.TextAND->setText("report");
    testing::runSearch(w); // ends: the link back to its folder is not followed forever
    const QStringList found = names(w.FileGrid);
    const QString latin1 = decodeName(QByteArray("latin1 caf\xe9 report.txt"));
    for (const QString& n :
         {latin1, QString("line one\nline two report.txt"), QString("tab\there report.txt"),
          QString("back\\slash report.txt"), QString("dangling report link"),
          QString("folder, with | odd \"chars\" report"), QString("inside report.md"),
          QString("hidden report.txt"), QString("`backtick` $HOME ; & report.sh"),
          QString("[draft] *report* v2?.txt")})
        QVERIFY2(found.contains(n), qPrintable(n));
    // The 255-byte name, and names that differ only in case, each a node.
    QVERIFY(std::any_of(found.begin(), found.end(),
                        [](const QString& n) { return encodeName(n).size() == 255; }));
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + latin1));
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + "line one\nline two report.txt"));
    // A result with a name that is not UTF-8 opens exactly that file.
    const qint64 row = found.indexOf(latin1) + 1;
    Grid* g = w.FileGrid;
    g->setTopRow(row);
    env.chooseItem = "mFileGridOpen";
    QTest::mouseClick(g->viewport(), Qt::RightButton, {}, QPoint(20, g->rowRect(row).center().y()));
    QCOMPARE(env.opened.size(), 1);
    QVERIFY(onDisk(env.opened[0].first));
    QCOMPARE(encodeName(env.opened[0].first), encodeName(weird) + "latin1 caf\xe9 report.txt");
}

// As root every folder can be read: the case runs again as "nobody".
void TestHostile::unreadableFolderAsUser() {
    if (!m_child) {
        if (::geteuid() != 0) QSKIP("needs root to become another user");
        QProcess::execute("chmod", {"755", m_base});
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PELTO_HOSTILE_BASE", m_base);
        e.insert("XDG_RUNTIME_DIR", QDir::tempPath());
        e.insert("HOME", QDir::tempPath());
        p.setProcessEnvironment(e);
        const QString self = runnableCopy(QCoreApplication::applicationFilePath(), m_base);
        QVERIFY(!self.isEmpty());
        p.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", self,
                            "unreadableFolderAsUser"});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0 && out.contains(", 0 failed,"), out.constData());
        return;
    }
    QVERIFY(::geteuid() != 0);
    Env env; // its folders are this user's own
    const QString weird = m_base + "/weird/";
    FormMain& w = env.startOn(weird, "11000", "weird");
    w.TextAND->setText("report");
    testing::runSearch(w);
    const QStringList found = names(w.FileGrid);
    QVERIFY(!found.contains("hidden report.txt")); // behind the locked folder
    QVERIFY(found.contains("inside report.md"));   // the walk went on past it
    // The locked folder keeps a node with its plain name.
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + "no access/"));
    QCOMPARE(w.TreeViewResults->Nodes(weird + "no access/").Text(), QStringLiteral("no access"));
    QVERIFY(w.TreeViewResults->Nodes(weird).Text().endsWith(")"));
    // Told once, in the status bar, without a box.
    QVERIFY(env.messages.isEmpty());
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("1 folder could not be read"));
    QCOMPARE(w.statusBar->panelLabel(3)->toolTip(), weird + "no access: Permission denied");
    // Filter mode counts its rows in that panel, then gives the report back.
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QVERIFY(w.statusBar->panelText(3).endsWith(" shown"));
    QCOMPARE(w.statusBar->panelLabel(3)->toolTip(), QString());
    QTest::mouseClick(w.CommandFilter, Qt::LeftButton);
    QCOMPARE(w.statusBar->panelText(3), QStringLiteral("1 folder could not be read"));
    QCOMPARE(w.statusBar->panelLabel(3)->toolTip(), weird + "no access: Permission denied");
    // A search that reads everything it meets clears it.
    w.CheckRecursive->setValue(0);
    testing::runSearch(w);
    QVERIFY(!names(w.FileGrid).contains("inside report.md")); // not entered this time
    QCOMPARE(w.statusBar->panelText(3), QString());
    QCOMPARE(w.statusBar->panelLabel(3)->toolTip(), QString());
}

void TestHostile::peltoFindAsUser() {
    if (m_child) QSKIP("run by the parent");
    if (::geteuid() != 0) QSKIP("needs root to become another user");
    QProcess::execute("chmod", {"755", m_base});
    const QString list = m_base + "/empty.dat"; // no skip entries, readable by all
    QFile(list).open(QIODevice::WriteOnly);
    QFile::setPermissions(list, QFile::permissions(list) | QFileDevice::ReadOther);
    QProcess p;
    p.start("setpriv",
            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", PELTO_FIND, "--recurse",
             "--find-folders", "--all", "report", "--list", list, m_base + "/weird"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1); // the locked folder is told, and the search goes on
    QVERIFY(p.readAllStandardError().contains("pelto-find: cannot read " + encodeName(m_base) +
                                              "/weird/no access: Permission denied\n"));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY(!out.contains("hidden report.txt"));
    QVERIFY(out.contains("inside report.md"));
    QVERIFY(out.contains("latin1 caf\xe9 report.txt\ttxt\t"));
    QVERIFY(out.contains("line one\nline two report.txt\ttxt\t"));
}

void TestHostile::exitFromTrayDuringSearch() {
    if (m_child) QSKIP("run by the parent");
    Env env;
    const QString r = env.root();
    for (int i = 0; i < 1000; ++i) testing::makeFile(QString("%1a/f%2").arg(r).arg(i));
    testing::makeFolder(r + "b");
    FormMain& w = env.startOn(r, "11001"); // Exit to Tray ticked
    testing::BlockedListing waiting(r + "b");
    w.search().CommandBegin_Click();
    QTRY_VERIFY(waiting.blocked());
    w.mPopExit->trigger();
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.search().searchedCount(), 1002);
    QCOMPARE(w.TreeViewResults->Nodes.Count(), 0);
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("11001\r\n"));
}

void TestHostile::dataFolderThatCannotBeWritten() {
    if (m_child) QSKIP("run by the parent");
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Sub");
    FormMain& w = env.startOn(r, "11110");
    // The data folder goes away under the running program.
    QVERIFY(QDir(env.data.path()).removeRecursively());
    testing::writeText(env.data.path(), "a file now");
    Node sub = w.TreeViewFolders->Nodes("1|" + r + "Sub/");
    sub.EnsureVisible();
    env.chooseItem = "mTreeViewFoldersSkip";
    QTest::mouseClick(w.TreeViewFolders->viewport(), Qt::RightButton, {},
                      w.TreeViewFolders->nodeRect(sub).center());
    QCOMPARE(env.messages.size(), 1);
    QVERIFY(env.messages[0].startsWith("It was an error: "));
    QCOMPARE(w.TreeViewFolders->Nodes("1|" + r + "Sub/").Image(), 8); // nothing changed
    w.close();
    QCOMPARE(env.messages.size(), 2);
    QVERIFY(env.messages[1].startsWith("The options could not be saved: "));
    QFile::remove(env.data.path());
    QDir().mkpath(env.data.path());
}

// A process killed at any moment of a rewrite leaves the old list or the new.
void TestHostile::killedDuringRewrite() {
    if (m_child) QSKIP("run by the parent");
    QTemporaryDir data;
    const QByteArray before = "persistent,/home/ann/,ann\r\nskip,/home/ann/tmp/,tmp\r\n";
    testing::writeText(data.path() + "/folders.dat", before);
    std::mt19937 rng(7);
    for (int round = 0; round < 25; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            setMessageHook([](const QString&, const QString&) {});
            FolderList list(data.path());
            list.remove("skip", "/home/ann/x/"); // a killed one may have left its line
            for (;;) {
                list.append("skip", "/home/ann/x/", "x");
                list.remove("skip", "/home/ann/x/");
            }
        }
        ::usleep(1000 + rng() % 20000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray now = testing::readText(data.path() + "/folders.dat");
        QVERIFY2(now == before || now == before + "skip,/home/ann/x/,x\r\n", now.constData());
    }
}

void TestHostile::fileSizeLimit() {
    if (m_child) QSKIP("run by the parent");
    QTemporaryDir data;
    const QByteArray before = "persistent,/home/ann/Work/,Work\r\n"; // 33 bytes
    testing::writeText(data.path() + "/folders.dat", before);
    testing::writeText(data.path() + "/prefs.dat", "11111\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit rl = {40, 40};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        int messages = 0;
        setMessageHook([&messages](const QString&, const QString&) { ++messages; });
        FolderList list(data.path());
        const bool appended = list.append("skip", "/home/ann/Work/Old/", "Old");
        const bool removed =
            list.remove("persistent", "/home/ann/Work/") != FolderList::RemoveResult::Failed;
        ::_exit(!appended && removed && messages == 1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The append could not be written and said so; the list is as it was
    // until the removal, which fits, wrote it anew.
    QCOMPARE(testing::readText(data.path() + "/folders.dat"), QByteArray());
}

// A FIFO or a folder where prefs.dat or folders.dat should be: the window
// comes up at once (a FIFO once held it black for good) with one message
// naming the file, and leaves the thing as it found it.
void TestHostile::dataFilesThatAreNoFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("what");
    QTest::newRow("prefs.dat a FIFO") << "prefs.dat"
                                      << "FIFO";
    QTest::newRow("folders.dat a FIFO") << "folders.dat"
                                        << "FIFO";
    QTest::newRow("folders.dat a folder") << "folders.dat"
                                          << "folder";
}

void TestHostile::dataFilesThatAreNoFiles() {
    if (m_child) QSKIP("run by the parent");
    QFETCH(QString, file);
    QFETCH(QString, what);
    Env env;
    const QString r = env.root();
    testing::makeFolder(r + "Sub");
    testing::writeText(env.dataFile("prefs.dat"), "11110\r\n");
    testing::writeText(env.dataFile("folders.dat"), "persistent," + encodeName(r) + ",Disk\r\n");
    const QByteArray path = encodeName(env.dataFile(file));
    QVERIFY(::unlink(path.constData()) == 0);
    QVERIFY(what == "FIFO" ? ::mkfifo(path.constData(), 0644) == 0
                           : ::mkdir(path.constData(), 0755) == 0);
    ::alarm(60); // a wait on the FIFO fails the test instead of hanging it
    FormMain& w = env.start();
    QVERIFY(w.isVisible());
    const QString expected = "It was an error: Path/File access error (" + env.dataFile(file) +
                             ": a " + what + ", not a regular file)";
    QCOMPARE(env.messages, QStringList{expected});
    // Either way no link comes from the list.
    QCOMPARE(w.TreeViewFolders->Nodes.Count(), 0);
    w.close();
    ::alarm(0);
    // Closing writes prefs.dat: never in place of a FIFO.
    if (file == "prefs.dat") {
        QCOMPARE(env.messages.size(), 2);
        QVERIFY(env.messages[1].startsWith("The options could not be saved: "));
        QVERIFY(env.messages[1].contains(env.dataFile("prefs.dat")));
    } else {
        QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("11110\r\n"));
    }
    struct stat st;
    QVERIFY(::lstat(path.constData(), &st) == 0);
    QVERIFY(what == "FIFO" ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
}

// folders.dat that cannot be read once gave a message box per folder: eight
// to add one link with three subfolders. Now each command gives one.
void TestHostile::unreadableListInTheWindow() {
    if (m_child) QSKIP("run by the parent");
    Env env;
    const QString r = env.root();
    for (const char* sub : {"A", "B", "C"}) testing::makeFile(r + sub + "/report.txt");
    QVERIFY(QDir().mkdir(env.dataFile("folders.dat")));
    testing::writeText(env.dataFile("prefs.dat"), "11000\r\n");
    FormMain& w = env.start();
    QCOMPARE(env.messages.size(), 1); // the links could not be read
    auto idle = [] {                  // the user pauses: the window waits for events
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    idle();
    auto* poll = new QTimer(&w);
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, &w, [&w, poll, r] {
        FormNewLink* dialog = w.folders().formNewLink();
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        dialog->TextName->setText("Disk");
        dialog->TextPath->setText(r);
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    });
    poll->start();
    w.folders().mTreeViewFoldersNew_Click();
    QCOMPARE(w.TreeViewFolders->Nodes("0|" + r).Children(), 3);
    QCOMPARE(env.messages.size(), 2);
    idle();
    w.TreeViewFolders->setSelectedItem(w.TreeViewFolders->Nodes("0|" + r));
    w.TextAND->setText("report");
    testing::runSearch(w);
    QCOMPARE(testing::column(w.FileGrid, 0), QStringList(3, "report.txt"));
    QCOMPARE(env.messages.size(), 3);
    for (const QString& m : env.messages)
        QCOMPARE(m, "It was an error: Path/File access error (" + env.dataFile("folders.dat") +
                        ": a folder, not a regular file)");
}

// pelto-find with a list it cannot read once printed the message for every
// folder (2,000 times for 2,000 folders); now once, naming the file, and the
// search goes on.
void TestHostile::peltoFindWithUnreadableList_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "FIFO"
                          << "a FIFO, not a regular file";
    QTest::newRow("folder") << "folder"
                            << "a folder, not a regular file";
    QTest::newRow("mode 000") << "mode 000"
                              << "Permission denied";
}

void TestHostile::peltoFindWithUnreadableList() {
    if (m_child) QSKIP("run by the parent");
    QFETCH(QString, what);
    QFETCH(QString, reason);
    if (!m_wide) { // 2,000 folders, made once for every row
        m_wide = std::make_unique<QTemporaryDir>();
        QVERIFY(::chmod(encodeName(m_wide->path()).constData(), 0755) == 0);
        for (int i = 0; i < 2000; ++i)
            QVERIFY(QDir().mkpath(m_wide->path() + QString("/tree/f%1").arg(i)));
    }
    QTemporaryDir tmp;
    QVERIFY(::chmod(encodeName(tmp.path()).constData(), 0755) == 0);
    const QString list = tmp.path() + "/folders.dat";
    const QByteArray path = encodeName(list);
    if (what == "FIFO")
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    else if (what == "folder")
        QVERIFY(::mkdir(path.constData(), 0755) == 0);
    else
        testing::writeText(list, "skip," + encodeName(m_wide->path()) + "/tree/f7/,f7\r\n");
    const QString tree = m_wide->path() + "/tree";
    QStringList command{"--recurse", "--find-folders", "--all", "f*", "--list", list, tree};
    QString program = PELTO_FIND;
    if (what == "mode 000") {
        QVERIFY(::chmod(path.constData(), 0000) == 0);
        // Root reads any file: the search runs as "nobody".
        if (::geteuid() == 0) {
            command = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} +
                      command;
            program = "setpriv";
        }
    }
    QProcess p;
    p.start(program, command);
    QVERIFY(p.waitForFinished(60000));
    ::chmod(path.constData(), 0644);
    // A list named on the command line that cannot be read stops pelto-find
    // before the search, with one message.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(err, "pelto-find: cannot read the --list file " + list + ": " + reason + "\n");
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
