/*
 * Runs the built pelto-find program as a child process over small folder trees on disk, and checks
 * its exit status, its standard output and its standard error byte for byte. initTestCase builds
 * one shared fixture of five files under a temporary folder, with fixed sizes and modification
 * times, and sets the time zone every child inherits; the other tests read that fixture or build
 * their own tree in a QTemporaryDir that lives only as long as the test. run() starts a program,
 * waits for it and hands back the code and both outputs together, and names() reduces column
 * output to its first cells. sortMatchesTheGrid alone calls the engine's sorting in this process
 * instead of through the program.
 */
#include "engine/resultsort.h"
#include "platform/platform.h"
#include "platform/sortorder.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using pelto::encodeName;

namespace {
// Creates or empties a file and gives it a size without writing data. QVERIFY returns only from
// this helper, so a failure is recorded but the calling test goes on.
void makeFile(const QByteArray& path, qint64 size = 0) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // O_TRUNC has already left the file at zero bytes, so ftruncate is only needed for a nonzero
    // size such as the 5000000000 bytes of REPORT3.md.
    if (size) QVERIFY(::ftruncate(fd, size) == 0);
    ::close(fd);
}
// The exit code and every byte the child wrote to each stream.
struct Run {
    int code;
    QByteArray out, err;
};
// The default program is the one under test; writeErrors, relativeNamesUnderAFolderNotUtf8 and
// completeUnderFewDescriptors pass /bin/sh instead, and fileSystemLoopTold passes unshare, to
// change the child's surroundings before it runs pelto-find.
Run run(const QStringList& args, const QString& workDir = QString(),
        const QString& program = QStringLiteral(PELTO_FIND)) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    // QProcess keeps reading both channels into its buffers while it waits, so even the many
    // thousands of lines of streamedAsSorted are read whole afterwards. The wait is capped at a
    // minute.
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
// Sets a path's modification time (seconds since 1970).
void setTime(const QByteArray& path, qint64 seconds) {
    // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
    // modification time with zero nanoseconds. Negative seconds, as DatedTree uses, are passed
    // through as they are.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
}
// The times of the test's folder: local midnight where the clocks go
// forward at 3:00 (2001-03-25 in Helsinki) and the hours around it.
constexpr qint64 kMidnight = 985471200; // 2001-03-25T00:00:00+02:00
// 10800 seconds, three real hours, after kMidnight, yet the local clock shows 04:00 because it
// skips the hour at 3:00; the offset written for it changes from +02:00 to +03:00.
constexpr qint64 kSummer = 985482000;   // 2001-03-25T04:00:00+03:00
// The names of the rows of the column output.
QList<QByteArray> names(const QByteArray& out) {
    // Empty lines are skipped, so the newline after the last row adds no empty name.
    QList<QByteArray> n;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty()) n << line.left(line.indexOf('\t'));
    return n;
}
} // namespace

// The member tmp is created once for the whole class and root is its path with a trailing "/", so
// tests build paths by appending, as root + "sub".
class TestPeltoFind : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString root;
private Q_SLOTS:
    // TZ is set before any child starts, since each child inherits this process's environment;
    // tzset makes this process read the new zone as well.
    void initTestCase() {
        // A zone with summer time; pelto-find inherits it.
        qputenv("TZ", "Europe/Helsinki");
        ::tzset();
        // The fixture holds five files, report.pdf of 1536 bytes, report two.txt of 9, REPORT3.md
        // of 5000000000, report4.txt of 0 and the café file of 10000, and the three folders sub,
        // sub/deep and skipped; searched counts below such as 5 / 8 are these five files plus
        // three folders, the root itself not counted.
        root = tmp.path() + "/";
        const QByteArray r = QFile::encodeName(root);
        QDir().mkpath(root + "sub/deep");
        QDir().mkpath(root + "skipped");
        makeFile(r + "report.pdf", 1536);
        makeFile(r + "sub/report two.txt", 9);
        makeFile(r + "sub/deep/REPORT3.md", 5000000000LL);
        makeFile(r + "skipped/report4.txt");
        // The name carries a single byte that is not valid UTF-8, so the output is checked to keep
        // file names as raw bytes.
        makeFile(r + "caf\xe9 report.txt", 10000); // not valid UTF-8
        for (const char* f : {"report.pdf", "sub/report two.txt", "sub/deep/REPORT3.md",
                              "skipped/report4.txt", "caf\xe9 report.txt"})
            setTime(r + f, kSummer);
    }
    // A name that is not UTF-8 is beyond QDir: rm takes bytes.
    void cleanupTestCase() { QProcess::execute("rm", {"-rf", root}); }
    // Each _data function fills the rows of the test of the same name, and QtTest runs that test
    // once for each row.
    void usageErrors_data();
    void usageErrors();
    void sizeBounds_data();
    void sizeBounds();
    void endOfOptions();
    void hiddenFoldersOnRequest();
    void severalFolders();
    void cleanPaths_data();
    void cleanPaths();
    void listFileRelative();
    void rowsAndStatus();
    void sortingAndNul();
    void treeAndSkipList();
    void pathsAndJsonOrder_data();
    void pathsAndJsonOrder();
    void hostileNamesByteForByte();
    void helpManAndCompletionAgree();
    void streamedAsSorted();
    void sortMatchesTheGrid();
    void dateBounds_data();
    void dateBounds();
    void datesWrittenAndSorted();
    void writeErrors_data();
    void writeErrors();
    void relativeNamesUnderAFolderNotUtf8();
    void unreadableDefaultList();
    void errorsTold_data();
    void errorsTold();
    void contentsSearch_data();
    void contentsSearch();
    void contentsInTheWalksOrder();
    void completeUnderFewDescriptors();
    void fileSystemLoopTold();
};

// Every mistake on the command line: exit status 2, one message naming it, no
// output. "@" in an argument or message stands for the test's folder.
void TestPeltoFind::usageErrors_data() {
    // A message is matched only against the start of standard error, so a row may give just the
    // beginning of a longer text, as the "--tree goes with" rows do.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no folder") << QStringList{"--all", "x"} << "no FOLDER given";
    QTest::newRow("missing value") << QStringList{"@", "--all"} << "--all needs a value";
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", "@"} << "unknown option --frobnicate";
    QTest::newRow("unknown after folder") << QStringList{"@", "-x"} << "unknown option -x";
    // "--sort takes name" is the start of the message that goes on to list the keys --sort
    // accepts.
    QTest::newRow("bad sort") << QStringList{"--sort", "colour", "@"} << "--sort takes name";
    QTest::newRow("no such folder")
        << QStringList{"/no/such/folder/anywhere"} << "no such folder: /no/such/folder/anywhere";
    QTest::newRow("a file as folder") << QStringList{"@report.pdf"} << "not a folder: @report.pdf";
    QTest::newRow("second folder missing")
        << QStringList{"@", "/no/such/folder"} << "no such folder: /no/such/folder";
    QTest::newRow("tree of two folders")
        << QStringList{"--tree", "@sub", "@skipped"} << "--tree shows the results below one FOLDER";
    QTest::newRow("abbreviated two folders") << QStringList{"--abbreviate", "@sub", "@skipped"}
                                             << "--abbreviate shows the results below one FOLDER";
    QTest::newRow("letters as size")
        << QStringList{"--min", "abc", "@"} << "--min: not a size: \"abc\"";
    QTest::newRow("decimal comma")
        << QStringList{"--min", "1,5M", "@"} << "--min: not a size: \"1,5M\"";
    QTest::newRow("unknown unit") << QStringList{"--max", "1Q", "@"} << "--max: not a size: \"1Q\"";
    QTest::newRow("unit alone") << QStringList{"--max", "K", "@"} << "--max: not a size: \"K\"";
    QTest::newRow("blanks alone") << QStringList{"--max", "  ", "@"} << "--max: not a size: \"  \"";
    QTest::newRow("negative") << QStringList{"--min", "-1", "@"} << "--min: not a size: \"-1\"";
    QTest::newRow("exponent without digits")
        << QStringList{"--min", "1e", "@"} << "--min: not a size: \"1e\"";
    QTest::newRow("blank after unit")
        << QStringList{"--min", "1K ", "@"} << "--min: not a size: \"1K \"";
    QTest::newRow("two units") << QStringList{"--min", "1KM", "@"} << "--min: not a size: \"1KM\"";
    QTest::newRow("missing list file") << QStringList{"--list", "@nothing.dat", "@"}
                                       << "cannot read the --list file @nothing.dat: No such file";
    QTest::newRow("folder as list file")
        << QStringList{"--list", "@sub", "@"}
        << "cannot read the --list file @sub: a folder, not a regular file";
    QTest::newRow("empty list name") << QStringList{"--list", "", "@"} << "--list needs a file";
    // Each of these texts, the empty one included, is rejected as a --newer value with the same
    // message, quoting the text back.
    for (const char* when : {"yesterday", "2026-13-01", "2026-02-30", "3 days", "5x", "2026-1-5",
                             "2026-01-05 24:00", "2026-01-05T10:00", "-3d", "1.5h", ""})
        QTest::addRow("when %s", when)
            << QStringList{"--newer", when, "@"}
            << QString("--newer: not a date, a date and time or an age: \"%1\"").arg(when);
    QTest::newRow("older, no value") << QStringList{"@", "--older"} << "--older needs a value";
    QTest::newRow("tree with json") << QStringList{"--json", "--tree", "@"} << "--tree goes with";
    QTest::newRow("tree with paths") << QStringList{"--tree", "--paths", "@"} << "--tree goes with";
    // The message after "not a pattern" comes from the regular expression engine, so only its
    // start is fixed here.
    QTest::newRow("bad pattern")
        << QStringList{"--contains", "a(b", "--regex", "@"}
        << "--contains: not a pattern: \"a(b\" (missing closing parenthesis";
    QTest::newRow("empty text") << QStringList{"--contains", "", "@"} << "--contains needs a text";
    QTest::newRow("regex alone") << QStringList{"--regex", "@"} << "--regex goes with --contains";
}

