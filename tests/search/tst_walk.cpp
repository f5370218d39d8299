#include "blockedlisting.h"
#include "engine/folderlist.h"
#include "engine/searchrunner.h"
#include "engine/walk.h"
#include "platform/folderread.h"
#include "platform/platform.h"

#include <QSignalSpy>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
    QList<std::int64_t> times; // each result's modification time, in the order of rows
    std::atomic<int> resultsSeen{0}; // to be read while the walk runs
    std::function<void(qint64 searched)> atStep;
    FolderWalk* walk = nullptr;
    ResultTexts texts;
    bool treeTexts = true; // off for trees so deep that paths per node would cost too much
    static QString text(std::string_view b) { return decodeName(b.data(), qsizetype(b.size())); }
    const ResultStore& store() const { return walk->store(); }
    void result(ResultStore::Index i) override {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << texts.cell(store(), i, gridColumn(c));
        rows << cells.join('|') + (store().isFolder(i) ? " (folder)" : "");
        times << store().modified(i);
        ++resultsSeen;
    }
    void folderNode(ResultStore::FolderIndex f, NodeKind kind) override {
        if (!treeTexts) return;
        nodes << QString("%1 > %2 [%3] %4")
                     .arg(text(store().folderPath(store().folderParent(f))),
                          text(store().folderPath(f)), text(store().folderName(f)),
                          kind == NodeKind::ResultFolder ? "result" : "folder");
    }
    void fileNode(ResultStore::Index i) override {
        if (!treeTexts) return;
        nodes << QString("%1 > %2 [%3] file")
                     .arg(text(store().folderPath(store().folder(i))), text(store().fullPath(i)),
                          sizeNodeText(store().size(i)) + text(store().name(i)));
    }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        if (!treeTexts) return;
        finished << QString("%1 %2 %3")
                        .arg(text(store().folderPath(f)))
                        .arg(count)
                        .arg(keep ? "keep" : "drop");
    }
    void progress(std::int64_t found, std::int64_t searched) override {
        steps << foundSearchedText(found, searched) + "|" + pelto::progressMarker(searched);
        if (atStep) atStep(searched);
    }
    void beat(std::int64_t n) override { steps << QString("beat %1").arg(n); }
    void error(const std::string& path, int err) override {
        errors << QString("%1: %2")
                      .arg(QString::fromUtf8(path.data(), qsizetype(path.size())))
                      .arg(err);
    }
};

