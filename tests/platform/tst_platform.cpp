/*
 * Exercises the platform layer against a real temporary file system: names decoded from bytes to
 * text and back, folder listing with links and odd names, line-based TextFile reading and writing,
 * and replaceFileContents, which rewrites a file through a scratch path. Each test builds its
 * files with raw POSIX calls in its own QTemporaryDir, so the code under test sees exactly the
 * bytes, modes, links and special files that were set up. Fault injection goes through
 * setFaultHook and the data folder through setDataFolder; a test sets each and resets it before it
 * ends. Cases that depend on privilege fork a child or branch on the effective user.
 */
#include "platform/platform.h"
#include "platform/folderread.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelto;

namespace {
// Creates or truncates the file at a raw byte path with mode 0644 and writes the content in one
// call; taking bytes rather than text lets names that are not valid text be made.
void writeBytes(const QByteArray& path, const QByteArray& content) {
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}
// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a missing file
// compares unequal to any expected content, the empty one included.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}
} // namespace

// Each slot is one Qt Test function; a slot named x_data supplies rows, and the slot x runs once
// per row, fetching the columns with QFETCH.
class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void listing();
    void listingErrors();
    void unreadableFolderAsUser();
    void lineEndings_data();
    void lineEndings();
    void textFileWriting();
    void textFileErrors();
    void onlyRegularFilesOpen();
    void replaceSurvivesFaults_data();
    void replaceSurvivesFaults();
    void replaceWritesThroughLinks_data();
    void replaceWritesThroughLinks();
    void replaceRefuses();
    void replaceKeepsOwnerAndMode();
    void dataFolderOverride();
};

// A null QString marks bytes that are not valid UTF-8 and so have no text form; the row names say
// which flaw each one holds.
void TestPlatform::names_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // what it reads as, when valid
    QTest::newRow("ascii") << QByteArray("report.txt") << QStringLiteral("report.txt");
    QTest::newRow("utf8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
                          << QString::fromUtf8("café € 😀");
    QTest::newRow("latin1 byte") << QByteArray("caf\xe9.txt") << QString();
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << QString();
    QTest::newRow("truncated") << QByteArray("ab\xe2\x82") << QString();
    QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf") << QString();
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString();
    QTest::newRow("beyond range") << QByteArray("\xf4\x90\x80\x80") << QString();
    QTest::newRow("invalid then valid") << QByteArray("\xff\xc3\xa9") << QString();
}

void TestPlatform::names() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString decoded = decodeName(bytes);
    // Every row, valid or not, must round-trip: encoding the decoded text gives back the same
    // bytes, so no name is lost or merged with another.
    QCOMPARE(encodeName(decoded), bytes);
    // Null text, not merely empty text, separates the invalid rows from the valid ones.
    if (!text.isNull()) QCOMPARE(decoded, text);
    if (text.isNull()) {
        // Invalid bytes stand alone as marks that carry the byte.
        bool escaped = false;
        // Only the presence of at least one mark in 0xDC80–0xDCFF is checked, not which byte it
        // carries or where it sits.
        for (QChar c : decoded) escaped |= c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
        QVERIFY(escaped);
    }
}