// The "@" in both arguments and message is replaced with root, which ends in "/", so "@report.pdf"
// names the fixture's file.
void TestPeltoFind::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    for (QString& a : args) a.replace("@", root);
    message.replace("@", root);
    const Run r = run(args);
    QCOMPARE(r.code, 2);
    // The error must start with the program's name, then the row's message.
    QVERIFY2(r.err.startsWith("pelto-find: " + message.toUtf8()), r.err.constData());
    // At most two newlines: the message line and one more line telling where to read more.
    QVERIFY(r.err.count('\n') <= 2); // the message, and for a mistake where to read more
    QVERIFY(r.out.isEmpty());
}

// Sizes as the window reads them; the bounds are inclusive.
void TestPeltoFind::sizeBounds_data() {
    // Both bounds are always passed, an empty one included; the "no bounds" row shows an empty
    // value is accepted and limits nothing.
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QByteArrayList>("found");
    const QByteArray cafe = "caf\xe9 report.txt";
    QTest::newRow("no bounds") << ""
                               << ""
                               << QByteArrayList{cafe, "report two.txt", "report.pdf", "REPORT3.md",
                                                 "report4.txt"};
    // Only report.pdf, 1536 bytes, is found: 1.5K is 1.5 × 1024 = 1536 here, and with min and max
    // both at 1536 the inclusive bounds keep exactly that file; the blanks and the "kb" spelling
    // of the max are read the same.
    QTest::newRow("1.5K both ways") << "1.5K"
                                    << " 1.5 kb" << QByteArrayList{"report.pdf"};
    // 1e3 to 1e4 keeps report.pdf at 1536 bytes and the café file at exactly 10000, which the
    // inclusive maximum keeps.
    QTest::newRow("exponent") << "1e3"
                              << "1e4" << QByteArrayList{cafe, "report.pdf"};
    // A minimum of half a K, 512 bytes, drops report two.txt at 9 bytes and report4.txt at 0.
    QTest::newRow("plus and point") << "+.5k"
                                    << "" << QByteArrayList{cafe, "report.pdf", "REPORT3.md"};
    QTest::newRow("gigabytes") << "4.5 GB"
                               << "5g" << QByteArrayList{"REPORT3.md"};
    // A maximum of 0 keeps only report4.txt, the one empty file.
    QTest::newRow("zero") << ""
                          << "0" << QByteArrayList{"report4.txt"};
    QTest::newRow("megabytes") << " 0.001M"
                               << "" << QByteArrayList{cafe, "report.pdf", "REPORT3.md"};
}

void TestPeltoFind::sizeBounds() {
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QByteArrayList, found);
    // Every row searches the whole fixture for names containing "report", so only the size bounds
    // change which rows come back.
    const Run r = run({"--recurse", "--all", "report", "--min", min, "--max", max, root});
    QCOMPARE(r.code, 0);
    QCOMPARE(names(r.out), found);
}

// "--" ends the options: a folder may begin with "-", and a name that looks
// like an option is FOLDER.
void TestPeltoFind::endOfOptions() {
    // The working directory is set to the new folder, so "-dash" is found as a relative FOLDER.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("-dash/inner"));
    makeFile(QFile::encodeName(dir.path()) + "/-dash/inner/--help.txt");
    const Run r = run({"--recurse", "--paths", "--", "-dash"}, dir.path());
    QCOMPARE(r.code, 0);
    // A relative FOLDER comes out as an absolute path, the test folder's path in front.
    QCOMPARE(r.out, QFile::encodeName(dir.path()) + "/-dash/inner/--help.txt\n");
    // After "--", "--recurse" is read as a second FOLDER that does not exist, a usage error with
    // status 2.
    QCOMPARE(run({"--", "-dash", "--recurse"}, dir.path()).code, 2); // no folder "--recurse"
    const Run v = run({"--version"});
    QCOMPARE(v.code, 0);
    // PELTO_VERSION is a macro compiled into the test, so the version written must be the one this
    // test was built with.
    QCOMPARE(v.out, QByteArray("pelto-find " PELTO_VERSION "\n"));
    const Run h = run({"-h"});
    QCOMPARE(h.code, 0);
    QVERIFY(h.out.startsWith("usage: pelto-find "));
}

// Folders whose names start with "." are passed over unless --hidden asks.
void TestPeltoFind::hiddenFoldersOnRequest() {
    // Only names containing "c" are results: the hidden folder .cache and the file report.doc
    // inside it, while app has no "c". Without --hidden neither is reached, so the output is
    // empty.
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(".cache/app"));
    makeFile(d + "/.cache/app/report.doc");
    makeFile(d + "/.report.md");
    const Run plain = run({"--recurse", "--find-folders", "--paths", "--all", "c", dir.path()});
    QCOMPARE(plain.code, 0);
    QCOMPARE(plain.out, QByteArray());
    const Run hidden =
        run({"--recurse", "--find-folders", "--hidden", "--paths", "--all", "c", dir.path()});
    QCOMPARE(hidden.code, 0);
    QCOMPARE(hidden.out, d + "/.cache\n" + d + "/.cache/app/report.doc\n");
}

