#include "engine/folderlist.h"
#include "platform/platform.h"
#include "engine/walk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelto;

namespace {
void makeFile(const QString& path, qint64 size = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    if (size) QVERIFY(::ftruncate(fd, size) == 0);
    ::close(fd);
}

// Records what the walk tells, as a list of lines in the texts the window shows.
struct Recorder : WalkSink {
    QStringList rows, nodes, finished, steps, errors;
    std::function<void(qint64 searched)> atStep;
    FolderWalk* walk = nullptr;
    ResultTexts texts;
    static QString text(std::string_view b) { return decodeName(b.data(), qsizetype(b.size())); }
    const ResultStore& store() const { return walk->store(); }
    void result(ResultStore::Index i) override {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << texts.cell(store(), i, c);
        rows << cells.join('|') + (store().isFolder(i) ? " (folder)" : "");
    }
    void folderNode(ResultStore::FolderIndex f, int image) override {
        nodes << QString("%1 > %2 [%3] %4")
                     .arg(text(store().folderPath(store().folderParent(f))),
                          text(store().folderPath(f)), text(store().folderName(f)))
                     .arg(image);
    }
    void fileNode(ResultStore::Index i) override {
        nodes << QString("%1 > %2 [%3] 1")
                     .arg(text(store().folderPath(store().folder(i))), text(store().fullPath(i)),
                          sizeNodeText(store().size(i)) + text(store().name(i)));
    }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        finished << QString("%1 %2 %3").arg(text(store().folderPath(f))).arg(count).arg(keep ? "keep" : "drop");
    }
    void progress(std::int64_t found, std::int64_t searched) override {
        steps << foundSearchedText(found, searched) + "|" + pelto::progressMarker(searched);
        if (atStep) atStep(searched);
    }
    void icon(int i) override { steps << QString("icon %1").arg(i); }
    void error(const std::string& path, int err) override {
        errors << QString("%1: %2").arg(QString::fromUtf8(path.data(), qsizetype(path.size()))).arg(err);
    }
};

struct Walk {
    WalkOptions options;
    bool abbreviate = false;
    QString root;
    Recorder sink;
    std::atomic<bool> stop{false};
    qint64 found = 0, searched = 0;
    qint64 run(const QString& all = {}, const QString& none = {}, const QString& any = {},
               bool recurse = true, FolderList* list = nullptr, const QString& min = {},
               const QString& max = {}) {
        WalkRequest request;
        request.rootPath = root;
        request.andText = all;
        request.notText = none;
        request.orText = any;
        request.minText = min;
        request.maxText = max;
        request.options = options;
        request.options.recurse = recurse;
        if (list) request.isSkipFolder = [list](const QString& dir) { return list->isSkipFolder(dir); };
        sink.texts.abbreviate = abbreviate;
        sink.texts.searchRoot = root;
        FolderWalk walk(std::move(request), sink, &stop);
        sink.walk = &walk;
        walk.run();
        found = walk.foundCount();
        searched = walk.searchedCount();
        sink.walk = nullptr;
        return found;
    }
};
} // namespace

class TestWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void progressMarker_data();
    void progressMarker();
    void resultsAndCounts();
    void withoutRecursion();
    void contentsOfFolders();
    void skipFolders();
    void abbreviatedPaths();
    void sizeBounds();
    void progressOnlyOnFiles();
    void stopBetweenEntries();
    void linkLoopAndDanglingLink();
    void unreadableFolderAsUser();
    void countsBeyond16Bits();
};

void TestWalk::texts_data() {
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("cell");
    QTest::newRow("0") << quint64(0) << " b  "
                       << "";
    QTest::newRow("500") << quint64(500) << "500 b  "
                         << "500";
    QTest::newRow("1023") << quint64(1023) << "1023 b  "
                          << "1,023";
    QTest::newRow("1024") << quint64(1024) << "1.0 Kb  "
                          << "1,024";
    QTest::newRow("1536") << quint64(1536) << "1.5 Kb  "
                          << "1,536";
    QTest::newRow("1048575") << quint64(1048575) << "1024.0 Kb  "
                             << "1,048,575";
    QTest::newRow("1048576") << quint64(1048576) << "1.0 Mb  "
                             << "1,048,576";
    QTest::newRow("1073741824") << quint64(1073741824) << "1.0 Gb  "
                                << "1,073,741,824";
    QTest::newRow("5e9") << quint64(5000000000ULL) << "4.7 Gb  "
                         << "5,000,000,000";
}