void TestPlatform::listing() {
    QTemporaryDir tmp;
    // The trailing slash lets each name be appended directly to form a byte path.
    const QByteArray root = QFile::encodeName(tmp.path()) + '/';
    QVERIFY(::mkdir(root + "sub", 0755) == 0);
    writeBytes(root + "five.txt", "12345");
    writeBytes(root + "bad\xff"
                      "name",
               "");
    // Link targets are relative and resolve from root: link-to-sub reaches the folder sub, while
    // dangling reaches nothing.
    QVERIFY(::symlink("sub", root + "link-to-sub") == 0);
    QVERIFY(::symlink("nowhere", root + "dangling") == 0);
    // A sparse file over 4 GiB keeps its full 64-bit size.
    {
        int fd = ::open(root + "big", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // 5000000000 is more than 2^32 = 4294967296; a size kept in 32 bits would read back as
        // 705032704, so the size check below catches truncation.
        QVERIFY(::ftruncate(fd, 5000000000LL) == 0);
        ::close(fd);
    }
    // Like the *at calls, openFolderAt takes a folder descriptor and a path; AT_FDCWD resolves
    // root from the working directory.
    const int fd = openFolderAt(AT_FDCWD, root.constData());
    QVERIFY(fd >= 0);
    FolderEntries listing;
    // The filter accepts every name, so all entries come back; the test closes the descriptor
    // itself afterwards.
    readFolder(fd, listing, [](std::string_view) { return true; });
    ::close(fd);
    QCOMPARE(listing.err, 0);
    // Keyed by raw name bytes, so the invalid name is matched byte for byte; the value holds
    // whether the entry counts as a folder and, for non-folders only, its size.
    QMap<QByteArray, QPair<bool, quint64>> seen;
    for (const FolderEntries::Entry& e : listing.entries) {
        const std::string_view name = listing.name(e);
        // A link that resolves to a folder counts as a folder; the dangling link, which resolves
        // to nothing, does not.
        const bool folder =
            e.kind == FolderEntries::Folder || e.kind == FolderEntries::LinkToFolder;
        seen[QByteArray(name.data(), qsizetype(name.size()))] = {folder, folder ? 0 : e.meta.size};
    }
    // Exactly six: sub, five.txt, the bad name, the two links and big, which shows that . and ..
    // are not reported.
    QCOMPARE(seen.size(), 6);
    QCOMPARE(seen["sub"].first, true);
    QCOMPARE(seen["link-to-sub"].first, true);
    QCOMPARE(seen["dangling"].first, false);
    QCOMPARE(seen["five.txt"], qMakePair(false, quint64(5)));
    QCOMPARE(seen["big"].second, quint64(5000000000ULL));
    QVERIFY(seen.contains("bad\xff"
                          "name"));

    ::unlink(root + "bad\xff"
                    "name"); // QTemporaryDir cannot remove it
    QStringList subs;
    // Only folders and links to folders are expected; sorting makes the check independent of the
    // listing order.
    QVERIFY(listSubfolders(tmp.path(), subs));
    subs.sort();
    QCOMPARE(subs, QStringList({"link-to-sub", "sub"}));
}

// A path that does not exist and a path that is a regular file both make listSubfolders return
// false, and neither adds a name.
void TestPlatform::listingErrors() {
    QTemporaryDir tmp;
    QStringList names;
    QVERIFY(!listSubfolders(tmp.path() + "/not-there", names));
    writeBytes(QFile::encodeName(tmp.path() + "/f"), "x");
    QVERIFY(!listSubfolders(tmp.path() + "/f", names));
    QVERIFY(names.isEmpty());
}

// As root every folder can be read, so the check runs as the unprivileged
// user "nobody" in a child process.
void TestPlatform::unreadableFolderAsUser() {
    QTemporaryDir tmp;
    // The parent must be searchable by the other user, so that the child reaches locked and is
    // refused by its mode, not earlier on the path.
    QVERIFY(::chmod(QFile::encodeName(tmp.path()), 0755) == 0);
    const QByteArray locked = QFile::encodeName(tmp.path()) + "/locked";
    // Mode 0000 denies reading to everyone but root, which is why the child gives up root first.
    QVERIFY(::mkdir(locked, 0000) == 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Exit code 3 marks a failed drop of privileges; without root the child keeps its own
        // user, who cannot read locked either.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        // Exit 0 means listSubfolders refused the folder, as expected, and 1 means it listed it;
        // _exit skips the child's atexit handlers and static destructors.
        QStringList names;
        ::_exit(!listSubfolders(QFile::decodeName(locked), names) ? 0 : 1);
    }
    // The mode is restored before any check can fail, so QTemporaryDir can still delete locked.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(locked, 0755);
    // The child must exit normally with 0; a signal, exit 3 or exit 1 fails the test.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// CR LF, LF and a lone CR each end a line; an ending at the very end adds no empty line, and LF
// followed by CR counts as two endings.
void TestPlatform::lineEndings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF, LF, CR alone, none at the end")
        << QByteArray("one\r\ntwo\nthree\rfour") << QStringList{"one", "two", "three", "four"};
    QTest::newRow("empty lines of each kind")
        << QByteArray("a\r\n\r\nb\n\nc\r\rd\r") << QStringList{"a", "", "b", "", "c", "", "d"};
    QTest::newRow("LF CR is two endings") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("CR only, as an old editor writes")
        << QByteArray("skip,/a/,a\rskip,/b/,b\rpersistent,/c/,c\r")
        << QStringList{"skip,/a/,a", "skip,/b/,b", "persistent,/c/,c"};
    // The reader takes the file in chunks of 64 KiB: a CR LF split between
    // two chunks is still one ending, and so is a CR that ends a chunk.
    const QByteArray fill(65535, 'x');
    // fill is 65535 bytes, so the CR is the last byte of the first 64 KiB chunk and the LF the
    // first byte of the second; the reader must join them into one ending.
    QTest::newRow("CR LF across a chunk edge")
        << fill + "\r\nnext" << QStringList{QString(fill), "next"};
    QTest::newRow("CR alone at a chunk edge")
        << fill + "\rnext" << QStringList{QString(fill), "next"};
    // The file ends at the chunk edge right after the CR, so only one line is expected.
    QTest::newRow("CR at a chunk edge, then the end") << fill + "\r" << QStringList{QString(fill)};
    // 3 * 65536 + 17 = 196625 bytes, which after the two bytes "a\r" spans four chunks and ends in
    // CR LF.
    const QByteArray longLine(3 * 65536 + 17, 'y');
    QTest::newRow("a line of many chunks")
        << "a\r" + longLine + "\r\nb" << QStringList{"a", QString(longLine), "b"};
}

void TestPlatform::lineEndings() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("list.dat");
    writeBytes(QFile::encodeName(path), file);
    TextFile f;
    // open returns 0 on success and an Err code otherwise.
    QCOMPARE(f.open(path, TextFile::Input), 0);
    QStringList read;
    QString line;
    // atEnd is checked before each read, so every readLine inside the loop must succeed; one more
    // read afterwards must report ErrInputPastEnd.
    while (!f.atEnd()) {
        QCOMPARE(f.readLine(line), 0);
        read << line;
    }
    QCOMPARE(read, lines);
    QCOMPARE(f.readLine(line), int(ErrInputPastEnd));
}