// Each FOLDER is searched in turn; the results come out together, sorted
// together unless --unsorted, and the counts are the sums.
void TestPeltoFind::severalFolders() {
    // The folders are given in the order skipped, then sub.
    const QByteArray R = QFile::encodeName(root);
    const Run sorted =
        run({"--recurse", "--paths", "--all", "report", root + "skipped", root + "sub"});
    QCOMPARE(sorted.code, 0);
    QCOMPARE(sorted.out, R + "sub/report two.txt\n" + R + "sub/deep/REPORT3.md\n" + R +
                             "skipped/report4.txt\n");
    // The counts are summed over both walks: 4 searched is report4.txt in skipped plus report
    // two.txt, deep and REPORT3.md in sub, with three of them found.
    QVERIFY(sorted.err.startsWith("found / searched:     3 / 4\n"));
    const Run inTurn = run(
        {"--recurse", "--unsorted", "--paths", "--all", "report", root + "skipped", root + "sub"});
    QCOMPARE(inTurn.code, 0);
    QCOMPARE(inTurn.out, R + "skipped/report4.txt\n" + R + "sub/deep/REPORT3.md\n" + R +
                             "sub/report two.txt\n"); // each walk in its own order
    const Run bySize =
        run({"--recurse", "--sort", "size", "--all", "report", root + "sub", root + "skipped"});
    QCOMPARE(names(bySize.out), QList<QByteArray>({"report4.txt", "report two.txt", "REPORT3.md"}));
}

void TestPeltoFind::cleanPaths_data() {
    // The first three rows are relative and reach the fixture because run() starts the program in
    // root; only the last row is absolute, through "@".
    QTest::addColumn<QString>("folder"); // from the fixture's root
    QTest::addColumn<QString>("found");  // the path written, below the root
    QTest::newRow(".") << "."
                       << "sub/deep/REPORT3.md";
    QTest::newRow("./ and trailing slashes") << "./sub//"
                                             << "sub/deep/REPORT3.md";
    QTest::newRow(".. and . inside") << "skipped/../sub/./deep/"
                                     << "sub/deep/REPORT3.md";
    QTest::newRow("whole path with ..") << "@sub/deep/../deep/."
                                        << "sub/deep/REPORT3.md";
}

// A FOLDER written with "." or ".." parts gives clean paths.
void TestPeltoFind::cleanPaths() {
    QFETCH(QString, folder);
    QFETCH(QString, found);
    folder.replace("@", root);
    // "report3" finds REPORT3.md though the case differs, and no other fixture file.
    const Run r = run({"--recurse", "--paths", "--all", "report3", folder}, root);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QFile::encodeName(root + found) + "\n");
    const Run tree = run({"--recurse", "--tree", "--all", "report3", folder}, root);
    // The tree output is checked only for the unclean pieces, since its layout is checked in
    // treeAndSkipList.
    QVERIFY2(!tree.out.contains("/./") && !tree.out.contains("/../") && !tree.out.contains("//"),
             tree.out.constData());
}

// A relative --list is found from the current folder and its skip entries apply.
void TestPeltoFind::listFileRelative() {
    // A list file with one skip entry for the fixture's skipped folder, in the comma-separated
    // form with a CRLF line end.
    QTemporaryDir data;
    QFile f(data.path() + "/my.dat");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("skip," + QFile::encodeName(root) + "skipped/,skipped\r\n");
    f.close();
    // The run starts in the list's own folder, so the relative name "my.dat" can only be found
    // from the current folder.
    const Run r = run({"--recurse", "--all", "report", "--list", "my.dat", root}, data.path());
    QCOMPARE(r.code, 0);
    QVERIFY(!names(r.out).contains("report4.txt"));
    QCOMPARE(names(r.out).size(), 4);
    // 8 searched in the whole fixture less the skipped folder and its report4.txt leaves 6; the
    // other 4 files are found.
    QVERIFY(r.err.startsWith("found / searched:     4 / 6"));
}

// Each row has six tab-separated cells: the name, the type after the last dot, the folder with a
// trailing "/", the size with thousands commas, the size as plain digits, and the modification
// time with its offset.
void TestPeltoFind::rowsAndStatus() {
    const Run r = run({"--recurse", "--all", "report", root});
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // Split on newlines, five rows give six pieces, the last being the empty one after the final
    // newline.
    QCOMPARE(lines.size(), 6); // five rows and the end
    const QByteArray R = QFile::encodeName(root);
    const QByteArray T = "\t2001-03-25T04:00:00+03:00";
    QCOMPARE(lines[0], "caf\xe9 report.txt\ttxt\t" + R + "\t10,000\t10000" + T); // bytes as on disk
    QCOMPARE(lines[1], "report two.txt\ttxt\t" + R + "sub/\t9\t9" + T);
    QCOMPARE(lines[2], "report.pdf\tpdf\t" + R + "\t1,536\t1536" + T);
    QCOMPARE(lines[3], "REPORT3.md\tmd\t" + R + "sub/deep/\t5,000,000,000\t5000000000" + T);
    const QList<QByteArray> status = r.err.split('\n');
    // The count is right-aligned in a fixed width, hence the run of blanks.
    QCOMPARE(status[0], QByteArray("found / searched:     5 / 8"));
    QVERIFY(status[1].endsWith(" seconds"));
    // Nothing found is a search like any other.
    QCOMPARE(run({"--all", "nothing-like-this", root}).code, 0);
}

// With -0 each record ends in a NUL byte instead of a newline, so five records split into six
// pieces.
void TestPeltoFind::sortingAndNul() {
    const Run r = run({"--recurse", "--all", "report", "--sort", "size:desc", "-0", root});
    const QList<QByteArray> rows = r.out.split('\0');
    QCOMPARE(rows.size(), 6);
    // Descending by size: REPORT3.md at 5000000000 bytes comes first and the empty report4.txt
    // last, at index 4.
    QVERIFY(rows[0].startsWith("REPORT3.md\t"));
    QVERIFY(rows[4].startsWith("report4.txt\t"));
    // With no search terms every file is a result, but folders are not without --find-folders, so
    // the five fixture files give five lines.
    const Run u = run({"--recurse", "--unsorted", root});
    QCOMPARE(u.out.count('\n'), 5);
}

// The output is the rows, a line "--", then the tree, one line per node: depth, full path, label
// with count, and a last number.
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
    // No folder name contains "report", so the rows are the four files left after skipped is
    // dropped.
    QCOMPARE(sep, 4); // four rows: the skipped folder's file is gone
    // With --abbreviate the fixture's root in the folder cell is written as "/.../".
    QVERIFY(parts[0].contains("\t/.../\t"));
    const QByteArray R = QFile::encodeName(root);
    // The piece after the "--" line up to, but not including, the empty piece after the last
    // newline.
    const QList<QByteArray> tree = parts.mid(sep + 1, parts.size() - sep - 2);
    // The root node's label is its path with the count of results below it, four here.
    QCOMPARE(tree.first(), "0\t" + R + "\t" + R + " (4)\t9");
    QVERIFY(tree.contains("1\t" + R + "sub/\tsub (2)\t8"));
    // The file's label shows its size in larger units: 5000000000 / 1073741824 ≈ 4.66, shown to
    // one decimal as 4.7.
    QVERIFY(tree.contains("3\t" + R + "sub/deep/REPORT3.md\t4.7 Gb  REPORT3.md\t1"));
    // A parent comes before its children.
    QVERIFY(tree.indexOf("1\t" + R + "sub/\tsub (2)\t8") <
            tree.indexOf("2\t" + R + "sub/deep/\tdeep (1)\t8"));
    QCOMPARE(r.err.split('\n')[0], QByteArray("found / searched:     4 / 6"));
}

// --paths and --json list the same results in the same order as the columns.
void TestPeltoFind::pathsAndJsonOrder_data() {
    // Each row adds sort options to the same search, so every output form is checked under each
    // order.
    QTest::addColumn<QStringList>("order");
    QTest::newRow("by name") << QStringList{};
    QTest::newRow("by type") << QStringList{"--sort", "type"};
    QTest::newRow("by path, descending") << QStringList{"--sort", "path:desc"};
    QTest::newRow("by size, descending") << QStringList{"--sort", "size:desc"};
    QTest::newRow("unsorted") << QStringList{"--unsorted"};
    QTest::newRow("abbreviated, by path") << QStringList{"--abbreviate", "--sort", "path"};
}

