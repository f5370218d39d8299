/*
 * Qt Test cases for FolderList, which keeps "folders.dat" in a given directory, one line per
 * folder holding a kind, a path and a name separated by commas. Each case makes a temporary
 * directory, writes raw list bytes with writeFile, builds a FolderList on that directory, and
 * checks its queries, appends, removals and link listing against exact file bytes and the messages
 * the library reports. init routes every report into the messages member, so a case can count
 * reports and compare their text. cleanup removes both hooks so neither outlives the case that
 * installed it.
 */
#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelto;

namespace {
// Truncate makes a later write replace the whole list, which the cases that rewrite the list
// between queries rely on. A failed open makes QVERIFY return from this helper only; the test is
// still marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// Yields a marker instead of empty bytes, so a list that vanished never compares equal to an
// expected empty or unchanged list.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// messages collects the text of each report in the order made, cleared before every test function
// and data row.
class TestFolderList : public QObject {
    Q_OBJECT
    QStringList messages;
private Q_SLOTS:
    // Runs before each case and row, so message counts in every case start from zero.
    void init() {
        messages.clear();
        setMessageHook([this](const QString& text, const QString&) { messages << text; });
    }
    // The fault hook in rewriteFaultsKeepTheList captures that case's locals by reference, so it
    // must not be left installed once the case returns.
    void cleanup() {
        setMessageHook(nullptr);
        setFaultHook(nullptr);
    }
    void queries_data();
    void queries();
    void missingList();
    void appendCreatesAndKeepsLines();
    void appendRefusesLineBreaks();
    void removal();
    void removalOfNothing();
    void commaInPath();
    void rewriteFaultsKeepTheList_data();
    void rewriteFaultsKeepTheList();
    void unreadableList_data();
    void unreadableList();
    void unreadableListAsUser();
    void idleEventLoopEndsACommand();
    void longLines_data();
    void longLines();
    void crOnlyList();
    void symlinkedList();
    void readOnlyList();
    void skipSet();
    void indexAgreesWithLineRule();
    void persistentLinks_data();
    void persistentLinks();
    void cacheSeesChanges();
};

// Rows give the raw file, the kind and folder asked about and the expected answer. The kind and
// the path must match exactly and case-sensitively, the name takes no part, and CRLF, lone LF and
// a missing last ending all end a line.
void TestFolderList::queries_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("answer");
    // Shared by the first three rows; the third asks for the kind of the other line's path.
    const QByteArray two = "persistent,/home/ann/Work/,Work\r\nskip,/home/ann/Work/Old/,Old\r\n";
    QTest::newRow("skip line") << two << "skip"
                               << "/home/ann/Work/Old/" << true;
    QTest::newRow("persistent line") << two << "persistent"
                                     << "/home/ann/Work/" << true;
    QTest::newRow("other kind") << two << "skip"
                                << "/home/ann/Work/" << false;
    QTest::newRow("capital kind") << QByteArray("SKIP,/w/,w\r\n") << "skip"
                                  << "/w/" << false;
    QTest::newRow("capital first letter") << QByteArray("Skip,/w/,w\r\n") << "skip"
                                          << "/w/" << false;
    QTest::newRow("paths compare exactly") << QByteArray("skip,/W/,w\r\n") << "skip"
                                           << "/w/" << false;
    // The name holds a comma, yet the path still matches.
    QTest::newRow("name plays no part") << QByteArray("skip,/w/,anything, really\r\n") << "skip"
                                        << "/w/" << true;
    QTest::newRow("no line ending at the end") << QByteArray("skip,/a/,a\r\nskip,/b/,b") << "skip"
                                               << "/b/" << true;
    QTest::newRow("lone LF") << QByteArray("skip,/a/,a\nskip,/b/,b\n") << "skip"
                             << "/b/" << true;
    // A path is matched whole: "/a/" is only the start of "/a/b/", so the answer is false.
    QTest::newRow("prefix is not a match") << QByteArray("skip,/a/b/,b\r\n") << "skip"
                                           << "/a/" << false;
    QTest::newRow("malformed line passed over") << QByteArray("garbage\r\nskip,/a/,a\r\n") << "skip"
                                                << "/a/" << true;
    QTest::newRow("empty file") << QByteArray() << "skip"
                                << "/a/" << false;
}

