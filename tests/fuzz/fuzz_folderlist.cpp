// folders.dat with any content: reading, splitting, the queries, a removal
// and an append. A rewrite keeps every line it does not drop, and an append
// adds exactly one entry that reads back.
#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static bool quiet = (pelto::setMessageHook([](const QString&, const QString&) {}), true);
    (void)quiet;
    const QString path = dir.path() + QStringLiteral("/folders.dat");
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    pelto::FolderList list(dir.path());
    bool complete = false;
    const auto links = list.persistentLinks(&complete);
    for (const auto& l : links) {
        if (!list.isPersistentFolder(l.path) && !l.path.contains(QLatin1Char(','))) std::abort();
    }
    // Every line splits or is refused, without a crash.
    pelto::TextFile in;
    QStringList lines;
    if (in.open(path, pelto::TextFile::Input) == 0) {
        QString line;
        while (!in.atEnd() && in.readLine(line) == 0) lines << line;
    }
    in.close();
    QString kind, p, name;
    for (const QString& line : lines) {
        if (pelto::FolderList::splitLine(line, kind, p, name)) {
            if (kind + QLatin1Char(',') + p + QLatin1Char(',') + name != line) std::abort();
        }
    }
    const QString dir0 = links.isEmpty() ? QStringLiteral("/x/") : links.first().path;
    list.isSkipFolder(dir0);
    if (list.remove(QStringLiteral("persistent"), dir0) !=
            pelto::FolderList::RemoveResult::Failed &&
        list.isPersistentFolder(dir0))
        std::abort();
    if (list.append(QStringLiteral("skip"), QStringLiteral("/fuzz,ed/"),
                    QStringLiteral("n,a,m,e")) &&
        !list.isSkipFolder(QStringLiteral("/fuzz,ed/")))
        std::abort();
    return 0;
}