void TestPlatform::textFileWriting() {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("list.dat");
    TextFile f;
    // Written lines end in CR LF, and a name's bytes survive.
    const QString odd = decodeName(QByteArray("odd\xff"));
    QCOMPARE(f.open(path, TextFile::Output), 0);
    QCOMPARE(f.writeLine(u"a"), 0);
    QCOMPARE(f.writeLine(odd), 0);
    QCOMPARE(f.close(), 0);
    // Append keeps the two lines already written and adds after them.
    QCOMPARE(f.open(path, TextFile::Append), 0);
    QCOMPARE(f.writeLine(u"b"), 0);
    QCOMPARE(f.close(), 0);
    QCOMPARE(readBytes(path), QByteArray("a\r\nodd\xff\r\nb\r\n"));
}

// Each failing open reports its own code: a missing file, a missing parent folder, and a folder
// opened as a file.
void TestPlatform::textFileErrors() {
    QTemporaryDir tmp;
    TextFile f;
    QCOMPARE(f.open(tmp.filePath("missing.dat"), TextFile::Input), int(ErrFileNotFound));
    QCOMPARE(errorDescription(ErrFileNotFound), QStringLiteral("File not found"));
    QCOMPARE(f.open(tmp.filePath("no/such/folder.dat"), TextFile::Output), int(ErrPathNotFound));
    QCOMPARE(f.open(tmp.path(), TextFile::Input), int(ErrPathFileAccess));
    // Output creates an empty file, which reads as at its end at once and yields no line, not even
    // an empty one.
    QCOMPARE(f.open(tmp.filePath("empty"), TextFile::Output), 0);
    f.close();
    QCOMPARE(f.open(tmp.filePath("empty"), TextFile::Input), 0);
    QVERIFY(f.atEnd());
    QString line;
    QCOMPARE(f.readLine(line), int(ErrInputPastEnd));
}

// One row for each step of the replacement that the fault hook can fail.
void TestPlatform::replaceSurvivesFaults_data() {
    QTest::addColumn<QString>("failing");
    QTest::newRow("open") << "open";
    QTest::newRow("write") << "write";
    QTest::newRow("sync") << "sync";
    QTest::newRow("rename") << "rename";
}