// No row may produce a report, not even the malformed or empty ones.
void TestFolderList::queries() {
    QFETCH(QByteArray, file);
    QFETCH(QString, kind);
    QFETCH(QString, dir);
    QFETCH(bool, answer);
    QTemporaryDir tmp;
    writeFile(tmp.filePath("folders.dat"), file);
    FolderList list(tmp.path());
    QCOMPARE(list.query(kind, dir), answer);
    QVERIFY(messages.isEmpty());
}

// A missing list answers false to every query, lists no links and reports nothing; the first
// append then creates it.
void TestFolderList::missingList() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(!list.isPersistentFolder("/a/"));
    // Starts true so the check below proves that persistentLinks set it to false.
    bool complete = true;
    QVERIFY(list.persistentLinks(&complete).isEmpty());
    QVERIFY(!complete);
    QVERIFY(messages.isEmpty());
    // A fixed umask of 022 makes the expected mode 0644 deterministic; the old mask is restored
    // right after.
    const mode_t mask = ::umask(022);
    QVERIFY(list.append("skip", "/a/", "a"));
    ::umask(mask);
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\n"));
    // Created with the user's normal permissions, beside nothing else.
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(list.listPath()).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
    // Only the list itself is in the directory, so no scratch file was left behind.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"folders.dat"});
    QVERIFY(list.isSkipFolder("/a/"));
}

void TestFolderList::appendCreatesAndKeepsLines() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    // A last line without its ending is not joined to the new one.
    writeFile(list.listPath(), "persistent,/w/,Work");
    QVERIFY(list.append("skip", "/w/Old/", "Old"));
    QCOMPARE(readFile(list.listPath()), QByteArray("persistent,/w/,Work\r\nskip,/w/Old/,Old\r\n"));
    QVERIFY(list.isPersistentFolder("/w/"));
    QVERIFY(list.isSkipFolder("/w/Old/"));
    // A name that is not valid UTF-8 is written as its bytes.
    const QString odd = decodeName(QByteArray("/w/caf\xe9/"));
    QVERIFY(list.append("skip", odd, "x"));
    QVERIFY(readFile(list.listPath()).endsWith("skip,/w/caf\xe9/,x\r\n"));
    QVERIFY(list.isSkipFolder(odd));
}

// An append whose path or name holds CR or LF is refused, each refusal is reported, and the list
// is left as it was.
void TestFolderList::appendRefusesLineBreaks() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\n");
    // A folder named so that its line would plant a persistent entry.
    QVERIFY(!list.append("skip", "/evil\r\npersistent,/etc/,etc/", "x"));
    QVERIFY(!list.append("skip", "/b/", "two\nlines"));
    // One report for each of the two refused appends.
    QCOMPARE(messages.size(), 2);
    QVERIFY(messages[0].startsWith("It was an error: "));
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\n"));
    QVERIFY(!list.isPersistentFolder("/etc/"));
}

// Removing a kind and path drops every line that has both, and keeps the persistent line with the
// same path and the line that cannot be split, in their order.
void TestFolderList::removal() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(),
              "skip,/a/,a\r\npersistent,/a/,A\r\nskip,/b/,b\r\nskip,/a/,again\r\nodd line\r\n");
    QCOMPARE(list.remove("skip", "/a/"), FolderList::RemoveResult::Removed);
    QVERIFY(messages.isEmpty());
    // Both skip lines gone, the rest in its order.
    QCOMPARE(readFile(list.listPath()),
             QByteArray("persistent,/a/,A\r\nskip,/b/,b\r\nodd line\r\n"));
    QVERIFY(!list.isSkipFolder("/a/"));
    // The rewrite goes through the scratch file, which must not remain after it succeeds.
    QVERIFY(!QFile::exists(list.scratchPath()));
}

void TestFolderList::removalOfNothing() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\npersistent,/b/,b\r\n");
    QCOMPARE(list.remove("skip", "/zzz/"), FolderList::RemoveResult::NotFound);
    // The wording depends on the kind: a skip removal names "the skip list", and any other kind
    // just "the list".
    QCOMPARE(messages, QStringList{"Mistake.  I couldn't find the /zzz/ in the skip list ... ?"});
    QCOMPARE(list.remove("persistent", "/a/"), FolderList::RemoveResult::NotFound);
    QCOMPARE(messages.last(),
             QStringLiteral("Mistake.  I couldn't find the /a/ in the list ... ?"));
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\npersistent,/b/,b\r\n"));
    // A missing list cannot be rewritten.
    QFile::remove(list.listPath());
    // Cleared so the check below sees only the report from this removal.
    messages.clear();
    // With the list gone, removal reports Failed instead of NotFound, and the message carries the
    // file name and the system's reason.
    QCOMPARE(list.remove("skip", "/a/"), FolderList::RemoveResult::Failed);
    QCOMPARE(messages, QStringList{"It was an error: File not found (" + list.listPath() +
                                   ": No such file or directory)"});
}