struct Walk {
    WalkOptions options;
    bool abbreviate = false;
    QString root;
    Recorder sink;
    std::atomic<bool> stop{false};
    ContentsText contents;
    qint64 found = 0, searched = 0;
    qint64 run(const QString& all = {}, const QString& none = {}, const QString& any = {},
               bool recurse = true, FolderList* list = nullptr, const QString& min = {},
               const QString& max = {}) {
        WalkRequest request;
        request.rootPath = root;
        request.criteria = SearchCriteria::fromTexts(all, none, any, min, max);
        request.criteria.contents = contents;
        request.options = options;
        request.options.recurse = recurse;
        if (list)
            request.isSkipFolder = [skip = list->skipSet()](const QString& dir) {
                return skip.contains(dir);
            };
        sink.texts = ResultTexts(abbreviate, root);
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
    void nameOrder();
    void deepTreeWithFewDescriptors();
    void folderReplacedWhileAway();
    void linkWebEnteredOnce();
    void virtualFileSystemLinksAreFiles();
    void mountedInodesAreNotLoops();
    void unknownSizesFailBounds();
    void readAheadGivesTheSameWalk_data();
    void readAheadGivesTheSameWalk();
    void stopWhileReadAheadBlocks();
    void runnerGivesWhatTheWalkGives();
    void runnerHandsOverInSmallBatches();
    void runnerStopsWhileAListingBlocks();
    void runnerStopsAmongEmptyFolders();
    void runnerTellsAThreadItCannotStart();
    void contentsInTheWalksOrder();
    void contentsResultsKeepTheirMetadata();
    void runnerStopsInTheMiddleOfAFile();
    // No test leaves a worker behind that outlives what it uses.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(detachedThreadsRunning(), 0, 30000); }
};

namespace {
// A chain of `depth` folders named "d" below `top`, made with mkdirat and
// openat step by step (no path is ever longer than a name), with a file
// "fN.txt" in every folder whose depth N is a multiple of `every`.
void makeDeepChain(const QString& top, int depth, int every) {
    int fd = ::open(encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    for (int n = 1; n <= depth; ++n) {
        QVERIFY(::mkdirat(fd, "d", 0755) == 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        QVERIFY(next >= 0);
        fd = next;
        if (n % every == 0) {
            const QByteArray name = "f" + QByteArray::number(n) + ".txt";
            const int f = ::openat(fd, name.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(f >= 0);
            ::close(f);
        }
    }
    ::close(fd);
}

// Removes such a chain: down to its deepest folder by openat, then up again
// by "..", emptying each folder and removing it from the one above. No path
// is longer than a name, no more than two descriptors are open, and the
// process's working folder is left alone.
void removeDeepChain(const QString& top) {
    int fd = ::open(encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int depth = 0;
    for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
        ::close(fd);
        fd = next;
    }
    for (;; --depth) {
        const int listing = ::dup(fd);
        if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
            while (dirent* e = ::readdir(dir))
                if (e->d_type == DT_REG) ::unlinkat(fd, e->d_name, 0);
            ::closedir(dir);
        } else if (listing >= 0) {
            ::close(listing);
        }
        if (depth == 0) break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (up < 0) return;
        fd = up;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    ::close(fd);
}

// Runs `body` in a child process (as an unprivileged user when `asUser` and
// the test runs as root) and returns what it wrote.
QByteArray inChild(const std::function<QByteArray()>& body, bool asUser = false) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        if (asUser && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const QByteArray out = body();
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += "\n(child failed)";
    return got;
}
} // namespace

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
        QString("%1sub/deep/ > %1sub/deep/report3.md [4.7 Gb  report3.md] file").arg(r)));
    QVERIFY(
        w.sink.nodes.contains(QString("%1sub/ > %1sub/Report Folder/ [Report Folder] result").arg(r)));
    QVERIFY(w.sink.nodes.contains(QString("%1 > %1empty/ [empty] folder").arg(r)));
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
    // Asked for, a hidden folder is searched like any other.
    Walk h;
    h.root = r;
    h.options.findFolders = true;
    h.options.hiddenFolders = true;
    QCOMPARE(h.run("report"), qint64(5));
    QCOMPARE(h.searched, 11); // .git and its report counted too
    QVERIFY(h.sink.rows.contains("report.txt|txt|" + r + ".git/||0"));
    QVERIFY(h.sink.finished.contains(r + ".git/ 1 keep"));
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
    QCOMPARE(m.sink.steps.filter("beat"), QStringList({"beat 1", "beat 2"}));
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
    const QByteArray got = inChild(
        [&] {
            Walk w;
            w.root = r;
            w.run();
            return (w.sink.finished.join('\n') + "\n#" + QString::number(w.searched)).toUtf8();
        },
        true);
    ::chmod(encodeName(r + "locked").constData(), 0755);
    QVERIFY(!got.endsWith("(child failed)"));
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

void TestWalk::nameOrder() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (const char* name : {"b.txt", "A.txt", "a.txt", "C.txt", "\xc3\xa9.txt", "_x.txt"})
        makeFile(r + QString::fromUtf8(name));
    for (const char* name : {"Zeta", "alpha", "Beta"}) makeFile(r + name + "/in.txt");
    Walk w;
    w.root = r;
    w.run("txt");
    QStringList names;
    for (const QString& row : w.sink.rows)
        names << row.section('|', 0, 0) + "@" + row.section('|', 2, 2).mid(r.size());
    // Without regard to case first, then with it; subfolders walked in the same order.
    QCOMPARE(names,
             QStringList({"_x.txt@", "A.txt@", "a.txt@", "in.txt@alpha/", "b.txt@", "in.txt@Beta/",
                          "C.txt@", "in.txt@Zeta/", QString::fromUtf8("\xc3\xa9.txt@")}));
    // The folder tree lists subfolders in the same order.
    QStringList folders;
    QVERIFY(listSubfolders(r, folders));
    QCOMPARE(folders, QStringList({"alpha", "Beta", "Zeta"}));
}

void TestWalk::deepTreeWithFewDescriptors() {
    // 25,000 folders deep, with 50 files: every one is found, with no more
    // than 256 descriptors allowed to the process.
    QTemporaryDir tmp;
    const int depth = 25000;
    makeDeepChain(tmp.path(), depth, 500);
    const QByteArray got = inChild([&] {
        struct rlimit rl {
            256, 256
        };
        ::setrlimit(RLIMIT_NOFILE, &rl);
        Walk w;
        w.root = tmp.path() + "/";
        w.sink.treeTexts = false;
        w.run("*.txt");
        return QByteArray::number(w.found) + " " + QByteArray::number(w.searched) + " " +
               w.sink.errors.join(',').toUtf8() + "|" +
               w.sink.rows.last().section('|', 0, 0).toUtf8();
    });
    removeDeepChain(tmp.path());
    // In walk order: a folder's "d" comes before its file, so the deepest file is found first.
    QCOMPARE(got, QByteArray("50 25050 |f500.txt"));
}

void TestWalk::folderReplacedWhileAway() {
    // Deep down the walk keeps only the nearest levels' folders open and
    // opens the others again by name when it comes back up. A folder that
    // another has replaced meanwhile is not walked on as if it were the one
    // it left: the walk tells it and goes on without it.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeDeepChain(tmp.path(), 70, 1000);
    const QString six = r + QString("d/").repeated(6);
    makeFile(six + "e/found.txt");
    struct stat deepest;
    QVERIFY(::stat(encodeName(r + QString("d/").repeated(70)).constData(), &deepest) == 0);
    // While the walk reads the deepest folder, the third level moves aside
    // and a new one takes its name, with the same way down to a folder "e".
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    setListingHook([=](int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_ino != deepest.st_ino || replaced->exchange(true))
            return;
        ::rename(encodeName(r + "d/d/d").constData(), encodeName(r + "d/d/gone").constData());
        QDir().mkpath(six + "e");
        ::close(::open(encodeName(six + "e/impostor.txt").constData(), O_WRONLY | O_CREAT, 0644));
    });
    const auto unhook = qScopeGuard([] { setListingHook({}); });
    Walk w;
    w.root = r;
    w.sink.treeTexts = false;
    w.run("*.txt");
    QVERIFY(replaced->load());
    QCOMPARE(w.sink.rows, QStringList());
    QCOMPARE(w.sink.errors, QStringList(QString("%1d/d/d/: %2").arg(r).arg(ESTALE)));
}

