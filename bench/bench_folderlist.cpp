// Filling a folder node of 20,000 subfolders against a list of 1,000
// entries: two list queries per child, with and without the cache. Then
// lists made to hurt a reader: one line of many commas, lines ended by CR
// alone, each read in a process of its own for its time and peak memory;
// and the rate of the skip snapshot's lookups.
#include "window/formmain.h"
#include "window/foldertree.h"
#include "benchutil.h"
#include "controls/treeview.h"
#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelto;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // disk holds the subfolder tree and data the window's data folder; both go away at the end of
    // main.
    QTemporaryDir disk, data;
    const QString root = disk.path() + QStringLiteral("/big/");
    QDir().mkpath(root);
    // 20,000 empty folders, named "folder 0" to "folder 19999".
    for (int i = 0; i < 20000; ++i) QDir().mkdir(root + QStringLiteral("folder %1").arg(i));
    QStringList lines;
    // One skip entry for every 20th folder: i = 3 gives a line for "folder 60/". A persistent link
    // to the root named "big" is added last.
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("skip,%1folder %2/,folder %2").arg(root).arg(i * 20);
    lines << QStringLiteral("persistent,%1,big").arg(root);
    setDataFolder(data.path());
    replaceFileContents(data.path() + QStringLiteral("/folders.dat"),
                        data.path() + QStringLiteral("/t"), lines);
    // The hook takes every message and does nothing with it.
    setMessageHook([](const QString&, const QString&) {});
    std::printf("folder list benchmark: a node of 20,000 subfolders, a list of 1,000 entries\n");
    // Each setting gets a new window, so no cache carries over from the cached run.
    for (bool cache : {true, false}) {
        FormMain w;
        w.folders().folderList().setCacheEnabled(cache);
        Node link =
            w.TreeViewFolders->Nodes.Add(QStringLiteral("0|") + root, QStringLiteral("big"));
        const double t = bench::now();
        w.folders().PopulateFolder(w.TreeViewFolders, link.Key());
        const double s = bench::now() - t;
        std::printf("%-58s %12.3f s   (%d reads of the list, %lld nodes)\n",
                    cache ? "fill the node, list cached"
                          : "fill the node, list read on every query",
                    s, w.folders().folderList().reads(), (long long)w.TreeViewFolders->Nodes.Count());
    }

    struct Hostile {
        const char* what;
        std::function<QByteArray()> make;
    };
    const Hostile lists[] = {
        {"one skip line of 100,000 commas", [] { return "skip," + QByteArray(100000, ',') + "x"; }},
        {"one skip line of 10,000,000 commas",
         [] { return "skip," + QByteArray(10000000, ',') + "x"; }},
        {"one skip line of 1,000,000 paths /a/",
         [] { return "skip," + QByteArray("/a/,").repeated(1000000) + "x"; }},
        {"200,000 entries ended by CR alone (10 MB)",
         [] {
             QByteArray file;
             for (int i = 0; i < 200000; ++i)
                 file += "skip,/home/ann/projects/folder" + QByteArray::number(i) + "/,folder\r";
             return file;
         }},
    };
    std::printf("\nhostile lists: first query, in a process of its own\n");
    for (const Hostile& h : lists) {
        const QByteArray file = h.make();
        // The file is first emptied through replaceFileContents. The hostile bytes are then
        // written as they are, because CR-only endings and lines of millions of characters are no
        // list of lines.
        replaceFileContents(data.path() + QStringLiteral("/folders.dat"),
                            data.path() + QStringLiteral("/t"), {});
        QFile f(data.path() + QStringLiteral("/folders.dat"));
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) return 1;
        f.close();
        // Flushing before fork keeps lines still in the buffer from being printed a second time by
        // the child.
        std::fflush(stdout);
        // The child does the read, so peak memory and held heap are its own and the parent's state
        // stays untouched. _exit skips destructors and exit handlers, so the child removes neither
        // temporary folder.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::malloc_trim(0); // what the parent freed no longer counts as resident
            const long before = bench::peakRssKb();
            const size_t heapBefore = bench::heapInUse();
            FolderList list(data.path());
            const double t = bench::now();
            // The first query reads the list. "/nowhere/" is in no entry.
            list.isSkipFolder(QStringLiteral("/nowhere/"));
            const double s = bench::now() - t;
            std::printf("%-44s %7.3f s  peak +%6.1f MB  held %6.1f MB  (file %5.1f MB)\n", h.what,
                        s, double(bench::peakRssKb() - before) / 1024,
                        double(bench::heapInUse() - heapBefore) / 1e6, double(file.size()) / 1e6);
            std::fflush(stdout);
            ::_exit(0);
        }
        ::waitpid(pid, nullptr, 0);
    }

    // The walk asks the snapshot about every folder it enters.
    QByteArray file;
    // 10,000 well-formed skip entries ended by CR LF, covering "folder 0" to "folder 9999".
    for (int i = 0; i < 10000; ++i)
        file += "skip," + encodeName(root) + "folder " + QByteArray::number(i) + "/,x\r\n";
    QFile f(data.path() + QStringLiteral("/folders.dat"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
        return 1;
    f.close();
    FolderList list(data.path());
    const SkipSet skip = list.skipSet();
    QStringList dirs;
    // 20,000 folders asked about 50 times is one million lookups, so 1.0 / s is millions a second;
    // half the folders are in the list.
    for (int i = 0; i < 20000; ++i) dirs << root + QStringLiteral("folder %1/").arg(i);
    const double t = bench::now();
    long long hits = 0;
    for (int round = 0; round < 50; ++round)
        for (const QString& d : dirs) hits += skip.contains(d);
    const double s = bench::now() - t;
    bench::report("skip snapshot of 10,000 entries: million lookups a second", 1.0 / s, "");
    // Printing the hits keeps the lookups from being thrown away.
    std::printf("(%lld hits)\n", hits);
    return 0;
}
