// Filling a folder node of 20,000 subfolders against a list of 1,000
// entries: two list queries per child, with and without the cache.
#include "window/formmain.h"
#include "benchutil.h"
#include "controls/treeview.h"
#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace pelto;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir disk, data;
    const QString root = disk.path() + QStringLiteral("/big/");
    QDir().mkpath(root);
    for (int i = 0; i < 20000; ++i) QDir().mkdir(root + QStringLiteral("folder %1").arg(i));
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("skip,%1folder %2/,folder %2").arg(root).arg(i * 20);
    lines << QStringLiteral("persistent,%1,big").arg(root);
    setDataFolder(data.path());
    replaceFileContents(data.path() + QStringLiteral("/folders.dat"),
                        data.path() + QStringLiteral("/t"), lines);
    setMessageHook([](const QString&, const QString&) {});
    std::printf("folder list benchmark: a node of 20,000 subfolders, a list of 1,000 entries\n");
    for (bool cache : {true, false}) {
        FormMain w;
        w.folderList().setCacheEnabled(cache);
        Node link =
            w.TreeViewFolders->Nodes.Add(QStringLiteral("0|") + root, QStringLiteral("big"));
        const double t = bench::now();
        w.PopulateFolder(w.TreeViewFolders, link.Key());
        const double s = bench::now() - t;
        std::printf("%-58s %12.3f s   (%d reads of the list, %lld nodes)\n",
                    cache ? "fill the node, list cached"
                          : "fill the node, list read on every query",
                    s, w.folderList().reads(), (long long)w.TreeViewFolders->Nodes.Count());
    }
    return 0;
}