void TestWalk::linkWebEnteredOnce() {
    // Twelve folders, each with a file and links to all the others: every
    // folder is entered once, every link shows like an empty folder.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    const int n = 12;
    for (int i = 0; i < n; ++i) makeFile(QString("%1f%2/file%2.txt").arg(r).arg(i));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j)
                QVERIFY(
                    ::symlink(encodeName(QString("%1f%2").arg(r).arg(j)).constData(),
                              encodeName(QString("%1f%2/to%3").arg(r).arg(i).arg(j)).constData()) ==
                    0);
    // And more folders than the first table of folders entered holds, each
    // with a file, each reached again through a link from "zz".
    const int m = 300;
    for (int i = 0; i < m; ++i) makeFile(QString("%1e%2/file.txt").arg(r).arg(i));
    makeFile(r + "zz/other");
    for (int i = 0; i < m; ++i)
        QVERIFY(::symlink(encodeName(QString("%1e%2").arg(r).arg(i)).constData(),
                          encodeName(QString("%1zz/to%2").arg(r).arg(i)).constData()) == 0);
    Walk w;
    w.root = r;
    QCOMPARE(w.run("file*"), qint64(n + m));
    // Each folder: its file and its eleven links, all examined; each link
    // leads to a folder entered already (or about to be, from the root).
    // Then the root's other folders, their files, and "zz" with its links.
    QCOMPARE(w.searched, qint64(n + n * n + 3 * m + 2));
    QCOMPARE(w.sink.rows.size(), n + m);
    QVERIFY(w.sink.errors.isEmpty());
}

void TestWalk::virtualFileSystemLinksAreFiles() {
    // In /proc a process's "cwd" and "root" are links to folders: listed like
    // files, never walked (the walk would otherwise search the whole disk).
    Walk w;
    w.root = QStringLiteral("/proc/self/");
    w.run({}, {}, "cwd root");
    QVERIFY(!w.sink.rows.isEmpty());
    for (const QString& row : w.sink.rows) {
        QVERIFY2(!row.endsWith("(folder)"), qPrintable(row));
        QVERIFY2(!row.section('|', 2, 2).contains("/cwd/"), qPrintable(row));
    }
    QVERIFY(w.sink.rows.filter(QRegularExpression("^cwd\\|\\|/proc/self/\\|")).size() == 1);
}

