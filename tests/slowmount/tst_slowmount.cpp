// pelto-find over a slow mount (bench/slowfs over a generated tree, hostile
// names included) prints exactly what it prints over the same tree on the
// local disk, but for the root path. Mounting needs the harness (built where
// libfuse3 is), /dev/fuse and root: without them the test says which is
// missing and skips.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {
struct Run {
    int code;
    QByteArray out, err;
};
Run run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) p.kill();
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
} // namespace

class TestSlowMount : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_local, m_mount; // the same tree: ".../local/t/" and ".../mnt/t/"
    QString m_list;           // an empty folder list: no skip entries
    bool m_mounted = false;
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameOutputAsLocal_data();
    void sameOutputAsLocal();
};

void TestSlowMount::initTestCase() {
    const QString slowfs = QStringLiteral(PELTO_SLOWFS);
    if (slowfs.isEmpty())
        QSKIP("the slow-mount harness was not built: libfuse3 is missing "
              "(scripts/setup --bench installs it)");
    if (::geteuid() != 0) QSKIP("mounting the slow-mount harness needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) QSKIP("this machine has no usable /dev/fuse");
    QVERIFY(m_tmp.isValid());
    m_local = m_tmp.path() + "/local/t/";
    m_mount = m_tmp.path() + "/mnt/t/";
    m_list = m_tmp.path() + "/folders.dat";
    QFile list(m_list);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.close();
    QVERIFY(QDir().mkpath(m_mount));
    const Run made = run("python3", {PELTO_SOURCE_DIR "/bench/make-tree", "--entries", "1500",
                                     "--seed", "4", "--weird", m_local});
    QVERIFY2(made.code == 0, made.err.constData());
    // The harness returns once the mount is ready and serves in the background.
    const Run mounted = run(slowfs, {"--delay", "1", m_local, m_mount});
    if (mounted.code != 0)
        QSKIP(qPrintable("FUSE does not work on this machine: " + QString(mounted.err)));
    m_mounted = true;
}

void TestSlowMount::cleanupTestCase() {
    if (m_mounted && QProcess::execute("umount", {m_mount}) != 0) {
        // Never remove the tree through a mount that is still there.
        QProcess::execute("umount", {"-l", m_mount});
        QTest::qWait(500);
    }
    if (!m_local.isEmpty()) {
        QProcess::execute("chmod", {"-R", "u+rwx", m_local});
        QProcess::execute("rm", {"-rf", "--one-file-system", m_local});
    }
}

void TestSlowMount::sameOutputAsLocal_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("report, folders too, results tree")
        << QStringList{"--recurse", "--find-folders", "--all", "report", "--tree"};
    QTest::newRow("by pattern and size, largest first") << QStringList{
        "--recurse", "--any", "*.txt *.jpg *.py", "--min", "1k", "--sort", "size:desc"};
    QTest::newRow("everything without e, NUL-ended, tree")
        << QStringList{"--recurse", "--find-folders", "--none", "e", "--tree", "-0"};
    QTest::newRow("the top folder only") << QStringList{"--find-folders"};
}

void TestSlowMount::sameOutputAsLocal() {
    QFETCH(QStringList, args);
    args << "--list" << m_list;
    const Run local = run(PELTO_FIND, args + QStringList{m_local});
    const Run slow = run(PELTO_FIND, args + QStringList{m_mount});
    QCOMPARE(local.code, 0);
    QCOMPARE(slow.code, 0);
    QVERIFY(local.out.count(m_local.toUtf8()) > 0);
    QByteArray expected = local.out;
    expected.replace(m_local.toUtf8(), m_mount.toUtf8());
    QCOMPARE(slow.out, expected);
    // "found / searched": the same counts (the line after it is the time).
    QCOMPARE(slow.err.split('\n').value(0), local.err.split('\n').value(0));
}

QTEST_GUILESS_MAIN(TestSlowMount)
#include "tst_slowmount.moc"