void TestWalk::texts() {
    QFETCH(quint64, size);
    QFETCH(QString, node);
    QFETCH(QString, cell);
    QCOMPARE(sizeNodeText(size), node);
    QCOMPARE(sizeCellText(size), cell);
    QCOMPARE(FileExtension("archive.tar.gz"), QStringLiteral("gz"));
    QCOMPARE(FileExtension(".profile"), QStringLiteral("profile"));
    QCOMPARE(FileExtension("name."), QString());
    QCOMPARE(FileExtension("README"), QString());
    QCOMPARE(TrimAtNull(QString("ab") + QChar(0) + "cd"), QStringLiteral("ab"));
    QCOMPARE(AddBackslash(""), QStringLiteral("/"));
    QCOMPARE(AddBackslash("/a"), QStringLiteral("/a/"));
    QCOMPARE(AddBackslash("/a/"), QStringLiteral("/a/"));
    QCOMPARE(foundSearchedText(0, 1234567), QStringLiteral("found / searched:     0 / 1,234,567"));
    QCOMPARE(elapsedText(1234500), QStringLiteral("1,234.50 seconds"));
    QCOMPARE(elapsedText(420), QStringLiteral("0.42 seconds"));
}

void TestWalk::progressMarker_data() {
    QTest::addColumn<qint64>("searched");
    QTest::addColumn<int>("blanks");
    QTest::newRow("50") << qint64(50) << 0;
    QTest::newRow("150") << qint64(150) << 2;
    QTest::newRow("250") << qint64(250) << 2;
    QTest::newRow("350") << qint64(350) << 4;
    QTest::newRow("2900") << qint64(2900) << 29;
    QTest::newRow("3000") << qint64(3000) << 0;
}

void TestWalk::progressMarker() {
    QFETCH(qint64, searched);
    QFETCH(int, blanks);
    QCOMPARE(pelto::progressMarker(searched), QString(blanks, ' ') + "---");
}

void TestWalk::resultsAndCounts() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "a.txt", 500);
    makeFile(r + "report.pdf", 1536);
    makeFile(r + ".profile", 10);
    makeFile(r + "sub/report2.txt");
    makeFile(r + "sub/deep/report3.md", 5000000000LL);
    makeFile(r + ".git/report.txt");
    QDir().mkpath(r + "sub/Report Folder");
    QDir().mkpath(r + "empty");
    Walk w;
    w.root = r;
    w.options.findFolders = true;
    QCOMPARE(w.run("report"), qint64(4));
    QCOMPARE(w.found, 4);
    QCOMPARE(w.searched, 9); // files and folders, dot-folders not counted
    QVERIFY(w.sink.rows.contains("report.pdf|pdf|" + r + "|1,536|1536"));
    QVERIFY(w.sink.rows.contains("report2.txt|txt|" + r + "sub/||0"));
    QVERIFY(w.sink.rows.contains("report3.md|md|" + r + "sub/deep/|5,000,000,000|5000000000"));
    QVERIFY(w.sink.rows.contains("Report Folder|[Dir]|" + r + "sub/|| (folder)"));
    QVERIFY(w.sink.nodes.contains(
        QString("%1sub/deep/ > %1sub/deep/report3.md [4.7 Gb  report3.md] 1").arg(r)));
    QVERIFY(
        w.sink.nodes.contains(QString("%1sub/ > %1sub/Report Folder/ [Report Folder] 16").arg(r)));
    QVERIFY(w.sink.nodes.contains(QString("%1 > %1empty/ [empty] 8").arg(r)));
    // Each walked folder ends with its count: kept, or dropped when empty.
    QVERIFY(w.sink.finished.contains(r + "empty/ 0 drop"));
    QVERIFY(w.sink.finished.contains(r + "sub/Report Folder/ 0 keep")); // a result itself
    QVERIFY(w.sink.finished.contains(r + "sub/deep/ 1 keep"));
    QVERIFY(w.sink.finished.contains(r + "sub/ 3 keep"));
    QCOMPARE(w.sink.finished.last(), r + " 4 keep");
    // '.profile' is examined like any file, of type 'profile'.
    Walk p;
    p.root = r;
    QCOMPARE(p.run("profile"), qint64(1));
    QCOMPARE(p.sink.rows, QStringList{".profile|profile|" + r + "|10|10"});
}