// Paths and names may hold commas, and each still reads back as one folder.
void TestFolderList::commaInPath() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QVERIFY(list.append("skip", "/data/a,b/", "a,b"));
    QVERIFY(list.append("persistent", "/data/x,y/", "x, y"));
    QVERIFY(list.isSkipFolder("/data/a,b/"));
    QVERIFY(!list.isSkipFolder("/data/"));
    QVERIFY(list.isPersistentFolder("/data/x,y/"));
    const auto links = list.persistentLinks();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].path, QStringLiteral("/data/x,y/"));
    QCOMPARE(links[0].name, QStringLiteral("x, y"));
    QCOMPARE(list.remove("skip", "/data/a,b/"), FolderList::RemoveResult::Removed);
    QVERIFY(!list.isSkipFolder("/data/a,b/"));
    // A line the plain rule reads correctly still reads the same.
    QString kind, path, name;
    // Here the path ends at the second comma and the name takes the rest, trailing comma included.
    QVERIFY(FolderList::splitLine("persistent,/w/,Work, Old,", kind, path, name));
    QCOMPARE(path, QStringLiteral("/w/"));
    QCOMPARE(name, QStringLiteral("Work, Old,"));
}

// Eight rows: each of the four rewrite steps failing, once for an append and once for a removal.
void TestFolderList::rewriteFaultsKeepTheList_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("removal");
    for (const char* step : {"open", "write", "sync", "rename"}) {
        QTest::addRow("append, %s fails", step) << QString(step) << false;
        QTest::addRow("removal, %s fails", step) << QString(step) << true;
    }
}

void TestFolderList::rewriteFaultsKeepTheList() {
    QFETCH(QString, step);
    QFETCH(bool, removal);
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    const QByteArray before = "persistent,/w/,Work\r\nskip,/w/Old/,Old\r\n";
    writeFile(list.listPath(), before);
    // The hook gets the step's name and the path it acts on, and returns an errno to inject, or 0
    // to let the step run. Faults are kept off paths ending in folders.dat so they hit the scratch
    // file and not the list.
    setFaultHook([&](const char* s, const QString& path) {
        return step == QLatin1String(s) && !path.endsWith("folders.dat") ? EFBIG : 0;
    });
    if (step == "rename") // a rename fault names its target
        setFaultHook(
            [](const char* s, const QString&) { return QLatin1String(s) == "rename" ? EXDEV : 0; });
    // The rename hook replaces the filtered one because a rename names the list as its target, so
    // the filter would never let it fail.
    if (removal)
        QCOMPARE(list.remove("skip", "/w/Old/"), FolderList::RemoveResult::Failed);
    else
        QVERIFY(!list.append("skip", "/w/New/", "New"));
    // Whatever step failed, the list keeps its bytes and the failure is reported exactly once.
    QCOMPARE(readFile(list.listPath()), before);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("It was an error: "));
}

// A list that cannot be read is reported once per command, naming the file
// and the reason, however many folders the command asks about (a search
// asks about every folder it enters); nothing is written in its place. A
// FIFO is refused without waiting for a writer.
void TestFolderList::unreadableList_data() {
    // what selects the kind of non-file to put at the list's path; reason is the text the report
    // must end with.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder"
                              << "a folder, not a regular file";
    QTest::newRow("a FIFO") << "fifo"
                            << "a FIFO, not a regular file";
}