void TestPlatform::replaceSurvivesFaults() {
    QFETCH(QString, failing);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("folders.dat");
    writeBytes(QFile::encodeName(path), "old\r\n");
    // The hook gets a step name and a path and returns the error that step should fail with, or 0
    // to let it run; here ENOSPC for the row's step only.
    setFaultHook([&](const char* step, const QString&) {
        return failing == QLatin1String(step) ? ENOSPC : 0;
    });
    const int err = replaceFileContents(path, tmp.filePath("temp.txt"), {"new 1", "new 2"});
    // Removed right after the call and before any check that could return early, because the hook
    // captures failing by reference and later calls must run unhooked.
    setFaultHook(nullptr);
    QVERIFY(err != 0);
    // Whichever step failed, the old content is untouched and the scratch file is gone.
    QCOMPARE(readBytes(path), QByteArray("old\r\n"));
    QVERIFY(!QFile::exists(tmp.filePath("temp.txt")));
    // A second run with no hook must succeed, showing that the failed run left nothing in the way.
    QCOMPARE(replaceFileContents(path, tmp.filePath("temp.txt"), {"new 1", "new 2"}), 0);
    QCOMPARE(readBytes(path), QByteArray("new 1\r\nnew 2\r\n"));
}

// A FIFO, a folder or a device where a data file should be is refused at
// once, in every mode, and the open never waits (a FIFO without a writer
// would hold a plain open for good; the alarm turns such a wait into a
// failure instead of a hung test).
void TestPlatform::onlyRegularFilesOpen() {
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath("fifo.dat");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    struct Case {
        QString path;
        QString reason;
    };
    // Each case pairs a path with the exact reason text expected from both TextFile and
    // replaceFileContents.
    const Case cases[] = {{fifo, "a FIFO, not a regular file"},
                          {tmp.path(), "a folder, not a regular file"},
                          {"/dev/null", "a device, not a regular file"}};
    ::alarm(20);
    // The default action of SIGALRM ends the whole process, so an open that blocks on the FIFO
    // ends the run; the alarm is cancelled after the loop.
    for (const Case& c : cases) {
        // All three modes must refuse and leave f closed.
        for (TextFile::Mode mode : {TextFile::Input, TextFile::Output, TextFile::Append}) {
            TextFile f;
            QCOMPARE(f.open(c.path, mode), int(ErrPathFileAccess));
            QCOMPARE(f.reason(), c.reason);
            QVERIFY(!f.isOpen());
        }
        QString why;
        // The optional last argument receives the reason, which must be the same text TextFile
        // gives.
        QCOMPARE(replaceFileContents(c.path, tmp.filePath("temp.txt"), {"x"}, &why),
                 int(ErrPathFileAccess));
        QCOMPARE(why, c.reason);
    }
    ::alarm(0);
    struct stat st;
    // The refused replacement did not replace the FIFO and left no scratch file.
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QVERIFY(!QFile::exists(tmp.filePath("temp.txt")));
    // fileErrorMessage joins the code's description, the path and the reason into one sentence.
    QCOMPARE(fileErrorMessage(ErrPathFileAccess, fifo, "a FIFO, not a regular file"),
             "It was an error: Path/File access error (" + fifo + ": a FIFO, not a regular file)");
}

// A data file that is a symbolic link (as dotfile managers make them) is
// written through: the target gets the new content with its permissions,
// the link stays a link, and no scratch file is left on either side.
void TestPlatform::replaceWritesThroughLinks_data() {
    // %1 becomes the dotfiles folder; a relative text resolves from the link's own folder, data,
    // so "../dotfiles/list.dat" reaches the target too.
    QTest::addColumn<QString>("linkText"); // %1: the target's folder
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute") << "%1/list.dat" << true;
    QTest::newRow("relative") << "../dotfiles/list.dat" << true;
    // folders.dat points at second-link in the same folder, which points at the target: a chain of
    // two links.
    QTest::newRow("through a second link") << "second-link" << true;
    // With no target the link dangles, and the replacement must create the file at its end rather
    // than replace the link.
    QTest::newRow("dangling: the target is made") << "%1/list.dat" << false;
}