void TestWalk::mountedInodesAreNotLoops() {
    // Two small file systems, one mounted inside the other: their folders
    // have the same inode numbers, on different devices.
    if (::geteuid() != 0) QSKIP("mounting file system images needs root");
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    auto sh = [](const QString& cmd) { return ::system(cmd.toLocal8Bit().constData()) == 0; };
    for (const char* img : {"outer.img", "inner.img"})
        if (!sh(QString("truncate -s 4M %1%2 && mkfs.ext4 -q -F %1%2 >/dev/null 2>&1").arg(r, img)))
            QSKIP("mkfs.ext4 is not available");
    QDir().mkpath(r + "m");
    if (!sh(QString("mount -o loop %1outer.img %1m 2>/dev/null").arg(r)))
        QSKIP("loop mounts are not available here");
    QDir().mkpath(r + "m/a");
    bool inner = sh(QString("mount -o loop %1inner.img %1m/a 2>/dev/null").arg(r));
    if (inner) {
        QDir().mkpath(r + "m/a/b/c");
        makeFile(r + "m/a/b/c/deep.txt");
        makeFile(r + "m/a/top.txt");
        Walk w;
        w.root = r + "m/";
        w.run("*.txt");
        QCOMPARE(w.found, qint64(2));
        sh(QString("umount %1m/a").arg(r));
    }
    sh(QString("umount %1m").arg(r));
    if (!inner) QSKIP("a second loop mount is not available here");
}

void TestWalk::unknownSizesFailBounds() {
    // A folder that can be listed but not entered: its files' sizes cannot
    // be read. They are results without bounds (with no size shown) and fail
    // every bound; each such entry and every unreadable folder is an error.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    QVERIFY(::chmod(encodeName(tmp.path()).constData(), 0755) == 0);
    makeFile(r + "listonly/a.txt", 10);
    makeFile(r + "closed/b.txt", 10);
    QVERIFY(::chmod(encodeName(r + "listonly").constData(), 0444) == 0);
    QVERIFY(::chmod(encodeName(r + "closed").constData(), 0) == 0);
    const QByteArray got = inChild(
        [&] {
            QByteArray out;
            for (const char* max : {"", "1k"}) {
                Walk w;
                w.root = r;
                w.run("txt", {}, {}, true, nullptr, {}, QString::fromLatin1(max));
                out +=
                    w.sink.rows.join(';').toUtf8() + "#" + w.sink.errors.join(';').toUtf8() + "\n";
            }
            return out;
        },
        true);
    ::chmod(encodeName(r + "listonly").constData(), 0755);
    ::chmod(encodeName(r + "closed").constData(), 0755);
    const QString text = QString::fromUtf8(got);
    const QString errors = QString("%1closed/: %2;%1listonly/a.txt: %2").arg(r).arg(EACCES);
    QCOMPARE(text, QString("a.txt|txt|%1listonly/||#%2\n#%2\n").arg(r, errors));
}

namespace {
// Every listing waits a few milliseconds, as on a network mount: the walk
// soon starts its read-ahead. A folder may be held (by inode) until release.
// The helpers that read ahead may still be in the hook when this ends: what
// they use is shared with them.
class SlowListings {
public:
    explicit SlowListings(ino_t held = 0) : m_state(std::make_shared<State>()) {
        setListingHook([state = m_state, held](int fd) {
            ::usleep(2000);
            struct stat s;
            if (!held || ::fstat(fd, &s) != 0 || s.st_ino != held) return;
            std::unique_lock<std::mutex> lock(state->mutex);
            state->blocked = true;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->released; });
        });
    }
    ~SlowListings() {
        release();
        setListingHook({});
    }
    bool waitBlocked() {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->cv.wait_for(lock, std::chrono::seconds(10),
                                    [this] { return m_state->blocked; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool blocked = false, released = false;
    };
    std::shared_ptr<State> m_state;
};
} // namespace

void TestWalk::readAheadGivesTheSameWalk_data() {
    // Each tree is walked once alone and once with the read-ahead on: what
    // the walk tells must not change in any detail.
    QTest::addColumn<QString>("tree"); // what makeReadAheadTree builds
    QTest::addColumn<bool>("contents");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<bool>("noThreads"); // the system refuses every helper
    QTest::newRow("wide, a skipped folder, a link") << "wide" << false << false << false;
    QTest::newRow("deep and branching") << "deep" << false << false << false;
    QTest::newRow("contents of folders") << "deep" << true << false << false;
    QTest::newRow("links back up and across") << "loops" << false << false << false;
    QTest::newRow("folders that fail to list or to open") << "unreadable" << false << true << false;
    // Fast listings, but a size to look up for every entry: on two cores
    // helpers share those lookups with the walk.
    QTest::newRow("every size looked up") << "sized" << false << false << false;
    // A process limit: the walk goes on alone.
    QTest::newRow("no helper can be started") << "deep" << false << false << true;
}

