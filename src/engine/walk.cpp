#include "engine/walk.h"

#include "platform/folderread.h"
#include "platform/platform.h"

#include <QLocale>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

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

QString ResultTexts::cell(const ResultStore& store, ResultStore::Index i, int col) const {
    switch (col) {
    case 0: {
        const std::string_view n = store.name(i);
        return decodeName(n.data(), qsizetype(n.size()));
    }
    case 1: {
        if (store.isFolder(i)) return QStringLiteral("[Dir]");
        const std::string_view n = store.name(i);
        return FileExtension(decodeName(n.data(), qsizetype(n.size())));
    }
    case 2: {
        const std::string& p = store.folderPathCached(store.folder(i));
        const QString path = decodeName(p.data(), qsizetype(p.size()));
        return abbreviate ? QStringLiteral("/.../") + path.mid(searchRoot.size()) : path;
    }
    case 3:
        return store.isFolder(i) || !store.sizeKnown(i) ? QString() : sizeCellText(store.size(i));
    case 4:
        return store.isFolder(i) || !store.sizeKnown(i) ? QString()
                                                         : QString::number(store.size(i));
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- the walk
//
// The walk keeps one level per folder on the way down: the folder's entries
// (read whole and sorted by name), where it has got to among them and its
// count so far. No recursion follows the tree's depth, and the path is kept
// once, as bytes, for the folder being walked.

namespace {
// The deepest levels keep their folder open, and so does every level at a
// multiple of kCheckpoint; any other level's folder is opened again from the
// nearest open one above it when it is needed. The number of descriptors so
// stays small at any depth.
constexpr size_t kOpenLevels = 64;
constexpr size_t kCheckpoint = 64;

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};
struct FolderIdHash {
    size_t operator()(const FolderId& id) const {
        return size_t(std::uint64_t(id.ino) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(id.dev));
    }
};
} // namespace

struct FolderWalk::Level {
    int fd = -1;
    ResultStore::FolderIndex folder = 0;
    size_t pathLength = 0; // of m_impl->path up to this folder's "/"
    bool matched = false;  // the folder is a result itself
    bool contents = false; // its entries are results whatever their names
    bool virtualFs = false;
    bool unreachable = false; // closed, and could not be opened again
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t count = 0;
    size_t next = 0;
    FolderEntries entries;
};

struct FolderWalk::Impl {
    std::vector<Level> levels;
    std::string path; // bytes, of the deepest level and the entry at hand
    std::unordered_set<FolderId, FolderIdHash> entered;
    std::unordered_map<dev_t, bool> virtualDevices;
};

FolderWalk::FolderWalk(WalkRequest request, WalkSink& sink, const std::atomic<bool>* stop)
    : m_request(std::move(request)), m_sink(sink), m_stop(stop),
      m_criteria(m_request.andText, m_request.notText, m_request.orText),
      m_bounds(m_request.minText, m_request.maxText), m_impl(std::make_unique<Impl>()) {}

FolderWalk::~FolderWalk() {
    for (Level& l : m_impl->levels)
        if (l.fd >= 0) ::close(l.fd);
}

void FolderWalk::fileCounted() {
    const std::int64_t searched = ++m_searched;
    if (searched % 50 != 0) return;
    if (searched % 500 == 0) {
        static const int kIcons[4] = {1, 2, 1, 3};
        m_sink.icon(kIcons[(searched / 500) % 4]);
    }
    m_sink.progress(m_found, searched);
}

bool FolderWalk::isVirtual(int fd, dev_t dev) {
    auto [it, added] = m_impl->virtualDevices.try_emplace(dev, false);
    if (added) it->second = onVirtualFileSystem(fd);
    return it->second;
}

void FolderWalk::run() {
    if (stopped()) return;
    const QByteArray root = encodeName(m_request.rootPath);
    Impl& s = *m_impl;
    s.path.assign(root.constData(), size_t(root.size()));
    m_rootFolder = m_store.addFolder(ResultStore::kNoFolder, s.path);
    const int fd = openFolderAt(AT_FDCWD, s.path.c_str());
    if (fd < 0) {
        m_sink.error(s.path, errno); // the root's node keeps its plain text
        return;
    }
    enter(fd, m_rootFolder, false, false);
    while (!s.levels.empty()) {
        if (stopped()) {
            // Every folder on the way up ends with the count it reached.
            while (!s.levels.empty()) finishLevel();
            break;
        }
        step();
    }
}

// Takes over `fd` (the folder at m_impl->path): reads it and puts it on
// the way down, or ends it at once when it was entered before.
bool FolderWalk::enter(int fd, ResultStore::FolderIndex folder, bool matched, bool contents) {
    Impl& s = *m_impl;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        m_sink.error(s.path, errno);
        ::close(fd);
        return false;
    }
    if (!s.entered.insert({st.st_dev, st.st_ino}).second) {
        // A link to a folder walked already: it shows like an empty folder.
        ::close(fd);
        m_sink.finishFolder(folder, 0, matched);
        return false;
    }
    Level& l = s.levels.emplace_back();
    l.fd = fd;
    l.folder = folder;
    l.pathLength = s.path.size();
    l.matched = matched;
    l.contents = contents;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.virtualFs = isVirtual(fd, st.st_dev);
    readFolder(fd, l.entries, [this, contents](std::string_view name) {
        return contents || m_criteria.matchesBytes(name.data(), qsizetype(name.size()));
    });
    if (l.entries.err) m_sink.error(s.path, l.entries.err);
    // Keep the number of open folders small on a deep way down.
    const size_t depth = s.levels.size() - 1;
    if (depth >= kOpenLevels) {
        Level& far = s.levels[depth - kOpenLevels];
        const size_t at = depth - kOpenLevels;
        if (at != 0 && at % kCheckpoint != 0 && far.fd >= 0) {
            ::close(far.fd);
            far.fd = -1;
        }
    }
    return true;
}

