#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace pelto;

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestFolderList : public QObject {
    Q_OBJECT
    QStringList messages;
private Q_SLOTS:
    void init() {
        messages.clear();
        setMessageHook([this](const QString& text, const QString&) { messages << text; });
    }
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
    void unreadableList();
    void persistentLinks();
    void cacheSeesChanges();
};

void TestFolderList::queries_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("answer");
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
    QTest::newRow("name plays no part") << QByteArray("skip,/w/,anything, really\r\n") << "skip"
                                        << "/w/" << true;
    QTest::newRow("no line ending at the end") << QByteArray("skip,/a/,a\r\nskip,/b/,b") << "skip"
                                               << "/b/" << true;
    QTest::newRow("lone LF") << QByteArray("skip,/a/,a\nskip,/b/,b\n") << "skip"
                             << "/b/" << true;
    QTest::newRow("prefix is not a match") << QByteArray("skip,/a/b/,b\r\n") << "skip"
                                           << "/a/" << false;
    QTest::newRow("malformed line passed over") << QByteArray("garbage\r\nskip,/a/,a\r\n") << "skip"
                                                << "/a/" << true;
    QTest::newRow("empty file") << QByteArray() << "skip"
                                << "/a/" << false;
}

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

void TestFolderList::missingList() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(!list.isPersistentFolder("/a/"));
    bool complete = true;
    QVERIFY(list.persistentLinks(&complete).isEmpty());
    QVERIFY(!complete);
    QVERIFY(messages.isEmpty());
    const mode_t mask = ::umask(022);
    QVERIFY(list.append("skip", "/a/", "a"));
    ::umask(mask);
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\n"));
    // Created with the user's normal permissions, beside nothing else.
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(list.listPath()).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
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

void TestFolderList::appendRefusesLineBreaks() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\n");
    // A folder named so that its line would plant a persistent entry.
    QVERIFY(!list.append("skip", "/evil\r\npersistent,/etc/,etc/", "x"));
    QVERIFY(!list.append("skip", "/b/", "two\nlines"));
    QCOMPARE(messages.size(), 2);
    QVERIFY(messages[0].startsWith("It was an error: "));
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\n"));
    QVERIFY(!list.isPersistentFolder("/etc/"));
}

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
    QVERIFY(!QFile::exists(list.scratchPath()));
}

void TestFolderList::removalOfNothing() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\npersistent,/b/,b\r\n");
    QCOMPARE(list.remove("skip", "/zzz/"), FolderList::RemoveResult::NotFound);
    QCOMPARE(messages, QStringList{"Mistake.  I couldn't find the /zzz/ in the skip list ... ?"});
    QCOMPARE(list.remove("persistent", "/a/"), FolderList::RemoveResult::NotFound);
    QCOMPARE(messages.last(),
             QStringLiteral("Mistake.  I couldn't find the /a/ in the list ... ?"));
    QCOMPARE(readFile(list.listPath()), QByteArray("skip,/a/,a\r\npersistent,/b/,b\r\n"));
    // A missing list cannot be rewritten.
    QFile::remove(list.listPath());
    messages.clear();
    QCOMPARE(list.remove("skip", "/a/"), FolderList::RemoveResult::Failed);
    QCOMPARE(messages, QStringList{"It was an error: File not found"});
}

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
    QVERIFY(FolderList::splitLine("persistent,/w/,Work, Old,", kind, path, name));
    QCOMPARE(path, QStringLiteral("/w/"));
    QCOMPARE(name, QStringLiteral("Work, Old,"));
}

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
    setFaultHook([&](const char* s, const QString& path) {
        return step == QLatin1String(s) && !path.endsWith("folders.dat") ? EFBIG : 0;
    });
    if (step == "rename") // a rename fault names its target
        setFaultHook(
            [](const char* s, const QString&) { return QLatin1String(s) == "rename" ? EXDEV : 0; });
    if (removal)
        QCOMPARE(list.remove("skip", "/w/Old/"), FolderList::RemoveResult::Failed);
    else
        QVERIFY(!list.append("skip", "/w/New/", "New"));
    QCOMPARE(readFile(list.listPath()), before);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("It was an error: "));
}

void TestFolderList::unreadableList() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    QDir(tmp.path()).mkdir("folders.dat"); // a folder where the list should be
    QVERIFY(!list.isSkipFolder("/a/"));
    QCOMPARE(messages, QStringList{"It was an error: Path/File access error"});
}

void TestFolderList::persistentLinks() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "persistent,/a/,A\r\nskip,/b/,b\r\npersistent,/c/,C, with commas\r\n"
                               "broken line\r\npersistent,/d/,D\r\n");
    bool complete = true;
    const auto links = list.persistentLinks(&complete);
    QVERIFY(!complete);
    QCOMPARE(links.size(), 2);
    QCOMPARE(links[1].path, QStringLiteral("/c/"));
    QCOMPARE(links[1].name, QStringLiteral("C, with commas"));
}

void TestFolderList::cacheSeesChanges() {
    QTemporaryDir tmp;
    FolderList list(tmp.path());
    writeFile(list.listPath(), "skip,/a/,a\r\n");
    for (int i = 0; i < 100; ++i) QVERIFY(list.isSkipFolder("/a/"));
    QCOMPARE(list.reads(), 1);
    // Another writer changes the list: the very next query sees it.
    writeFile(list.listPath(), "skip,/b/,b\r\n");
    QVERIFY(!list.isSkipFolder("/a/"));
    QVERIFY(list.isSkipFolder("/b/"));
    FolderList other(tmp.path());
    QVERIFY(other.append("skip", "/c/", "c"));
    QVERIFY(list.isSkipFolder("/c/"));
    QFile::remove(list.listPath());
    QVERIFY(!list.isSkipFolder("/b/"));
}

QTEST_GUILESS_MAIN(TestFolderList)
#include "tst_folderlist.moc"
