#include "engine/walk.h"

#include "engine/folderlist.h"
#include "platform/platform.h"

#include <QLocale>
#include <cmath>
#include <sys/resource.h>

namespace pelto {

// ---------------------------------------------------------------- the texts

QString FileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString TrimAtNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString AddBackslash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

namespace {
// The user's locale, with digit grouping even where it is off by default.
const QLocale& groupingLocale() {
    static const QLocale loc = [] {
        QLocale l;
        l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
        return l;
    }();
    return loc;
}
const QLocale& plainLocale() {
    static const QLocale loc = [] {
        QLocale l;
        l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
        return l;
    }();
    return loc;
}
} // namespace

QString groupedNumber(qint64 n) {
    return groupingLocale().toString(n);
}

QString sizeCellText(std::uint64_t size) {
    return size == 0 ? QString() : groupingLocale().toString(qulonglong(size));
}

QString sizeNodeText(std::uint64_t size) {
    if (size < 1024)
        return (size == 0 ? QString() : QString::number(size)) + QStringLiteral(" b  ");
    double n;
    const char* unit;
    if (size < 1048576) {
        n = double(size) / 1024.0, unit = " Kb  ";
    } else if (size < 1073741824) {
        n = double(size) / 1048576.0, unit = " Mb  ";
    } else {
        n = double(size) / 1073741824.0, unit = " Gb  ";
    }
    return plainLocale().toString(n, 'f', 1) + QLatin1String(unit);
}

QString foundSearchedText(qint64 found, qint64 searched) {
    return QStringLiteral("found / searched:     ") + groupedNumber(found) + QStringLiteral(" / ") +
           groupedNumber(searched);
}

QString progressMarker(qint64 searched) {
    const qint64 m = qint64(std::nearbyint(double(searched) / 100.0)) % 30; // ties to even
    return QString(m, QLatin1Char(' ')) + QStringLiteral("---");
}

QString elapsedText(std::int64_t ms) {
    return groupingLocale().toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" seconds");
}

// ---------------------------------------------------------------- the walk

struct FolderWalk::Folder {
    DirListing listing;
    QString path;   // ends in "/"
    QString column; // the path as the grid's Path column shows it
};

FolderWalk::FolderWalk(SearchParams& params, const int& searchState, const QString& searchRoot,
                       const WalkOptions& options, const SizeBounds& bounds, FolderList* skipList,
                       WalkSink& sink)
    : m_params(params), m_state(searchState), m_searchRoot(searchRoot), m_options(options),
      m_skip(skipList), m_sink(sink), m_criteria(params.andText, params.notText, params.orText),
      m_bounds(bounds) {
    // One descriptor stays open for every folder on the way down: allow as
    // many as the system lets this process have.
    static const bool raised = [] {
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        return true;
    }();
    (void)raised;
}

QString FolderWalk::pathColumn(const QString& folderPath) const {
    if (!m_options.abbreviate) return folderPath;
    return QStringLiteral("/.../") + folderPath.mid(m_searchRoot.size());
}

qint64 FolderWalk::SearchFolder(const QString& folderPath, bool folderMatched, bool contentsMatch) {
    if (m_state == StopRequested) return 0;
    Folder folder{DirListing(encodeName(folderPath)), folderPath, pathColumn(folderPath)};
    dev_t dev = 0;
    ino_t ino = 0;
    folder.listing.folderIdentity(dev, ino);
    return walk(folder, folderMatched, contentsMatch, dev, ino);
}

void FolderWalk::fileCounted() {
    const qint64 searched = ++m_params.searchedCount;
    if (searched % 50 != 0) return;
    if (searched % 500 == 0) {
        static const int kIcons[4] = {1, 2, 1, 3};
        m_sink.icon(kIcons[(searched / 500) % 4]);
    }
    m_sink.progress(foundSearchedText(m_params.foundCount, searched), progressMarker(searched));
    if (searched % 1000 == 0) m_sink.eventPoint();
}

// `dev` and `ino` name the folder: for a real folder its parent's device and
// the inode its listing gave, for a link what the link leads to. No lookup is
// made for the folder itself.
qint64 FolderWalk::walk(Folder& f, bool folderMatched, bool contentsMatch, dev_t dev, ino_t ino) {
    if (m_state == StopRequested) return 0;
    if (!f.listing.isOpen()) return 0; // cannot be read: the node keeps its plain text
    qint64 count = 0;
    const std::pair<unsigned long, unsigned long> id(dev, ino);
    // A link back to a folder on the way down is not entered again.
    const bool loop = std::find(m_chain.begin(), m_chain.end(), id) != m_chain.end();
    if (!loop) {
        m_chain.push_back(id);
        const bool recurse = m_params.recurse;
        while (m_state != StopRequested && f.listing.next()) {
            const char* raw = f.listing.name();
            const qsizetype rawLen = f.listing.nameLength();
            if (f.listing.isFolder()) {
                if (raw[0] == '.') continue;
                const QString name = decodeName(raw, rawLen);
                const QString path = f.path + name + QLatin1Char('/');
                if (m_skip && m_skip->isSkipFolder(path)) continue;
                const bool result = m_options.findFolders &&
                                    (contentsMatch || m_criteria.matchesBytes(raw, rawLen));
                if (result) {
                    ++m_params.foundCount;
                    const QString cells[5] = {name, QStringLiteral("[Dir]"), f.column, QString(),
                                              QString()};
                    m_sink.addRow(cells, true);
                    ++count;
                }
                ++m_params.searchedCount;
                if (recurse) {
                    m_sink.addNode(f.path, path, name, result ? 16 : 8);
                    dev_t childDev = dev;
                    ino_t childIno = f.listing.entryInode();
                    if (f.listing.isLink()) f.listing.identity(childDev, childIno);
                    Folder child{DirListing(f.listing, raw), path, pathColumn(path)};
                    count += walk(child, result, result && m_options.contentsOfFolders, childDev,
                                  childIno);
                }
            } else {
                if (contentsMatch || m_criteria.matchesBytes(raw, rawLen)) {
                    const std::uint64_t size = f.listing.size();
                    if (m_bounds.contains(size)) {
                        ++m_params.foundCount;
                        const QString name = decodeName(raw, rawLen);
                        const QString cells[5] = {name, FileExtension(name), f.column,
                                                  sizeCellText(size), QString::number(size)};
                        m_sink.addRow(cells, false);
                        m_sink.addNode(f.path, f.path + name, sizeNodeText(size) + name, 1);
                        ++count;
                    }
                }
                fileCounted();
            }
        }
        m_chain.pop_back();
    }
    m_sink.finishFolder(f.path, count, count > 0 || folderMatched);
    return count;
}

} // namespace pelto