void TestFolderList::unreadableList() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    // Encoded once for the POSIX calls below.
    const QByteArray path = QFile::encodeName(list.listPath());
    if (what == "folder")
        QVERIFY(::mkdir(path.constData(), 0755) == 0);
    else
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    const QString expected =
        "It was an error: Path/File access error (" + list.listPath() + ": " + reason + ")";
    ::alarm(60); // a wait on the FIFO fails the test instead of hanging it
    // 4,000 queries in one command, yet the check below expects a single report.
    for (int i = 0; i < 2000; ++i) {
        QVERIFY(!list.isSkipFolder(QString("/f/%1/").arg(i)));
        QVERIFY(!list.isPersistentFolder(QString("/f/%1/").arg(i)));
    }
    // Later reads, the append and the removal in the same command add no report either.
    QVERIFY(list.skipSet().empty());
    QVERIFY(list.persistentLinks().isEmpty());
    QVERIFY(!list.append("skip", "/f/", "f"));
    QCOMPARE(list.remove("skip", "/f/"), FolderList::RemoveResult::Failed);
    QCOMPARE(messages, QStringList{expected});
    // The next command reports it again, once.
    list.beginCommand();
    // After beginCommand the first query reports again, and the second does not.
    QVERIFY(!list.isSkipFolder("/f/"));
    QVERIFY(!list.isSkipFolder("/g/"));
    QCOMPARE(messages, QStringList({expected, expected}));
    ::alarm(0);
    // lstat, so a folder or FIFO that was replaced by a regular file or a link would be seen.
    struct stat st;
    QVERIFY(::lstat(path.constData(), &st) == 0);
    QVERIFY(what == "folder" ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode));
    // No scratch or other entry appeared beside the list.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"folders.dat"});
}

// Mode 000 stops only a user who is not root, so as root the case runs in a
// child that becomes "nobody".
void TestFolderList::unreadableListAsUser() {
    QTemporaryDir tmp;
    // Opens the temporary directory to other users, so a child running as another user can reach
    // the list.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 0755) == 0);
    FolderList list(tmp.path());
    const QByteArray before = "skip,/a/,a\r\n";
    writeFile(list.listPath(), before);
    const QByteArray path = QFile::encodeName(list.listPath());
    QVERIFY(::chmod(path.constData(), 0000) == 0);
    // The child runs the checks and passes one verdict back through its exit status: 0 when all
    // hold, 1 when one fails, 3 when the user could not be changed. _exit skips the test
    // framework's teardown in the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // When not running as root the user stays the same, and mode 000 already denies the read.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        int shown = 0;
        QString text;
        // The child counts reports with its own hook, since what it records never reaches the
        // parent's messages.
        setMessageHook([&](const QString& t, const QString&) { ++shown, text = t; });
        // A fresh FolderList in the child, so all the reading happens under the child's user.
        FolderList mine(tmp.path());
        bool ok = true;
        for (int i = 0; i < 2000; ++i) ok = ok && !mine.isSkipFolder(QString("/f/%1/").arg(i));
        ok = ok && !mine.isSkipFolder("/a/") && mine.persistentLinks().isEmpty();
        ok = ok && !mine.append("skip", "/b/", "b");
        ok = ok && mine.remove("skip", "/a/") == FolderList::RemoveResult::Failed;
        ok = ok && shown == 1 &&
             text == "It was an error: Path/File access error (" + mine.listPath() +
                         ": Permission denied)";
        ::_exit(ok ? 0 : 1);
    }
    // Waits for the verdict, then restores read permission so readFile and the directory's removal
    // can work.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(path.constData(), 0644);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // Nothing the child did changed the list.
    QCOMPARE(readFile(list.listPath()), before);
}

// In the window a command ends when the event loop waits for the user; the
// report's own message box, which waits too, does not end it.
void TestFolderList::idleEventLoopEndsACommand() {
    // A directory at the list's path makes every read fail, so each new command shows up as one
    // more report.
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QDir(tmp.path()).mkdir("folders.dat");
    // Spins an event loop for 20 ms, as the window does while waiting for the user.
    auto idle = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(!list.isSkipFolder("/b/"));
    // Two queries in one command give one report; after idling, the next two give one more.
    QCOMPARE(messages.size(), 1);
    idle();
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(!list.isSkipFolder("/b/"));
    QCOMPARE(messages.size(), 2);
    // A modal box: the hook waits in an event loop of its own.
    setMessageHook([&](const QString& text, const QString&) {
        // The hook itself idles, as a modal box would; that wait must not begin a new command.
        messages << text;
        idle();
    });
    // This idle does begin the third command, so the five queries below add exactly one report
    // between them, the nested idle in the hook adding none.
    idle();
    for (int i = 0; i < 5; ++i) QVERIFY(!list.isPersistentFolder("/a/"));
    QCOMPARE(messages.size(), 3);
}