// The column output is run first and its rows, each rebuilt as folder plus name, become the order
// the other two forms must match.
void TestPeltoFind::pathsAndJsonOrder() {
    QFETCH(QStringList, order);
    const QStringList search = QStringList{"--recurse", "--find-folders", "--all", "re"} + order;
    const Run columns = run(search + QStringList{root});
    QByteArrayList expected;
    for (const QByteArray& line : columns.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QByteArrayList cells = line.split('\t');
        QCOMPARE(cells.size(), 6);
        QByteArray folder = cells[2];
        // "/.../" is five bytes; mid(5) keeps what follows it, and root ends in "/", so the full
        // path is rebuilt.
        if (folder.startsWith("/.../")) folder = QFile::encodeName(root) + folder.mid(5);
        expected << folder + cells[0];
    }
    // "re" matches the five fixture files and none of the three folders.
    QCOMPARE(expected.size(), 5);
    const Run paths = run(search + QStringList{"--paths", root});
    QCOMPARE(paths.code, 0);
    // mid drops the empty piece after the final newline.
    QCOMPARE(paths.out.split('\n').mid(0, expected.size()), expected);
    const Run json = run(search + QStringList{"--json", root});
    QByteArrayList jsonPaths;
    for (const QByteArray& line : json.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The JSON path is turned back into bytes, so the café name compares with the bytes in the
        // column output.
        jsonPaths << encodeName(o.value("path").toString());
    }
    QCOMPARE(jsonPaths, expected);
}

