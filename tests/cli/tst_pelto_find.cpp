#include "platform/platform.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace {
void makeFile(const QByteArray& path, qint64 size = 0) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    if (size) QVERIFY(::ftruncate(fd, size) == 0);
    ::close(fd);
}
struct Run {
    int code;
    QByteArray out, err;
};
Run run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PELTO_FIND), args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
} // namespace

class TestPeltoFind : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString root;
private Q_SLOTS:
    void initTestCase() {
        root = tmp.path() + "/";
        const QByteArray r = QFile::encodeName(root);
        QDir().mkpath(root + "sub/deep");
        QDir().mkpath(root + "skipped");
        makeFile(r + "report.pdf", 1536);
        makeFile(r + "sub/report two.txt", 9);
        makeFile(r + "sub/deep/REPORT3.md", 5000000000LL);
        makeFile(r + "skipped/report4.txt");
        makeFile(r + "caf\xe9 report.txt", 10000); // not valid UTF-8
    }
    // A name that is not UTF-8 is beyond QDir: rm takes bytes.
    void cleanupTestCase() { QProcess::execute("rm", {"-rf", root}); }
    void usageErrors_data();
    void usageErrors();
    void rowsAndStatus();
    void sortingAndNul();
    void treeAndSkipList();
};

void TestPeltoFind::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no folder") << QStringList{"--all", "x"};
    QTest::newRow("missing value") << QStringList{"--all"};
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "/"};
    QTest::newRow("bad sort") << QStringList{"--sort", "colour", "/"};
    QTest::newRow("no such folder") << QStringList{"/no/such/folder/anywhere"};
    QTest::newRow("two folders") << QStringList{"/", "/tmp"};
}

void TestPeltoFind::usageErrors() {
    QFETCH(QStringList, args);
    const Run r = run(args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith("pelto-find: "));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(run({"--help"}).code, 0);
}

void TestPeltoFind::rowsAndStatus() {
    const Run r = run({"--recurse", "--all", "report", root});
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.size(), 6); // five rows and the end
    const QByteArray R = QFile::encodeName(root);
    QCOMPARE(lines[0], "caf\xe9 report.txt\ttxt\t" + R + "\t10,000\t10000"); // bytes as on disk
    QCOMPARE(lines[1], "report two.txt\ttxt\t" + R + "sub/\t9\t9");
    QCOMPARE(lines[2], "report.pdf\tpdf\t" + R + "\t1,536\t1536");
    QCOMPARE(lines[3], "REPORT3.md\tmd\t" + R + "sub/deep/\t5,000,000,000\t5000000000");
    const QList<QByteArray> status = r.err.split('\n');
    QCOMPARE(status[0], QByteArray("found / searched:     5 / 8"));
    QVERIFY(status[1].endsWith(" seconds"));
    // Nothing found is a search like any other.
    QCOMPARE(run({"--all", "nothing-like-this", root}).code, 0);
}

void TestPeltoFind::sortingAndNul() {
    const Run r = run({"--recurse", "--all", "report", "--sort", "size:desc", "-0", root});
    const QList<QByteArray> rows = r.out.split('\0');
    QCOMPARE(rows.size(), 6);
    QVERIFY(rows[0].startsWith("REPORT3.md\t"));
    QVERIFY(rows[4].startsWith("report4.txt\t"));
    const Run u = run({"--recurse", "--unsorted", root});
    QCOMPARE(u.out.count('\n'), 5);
}

void TestPeltoFind::treeAndSkipList() {
    QTemporaryDir data;
    const QString list = data.path() + "/my.dat";
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("skip," + QFile::encodeName(root) + "skipped/,skipped\r\n");
    f.close();
    const Run r = run({"--recurse", "--find-folders", "--all", "report", "--list", list, "--tree",
                       "--abbreviate", root});
    QCOMPARE(r.code, 0);
    const QList<QByteArray> parts = r.out.split('\n');
    const int sep = parts.indexOf("--");
    QCOMPARE(sep, 4); // four rows: the skipped folder's file is gone
    QVERIFY(parts[0].contains("\t/.../\t"));
    const QByteArray R = QFile::encodeName(root);
    const QList<QByteArray> tree = parts.mid(sep + 1, parts.size() - sep - 2);
    QCOMPARE(tree.first(), "0\t" + R + "\t" + R + " (4)\t9");
    QVERIFY(tree.contains("1\t" + R + "sub/\tsub (2)\t8"));
    QVERIFY(tree.contains("3\t" + R + "sub/deep/REPORT3.md\t4.7 Gb  REPORT3.md\t1"));
    // A parent comes before its children.
    QVERIFY(tree.indexOf("1\t" + R + "sub/\tsub (2)\t8") <
            tree.indexOf("2\t" + R + "sub/deep/\tdeep (1)\t8"));
    QCOMPARE(r.err.split('\n')[0], QByteArray("found / searched:     4 / 6"));
}

QTEST_GUILESS_MAIN(TestPeltoFind)
#include "tst_pelto_find.moc"