// The descriptor of a level's folder, opened again by name from the nearest
// open level above it when it was closed. -1 (after an error) when the
// folder cannot be reached again, or is no longer the folder it was.
int FolderWalk::levelFd(size_t k) {
    Impl& s = *m_impl;
    if (s.levels[k].fd >= 0) return s.levels[k].fd;
    if (s.levels[k].unreachable) return -1;
    size_t j = k;
    while (j > 0 && s.levels[j].fd < 0) --j;
    for (size_t m = j + 1; m <= k; ++m) {
        Level& l = s.levels[m];
        const size_t from = s.levels[m - 1].pathLength;
        const std::string name = s.path.substr(from, l.pathLength - 1 - from);
        const int fd = openFolderAt(s.levels[m - 1].fd, name.c_str());
        struct stat st;
        int err = fd < 0 ? errno : 0;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != l.dev || st.st_ino != l.ino)) {
            err = errno ? errno : ESTALE;
            ::close(fd);
        }
        if (err) {
            for (size_t u = m; u <= k; ++u) s.levels[u].unreachable = true;
            m_sink.error(s.path.substr(0, l.pathLength), err ? err : ESTALE);
            return -1;
        }
        l.fd = fd;
    }
    return s.levels[k].fd;
}

void FolderWalk::finishLevel() {
    Impl& s = *m_impl;
    Level& l = s.levels.back();
    m_sink.finishFolder(l.folder, l.count, l.count > 0 || l.matched);
    if (l.fd >= 0) ::close(l.fd);
    const std::int64_t count = l.count;
    s.levels.pop_back();
    if (!s.levels.empty()) {
        s.levels.back().count += count;
        s.path.resize(s.levels.back().pathLength);
    }
}

// One entry of the deepest folder, or its end.
void FolderWalk::step() {
    Impl& s = *m_impl;
    const size_t k = s.levels.size() - 1;
    Level& l = s.levels[k];
    if (l.next == l.entries.entries.size()) {
        finishLevel();
        return;
    }
    const FolderEntries::Entry e = l.entries.entries[l.next++];
    const std::string_view name = l.entries.name(e);
    s.path.resize(l.pathLength);

    // A link that leads to a folder is walked as one, unless it or its
    // folder lies on a virtual file system: then it is listed like a file.
    int linkFd = -1;
    bool folder = e.kind == FolderEntries::Folder;
    if (e.kind == FolderEntries::LinkToFolder && !l.virtualFs && name[0] != '.') {
        const int parent = levelFd(k);
        if (parent >= 0) {
            const std::string n(name);
            linkFd = openFolderAt(parent, n.c_str());
        }
        struct stat st;
        if (linkFd >= 0 && ::fstat(linkFd, &st) == 0 && !isVirtual(linkFd, st.st_dev)) {
            folder = true;
        } else if (linkFd >= 0) {
            ::close(linkFd);
            linkFd = -1;
        } else {
            folder = true; // it leads to a folder that cannot be opened: reported below
        }
    } else if (e.kind == FolderEntries::LinkToFolder && name[0] == '.') {
        folder = true; // passed over like any dot-named folder
    }

    if (folder) {
        if (name[0] == '.') return;
        s.path.append(name);
        s.path.push_back('/');
        if (m_request.isSkipFolder &&
            m_request.isSkipFolder(decodeName(s.path.data(), qsizetype(s.path.size())))) {
            if (linkFd >= 0) ::close(linkFd);
            return;
        }
        const bool result = m_request.options.findFolders &&
                            (l.contents || m_criteria.matchesBytes(name.data(), qsizetype(name.size())));
        if (result) {
            ++m_found;
            m_sink.result(m_store.add(l.folder, name, 0, ResultStore::IsFolder));
            ++l.count;
        }
        ++m_searched;
        if (!m_request.options.recurse) {
            if (linkFd >= 0) ::close(linkFd);
            return;
        }
        const ResultStore::FolderIndex child = m_store.addFolder(l.folder, name);
        m_sink.folderNode(child, result ? 16 : 8);
        int fd = linkFd;
        if (fd < 0) {
            const int parent = levelFd(k);
            if (parent < 0) return; // reported when the folder was found unreachable
            const std::string n(name);
            fd = openFolderAt(parent, n.c_str());
        }
        if (fd < 0) {
            m_sink.error(s.path, errno); // the node keeps its plain text
            return;
        }
        if (stopped()) {
            ::close(fd);
            return;
        }
        enter(fd, child, result, result && m_request.options.contentsOfFolders);
        return;
    }

    // A file, or a link listed as one.
    const bool matches = e.kind == FolderEntries::File
                             ? (e.flags & FolderEntries::SizeRead) != 0
                             : l.contents || m_criteria.matchesBytes(name.data(), qsizetype(name.size()));
    if (matches) {
        const bool known = !(e.flags & FolderEntries::SizeFailed);
        if (!known) {
            s.path.append(name);
            m_sink.error(s.path, e.err);
        }
        if (known ? m_bounds.contains(e.size) : m_bounds.unbounded()) {
            ++m_found;
            const ResultStore::Index i =
                m_store.add(l.folder, name, known ? e.size : 0, known ? 0 : ResultStore::SizeUnknown);
            m_sink.result(i);
            m_sink.fileNode(i);
            ++l.count;
        }
    }
    fileCounted();
}

} // namespace pelto