// Names with every byte a file system allows but "/" and NUL: listed as
// paths with -0 and as JSON, and read back to the same bytes.
void TestPeltoFind::hostileNamesByteForByte() {
    // Auto-removal is turned off and the folder is removed by rm in the scope guard on every way
    // out of the test.
    QTemporaryDir odd;
    odd.setAutoRemove(false); // QDir cannot remove a name that is not UTF-8
    const auto removeOdd = qScopeGuard([&] { QProcess::execute("rm", {"-rf", odd.path()}); });
    const QByteArray base = QFile::encodeName(odd.path()) + "/";
    // A folder name with a newline, a byte not valid as UTF-8, a comma, double quotes, a tab and a
    // pipe; it is an entry itself and holds inner.bin.
    const QByteArray folder = "dir\n\xff, \" x\" \t|";
    QVERIFY(::mkdir(base + folder, 0755) == 0);
    struct Entry {
        QByteArray path; // below base
        // Sizes differ from entry to entry, so the JSON size can be checked against the entry it
        // belongs to.
        qint64 size;     // -1: a folder
    };
    const QList<Entry> entries{
        {"latin1 caf\xe9.txt", 3},
        {"line one\nline two", 1},
        {"tab\there.txt", 2},
        {"comma, \" double\" 'single'.csv", 4},
        {"back\\slash\\", 5},
        {"control \x01\x1f\x7f", 6},
        {"valid \xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80", 7},
        {"looks like a surrogate \xed\xb2\x80", 8},
        {"cut short \xe2\x82", 9},
        {folder, -1},
        {folder + "/inner.bin", 0},
    };
    for (const Entry& e : entries)
        if (e.size >= 0) makeFile(base + e.path, e.size);
    QByteArrayList expected;
    for (const Entry& e : entries) expected << base + e.path;
    // Both sides are sorted, since only the set of paths matters, not the program's order.
    std::sort(expected.begin(), expected.end());

    const QStringList search{"--recurse", "--find-folders", odd.path()};
    // -0 is needed because names hold newlines; records end in NUL, a byte no name can contain.
    const Run p = run(search + QStringList{"--paths", "-0"});
    QCOMPARE(p.code, 0);
    QVERIFY(p.out.endsWith('\0'));
    // chopped(1) removes the final NUL, so the split yields no empty last piece.
    QByteArrayList paths = p.out.chopped(1).split('\0');
    std::sort(paths.begin(), paths.end());
    QCOMPARE(paths, expected);

    // Python decodes each JSON line and encodes its texts with
    // surrogateescape; it writes them back in hex, with size and folder flag.
    const Run j = run(search + QStringList{"--json"});
    QCOMPARE(j.code, 0);
    QProcess py;
    // The script fails through assert if a record's keys differ, and prints each text in hex so
    // blanks and newlines inside names cannot split its output lines.
    py.start("python3", {"-c", R"(
import json, sys
def raw(s): return s.encode('utf-8', 'surrogateescape').hex()
for line in sys.stdin.buffer.read().split(b'\n')[:-1]:
    o = json.loads(line)
    assert sorted(o) == ['folder', 'is_folder', 'modified', 'name', 'path', 'size', 'type'], sorted(o)
    print(raw(o['path']), raw(o['folder']), raw(o['name']), raw(o['type']), o['size'], o['is_folder'])
)"});
    // The script is passed with -c; if python3 cannot be started the rest of the test is skipped.
    if (!py.waitForStarted()) QSKIP("python3 reads the JSON back and is not installed");
    py.write(j.out);
    py.closeWriteChannel();
    QVERIFY(py.waitForFinished(30000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QByteArrayList jsonPaths;
    for (const QByteArray& line : py.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        const QByteArrayList f = line.split(' ');
        const QByteArray path = QByteArray::fromHex(f[0]), folderPath = QByteArray::fromHex(f[1]),
                         name = QByteArray::fromHex(f[2]), type = QByteArray::fromHex(f[3]);
        QCOMPARE(path, folderPath + name);
        QVERIFY(folderPath.endsWith('/'));
        const auto e = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return base + e.path == path; });
        QVERIFY2(e != entries.end(), path.constData());
        if (e->size < 0) {
            // Python prints a JSON null as None and booleans as True and False.
            QCOMPARE(f[4], "None"); // a folder has no size
            QCOMPARE(f[5], "True");
            QCOMPARE(type, "[Dir]");
        } else {
            QCOMPARE(f[4].toLongLong(), e->size);
            QCOMPARE(f[5], "False");
            const qsizetype dot = name.lastIndexOf('.');
            // The type is what follows the last dot of the name, empty when there is none: "comma,
            // ... 'single'.csv" gives "csv", "back\\slash\\" gives nothing.
            QCOMPARE(type, dot < 0 ? QByteArray() : name.mid(dot + 1));
        }
        jsonPaths << path;
    }
    std::sort(jsonPaths.begin(), jsonPaths.end());
    QCOMPARE(jsonPaths, expected);
}

// The options --help lists, the man page describes and the completion offers
// are the same.
void TestPeltoFind::helpManAndCompletionAgree() {
    // An option is -0, -h, a word of lowercase letters and hyphens after "--", or "--" alone; the
    // look-arounds stop a match in the middle of a longer word or hyphenated token.
    const QRegularExpression option(R"((?<![\w-])(-[0h]|--[a-z][a-z-]*|--)(?![\w-]))");
    auto options = [&](const QString& text) {
        QSet<QString> found;
        for (auto it = option.globalMatch(text); it.hasNext();) found << it.next().captured(1);
        return found;
    };
    // The help text's option column: lines indented by two, before the description.
    QSet<QString> help;
    for (const QString& line : QString::fromUtf8(run({"--help"}).out).split('\n'))
        if (line.startsWith("  -")) help += options(line.left(20));
    // The man page's tagged paragraphs: the line after each ".TP".
    QFile man(PELTO_SOURCE_DIR "/data/pelto-find.1");
    QVERIFY(man.open(QIODevice::ReadOnly));
    const QStringList manLines = QString::fromUtf8(man.readAll()).split('\n');
    QSet<QString> manOptions;
    for (qsizetype i = 0; i + 1 < manLines.size(); ++i)
        if (manLines[i] == ".TP" && manLines[i + 1].startsWith("\\fB\\-")) {
            QString tag = manLines[i + 1];
            // The font escapes are removed and "\-" becomes "-", leaving the option text the
            // expression can match.
            tag.remove("\\fB").remove("\\fR").remove("\\fI").replace("\\-", "-");
            manOptions += options(tag);
        }
    QFile completion(PELTO_SOURCE_DIR "/data/pelto-find.bash");
    QVERIFY(completion.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(completion.readAll());
    // The word list handed to compgen begins with "--all".
    const qsizetype words = script.indexOf("compgen -W \"--all");
    QVERIFY(words > 0);
    const QSet<QString> completed =
        options(script.mid(words + 12, script.indexOf('"', words + 12) - words - 12));
    // Checks that the help was read at all, so the comparisons below cannot pass on three empty
    // sets.
    QVERIFY(help.contains("--json") && help.contains("-0") && help.contains("--"));
    QCOMPARE(manOptions, help);
    QCOMPARE(completed, help);
}

// Streamed, the results already written are dropped as the walk goes on:
// enough results over nested folders that this happens several times, and
// every record is still the one the sorted output holds.
void TestPeltoFind::streamedAsSorted() {
    // 36 folders a0/b0 to a5/b5 with 300 files each, sized 0 to 299, and a file "late" in each a
    // folder, made once b2 exists.
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + "/";
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            const QByteArray folder =
                base + "a" + QByteArray::number(a) + "/b" + QByteArray::number(b) + "/";
            QVERIFY(QDir().mkpath(QString::fromUtf8(folder)));
            for (int f = 0; f < 300; ++f) makeFile(folder + "f" + QByteArray::number(f), f);
            if (b == 2) makeFile(base + "a" + QByteArray::number(a) + "/late", a);
        }
    for (const char* format : {"--json", "--paths"}) {
        const QStringList search{"--recurse", "--find-folders", format, dir.path()};
        const Run sorted = run(search);
        const Run streamed = run(search + QStringList{"--unsorted"});
        QCOMPARE(streamed.code, 0);
        QByteArrayList a = sorted.out.split('\n'), b = streamed.out.split('\n');
        // 6 × 6 × 300 files, 36 b folders, 6 a folders and 6 late files are 10848 records, plus
        // the empty piece after the last newline.
        QCOMPARE(b.size(), 6 * 6 * 300 + 6 * 6 + 6 + 6 + 1);
        // Streamed and sorted orders differ, so both are sorted and compared as the same set of
        // records, one by one.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        QCOMPARE(b, a);
    }
}

// pelto-find and the grid sort typed records by the column's key: the
// order is the one sorting the cells' texts gives, cell for cell, whatever
// the texts hold.
void TestPeltoFind::sortMatchesTheGrid() {
    // Cells chosen to test the order: case pairs, blanks, number-like texts, long shared prefixes,
    // UTF-8 letters, a lone byte not valid as UTF-8, and one pair differing only at the sixteenth
    // character.
    const QByteArrayList cells{"b",
                               "B",
                               "a",
                               "A",
                               "",
                               " ",
                               "10",
                               "9",
                               "1e3",
                               "-5",
                               " 7 ",
                               "+3",
                               "1.5",
                               "1.5.5",
                               "e",
                               "report-2019-final-version-a.txt",
                               "report-2019-final-version-B.txt",
                               "Report-2019-final-version-b.txt",
                               "report-2019-final-version.txt",
                               "caf\xc3\xa9",
                               "cafe",
                               "CAF\xc3\x89",
                               "caf\xe9",
                               "\xc3\xa9t\xc3\xa9",
                               "zz",
                               "_x",
                               "[Dir]",
                               "abcdefghijklmnop",
                               "abcdefghijklmnoP",
                               "abcdefghijklmnopq",
                               "12345678901234567890",
                               "\xf0\x9f\x98\x80",
                               "x\ty",
                               "x y",
                               "zoo.MD",
                               "ZOO.md",
                               "Zoo.md",
                               "1E5",
                               "1e5"};
    using namespace pelto;
    ResultStore store;
    // The root folder "/r/" is the one given to ResultTexts below, and each cell is stored under
    // the root or one of its two subfolders by k % 3.
    const ResultStore::FolderIndex root = store.addFolder(ResultStore::kNoFolder, "/r/");
    const ResultStore::FolderIndex folders[] = {root, store.addFolder(root, "B"),
                                                store.addFolder(root, "a")};
    for (qsizetype k = 0; k < cells.size(); ++k) {
        // k % 7 == 3 marks entries 3, 10, 17, 24, 31 and 38 as folders; k % 11 == 5 marks 5, 16,
        // 27 and 38 with no known size, so entry 38 is both.
        const int flags =
            (k % 7 == 3 ? ResultStore::IsFolder : 0) | (k % 11 == 5 ? ResultStore::SizeUnknown : 0);
        // The sizes are spread by k * 7919 % 5000: k = 1 gives 2919, k = 2 gives 838.
        store.add(folders[k % 3], cells[k].toStdString(), quint64(k * 7919 % 5000),
                  std::uint8_t(flags));
    }
    const size_t n = size_t(store.count());
    // Both folder spellings are checked, since the abbreviated folder texts sort differently from
    // the full ones.
    for (const bool abbreviate : {false, true}) {
        const ResultTexts texts(abbreviate, "/r/");
        // For each column the texts shown in the cells are gathered first.
        for (int col = 0; col < kGridColumns; ++col) {
            QStringList shown;
            for (ResultStore::Index i = 0; i < store.count(); ++i)
                shown << texts.cell(store, i, gridColumn(col));
            for (const bool ascending : {true, false}) {
                // The reference order comes from sorting those texts alone; ResultSort must
                // produce the same permutation of all n entries, for each column and each
                // direction.
                const std::vector<quint32> byText = sortedOrder(
                    n, [&](size_t i) { return QStringView(shown[qsizetype(i)]); }, ascending);
                QCOMPARE(ResultSort(store, texts, 0, n).order(gridColumn(col), ascending), byText);
            }
        }
    }
}

// --newer and --older in each form, at the edges: local midnight and the
// second before it, the first hour of summer time, times before 1970 and
// far ahead, ages. Folders that are results pass on their own time. "now-N"
// stands for N seconds before the test's start.
void TestPeltoFind::dateBounds_data() {
    QTest::addColumn<QStringList>("args");
    // names() reads the first cell of each column row, and the default sort by name gives this
    // order.
    QTest::addColumn<QByteArrayList>("expected"); // sorted by name
    QTest::newRow("date, at or after its midnight")
        << QStringList{"--newer", "2001-03-25"}
        << QByteArrayList{"ahead", "fresh", "hours", "midnight", "newdir", "summer"};
    // Only entries before local midnight: ancient, lastsecond at one second before and olddir at
    // 100 seconds before.
    QTest::newRow("date, before its midnight") << QStringList{"--older", "2001-03-25"}
                                               << QByteArrayList{"ancient", "lastsecond", "olddir"};
    // Both bounds are at the second, and lastsecond is the one entry in between.
    QTest::newRow("to the second, both bounds")
        << QStringList{"--newer", "2001-03-24 23:59:59", "--older", "2001-03-25 00:00"}
        << QByteArrayList{"lastsecond"};
    // 04:01 is 60 seconds after kSummer, so summer is still older; the hour the clock skips holds
    // no entry.
    QTest::newRow("a minute of summer time")
        << QStringList{"--newer", "2001-03-25", "--older", "2001-03-25 04:01"}
        << QByteArrayList{"midnight", "summer"};
    // fresh at 30 minutes and newdir at one minute are newer than the 100m bound, and only hours,
    // three hours old, is between it and two weeks.
    QTest::newRow("ages") << QStringList{"--newer", "2w", "--older", "100m"}
                          << QByteArrayList{"hours"};
    // ahead, in the future, passes any lower bound on age.
    QTest::newRow("an hour") << QStringList{"--newer", "1h"}
                             << QByteArrayList{"ahead", "fresh", "newdir"};
    // ancient has a negative time and is before the newer bound; fresh and newdir are too young
    // and ahead is in the future.
    QTest::newRow("since 1970, older than two hours")
        << QStringList{"--newer", "1970-01-01", "--older", "2h"}
        << QByteArrayList{"hours", "lastsecond", "midnight", "olddir", "summer"};
    // No entry can be newer than one day yet older than two, and the run still ends with status 0
    // and no rows.
    QTest::newRow("bounds that cross")
        << QStringList{"--newer", "1d", "--older", "2d"} << QByteArrayList{};
}

namespace {
// A folder of files and folders with set times, under its own temporary folder.
struct DatedTree {
    QTemporaryDir tmp;
    // tmp is declared first, so it exists before root is built from its path.
    QByteArray root = QFile::encodeName(tmp.path()) + "/";
    DatedTree() {
        // now is read once, so the ages given to fresh, hours and newdir stay fixed while the run
        // compares them with its own clock.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // ancient is before 1970, a negative count of seconds, and ahead far in the future.
        const std::pair<const char*, qint64> files[] = {
            {"midnight", kMidnight},  {"lastsecond", kMidnight - 1}, {"summer", kSummer},
            {"ancient", -315619200},  {"ahead", 4102444800},         {"fresh", now - 1800},
            {"hours", now - 3 * 3600}};
        for (const auto& [name, time] : files) {
            makeFile(root + name, 1);
            setTime(root + name, time);
        }
        QVERIFY(::mkdir(root + "olddir", 0755) == 0);
        QVERIFY(::mkdir(root + "newdir", 0755) == 0);
        // The folders' times are set only after they are made; nothing is added to them
        // afterwards, which would change their times.
        setTime(root + "olddir", kMidnight - 100);
        setTime(root + "newdir", now - 60);
    }
};
} // namespace

// A new tree is built for each row, since the ages in it are relative to the moment it is made.
void TestPeltoFind::dateBounds() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, expected);
    DatedTree t;
    const Run r = run(QStringList{"--recurse", "--find-folders"} + args +
                      QStringList{QFile::decodeName(t.root)});
    QCOMPARE(r.code, 0);
    QCOMPARE(names(r.out), expected);
}