void TestWalk::readAheadGivesTheSameWalk() {
    QFETCH(QString, tree);
    QFETCH(bool, contents);
    QFETCH(bool, asUser);
    QFETCH(bool, noThreads);
    QTemporaryDir tmp, data;
    const QString r = tmp.path() + "/";
    QVERIFY(::chmod(encodeName(tmp.path()).constData(), 0755) == 0);
    FolderList list(data.path());
    auto link = [&](const QString& to, const QString& at) {
        QVERIFY(::symlink(encodeName(r + to).constData(), encodeName(r + at).constData()) == 0);
    };
    QStringList locked; // folders closed to the user (0), or that it may list only (0444)
    if (tree == "wide") {
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 4; ++j)
                makeFile(QString("%1p%2/q%3/report%4.txt").arg(r).arg(i).arg(j).arg(i * j), i + j);
        makeFile(r + ".hidden/report.txt");
        makeFile(r + "p3/skipped/report.txt");
        link("p1", "p7/link");
        QVERIFY(list.append("skip", r + "p3/skipped/", "skipped"));
    } else if (tree == "deep") {
        // Three branches at every level of a chain 24 deep, with a report
        // and another file in each: the read-ahead has to run far below the
        // walk. Below "d5 report" all are results with contents of folders.
        QString path = r;
        for (int d = 0; d < 24; ++d) {
            for (int b = 0; b < 3; ++b) {
                const QString x = QString("%1b%2/x%3/").arg(path).arg(b).arg(d % 5);
                makeFile(x + QString("report%1.txt").arg(d), d + b);
                makeFile(x + QString("other%1.txt").arg(d), 100 + d + b);
            }
            makeFile(path + "other.txt", d);
            path += d == 5 ? QString("d%1 report/").arg(d) : QString("d%1/").arg(d);
        }
    } else if (tree == "loops") {
        for (int i = 0; i < 12; ++i) makeFile(QString("%1f%2/g/report%2.txt").arg(r).arg(i), i);
        for (int i = 0; i < 12; ++i) {
            link(QString("f%1").arg((i + 5) % 12), QString("f%1/g/across").arg(i));
            link(QString("f%1").arg(i), QString("f%1/g/up").arg(i));
        }
        link(".", "f3/root");
        link("f9/g", "a");
    } else if (tree == "unreadable") {
        for (int i = 0; i < 30; ++i) makeFile(QString("%1p%2/q/report%2.txt").arg(r).arg(i), i);
        makeFile(r + "p4/closed/report.txt");
        makeFile(r + "p11/q/closed/report.txt");
        makeFile(r + "p20/listonly/report.txt");
        locked << "p4/closed"
               << "p11/q/closed"
               << "p20/listonly";
        for (const QString& f : locked)
            QVERIFY(::chmod(encodeName(r + f).constData(), f.endsWith("listonly") ? 0444 : 0) == 0);
    } else if (tree == "sized") {
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 6; ++j)
                for (int k = 0; k < 50; ++k)
                    makeFile(QString("%1p%2/q%3/report%4.txt").arg(r).arg(i).arg(j).arg(k),
                             i + j + k);
    }
    // Alone: on one core, with fast listings. Ahead: with slow listings, or
    // for the sizes on every core, telling whether a helper read a folder.
    auto walkOnce = [&](bool ahead) {
        if (!ahead) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0) return QByteArray("no affinity");
        }
        if (ahead && noThreads) failThreadStarts(1 << 30);
        std::unique_ptr<SlowListings> slowed(ahead && tree != "sized" ? new SlowListings : nullptr);
        const std::thread::id walker = std::this_thread::get_id();
        // Shared: a helper may still be in the hook when this ends.
        const auto helped = std::make_shared<std::atomic<bool>>(false);
        if (ahead && tree == "sized")
            setListingHook([helped, walker](int) {
                if (std::this_thread::get_id() != walker) *helped = true;
            });
        const auto unhook = qScopeGuard([&] {
            if (!slowed) setListingHook({});
        });
        Walk w;
        w.root = r;
        w.options.findFolders = true;
        w.options.contentsOfFolders = contents;
        w.run("report", {}, {}, true, tree == "wide" ? &list : nullptr);
        return (QStringList() << w.sink.rows << w.sink.nodes << w.sink.finished << w.sink.steps
                              << w.sink.errors << QString::number(w.searched))
                   .join('\n')
                   .toUtf8() +
               (*helped ? "\n(helped)" : "");
    };
    const QByteArray alone = inChild([&] { return walkOnce(false); }, asUser);
    QByteArray ahead = inChild([&] { return walkOnce(true); }, asUser);
    for (const QString& f : locked) ::chmod(encodeName(r + f).constData(), 0755);
    QVERIFY(alone.contains("report"));
    if (asUser) QVERIFY(alone.contains(QByteArray::number(EACCES)));
    if (tree == "sized") {
        cpu_set_t cores;
        if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 2)
            QVERIFY2(ahead.endsWith("\n(helped)"), "no helper looked up sizes");
        ahead.replace("\n(helped)", "");
    }
    QCOMPARE(ahead, alone);
}

