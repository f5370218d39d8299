#include "engine/folderlist.h"

#include "platform/platform.h"

#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelto {

namespace {
const QString kSkip = QStringLiteral("skip");
const QString kPersistent = QStringLiteral("persistent");

QString errorText(int err) {
    return QStringLiteral("It was an error: ") + errorDescription(err);
}
} // namespace

FolderList::FolderList(const QString& folder) : m_folder(folder) {}

FolderList::~FolderList() {
    if (m_folderFd >= 0) ::close(m_folderFd);
}

FolderList::FolderList(FolderList&& o) noexcept
    : m_folder(std::move(o.m_folder)), m_file(std::move(o.m_file)), m_folderFd(o.m_folderFd),
      m_fileName(std::move(o.m_fileName)), m_openedFor(std::move(o.m_openedFor)),
      m_cacheOn(o.m_cacheOn), m_cached(o.m_cached), m_stamp(o.m_stamp), m_skip(std::move(o.m_skip)),
      m_persistent(std::move(o.m_persistent)), m_reads(o.m_reads) {
    o.m_folderFd = -1;
}

int FolderList::statList(struct stat& st) {
    // Keyed on where the list lives, which is at hand: no path is built per query.
    const QString where = !m_file.isEmpty() ? m_file : m_folder.isEmpty() ? dataFolder() : m_folder;
    if (where != m_openedFor || m_fileName.isEmpty()) {
        const QString path = listPath();
        if (m_folderFd >= 0) ::close(m_folderFd);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QByteArray folder = encodeName(slash > 0 ? path.left(slash) : QStringLiteral("/"));
        m_fileName = encodeName(path.mid(slash + 1));
        m_folderFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_openedFor = where;
    }
    if (m_folderFd < 0) return ::stat(encodeName(listPath()).constData(), &st) == 0 ? 0 : errno;
    return ::fstatat(m_folderFd, m_fileName.constData(), &st, 0) == 0 ? 0 : errno;
}

FolderList FolderList::forFile(const QString& listFile) {
    FolderList list(QFileInfo(listFile).absolutePath());
    list.m_file = listFile;
    return list;
}

QString FolderList::listPath() const {
    if (!m_file.isEmpty()) return m_file;
    return m_folder.isEmpty() ? dataFile(QStringLiteral("folders.dat"))
                              : m_folder + QStringLiteral("/folders.dat");
}

QString FolderList::scratchPath() const {
    return m_folder.isEmpty() ? dataFile(QStringLiteral("temp.txt"))
                              : m_folder + QStringLiteral("/temp.txt");
}

bool FolderList::splitLine(const QString& line, QString& kind, QString& path, QString& name) {
    const qsizetype first = line.indexOf(QLatin1Char(','));
    if (first < 0) return false;
    const QStringView rest = QStringView(line).mid(first + 1);
    qsizetype second = rest.indexOf(QLatin1Char(','));
    if (second < 0) return false;
    if (second == 0 || rest[second - 1] != QLatin1Char('/')) {
        const qsizetype slashComma = rest.indexOf(u"/,");
        if (slashComma >= 0) second = slashComma + 1;
    }
    kind = line.left(first);
    path = rest.left(second).toString();
    name = rest.mid(second + 1).toString();
    return true;
}

bool FolderList::lineMatches(const QString& line, const QString& kind, const QString& dir) {
    const qsizetype first = line.indexOf(QLatin1Char(','));
    if (first != kind.size() || !line.startsWith(kind)) return false;
    const QStringView rest = QStringView(line).mid(first + 1);
    return rest.size() > dir.size() && rest.startsWith(dir) && rest[dir.size()] == QLatin1Char(',');
}

int FolderList::readLines(QStringList& lines) const {
    TextFile f;
    int err = f.open(listPath(), TextFile::Input);
    if (err) return err;
    ++m_reads;
    QString line;
    while (!f.atEnd()) {
        if ((err = f.readLine(line))) return err;
        lines.append(line);
    }
    return 0;
}

bool FolderList::query(const QString& kind, const QString& dir) {
    struct stat st;
    if (statList(st) == ENOENT) {
        m_cached = false;
        return false;
    }
    Stamp stamp;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (!m_cacheOn || !m_cached || !(stamp == m_stamp)) {
        QStringList lines;
        const int err = readLines(lines);
        m_cached = false;
        if (err == ErrFileNotFound) return false;
        if (err) {
            showMessage(errorText(err));
            return false;
        }
        // Every folder a line can name: its text after the first comma up to
        // each further comma.
        m_skip.clear();
        m_persistent.clear();
        for (const QString& line : lines) {
            const qsizetype first = line.indexOf(QLatin1Char(','));
            if (first < 0) continue;
            const QStringView k = QStringView(line).left(first);
            QSet<QString>* set = k == kSkip ? &m_skip : k == kPersistent ? &m_persistent : nullptr;
            if (!set) continue;
            const QStringView rest = QStringView(line).mid(first + 1);
            for (qsizetype c = rest.indexOf(QLatin1Char(',')); c >= 0;
                 c = rest.indexOf(QLatin1Char(','), c + 1))
                set->insert(rest.left(c).toString());
        }
        m_stamp = stamp;
        m_cached = true;
    }
    if (kind == kSkip) return m_skip.contains(dir);
    if (kind == kPersistent) return m_persistent.contains(dir);
    return false;
}

bool FolderList::append(const QString& kind, const QString& dir, const QString& name) {
    // A line break would split the entry, and could even plant another one.
    auto hasBreak = [](const QString& s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    if (hasBreak(dir) || hasBreak(name)) {
        showMessage(QStringLiteral("It was an error: the folder's path or name holds a line break, "
                                   "which the list cannot store. Nothing was written."));
        return false;
    }
    QStringList lines;
    const int err = readLines(lines);
    if (err && err != ErrFileNotFound) {
        showMessage(errorText(err));
        return false;
    }
    lines.append(kind + QLatin1Char(',') + dir + QLatin1Char(',') + name);
    // The whole list is written anew beside the old one and renamed over it,
    // so no failure can leave it half written.
    if (const int werr = replaceFileContents(listPath(), scratchPath(), lines)) {
        showMessage(errorText(werr));
        return false;
    }
    return true;
}

FolderList::RemoveResult FolderList::remove(const QString& kind, const QString& dir) {
    QStringList lines;
    if (const int err = readLines(lines)) {
        showMessage(errorText(err));
        return RemoveResult::Failed;
    }
    QStringList kept;
    bool found = false;
    for (const QString& line : lines) {
        if (lineMatches(line, kind, dir))
            found = true;
        else
            kept.append(line);
    }
    if (const int err = replaceFileContents(listPath(), scratchPath(), kept)) {
        showMessage(errorText(err));
        return RemoveResult::Failed;
    }
    if (!found) {
        showMessage(QStringLiteral("Mistake.  I couldn't find the ") + dir +
                    (kind == kSkip ? QStringLiteral(" in the skip list ... ?")
                                   : QStringLiteral(" in the list ... ?")));
        return RemoveResult::NotFound;
    }
    return RemoveResult::Removed;
}

QList<FolderList::Link> FolderList::persistentLinks(bool* complete) const {
    QList<Link> links;
    if (complete) *complete = false;
    TextFile f;
    if (f.open(listPath(), TextFile::Input)) return links;
    ++m_reads;
    QString line, kind, path, name;
    while (!f.atEnd()) {
        if (f.readLine(line)) return links;
        if (!splitLine(line, kind, path, name)) return links;
        if (kind == kPersistent) links.append({path, name});
    }
    if (complete) *complete = true;
    return links;
}

} // namespace pelto