// The time as JSON and as the last field of a record (local time with its
// offset, which changes with summer time), and the sort by time.
void TestPeltoFind::datesWrittenAndSorted() {
    // The nine entries of DatedTree: seven files and two folders, with --find-folders making the
    // folders results too.
    DatedTree t;
    const QString root = QFile::decodeName(t.root);
    const Run json = run({"--recurse", "--find-folders", "--json", "--sort", "modified", root});
    QCOMPARE(json.code, 0);
    QByteArrayList order;
    QMap<QByteArray, QJsonValue> times;
    for (const QByteArray& line : json.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        order << o.value("name").toString().toUtf8();
        times[order.last()] = o.value("modified");
    }
    // Ascending by time: ancient, then olddir 100 seconds before midnight, lastsecond one second
    // before it, and so on to ahead.
    QCOMPARE(order, (QByteArrayList{"ancient", "olddir", "lastsecond", "midnight", "summer",
                                    "hours", "fresh", "newdir", "ahead"}));
    QCOMPARE(times["ancient"].toString(), QString("1960-01-01T02:00:00+02:00"));
    QCOMPARE(times["lastsecond"].toString(), QString("2001-03-24T23:59:59+02:00"));
    QCOMPARE(times["midnight"].toString(), QString("2001-03-25T00:00:00+02:00"));
    // The same zone gives +02:00 before the change and +03:00 after it.
    QCOMPARE(times["summer"].toString(), QString("2001-03-25T04:00:00+03:00"));
    QCOMPARE(times["ahead"].toString(), QString("2100-01-01T02:00:00+02:00"));
    // Descending, in the column output: the same texts at the end of each record.
    const Run text = run({"--recurse", "--find-folders", "--sort", "modified:desc", root});
    QByteArrayList descending;
    for (const QByteArray& line : text.out.split('\n')) {
        if (line.isEmpty()) continue;
        const QByteArrayList cells = line.split('\t');
        // prepend reverses the descending rows, so they compare with the ascending JSON order.
        descending.prepend(cells[0]);
        // The time in the last cell of each row must be the text the JSON gave for the same name.
        QCOMPARE(QString::fromUtf8(cells.last()), times[cells[0]].toString());
    }
    QCOMPARE(descending, order);
}

// What another user cannot read: a folder that cannot be listed, and a file
// in a folder that can be listed but not entered, whose size cannot be read.
// Each is told on one line, in the walk's order, the search goes on, and the
// exit status is 1.
// "@" stands for the test's folder.
// Output that cannot be written fails the run, as find does: a full disk, a
// closed standard output, streamed or sorted.
void TestPeltoFind::writeErrors_data() {
    // A redirection appended to the shell's exec line.
    QTest::addColumn<QString>("how"); // the shell's redirection
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QByteArray>("error");
    const QByteArray full = "pelto-find: write error: No space left on device\n";
    // Every write to /dev/full fails with "No space left on device".
    QTest::newRow("full, streamed") << "> /dev/full" << QStringList{"--unsorted"} << full;
    QTest::newRow("full, sorted") << "> /dev/full" << QStringList{} << full;
    // ">&-" starts the program with its standard output closed.
    QTest::newRow("closed") << ">&-" << QStringList{"--unsorted"}
                            << QByteArray("pelto-find: write error: Bad file descriptor\n");
}

void TestPeltoFind::writeErrors() {
    QFETCH(QString, how);
    QFETCH(QStringList, order);
    QFETCH(QByteArray, error);
    // The shell passes PELTO_FIND as $0 and the rest as "$@"; exec replaces the shell, so the exit
    // code read is the program's own.
    const Run r =
        run(QStringList{"-c", "exec \"$0\" \"$@\" " + how, PELTO_FIND, "--recurse", "--paths"} +
                order + QStringList{root},
            QString(), "/bin/sh");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(error), r.err.constData());
}

// A relative FOLDER and --list under a current folder whose name is not UTF-8.
void TestPeltoFind::relativeNamesUnderAFolderNotUtf8() {
    // The folder name ends in a byte that is not UTF-8, which QDir cannot remove, hence the rm in
    // the guard.
    QTemporaryDir dir;
    const auto remove = qScopeGuard([&] { QProcess::execute("rm", {"-rf", dir.path()}); });
    const QByteArray cafe = QFile::encodeName(dir.path()) + "/caf\xe9";
    QCOMPARE(::mkdir(cafe.constData(), 0755), 0);
    QCOMPARE(::mkdir(cafe + "/sub", 0755), 0);
    QCOMPARE(::mkdir(cafe + "/sub/skipped", 0755), 0);
    makeFile(cafe + "/sub/found.txt");
    makeFile(cafe + "/sub/skipped/hidden.txt");
    // The skip entry holds the raw bytes of the folder's path, written with write() so no text
    // conversion touches them.
    const QByteArray skip = "skip," + cafe + "/sub/skipped/,skipped\r\n";
    const int list = ::open(cafe + "/my.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(list >= 0);
    QCOMPARE(::write(list, skip.constData(), size_t(skip.size())), ssize_t(skip.size()));
    ::close(list);
    const Run r =
        run({"-c", "cd \"$(printf \"$1\")\" && exec \"$0\" --recurse --paths --list my.dat sub",
             PELTO_FIND, dir.path() + "/caf\\351"},
            QString(), "/bin/sh");
    QVERIFY2(!r.err.contains("pelto-find:"), r.err.constData());
    // Only found.txt is listed, which shows the relative list was read and its skip entry matched.
    QCOMPARE(r.out, cafe + "/sub/found.txt\n");
    QCOMPARE(r.code, 0);
}

// The list beside the program, read when no --list is given, is a FIFO: the
// run says so and fails.
void TestPeltoFind::unreadableDefaultList() {
    QTemporaryDir dir;
    // The copy sits alone in a new folder, so the default list beside it is the FIFO made next.
    const QString copy = dir.filePath("pelto-find");
    QVERIFY(QFile::copy(PELTO_FIND, copy));
    // Owner read and execute only, enough to run the copy.
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("folders.dat")).constData(), 0644), 0);
    const Run r = run({"--recurse", "--paths", root}, QString(), copy);
    QVERIFY2(r.err.startsWith("pelto-find: It was an error: Path/File access error (" +
                              QFile::encodeName(dir.filePath("folders.dat")) +
                              ": a FIFO, not a regular file)\n"),
             r.err.constData());
    QCOMPARE(r.code, 1);
}