// Reading takes time and memory in proportion to the file: a line with
// 100,000 commas once took memory by the square of its length.
void TestFolderList::longLines_data() {
    // With an empty unit the line is "skip," followed by 100,000 commas and the name; with "/a/"
    // every unit is a path of its own.
    QTest::addColumn<QString>("unit"); // repeated, separated by commas
    QTest::newRow("100,000 commas") << "";
    QTest::newRow("100,000 paths") << "/a/";
}

void TestFolderList::longLines() {
    QFETCH(QString, unit);
    const int n = 100000;
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QString rest;
    // Every unit is followed by a comma, so the name comes after the last one.
    for (int i = 0; i < n; ++i) rest += unit + QLatin1Char(',');
    writeFile(list.listPath(), encodeName("skip," + rest + "name\r\npersistent,/p/,P\r\n"));
    // Every text up to a comma can be the path.
    auto joined = [&](int k) {
        QStringList parts;
        for (int i = 0; i < k; ++i) parts << unit;
        return parts.join(QLatin1Char(','));
    };
    QVERIFY(list.isSkipFolder(joined(1)));
    QVERIFY(list.isSkipFolder(joined(n / 2)));
    QVERIFY(list.isSkipFolder(joined(n)));
    QVERIFY(!list.isSkipFolder(joined(n + 1)));
    QVERIFY(!list.isSkipFolder("/b/"));
    QVERIFY(list.isPersistentFolder("/p/"));
    const SkipSet skip = list.skipSet();
    QVERIFY(skip.contains(joined(n / 3)));
    // One comma more than joined(n) would need a comma after the name's start, and there is none.
    QVERIFY(!skip.contains(joined(n) + ","));
    QVERIFY(list.append("skip", "/b/", "b"));
    QVERIFY(list.isSkipFolder("/b/"));
    // Removing any one reading of the long line removes the whole line, so joined(n) stops
    // matching while /b/ remains.
    QCOMPARE(list.remove("skip", joined(7)), FolderList::RemoveResult::Removed);
    QVERIFY(!list.isSkipFolder(joined(n)));
    QVERIFY(list.isSkipFolder("/b/"));
    QVERIFY(messages.isEmpty());
}

// Lines ended by CR alone are lines: a list of 4,000 entries written so was
// once read as one line, the first link's name holding the rest of the file.
void TestFolderList::crOnlyList() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    // Even i gives persistent lines and odd i skip lines, each ended by CR alone, so 2,000 links
    // are expected.
    QByteArray file;
    for (int i = 0; i < 4000; ++i)
        file += QByteArray(i % 2 ? "skip" : "persistent") + ",/p/" + QByteArray::number(i) +
                "/,Link " + QByteArray::number(i) + "\r";
    writeFile(list.listPath(), file);
    bool complete = false;
    const auto links = list.persistentLinks(&complete);
    QVERIFY(complete);
    QCOMPARE(links.size(), 2000);
    QCOMPARE(links[0].name, QStringLiteral("Link 0"));
    // The 2,000th link comes from i = 3998, the last even index.
    QCOMPARE(links[1999].path, QStringLiteral("/p/3998/"));
    QVERIFY(list.isSkipFolder("/p/3999/"));
    QVERIFY(!list.isSkipFolder("/p/3998/"));
    // After the rewrite the remaining CR-ended lines still read as separate lines.
    QCOMPARE(list.remove("skip", "/p/1/"), FolderList::RemoveResult::Removed);
    QVERIFY(!list.isSkipFolder("/p/1/"));
    QVERIFY(list.isSkipFolder("/p/3/"));
    QVERIFY(messages.isEmpty());
}

// A list that is a symbolic link, as dotfile managers make it, stays one:
// its target is updated in place.
void TestFolderList::symlinkedList() {
    QTemporaryDir data, dotfiles;
    const QString target = dotfiles.filePath("pelto-folders.dat");
    writeFile(target, "persistent,/w/,Work\r\n");
    FolderList list(data.path());
    // The list in the data directory is made a symbolic link to a file in the other directory.
    QVERIFY(QFile::link(target, list.listPath()));
    QVERIFY(list.isPersistentFolder("/w/"));
    QVERIFY(list.append("skip", "/w/Old/", "Old"));
    QCOMPARE(list.remove("persistent", "/w/"), FolderList::RemoveResult::Removed);
    // After an append and a removal the list is still the same link, and the target holds both
    // changes: /w/Old/ added, persistent /w/ dropped.
    QVERIFY(QFileInfo(list.listPath()).isSymLink());
    QCOMPARE(QFileInfo(list.listPath()).symLinkTarget(), target);
    QCOMPARE(readFile(target), QByteArray("skip,/w/Old/,Old\r\n"));
    QVERIFY(list.isSkipFolder("/w/Old/"));
    // Hidden and System are included so a dot-named scratch file or leftover link would show.
    QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList{"folders.dat"});
    QCOMPARE(QDir(dotfiles.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"pelto-folders.dat"});
    QVERIFY(messages.isEmpty());
}

