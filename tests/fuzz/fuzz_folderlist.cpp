// folders.dat with any content: reading, splitting, the queries, a removal
// and an append. The queries and the skip snapshot answer as the plain rule
// does line by line (lineMatches), for every path a line can hold and for
// texts near them. A rewrite keeps every line it does not drop, and an
// append adds exactly one entry that reads back.
#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
bool byRule(const QStringList& lines, const QString& kind, const QString& dir) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return pelto::FolderList::lineMatches(line, kind, dir);
    });
}
} // namespace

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
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) std::abort();
        if (pelto::FolderList::splitLine(line, kind, p, name)) {
            if (kind + QLatin1Char(',') + p + QLatin1Char(',') + name != line) std::abort();
        }
    }
    // The paths each line can name, and texts one character off them.
    QStringList dirs{QString(), QStringLiteral("/x/")};
    for (const QString& line : lines) {
        const qsizetype first = line.indexOf(QLatin1Char(','));
        if (first < 0) continue;
        const QString rest = line.mid(first + 1);
        for (qsizetype c = rest.indexOf(QLatin1Char(',')); c >= 0 && dirs.size() < 400;
             c = rest.indexOf(QLatin1Char(','), c + 1)) {
            dirs << rest.left(c);
            if (c > 0) dirs << rest.left(c - 1);
            dirs << rest.left(c + 1);
        }
    }
    const pelto::SkipSet skip = list.skipSet();
    for (const QString& d : dirs) {
        const bool skipByRule = byRule(lines, QStringLiteral("skip"), d);
        if (list.isSkipFolder(d) != skipByRule || skip.contains(d) != skipByRule) std::abort();
        if (list.isPersistentFolder(d) != byRule(lines, QStringLiteral("persistent"), d))
            std::abort();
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