void TestWalk::stopWhileReadAheadBlocks() {
    // A helper stuck in the listing of a folder the walk has yet to reach:
    // the walk goes on up to that folder, and a stop then ends it at once,
    // with every folder on the way up finished.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (int i = 0; i < 20; ++i)
        makeFile(QString("%1a%2/b/found%2.txt").arg(r).arg(i, 2, 10, QChar('0')));
    makeFile(r + "z/stuck/never.txt");
    struct stat stuck;
    QVERIFY(::stat(encodeName(r + "z/stuck").constData(), &stuck) == 0);
    SlowListings slowed(stuck.st_ino);
    Walk w;
    w.root = r;
    std::atomic<bool> done{false};
    std::thread walker([&] {
        w.run("found");
        done = true;
    });
    const auto cleanup = qScopeGuard([&] {
        slowed.release();
        walker.join();
    });
    QVERIFY(slowed.waitBlocked());
    // All twenty are found while the stuck listing waits.
    QTRY_COMPARE_WITH_TIMEOUT(w.sink.resultsSeen.load(), 20, 30000);
    QTest::qWait(100);
    QVERIFY(!done);
    w.stop = true;
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    QCOMPARE(w.found, qint64(20));
    QCOMPARE(w.sink.finished.last(), r + " 20 keep");
}

namespace {
// Everything a runner hands over, put together as the window does.
struct Collected {
    ResultStore store;
    std::vector<WalkBatch::TreeEvent> tree;
    qint64 lastStep = 0;
    int batches = 0;
    qint64 largest = 0; // results in the largest batch
    void take(SearchRunner& runner) {
        for (WalkBatch& b : runner.takeBatches()) {
            ++batches;
            largest = std::max(largest, qint64(b.results.count() - b.results.resultBase()));
            if (b.stepped) lastStep = b.stepSearched;
            tree.insert(tree.end(), b.tree.begin(), b.tree.end());
            store.append(std::move(b.results));
        }
    }
    qint64 found = 0, searched = 0; // the runner's counts at the end
};

// Runs a search to its end, taking its batches as they come.
void runToEnd(const WalkRequest& request, Collected& got) {
    SearchRunner runner;
    QObject::connect(&runner, &SearchRunner::batchesReady, &runner, [&] { got.take(runner); });
    QSignalSpy finished(&runner, &SearchRunner::finished);
    runner.start(request);
    QVERIFY(finished.wait(30000));
    got.take(runner);
    got.found = runner.foundCount();
    got.searched = runner.searchedCount();
}
} // namespace

void TestWalk::runnerGivesWhatTheWalkGives() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (int i = 0; i < 300; ++i) makeFile(QString("%1d%2/f%3.txt").arg(r).arg(i % 7).arg(i), i);
    Walk direct;
    direct.root = r;
    direct.options.findFolders = true;
    direct.run("1");

    WalkRequest request;
    request.rootPath = r;
    request.criteria.names = NameTerms("1", {}, {});
    request.options.recurse = request.options.findFolders = true;
    Collected got;
    runToEnd(request, got);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(got.found, direct.found);
    QCOMPARE(got.searched, direct.searched);
    QStringList rows;
    const ResultTexts texts(false, r);
    for (ResultStore::Index i = 0; i < got.store.count(); ++i) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << texts.cell(got.store, i, gridColumn(c));
        rows << cells.join('|') + (got.store.isFolder(i) ? " (folder)" : "");
    }
    QCOMPARE(rows, direct.sink.rows);
    qint64 files = 0, finishes = 0;
    for (const auto& e : got.tree) {
        files += e.kind == WalkBatch::TreeEvent::File;
        finishes += e.kind == WalkBatch::TreeEvent::Finish;
    }
    QCOMPARE(finishes, qint64(direct.sink.finished.size()));
    QCOMPARE(files + 0, qint64(direct.sink.nodes.filter(QRegularExpression(" file$")).size()));
    QCOMPARE(got.lastStep, qint64(300));
}