void TestWalk::withoutRecursion() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "report.txt");
    makeFile(r + "Reports/inner report.txt");
    Walk w;
    w.root = r;
    w.options.findFolders = true;
    QCOMPARE(w.run("report", {}, {}, false), qint64(2));
    QCOMPARE(w.sink.rows.size(), 2);                   // the folder row, no descent
    QVERIFY(w.sink.nodes.filter("Reports").isEmpty()); // no node for it
    QCOMPARE(w.searched, 2);
}

void TestWalk::contentsOfFolders() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "src/x.c", 10);
    makeFile(r + "src/lib/y.h", 10);
    makeFile(r + "src/lib/big.bin", 5000);
    makeFile(r + "other/z.c", 10);
    Walk w;
    w.root = r;
    w.options.findFolders = true;
    w.options.contentsOfFolders = true;
    QCOMPARE(w.run("src", {}, {}, true, nullptr, {}, "1k"), qint64(4));
    QStringList names;
    for (const QString& row : w.sink.rows) names << row.section('|', 0, 0);
    names.sort();
    QCOMPARE(names, QStringList({"lib", "src", "x.c", "y.h"})); // big.bin fails the size
    // Without "Find folders", "Contents of folders" does nothing.
    Walk v;
    v.root = r;
    v.options.contentsOfFolders = true;
    QCOMPARE(v.run("src"), qint64(0));
}

void TestWalk::skipFolders() {
    QTemporaryDir tmp, data;
    const QString r = tmp.path() + "/";
    makeFile(r + "keep/report.txt");
    makeFile(r + "skipme/report.txt");
    QDir().mkpath(r + "report-skipped");
    FolderList list(data.path());
    QVERIFY(list.append("skip", r + "skipme/", "skipme"));
    QVERIFY(list.append("skip", r + "report-skipped/", "report-skipped"));
    Walk w;
    w.root = r;
    w.options.findFolders = true;
    QCOMPARE(w.run("report", {}, {}, true, &list), qint64(1));
    QCOMPARE(w.searched, 2); // "keep" and its file; skipped folders are not counted
    QVERIFY(w.sink.nodes.filter("skip").isEmpty());
}

void TestWalk::abbreviatedPaths() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "a/b/file.txt");
    makeFile(r + "top.txt");
    Walk w;
    w.root = r;
    w.abbreviate = true;
    w.run("txt");
    QVERIFY(w.sink.rows.contains("file.txt|txt|/.../a/b/|||0") ||
            w.sink.rows.contains("file.txt|txt|/.../a/b/||0"));
    QVERIFY(w.sink.rows.contains("top.txt|txt|/.../||0"));
}

void TestWalk::sizeBounds() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "k1023", 1023);
    makeFile(r + "k1024", 1024);
    makeFile(r + "k1025", 1025);
    Walk w;
    w.root = r;
    QCOMPARE(w.run({}, {}, {}, true, nullptr, "1k", "1k"), qint64(1));
    QVERIFY(w.sink.rows[0].startsWith("k1024|"));
}