// A list the user made read-only is not rewritten (it once was, and became
// writable): the command says so and changes nothing.
void TestFolderList::readOnlyList() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    const QByteArray before = "skip,/a/,a\r\n";
    writeFile(list.listPath(), before);
    const QByteArray path = QFile::encodeName(list.listPath());
    // Mode 0444 on the list itself, not on the directory.
    QVERIFY(::chmod(path.constData(), 0444) == 0);
    const QString expected = "It was an error: Path/File access error (" + list.listPath() +
                             ": read-only, so it was left unchanged)";
    // An append and then a removal each give the same report, one per attempt.
    QVERIFY(!list.append("skip", "/b/", "b"));
    QCOMPARE(messages, QStringList{expected});
    QCOMPARE(list.remove("skip", "/a/"), FolderList::RemoveResult::Failed);
    QCOMPARE(messages, QStringList({expected, expected}));
    QCOMPARE(readFile(list.listPath()), before);
    struct stat st;
    QVERIFY(::stat(path.constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0444));
    // Refusing writes does not stop reading.
    QVERIFY(list.isSkipFolder("/a/")); // still read
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"folders.dat"});
}

// The snapshot a search takes to a worker thread: the answers of the
// queries, kept when the file changes, from any thread.
void TestFolderList::skipSet() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    // Empty both with no list and with a list that has no skip lines.
    QVERIFY(list.skipSet().empty()); // no list
    writeFile(list.listPath(), "persistent,/p/,p\r\n");
    QVERIFY(list.skipSet().empty()); // no skip lines
    // Holds a capitalised kind, a path with a comma and a line with no name, so the snapshot is
    // compared with isSkipFolder on each case below and not with fixed answers.
    writeFile(list.listPath(), "skip,/a/,a\r\nskip,/a/b/,b\r\nSKIP,/c/,c\r\npersistent,/p/,p\r\n"
                               "skip,/d,e/,de\r\nskip,/x/\r\n");
    const SkipSet set = list.skipSet();
    QVERIFY(!set.empty());
    // reads counts reads of the file; neither the snapshot's lookups nor the queries answered
    // against it may add one.
    const int reads = list.reads();
    const QStringList dirs{"/a/", "/a/b/", "/a/b", "/c/", "/p/", "/d,e/", "/d", "/x/", "/", ""};
    for (const QString& dir : dirs) QCOMPARE(set.contains(dir), list.isSkipFolder(dir));
    // Rewriting the file does not change a snapshot taken earlier.
    writeFile(list.listPath(), "skip,/z/,z\r\n");
    QVERIFY(set.contains("/a/"));
    QVERIFY(!set.contains("/z/"));
    QCOMPARE(list.reads(), reads);
    // Four threads query the same snapshot at once, each storing its verdict in its own slot.
    bool same[4] = {};
    std::vector<std::thread> threads;
    for (bool& result : same)
        threads.emplace_back([&set, &result] {
            bool ok = true;
            for (int round = 0; round < 1000; ++round)
                ok = ok && set.contains("/a/b/") && set.contains("/d,e/") && !set.contains("/c/");
            result = ok;
        });
    for (auto& t : threads) t.join();
    for (bool result : same) QVERIFY(result);
}

