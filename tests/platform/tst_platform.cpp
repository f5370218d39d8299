#include "platform/platform.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelto;

namespace {
void writeBytes(const QByteArray& path, const QByteArray& content) {
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}
} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void listing();
    void listingErrors();
    void unreadableFolderAsUser();
    void textFileReading();
    void textFileErrors();
    void replaceSurvivesFaults_data();
    void replaceSurvivesFaults();
    void dataFolderOverride();
};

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
    QCOMPARE(encodeName(decoded), bytes);
    if (!text.isNull()) QCOMPARE(decoded, text);
    if (text.isNull()) {
        // Invalid bytes stand alone as marks that carry the byte.
        bool escaped = false;
        for (QChar c : decoded) escaped |= c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
        QVERIFY(escaped);
    }
}

void TestPlatform::listing() {
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path()) + '/';
    QVERIFY(::mkdir(root + "sub", 0755) == 0);
    writeBytes(root + "five.txt", "12345");
    writeBytes(root + "bad\xff"
                      "name",
               "");
    QVERIFY(::symlink("sub", root + "link-to-sub") == 0);
    QVERIFY(::symlink("nowhere", root + "dangling") == 0);
    // A sparse file over 4 GiB keeps its full 64-bit size.
    {
        int fd = ::open(root + "big", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::ftruncate(fd, 5000000000LL) == 0);
        ::close(fd);
    }
    DirListing l(root);
    QVERIFY(l.isOpen());
    QMap<QByteArray, QPair<bool, quint64>> seen;
    while (l.next()) {
        const QByteArray name(l.name(), l.nameLength());
        const bool folder = l.isFolder();
        seen[name] = {folder, folder ? 0 : l.size()};
    }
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
    QVERIFY(listSubfolders(tmp.path(), subs));
    subs.sort();
    QCOMPARE(subs, QStringList({"link-to-sub", "sub"}));
}

void TestPlatform::listingErrors() {
    QTemporaryDir tmp;
    DirListing missing(QFile::encodeName(tmp.path()) + "/not-there");
    QVERIFY(!missing.isOpen());
    QCOMPARE(missing.error(), int(ErrFileNotFound));
    QVERIFY(!missing.next());
    writeBytes(QFile::encodeName(tmp.path() + "/f"), "x");
    DirListing notFolder(QFile::encodeName(tmp.path() + "/f"));
    QVERIFY(!notFolder.isOpen());
}

// As root every folder can be read, so the check runs as the unprivileged
// user "nobody" in a child process.
void TestPlatform::unreadableFolderAsUser() {
    QTemporaryDir tmp;
    QVERIFY(::chmod(QFile::encodeName(tmp.path()), 0755) == 0);
    const QByteArray locked = QFile::encodeName(tmp.path()) + "/locked";
    QVERIFY(::mkdir(locked, 0000) == 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        DirListing l(locked);
        ::_exit(!l.isOpen() && l.error() == ErrPathFileAccess ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(locked, 0755);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestPlatform::textFileReading() {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("list.dat");
    writeBytes(QFile::encodeName(path), "one\r\ntwo\nthree\r\n\r\nlast");
    TextFile f;
    QCOMPARE(f.open(path, TextFile::Input), 0);
    QStringList lines;
    QString line;
    while (!f.atEnd()) {
        QCOMPARE(f.readLine(line), 0);
        lines << line;
    }
    QCOMPARE(lines, QStringList({"one", "two", "three", "", "last"}));
    QCOMPARE(f.readLine(line), int(ErrInputPastEnd));
    f.close();

    // Written lines end in CR LF, and a name's bytes survive.
    const QString odd = decodeName(QByteArray("odd\xff"));
    QCOMPARE(f.open(path, TextFile::Output), 0);
    QCOMPARE(f.writeLine(u"a"), 0);
    QCOMPARE(f.writeLine(odd), 0);
    QCOMPARE(f.close(), 0);
    QCOMPARE(f.open(path, TextFile::Append), 0);
    QCOMPARE(f.writeLine(u"b"), 0);
    QCOMPARE(f.close(), 0);
    QCOMPARE(readBytes(path), QByteArray("a\r\nodd\xff\r\nb\r\n"));
}

void TestPlatform::textFileErrors() {
    QTemporaryDir tmp;
    TextFile f;
    QCOMPARE(f.open(tmp.filePath("missing.dat"), TextFile::Input), int(ErrFileNotFound));
    QCOMPARE(errorDescription(ErrFileNotFound), QStringLiteral("File not found"));
    QCOMPARE(f.open(tmp.filePath("no/such/folder.dat"), TextFile::Output), int(ErrPathNotFound));
    QCOMPARE(f.open(tmp.path(), TextFile::Input), int(ErrPathFileAccess));
    QCOMPARE(f.open(tmp.filePath("empty"), TextFile::Output), 0);
    f.close();
    QCOMPARE(f.open(tmp.filePath("empty"), TextFile::Input), 0);
    QVERIFY(f.atEnd());
    QString line;
    QCOMPARE(f.readLine(line), int(ErrInputPastEnd));
}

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
    setFaultHook([&](const char* step, const QString&) {
        return failing == QLatin1String(step) ? ENOSPC : 0;
    });
    const int err = replaceFileContents(path, tmp.filePath("temp.txt"), {"new 1", "new 2"});
    setFaultHook(nullptr);
    QVERIFY(err != 0);
    QCOMPARE(readBytes(path), QByteArray("old\r\n"));
    QVERIFY(!QFile::exists(tmp.filePath("temp.txt")));
    QCOMPARE(replaceFileContents(path, tmp.filePath("temp.txt"), {"new 1", "new 2"}), 0);
    QCOMPARE(readBytes(path), QByteArray("new 1\r\nnew 2\r\n"));
}

void TestPlatform::dataFolderOverride() {
    QTemporaryDir tmp;
    setDataFolder(tmp.path());
    QCOMPARE(dataFile("prefs.dat"), tmp.path() + "/prefs.dat");
    setDataFolder(QString());
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