void TestWalk::runnerHandsOverInSmallBatches() {
    // However fast the walk, a batch holds at most kBatchResults results:
    // the window applies one between two events.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    const int n = 2 * SearchRunner::kBatchResults + 1;
    for (int i = 0; i < n; ++i) makeFile(QString("%1d%2/f%3").arg(r).arg(i % 10).arg(i));
    WalkRequest request;
    request.rootPath = r;
    request.options.recurse = true;
    Collected got;
    runToEnd(request, got);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(got.store.count(), qint64(n));
    QVERIFY(got.batches >= 3);
    QVERIFY(got.largest <= SearchRunner::kBatchResults);
}

void TestWalk::runnerStopsWhileAListingBlocks() {
    // A folder whose listing never returns until the test lets it: the stop
    // ends the search all the same, and what was found before stays.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    makeFile(r + "a/found.txt");
    makeFile(r + "b/stuck/never.txt");
    struct stat stuck;
    QVERIFY(::stat(encodeName(r + "b/stuck").constData(), &stuck) == 0);
    {
        testing::BlockedListingOf stalled(stuck.st_ino);
        SearchRunner runner;
        Collected got;
        connect(&runner, &SearchRunner::batchesReady, this, [&] { got.take(runner); });
        QSignalSpy finished(&runner, &SearchRunner::finished);
        WalkRequest request;
        request.rootPath = r;
        request.options.recurse = true;
        runner.start(request);
        QVERIFY(stalled.waitBlocked());
        runner.stop();
        QVERIFY(finished.wait(30000));
        QVERIFY(!runner.running());
        QVERIFY(stalled.blocked()); // the listing is still blocked
        got.take(runner);
        QCOMPARE(got.store.count(), ResultStore::Index(1));
        QCOMPARE(QByteArray(got.store.name(0).data(), 9), QByteArray("found.txt"));
    }
    // The worker let go of ends on its own once its listing returns.
    QTRY_COMPARE_WITH_TIMEOUT(detachedThreadsRunning(), 0, 30000);
}

void TestWalk::runnerTellsAThreadItCannotStart() {
    // The system refuses the walk's thread (a process limit): the search
    // ends at once, empty, and says why, instead of ending the program.
    QTemporaryDir tmp;
    makeFile(tmp.path() + "/a.txt");
    failThreadStarts(1);
    const auto reset = qScopeGuard([] { failThreadStarts(-1); });
    WalkRequest request;
    request.rootPath = tmp.path() + "/";
    Collected got;
    SearchRunner runner;
    QSignalSpy finished(&runner, &SearchRunner::finished);
    runner.start(request);
    QVERIFY(finished.wait(30000));
    QVERIFY(!runner.running());
    QCOMPARE(runner.failure(), QString::fromLocal8Bit(std::strerror(EAGAIN)));
    QCOMPARE(runner.takeBatches().size(), size_t(0));
    // The next search runs as usual.
    runToEnd(request, got);
    QCOMPARE(got.store.count(), ResultStore::Index(1));
}

void TestWalk::runnerStopsAmongEmptyFolders() {
    // 20,000 empty folders: no file ever reaches a progress step, yet a stop
    // ends the walk at once.
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (int i = 0; i < 20000; ++i)
        QVERIFY(::mkdir(encodeName(QString("%1e%2").arg(r).arg(i)).constData(), 0755) == 0);
    // Shared with a worker that may still list after a stop let go of it.
    struct Counted {
        std::atomic<int> listed{0};
        std::atomic<bool> wanted{false};
    };
    const auto counted = std::make_shared<Counted>();
    std::atomic<bool>& wanted = counted->wanted;
    setListingHook([counted](int) {
        if (++counted->listed == 100) counted->wanted = true;
    });
    SearchRunner runner;
    Collected got;
    connect(&runner, &SearchRunner::batchesReady, this, [&] { got.take(runner); });
    QSignalSpy finished(&runner, &SearchRunner::finished);
    WalkRequest request;
    request.rootPath = r;
    request.options.recurse = true;
    runner.start(request);
    QTRY_VERIFY_WITH_TIMEOUT(wanted.load(), 30000);
    runner.stop();
    QVERIFY(finished.wait(30000));
    setListingHook({});
    got.take(runner);
    QVERIFY(runner.searchedCount() < 20000);
    QVERIFY(runner.searchedCount() >= 99);
}