void TestWalk::progressOnlyOnFiles() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    // Fifty folders: the count reaches 50 through a folder, which takes no step.
    for (int i = 0; i < 50; ++i) QDir().mkpath(QString("%1d%2").arg(r).arg(i));
    Walk w;
    w.root = r;
    w.run("zzz");
    QCOMPARE(w.searched, 50);
    QVERIFY(w.sink.steps.isEmpty());
    // A step at 50, 100, ... reached by files: texts and icons.
    QTemporaryDir many;
    for (int i = 0; i < 1000; ++i) makeFile(QString("%1/f%2").arg(many.path()).arg(i));
    Walk m;
    m.root = many.path() + "/";
    m.run();
    QCOMPARE(m.sink.steps.filter("found").size(), 20);
    QCOMPARE(m.sink.steps.filter("icon"), QStringList({"icon 2", "icon 1"}));
    QVERIFY(m.sink.steps.contains("found / searched:     150 / 150|  ---"));
}

void TestWalk::stopBetweenEntries() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (int i = 0; i < 800; ++i) makeFile(QString("%1a/f%2").arg(r).arg(i));
    for (int i = 0; i < 800; ++i) makeFile(QString("%1b/deep/f%2").arg(r).arg(i));
    Walk w;
    w.root = r;
    w.sink.atStep = [&w](qint64 searched) {
        if (searched == 1000) w.stop = true;
    };
    w.run();
    // The file that reached the step where the stop came was the last one examined.
    QCOMPARE(w.searched, 1000);
    QCOMPARE(w.found, 997); // three of the thousand were folders
    // Every folder on the way up ends with the count it reached.
    QVERIFY(w.sink.finished.contains(r + " 997 keep"));
    QCOMPARE(w.sink.finished.size(), 4);
    // A stop asked for before the walk: nothing happens at all.
    Walk s;
    s.root = r;
    s.stop = true;
    QCOMPARE(s.run(), qint64(0));
    QVERIFY(s.sink.finished.isEmpty());
}

void TestWalk::linkLoopAndDanglingLink() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "a/report.txt");
    QVERIFY(::symlink(encodeName(r + "a").constData(), encodeName(r + "a/back").constData()) == 0);
    QVERIFY(::symlink("nowhere", encodeName(r + "a/dangling report").constData()) == 0);
    Walk w;
    w.root = r;
    w.options.findFolders = true;
    w.run("");
    // "back" is listed and counted, but leads nowhere new.
    QVERIFY(w.sink.rows.contains("back|[Dir]|" + r + "a/|| (folder)"));
    QVERIFY(w.sink.rows.contains("dangling report||" + r + "a/||0"));
    QCOMPARE(w.searched, 4);
}

void TestWalk::unreadableFolderAsUser() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    QVERIFY(::chmod(encodeName(tmp.path()).constData(), 0755) == 0);
    makeFile(r + "locked/secret.txt");
    makeFile(r + "open/a.txt");
    makeFile(r + "z.txt");
    QVERIFY(::chmod(encodeName(r + "locked").constData(), 0) == 0);
    QVERIFY(::chmod(encodeName(r + "open").constData(), 0755) == 0);
    int pipefd[2];
    QVERIFY(::pipe(pipefd) == 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        Walk w;
        w.root = r;
        w.run();
        const QByteArray out =
            (w.sink.finished.join('\n') + "\n#" + QString::number(w.searched)).toUtf8();
        if (::write(pipefd[1], out.constData(), size_t(out.size())) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(pipefd[1]);
    QByteArray got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, n);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(encodeName(r + "locked").constData(), 0755);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString text = QString::fromUtf8(got);
    // The locked folder keeps its node as it was (no finish), the walk goes on.
    QVERIFY(!text.contains(r + "locked/"));
    QVERIFY(text.contains(r + "open/ 1 keep"));
    QVERIFY(text.endsWith("#4"));
}

void TestWalk::countsBeyond16Bits() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    QDir().mkpath(r + "many");
    for (int i = 0; i < 33000; ++i) {
        const int fd = ::open(encodeName(QString("%1many/f%2").arg(r).arg(i)).constData(),
                              O_WRONLY | O_CREAT, 0644);
        ::close(fd);
    }
    Walk w;
    w.root = r;
    QCOMPARE(w.run(), qint64(33000));
    QVERIFY(w.sink.finished.contains(r + "many/ 33000 keep"));
}

QTEST_GUILESS_MAIN(TestWalk)
#include "tst_walk.moc"
