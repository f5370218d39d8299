// Whatever the disk holds and whatever fails: hostile names, an unreadable
// folder met as a normal user, a link loop, a full disk, a killed process.
#include "../support.h"
#include "engine/folderlist.h"

#include <QLineEdit>
#include <QProcess>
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
};

void TestHostile::initTestCase() {
    m_base = qEnvironmentVariable("PELTO_HOSTILE_BASE");
    m_child = !m_base.isEmpty();
    if (m_child) return;
    const QString maker = QStringLiteral(PELTO_SOURCE_DIR "/../shared/tools/make-tree");
    if (!QFile::exists(maker)) QSKIP("make-tree is not beside the repository");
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
    w.CommandBegin_Click(); // ends: the link back to its folder is not followed forever
    const QStringList found = names(w.FileGrid);
    const QString latin1 = decodeName(QByteArray("latin1 caf\xe9 report.txt"));
    for (const QString& n :
         {latin1, QString("line one\nline two report.txt"), QString("back\\slash report.txt"),
          QString("dangling report link"), QString("folder, with | odd \"chars\" report"),
          QString("inside report.md"), QString("hidden report.txt"),
          QString("`backtick` $HOME ; & report.sh"), QString("[draft] *report* v2?.txt")})
        QVERIFY2(found.contains(n), qPrintable(n));
    // The 255-byte name, and names that differ only in case, each a node.
    QVERIFY(std::any_of(found.begin(), found.end(),
                        [](const QString& n) { return encodeName(n).size() == 255; }));
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + latin1));
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + "line one\nline two report.txt"));
    // A result with a name that is not UTF-8 opens exactly that file.
    const qint64 row = found.indexOf(latin1) + 1;
    w.gridOpenPath = w.fullPathOfRow(row);
    w.mFileGridOpen_Click();
    QCOMPARE(env.opened.size(), 1);
    QVERIFY(onDisk(env.opened[0].first));
    QCOMPARE(encodeName(env.opened[0].first), encodeName(weird) + "latin1 caf\xe9 report.txt");
    w.CheckMinTray->setValue(0);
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
    w.CommandBegin_Click();
    const QStringList found = names(w.FileGrid);
    QVERIFY(!found.contains("hidden report.txt")); // behind the locked folder
    QVERIFY(found.contains("inside report.md"));   // the walk went on past it
    // The locked folder keeps a node with its plain name.
    QVERIFY(w.TreeViewResults->Nodes.contains(weird + "no access/"));
    QCOMPARE(w.TreeViewResults->Nodes(weird + "no access/").Text(), QStringLiteral("no access"));
    QVERIFY(w.TreeViewResults->Nodes(weird).Text().endsWith(")"));
    QVERIFY(env.messages.isEmpty());
    w.CheckMinTray->setValue(0);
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
    for (int i = 0; i < 3000; ++i) testing::makeFile(QString("%1f%2").arg(r).arg(i));
    FormMain& w = env.startOn(r, "11001"); // Exit to Tray ticked
    QTimer poll;
    connect(&poll, &QTimer::timeout, &w, [&] {
        if (w.searchState == 1 && w.searchParams.searchedCount >= 1000) w.mPopExit->trigger();
    });
    poll.start(0);
    w.CommandBegin_Click();
    poll.stop();
    QCOMPARE(w.searchParams.searchedCount, 1000);
    QTRY_VERIFY(!w.isVisible());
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
    w.selectedFolderKey = "1|" + r + "Sub/";
    w.mTreeViewFoldersSkip_Click();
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

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