void TestPlatform::replaceWritesThroughLinks() {
    QFETCH(QString, linkText);
    QFETCH(bool, targetExists);
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data"), dotfiles = tmp.filePath("dotfiles");
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(dotfiles));
    const QString target = dotfiles + "/list.dat", link = data + "/folders.dat";
    if (targetExists) {
        writeBytes(QFile::encodeName(target), "old\r\n");
        // A distinctive mode that the rewrite must keep.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
    }
    if (linkText == "second-link") {
        // A link whose text is the target's absolute path.
        QVERIFY(QFile::link(target, data + "/second-link"));
    }
    QVERIFY(::symlink(QFile::encodeName(linkText.arg(dotfiles)).constData(),
                      QFile::encodeName(link).constData()) == 0);
    // The scratch path lies in data, beside the link, not beside the target.
    QCOMPARE(replaceFileContents(link, data + "/temp.txt", {"new"}), 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("new\r\n"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // The mode is checked only when the target existed before the rewrite.
    if (targetExists) QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // System and Hidden are included so that any leftover scratch file would show; second-link
    // belongs to one row's setup and is dropped.
    QStringList left = QDir(data).entryList(QDir::Files | QDir::System | QDir::Hidden);
    left.removeAll("second-link");
    QCOMPARE(left, QStringList{"folders.dat"});
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden), QStringList{"list.dat"});
}

// What is not replaced: a read-only file (also for root, who could write
// it), and a file reached through a link that goes round. A scratch name
// that is a link does not lead the write elsewhere.
void TestPlatform::replaceRefuses() {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("folders.dat");
    writeBytes(QFile::encodeName(path), "old\r\n");
    // The refusal is expected for any user, so it has to come from the mode bits, not from a
    // failed open.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    QString why;
    QCOMPARE(replaceFileContents(path, tmp.filePath("temp.txt"), {"new"}, &why),
             int(ErrPathFileAccess));
    QCOMPARE(why, QStringLiteral("read-only, so it was left unchanged"));
    QCOMPARE(readBytes(path), QByteArray("old\r\n"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The refusal leaves the mode as it was, too.
    QCOMPARE(st.st_mode & 0777, mode_t(0444));

    const QString loop = tmp.filePath("loop");
    // A link whose target is itself never resolves, and the replacement must fail with some
    // nonzero code.
    QVERIFY(QFile::link(loop, loop));
    QVERIFY(replaceFileContents(loop, tmp.filePath("temp.txt"), {"new"}) != 0);

    // Made writable again, so the last part tests only the scratch link and not the read-only
    // refusal.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    const QString victim = tmp.filePath("victim");
    writeBytes(QFile::encodeName(victim), "keep\r\n");
    // The scratch path already exists as a link to victim; the replacement must succeed without
    // writing through it.
    QVERIFY(QFile::link(victim, tmp.filePath("temp.txt")));
    QCOMPARE(replaceFileContents(path, tmp.filePath("temp.txt"), {"new"}), 0);
    QCOMPARE(readBytes(victim), QByteArray("keep\r\n"));
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
}

// A rewrite by root (or by a user of the file's group) leaves the file as it
// was: its owner, group and mode.
void TestPlatform::replaceKeepsOwnerAndMode() {
    QTemporaryDir tmp;
    const QByteArray path = QFile::encodeName(tmp.filePath("folders.dat"));
    writeBytes(path, "old\r\n");
    // Root gives the file to uid and gid 65534; a non-root owner may only chown to a group they
    // belong to, so the group is taken from getgroups.
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
        owner = 65534;
        group = 65534;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != group) group = groups[i];
    }
    QCOMPARE(::chown(path.constData(), owner, group), 0);
    // 02640 is the set-group-ID bit plus rw-r-----; the check below masks with 07777, so the
    // special bit must survive as well.
    QCOMPARE(::chmod(path.constData(), 02640), 0);
    QCOMPARE(replaceFileContents(tmp.filePath("folders.dat"), tmp.filePath("temp.txt"), {"new"}),
             0);
    QCOMPARE(readBytes(tmp.filePath("folders.dat")), QByteArray("new\r\n"));
    struct stat st;
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(02640));
}

// dataFile joins the set folder and the name with one slash; an empty string is set afterwards so
// the path does not outlive tmp.
void TestPlatform::dataFolderOverride() {
    QTemporaryDir tmp;
    setDataFolder(tmp.path());
    QCOMPARE(dataFile("prefs.dat"), tmp.path() + "/prefs.dat");
    setDataFolder(QString());
}

// Creates a QCoreApplication, not a GUI one, and runs every test slot.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