// The index answers as the plain rule does line by line (lineMatches, which
// the removal uses), on lines made to share and split prefixes.
void TestFolderList::indexAgreesWithLineRule() {
    // A fixed seed makes the random lists the same on every run.
    std::mt19937 rng(11);
    // Commas and slashes in the text make lines that can be split in several places and that share
    // prefixes.
    const QString alphabet = QStringLiteral("/,ab");
    auto text = [&](int max) {
        QString t;
        // Length is 0 to max characters, each drawn from the four-character alphabet.
        for (int n = int(rng() % unsigned(max + 1)); n > 0; --n) t += alphabet[int(rng() % 4)];
        return t;
    };
    // "Skip" never matches, so it only adds lines the index has to pass over.
    const QStringList kinds{"skip", "persistent", "Skip"};
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir tmp;
        FolderList list(tmp.path());
        QStringList lines;
        // Up to 14 characters follow the kind, so a line may lack the comma before a name.
        for (int i = 0; i < 60; ++i) lines << kinds[int(rng() % 3)] + "," + text(14);
        writeFile(list.listPath(), encodeName(lines.join("\r\n")));
        QStringList dirs;
        // Every prefix of each line's text after the kind, from empty to whole, is asked about;
        // 200 random texts are added below.
        for (const QString& line : lines) {
            const QString rest = line.mid(line.indexOf(',') + 1);
            for (qsizetype c = 0; c <= rest.size(); ++c) dirs << rest.left(c);
        }
        for (int i = 0; i < 200; ++i) dirs << text(10);
        const SkipSet set = list.skipSet();
        for (const QString& dir : dirs) {
            for (const QString& kind : {QStringLiteral("skip"), QStringLiteral("persistent")}) {
                // The expected answer is whether any single line matches by lineMatches; both
                // query and, for skip, the snapshot must agree with it.
                const bool expected =
                    std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                        return FolderList::lineMatches(l, kind, dir);
                    });
                QVERIFY2(list.query(kind, dir) == expected, qPrintable(kind + " " + dir));
                if (kind == "skip") QCOMPARE(set.contains(dir), expected);
            }
        }
    }
    QVERIFY(messages.isEmpty());
}

// The links end at a line that cannot be split, or that names a linked
// folder again; the list says which line and why.
void TestFolderList::persistentLinks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<qint64>("endLine");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "persistent,/a/,A\r\nskip,/b/,b\r\npersistent,/c/,C, with commas\r\n";
    const QStringList read{"/a/", "/c/"};
    // A skip line for /a/ does not count as a second link, so the links are whole, end.line is 0
    // and the reason is empty.
    QTest::newRow("whole") << head + "skip,/a/,a\r\n" << read << qint64(0) << QString();
    QTest::newRow("a malformed line")
        << head + "broken line\r\npersistent,/d/,D\r\n"
        << read << qint64(4) << "that line is not a kind, a path and a name separated by commas";
    QTest::newRow("a folder linked twice")
        << head + "persistent,/a/,Again\r\npersistent,/d/,D\r\n"
        << read << qint64(4) << "that line names /a/ a second time";
}

void TestFolderList::persistentLinks() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, paths);
    QFETCH(qint64, endLine);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), text);
    bool complete = false;
    FolderList::LinksEnd end;
    const auto links = list.persistentLinks(&complete, &end);
    QStringList read;
    for (const auto& link : links) read << link.path;
    QCOMPARE(read, paths);
    // Every row reads /c/'s name with its commas intact.
    QCOMPARE(links[1].name, QStringLiteral("C, with commas"));
    // complete is true only when no end line was recorded.
    QCOMPARE(complete, endLine == 0);
    QCOMPARE(end.line, endLine);
    QCOMPARE(end.reason, reason);
    // The message puts the line number and the file name before the reason.
    if (endLine)
        QCOMPARE(list.linksEndMessage(end), "The links from line 4 of " + list.listPath() +
                                                " on are not shown: " + reason + ".");
}

void TestFolderList::cacheSeesChanges() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\n");
    // A hundred queries on an unchanged list read the file once.
    for (int i = 0; i < 100; ++i) QVERIFY(list.isSkipFolder("/a/"));
    QCOMPARE(list.reads(), 1);
    // Another writer changes the list: the very next query sees it.
    writeFile(list.listPath(), "skip,/b/,b\r\n");
    // The very next query after the rewrite already answers from the new contents.
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(list.isSkipFolder("/b/"));
    // An append made through a second FolderList is also seen by the first.
    FolderList other(tmp.path());
    QVERIFY(other.append("skip", "/c/", "c"));
    QVERIFY(list.isSkipFolder("/c/"));
    // A list deleted after it was read answers as a missing one.
    QFile::remove(list.listPath());
    QVERIFY(!list.isSkipFolder("/b/"));
}

// GUI-less main with a core application, which is enough for the event loops that
// idleEventLoopEndsACommand runs.
QTEST_GUILESS_MAIN(TestFolderList)
#include "tst_folderlist.moc"