// A search of contents tells what the walk tells in the walk's order, with
// the counts of the folders that hold results, whether the files are read by
// workers or (when no thread can start) by the walk itself.
void TestWalk::contentsInTheWalksOrder() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    for (int i = 0; i < 400; ++i) {
        const QString path = QString("%1d%2/e%3/f%4.txt").arg(r).arg(i % 5).arg(i % 3).arg(i);
        makeFile(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (i % 11 == 0) f.write(QByteArray(200000, 'x') + '\n'); // keeps a worker busy
        if (i % 4 == 0) f.write("a Needle\n");
    }
    Walk workers, alone;
    for (Walk* w : {&workers, &alone}) {
        w->root = r;
        w->options.findFolders = true; // folders are still no results
        w->contents = ContentsText("needle", {});
    }
    workers.run();
    failThreadStarts(1000);
    alone.run();
    failThreadStarts(-1);
    QCOMPARE(workers.found, 100);
    QCOMPARE(workers.sink.rows, alone.sink.rows);
    QCOMPARE(workers.sink.nodes, alone.sink.nodes);
    QCOMPARE(workers.sink.finished, alone.sink.finished);
    QVERIFY(workers.sink.finished.contains(r + " 100 keep"));
    QVERIFY(workers.sink.finished.contains(r + "d0/ 20 keep"));
    QVERIFY(workers.sink.finished.contains(r + "d0/e0/ 7 keep"));
    for (const QString& row : workers.sink.rows) QVERIFY(!row.endsWith("(folder)"));
}

// Without a size or a date asked, a search of contents looks no file up by
// name: a result's size and time come from the reading of it. They are what
// the lookups give when a bound makes the walk look every file up, through a
// link too; a FIFO is still never opened.
void TestWalk::contentsResultsKeepTheirMetadata() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    constexpr std::int64_t kTime = 978307200; // 2001-01-01
    QFile a(r + "a.txt");
    QVERIFY(a.open(QIODevice::WriteOnly));
    a.write("first line\na needle\n" + QByteArray(2980, 'x'));
    a.close();
    makeFile(r + "b.txt", 100);
    const timespec times[2] = {{kTime, 0}, {kTime, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, encodeName(r + "a.txt").constData(), times, 0), 0);
    QCOMPARE(::symlink("a.txt", encodeName(r + "to-a").constData()), 0);
    QCOMPARE(::mkfifo(encodeName(r + "pipe").constData(), 0644), 0);
    Walk plain, bounded;
    for (Walk* w : {&plain, &bounded}) {
        w->root = r;
        w->contents = ContentsText("needle", {});
    }
    QCOMPARE(plain.run(), qint64(2));
    QCOMPARE(bounded.run({}, {}, {}, true, nullptr, {}, "99999"), qint64(2));
    QCOMPARE(plain.sink.rows, QStringList({"a.txt|txt|" + r + "|3,000|3000", "to-a||" + r + "|3,000|3000"}));
    QCOMPARE(plain.sink.rows, bounded.sink.rows);
    QCOMPARE(plain.sink.times, QList<std::int64_t>({kTime, kTime}));
    QCOMPARE(bounded.sink.times, plain.sink.times);
}

// Stop in the middle of files far bigger than can be read in the time: the
// search ends, and so do its workers, long before the files' end. There is
// one more file than workers, so that the walk's own thread reads one too.
void TestWalk::runnerStopsInTheMiddleOfAFile() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/";
    constexpr qint64 kSize = qint64(1) << 40; // a terabyte of holes: zeros, read as binary
    const int files = int(std::max(2u, std::thread::hardware_concurrency()) + 1);
    for (int i = 0; i < files; ++i) makeFile(r + QString("big%1.bin").arg(i), kSize);
    WalkRequest request;
    request.rootPath = r;
    request.criteria.contents = ContentsText("needle", {false, false, true});
    SearchRunner runner;
    QSignalSpy finished(&runner, &SearchRunner::finished);
    runner.start(request);
    QTRY_VERIFY_WITH_TIMEOUT(runner.bytesRead() > 0, 30000);
    QVERIFY(finished.isEmpty());
    runner.stop();
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    QCOMPARE(runner.foundCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(detachedThreadsRunning(), 0, 30000);
    QVERIFY(runner.bytesRead() < kSize);
}

QTEST_GUILESS_MAIN(TestWalk)
#include "tst_walk.moc"