void TestPeltoFind::errorsTold_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArrayList>("errors");
    QTest::addColumn<QByteArrayList>("records");
    // "@" in these texts and in the records stands for the test folder's path with its trailing
    // "/".
    const QByteArray locked = "pelto-find: cannot read @locked: Permission denied";
    const QByteArray unsized = "pelto-find: cannot read @listed/unsized.txt: Permission denied";
    const QByteArray secret = "pelto-find: cannot read @text/secret.txt: Permission denied";
    // locked is not readable, so its file is never seen; the open folder's file is still found and
    // the status is 1.
    QTest::newRow("locked folder")
        << QStringList{"--recurse", "--all", "report", "@"} << 1 << QByteArrayList{locked}
        << QByteArrayList{"inside report.md\tmd\t@open/\t3\t3\t2001-03-25T04:00:00+03:00"};
    QTest::newRow("locked root") << QStringList{"--recurse", "@locked"} << 1
                                 << QByteArrayList{locked} << QByteArrayList{};
    // unsized.txt could be listed but not examined, so its size and time cells are empty.
    QTest::newRow("size unknown, no bounds")
        << QStringList{"--recurse", "--all", "unsized", "@"} << 1 << QByteArrayList{unsized, locked}
        << QByteArrayList{"unsized.txt\ttxt\t@listed/\t\t\t"};
    // A file whose size is unknown fails both a minimum and a maximum bound, so no row is written.
    QTest::newRow("size unknown fails a minimum")
        << QStringList{"--recurse", "--all", "unsized", "--min", "1", "@"} << 1
        << QByteArrayList{unsized, locked} << QByteArrayList{};
    QTest::newRow("size unknown fails a maximum")
        << QStringList{"--recurse", "--all", "unsized", "--max", "0", "@"} << 1
        << QByteArrayList{unsized, locked} << QByteArrayList{};
    QTest::newRow("time unknown fails a date bound")
        << QStringList{"--recurse", "--all", "unsized", "--older", "2100-01-01", "@"} << 1
        << QByteArrayList{unsized, locked} << QByteArrayList{};
    QTest::newRow("size unknown in JSON")
        << QStringList{"--recurse", "--all", "unsized", "--json", "@"} << 1
        << QByteArrayList{unsized, locked}
        << QByteArrayList{"{\"name\":\"unsized.txt\",\"type\":\"txt\",\"folder\":\"@listed/\","
                          "\"path\":\"@listed/unsized.txt\",\"size\":null,\"modified\":null,"
                          "\"is_folder\":false}"};
    // Both files in text hold the needle, but secret.txt cannot be opened, so only plain.txt is a
    // result.
    QTest::newRow("a file's text unreadable")
        << QStringList{"--recurse", "--contains", "needle", "--paths", "@text"} << 1
        << QByteArrayList{secret} << QByteArrayList{"@text/plain.txt"};
    // open has nothing unreadable in it, so status 0 and no error lines.
    QTest::newRow("nothing unreadable met")
        << QStringList{"--recurse", "--paths", "@open"} << 0 << QByteArrayList{}
        << QByteArrayList{"@open/inside report.md"};
}

void TestPeltoFind::errorsTold() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArrayList, errors);
    QFETCH(QByteArrayList, records);
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    const QByteArray b = QFile::encodeName(base);
    QVERIFY(QDir().mkpath(base + "locked") && QDir().mkpath(base + "open") &&
            QDir().mkpath(base + "listed") && QDir().mkpath(base + "text"));
    for (const char* name : {"text/plain.txt", "text/secret.txt"}) {
        QFile f(base + name);
        // Both files hold the same nine bytes, so only the permissions on secret.txt make them
        // differ.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("a needle\n") == 9);
    }
    QVERIFY(::chmod(b + "text/secret.txt", 0) == 0);
    makeFile(b + "locked/hidden report.txt", 1);
    makeFile(b + "open/inside report.md", 3);
    setTime(b + "open/inside report.md", kSummer);
    makeFile(b + "listed/unsized.txt", 5);
    makeFile(b + "skip.dat");
    // Opens the test folder to other users, so the run as "nobody" below can enter it.
    QVERIFY(::chmod(b.constData(), 0755) == 0);
    // No permission at all: the folder can be neither listed nor entered.
    QVERIFY(::chmod(b + "locked", 0) == 0);
    // Read without execute lets the names be listed while the files inside cannot be examined.
    QVERIFY(::chmod(b + "listed", 0644) == 0); // listed, not entered
    // The permissions are given back on every way out, so QTemporaryDir can remove the folders.
    const auto unlock = qScopeGuard([&] {
        ::chmod(b + "locked", 0755);
        ::chmod(b + "listed", 0755);
    });
    for (QString& a : args) a.replace("@", base);
    // Every run gets the empty list skip.dat, so no default list beside the program is read.
    args << "--list" << base + "skip.dat";
    // Root reads everything: then the search runs as "nobody", from a copy
    // of the program that user can run.
    QProcess p;
    if (::geteuid() == 0) {
        const QString copy = base + "pelto-find";
        QVERIFY(QFile::copy(PELTO_FIND, copy));
        QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        // setpriv changes the user and group and drops the extra groups before running the copy
        // with the same arguments.
        p.start("setpriv",
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", copy} + args);
        if (!p.waitForStarted()) QSKIP("setpriv is needed to search as another user");
    } else {
        p.start(PELTO_FIND, args);
    }
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError(), out = p.readAllStandardOutput();
    QCOMPARE(p.exitCode(), code);
    QByteArrayList errLines = err.split('\n');
    // The last three pieces are the two status lines and the empty piece after the final newline.
    errLines = errLines.mid(0, errLines.size() - 3); // the status texts end it
    for (QByteArray& e : errors) e.replace("@", b);
    QCOMPARE(errLines, errors);
    QByteArrayList outLines = out.split('\n');
    // Drops the empty piece after the final newline.
    outLines.removeLast();
    for (QByteArray& r : records) r.replace("@", b);
    QCOMPARE(outLines, records);
}

namespace {
// Makes the parent folders first, so files can be written at any depth; a failure returns from
// this helper only.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}
} // namespace

// --contains and its ticks, each rule once over one small tree; "@" stands for
// the tree's folder in the records.
void TestPeltoFind::contentsSearch_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("records");
    // Without --match-case, the lowercase and accented texts match too: a.txt holds "ÉCLAIR",
    // utf16.txt "éclair" in UTF-16 and d.txt "éclair". bin.dat is left out without --binary, and
    // the FIFO never appears in any row's records.
    QTest::newRow("case-blind, Unicode")
        << QStringList{"--contains", "ÉCLAIR"}
        << QByteArrayList{"@a.txt", "@b/utf16.txt", "@éclair dir/d.txt"};
    QTest::newRow("match case") << QStringList{"--contains", "ÉCLAIR", "--match-case"}
                                << QByteArrayList{"@a.txt"};
    QTest::newRow("binary files too")
        << QStringList{"--contains", "éclair", "--binary"}
        << QByteArrayList{"@a.txt", "@b/utf16.txt", "@bin.dat", "@éclair dir/d.txt"};
    // "^un" matches "Un" because the search is case-blind, and \s matches the blank before "É".
    QTest::newRow("regex") << QStringList{"--contains", "^un\\s+é", "--regex"}
                           << QByteArrayList{"@a.txt"};
    QTest::newRow("with the name terms")
        << QStringList{"--contains", "éclair", "--all", ".txt"}
        << QByteArrayList{"@a.txt", "@b/utf16.txt", "@éclair dir/d.txt"};
    // The folder "éclair dir" matches both the name term and the text, yet only the file in it is
    // a result.
    QTest::newRow("a folder is never a result, its files are searched")
        << QStringList{"--contains", "éclair", "--find-folders", "--contents", "--all", "éclair"}
        << QByteArrayList{"@éclair dir/d.txt"};
    QTest::newRow("json") << QStringList{"--contains", "CLAIR", "--match-case", "--json"}
                          << QByteArrayList{"{\"name\":\"a.txt\",\"type\":\"txt\",\"folder\":\"@\","
                                            "\"path\":\"@a.txt\",\"size\":17,"
                                            "\"modified\":\"2001-03-25T04:00:00+03:00\","
                                            "\"is_folder\":false,"
                                            "\"line_number\":2,\"line\":\"Un ÉCLAIR\\t!\"}"};
}

void TestPeltoFind::contentsSearch() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, records);
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    writeFile(base + "a.txt", "one\nUn ÉCLAIR\t!\n");
    setTime(QFile::encodeName(base + "a.txt"), kSummer);
    // The literal is split after "\x7f" so the "E" is not read as another hex digit, and the
    // length is given so the NUL inside does not end the data.
    writeFile(base + "bin.dat", QByteArray("\x7f"
                                           "ELF\0 éclair\n",
                                           13));
    // 14 bytes: the two-byte mark FF FE, then the six letters of "éclair" as two bytes each, low
    // byte first.
    writeFile(base + "b/utf16.txt", QByteArray("\xff\xfe\xe9\0c\0l\0a\0i\0r\0", 14));
    writeFile(base + "b/none.txt", "nothing here\n");
    writeFile(base + "éclair dir/d.txt", "éclair\n");
    writeFile(base + "éclair dir/plain", "nothing\n");
    // A FIFO whose name fits every row's search.
    QVERIFY(::mkfifo(QFile::encodeName(base + "fifo éclair.txt").constData(), 0644) == 0);
    // --unsorted makes the expected records follow the walk's order; --paths is added unless the
    // row asks for JSON.
    const Run r = run(QStringList{"--recurse", "--unsorted"} +
                      (args.contains("--json") ? QStringList() : QStringList{"--paths"}) + args +
                      QStringList{base});
    QCOMPARE(r.code, 0);
    for (QByteArray& rec : records) rec.replace("@", QFile::encodeName(base));
    QByteArrayList out = r.out.split('\n');
    out.removeLast();
    QCOMPARE(out, records);
}

// Files are read by several workers, and the results still come in the
// walk's order, with the folders' counts in the results tree.
void TestPeltoFind::contentsInTheWalksOrder() {
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    QByteArrayList expected;
    // 40 folders of 25 files, the numbers padded to two digits so the walk's name order is also
    // numeric order.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 25; ++f) {
            const QString path =
                base + QString("d%1/f%2").arg(d, 2, 10, QChar('0')).arg(f, 2, 10, QChar('0'));
            // Some big enough to keep a worker busy while the next are read.
            QByteArray text = f % 7 == 0 ? QByteArray(300000, 'x') + '\n' : QByteArray();
            // Every third file, f = 0, 3, …, 24, holds the needle: 9 per folder, 360 in all,
            // listed in the order the walk will meet them.
            if (f % 3 == 0) {
                text += "needle\n";
                expected << QFile::encodeName(path);
            }
            writeFile(path, text);
        }
    const Run r = run({"--recurse", "--unsorted", "--paths", "--contains", "needle", base});
    QCOMPARE(r.code, 0);
    QByteArrayList out = r.out.split('\n');
    out.removeLast();
    // With --unsorted the results must still come in the walk's order, file by file.
    QCOMPARE(out, expected);
    const Run t = run({"--recurse", "--tree", "--contains", "needle", base});
    // d07 has its 9 matching files counted in its node.
    QVERIFY2(t.out.contains("\td07 (9)\t"), t.out.right(2000).constData());
    // The root node counts all 360 matches.
    QVERIFY(t.out.contains(QFile::encodeName(base) + " (360)\t"));
}

// A process that may open 16 files finds what it finds with a thousand: a
// chain deeper than the walk keeps open, and enough files beside it that
// helpers would read ahead.
void TestPeltoFind::completeUnderFewDescriptors() {
    QTemporaryDir dir;
    QByteArray deep = QFile::encodeName(dir.path());
    // A chain of 150 nested folders, each holding one file with the needle.
    for (int i = 0; i < 150; ++i) {
        deep += "/level" + QByteArray::number(i);
        QCOMPARE(::mkdir(deep.constData(), 0755), 0);
        writeFile(QFile::decodeName(deep + "/file.txt"), "a needle\n");
    }
    for (int f = 0; f < 60; ++f) {
        const QByteArray wide = QFile::encodeName(dir.path()) + "/wide" + QByteArray::number(f);
        QCOMPARE(::mkdir(wide.constData(), 0755), 0);
        for (int i = 0; i < 100; ++i) makeFile(wide + "/f" + QByteArray::number(i), i);
    }
    for (const QStringList& search :
         {QStringList{"--recurse", "--find-folders", dir.path()},
          QStringList{"--recurse", "--contains", "needle", dir.path()}}) {
        const Run plenty = run(search);
        QCOMPARE(plenty.code, 0);
        // Listing everything gives 150 chain folders and their 150 files plus 60 wide folders of
        // 100 files each, 150 × 2 + 60 × 101 = 6360 lines; searching the text finds only the 150
        // needle files.
        QCOMPARE(plenty.out.count('\n'), search.contains("--contains") ? 150 : 150 * 2 + 60 * 101);
        for (const char* limit : {"16", "32"}) {
            // The shell lowers its limit on open descriptors and then execs the program, which
            // inherits that limit.
            const Run few = run(
                QStringList{"-c", QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(limit),
                            PELTO_FIND} +
                    search,
                QString(), "/bin/sh");
            QVERIFY2(!few.err.contains("cannot read"), few.err.left(500).constData());
            QCOMPARE(few.code, 0);
            // The output under the low limit must be identical, order included, to the run without
            // it.
            QCOMPARE(few.out, plenty.out);
        }
    }
}

// A folder met again under itself (mounted there a second time) is told as
// find tells it, and not walked again.
void TestPeltoFind::fileSystemLoopTold() {
    // Only root may mount, and unshare must give the test a mount namespace of its own.
    if (::geteuid() != 0) QSKIP("needs root to mount a folder a second time");
    if (QProcess::execute("unshare", {"--mount", "true"}) != 0)
        QSKIP("this machine gives no mount namespace of one's own");
    QTemporaryDir dir;
    const QString a = dir.path() + "/a";
    QVERIFY(QDir().mkpath(a + "/b/c"));
    makeFile(QFile::encodeName(a) + "/b/report.txt");
    // The bind mount puts the folder a at a/b/c inside the new namespace only, so it ends with the
    // process and nothing outside sees it.
    const Run r = run({"--mount", "sh", "-c",
                       "mount --bind \"$1\" \"$1/b/c\" && exec \"$0\" --recurse --find-folders "
                       "--paths \"$1\"",
                       PELTO_FIND, a},
                      QString(), "unshare");
    // The loop is told before the status lines, and nothing else goes to standard error.
    QVERIFY2(r.err.startsWith("pelto-find: cannot read " + QFile::encodeName(a) +
                              "/b/c: file system loop detected\nfound / searched:"),
             r.err.constData());
    // a/b/c is still a result as a folder, but nothing is listed below it, so the walk did not go
    // around the loop.
    QCOMPARE(r.out, QFile::encodeName(a + "/b\n" + a + "/b/c\n" + a + "/b/report.txt\n"));
    QCOMPARE(r.code, 1);
}

// A test program with no GUI: QtTest creates a QCoreApplication and runs every private slot in
// declared order.
QTEST_GUILESS_MAIN(TestPeltoFind)
#include "tst_pelto_find.moc"
