/*
 * Keeps the folder list, a text file of "kind,path,name" lines, and answers whether a folder is in
 * its skip or persistent part. Queries go through refresh, which compares the file's device,
 * inode, size and nanosecond modification time with the last read and, only when they differ,
 * rebuilds two PathIndex trees, one per kind. Changes go through rewrite, which copies the kept
 * lines and any added one into a scratch file that replaces the list. Unreadable-list reports are
 * limited to one per command, a command ending when the event loop next waits for the user.
 */
#include "engine/folderlist.h"

#include "platform/platform.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelto {

namespace {
// The only two kinds the indexes hold; lines of any other kind are passed over when indexing and
// never match a query.
const QString kSkip = QStringLiteral("skip");
const QString kPersistent = QStringLiteral("persistent");

// A command ends when the event loop goes idle, waiting for the user. The
// message box of a report runs an event loop of its own, which does not end
// the command that is reporting.
std::atomic<quint64> idleTurns{1};
// Nonzero while a report's message box is up on this thread, so that box's own idle turns are not
// counted as the command's end.
thread_local int reporting = 0;

// Hooks the current dispatcher once; the QPointer clears when that dispatcher is destroyed, so a
// later one gets hooked as well.
void watchEventLoop() {
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (!loop || watched == loop) return;
    watched = loop;
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, [] {
        if (!reporting) ++idleTurns;
    });
}
} // namespace

// Every folder that a line of one kind can name: the text after the line's
// first comma up to any later comma (a path may hold commas, so each of them
// may end it). A radix tree over those texts, whose edges are slices of one
// text store; a name is marked at the position of its last character, so a
// line adds at most two nodes however many commas it holds. Building takes
// time and memory in proportion to the lines; a lookup costs the length of
// the folder's path. Never changed once built, so any thread may read it.
class PathIndex {
public:
    // `rest` is the line after its first comma; a text with no further comma names nothing and is
    // ignored.
    void addLine(QStringView rest);
    // True only when `dir` ends exactly at a marked position, so a mere prefix of a stored name
    // does not count.
    bool contains(QStringView dir) const;
    bool empty() const { return m_names == 0; }
    // Sheds spare capacity after building, since the text never grows again.
    void finish() { m_text.squeeze(); }

private:
    struct Node {
        qsizetype start = 0; // the edge from the parent: m_text[start, start + length)
        qsizetype length = 0;
    };
    // A child is found by its parent and the UTF-16 unit starting its edge, which is unique among
    // siblings in a radix tree.
    static quint64 edgeKey(quint32 node, QChar first) {
        return (quint64(node) << 16) | first.unicode();
    }
    quint32 addNode(qsizetype start, qsizetype length) {
        m_nodes.push_back({start, length});
        return quint32(m_nodes.size() - 1);
    }
    // Marks sit on positions of m_text, which never moves, so splitting an edge leaves every mark
    // valid.
    bool marked(qsizetype pos) const { return (m_marks[size_t(pos >> 6)] >> (pos & 63)) & 1; }
    // Counts each position only once, so duplicate lines do not inflate m_names.
    void mark(qsizetype pos) {
        quint64& word = m_marks[size_t(pos >> 6)];
        const quint64 bit = quint64(1) << (pos & 63);
        if (!(word & bit)) ++m_names;
        word |= bit;
    }

    QString m_text;
    std::vector<quint64> m_marks; // one bit per character of m_text
    std::vector<Node> m_nodes{Node{}};
    QHash<quint64, quint32> m_edges; // (node, first character) -> child
    // The empty path cannot be marked on any character, so it gets a flag of its own.
    bool m_emptyName = false;        // a line whose path is empty
    qsizetype m_names = 0;
};

void PathIndex::addLine(QStringView rest) {
    // Only the text before the last comma is walked; every name ends at one of its commas.
    const qsizetype end = rest.lastIndexOf(QLatin1Char(','));
    if (end < 0) return;
    qsizetype comma = rest.indexOf(QLatin1Char(','));
    // A comma right after the kind gives the empty path.
    if (comma == 0) {
        if (!m_emptyName) ++m_names;
        m_emptyName = true;
    }
    quint32 node = 0;
    qsizetype depth = 0;
    while (depth < end) {
        const quint64 key = edgeKey(node, rest[depth]);
        const auto it = m_edges.constFind(key);
        quint32 child;
        qsizetype start, length;
        // On each pass, start and length bound the stretch of m_text this line shares with the
        // tree.
        if (it == m_edges.constEnd()) {
            // The rest of the line is new: one leaf holds it.
            start = m_text.size();
            length = end - depth;
            m_text.append(rest.mid(depth, length));
            m_marks.resize(size_t((m_text.size() + 63) >> 6));
            child = addNode(start, length);
            m_edges.insert(key, child);
        } else {
            child = it.value();
            start = m_nodes[child].start;
            length = m_nodes[child].length;
            const QChar* text = m_text.constData();
            // The first character already matched through the edge key.
            qsizetype k = 1;
            while (k < length && depth + k < end && text[start + k] == rest[depth + k]) ++k;
            // When the line merely ends inside the edge, no split is needed: the mark goes on the
            // edge's own character.
            if (k < length && depth + k < end) {
                // The line leaves the edge here: split it.
                const quint32 mid = addNode(start, k);
                m_edges.insert(key, mid);
                m_nodes[child].start += k;
                m_nodes[child].length -= k;
                m_edges.insert(edgeKey(mid, text[start + k]), child);
                child = mid;
            }
            // Only the matched part counts as walked; the next pass follows from the child (or the
            // new middle node).
            length = k;
        }
        // The names whose last character lies on this stretch.
        for (; comma >= 0 && comma <= depth + length;
             comma = rest.indexOf(QLatin1Char(','), comma + 1))
            if (comma > depth) mark(start + (comma - 1 - depth));
        node = child;
        depth += length;
    }
}

bool PathIndex::contains(QStringView dir) const {
    if (dir.isEmpty()) return m_emptyName;
    quint32 node = 0;
    qsizetype depth = 0;
    for (;;) {
        const auto it = m_edges.constFind(edgeKey(node, dir[depth]));
        if (it == m_edges.constEnd()) return false;
        const Node& edge = m_nodes[it.value()];
        // The edge may be longer than what is left of `dir`; only the overlap is compared.
        const qsizetype take = std::min(edge.length, dir.size() - depth);
        if (QStringView(m_text).mid(edge.start, take) != dir.mid(depth, take)) return false;
        depth += take;
        // The name must end at the last character compared, whether that is inside the edge or at
        // its end.
        if (depth == dir.size()) return marked(edge.start + take - 1);
        node = it.value();
    }
}

// A default SkipSet has no index and holds nothing.
bool SkipSet::contains(const QString& dir) const {
    return m_index && m_index->contains(dir);
}

bool SkipSet::empty() const {
    return !m_index || m_index->empty();
}

FolderList::FolderList(const QString& folder) : m_folder(folder) {}

FolderList::~FolderList() {
    if (m_folderFd >= 0) ::close(m_folderFd);
}

FolderList::FolderList(FolderList&& o) noexcept
    : m_folder(std::move(o.m_folder)), m_file(std::move(o.m_file)), m_folderFd(o.m_folderFd),
      m_fileName(std::move(o.m_fileName)), m_openedFor(std::move(o.m_openedFor)),
      m_cacheOn(o.m_cacheOn), m_cached(o.m_cached), m_stamp(o.m_stamp), m_skip(std::move(o.m_skip)),
      m_persistent(std::move(o.m_persistent)), m_reported(o.m_reported),
      m_reportedIn(o.m_reportedIn), m_reads(o.m_reads) {
    // Only the moved-to list keeps the descriptor, so it is closed once.
    o.m_folderFd = -1;
}

// Returns 0 or the errno of the stat. The list's folder is opened once with O_PATH and reopened
// only when the list's location changes; later calls use fstatat on that descriptor. When the
// folder cannot be opened, the full path is stat'ed each time.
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

void FolderList::beginCommand() {
    m_reported = false;
}

void FolderList::reportUnreadable(int err, const QString& reason) {
    watchEventLoop();
    // A second failure in the same command, with no idle turn between, is not shown again.
    if (m_reported && m_reportedIn == idleTurns) return;
    m_reported = true;
    m_reportedIn = idleTurns;
    ++reporting;
    showMessage(fileErrorMessage(err, listPath(), reason));
    --reporting;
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

// The path normally ends at the second comma; when that comma is not preceded by '/', the first
// "/," is taken instead, so a path ending in '/' may hold commas. Example: "persistent,/a,b/,n"
// gives path "/a,b/" and name "n".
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

// Matches any line where `dir` followed by a comma starts the text after the kind, so a line whose
// path is "/a,b" also matches "/a", as PathIndex would.
bool FolderList::lineMatches(const QString& line, const QString& kind, const QString& dir) {
    const qsizetype first = line.indexOf(QLatin1Char(','));
    if (first != kind.size() || !line.startsWith(kind)) return false;
    const QStringView rest = QStringView(line).mid(first + 1);
    return rest.size() > dir.size() && rest.startsWith(dir) && rest[dir.size()] == QLatin1Char(',');
}

// True when the indexes reflect the list; false when it is missing or could not be read.
bool FolderList::refresh() {
    struct stat st;
    const int statErr = statList(st);
    // A missing list holds nothing; the next call looks again.
    if (statErr == ENOENT) {
        m_cached = false;
        return false;
    }
    Stamp stamp;
    // When stat failed for another reason the file is still read, but m_cached stays false, so
    // every call reads it again.
    if (!statErr) {
        stamp.dev = st.st_dev;
        stamp.ino = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        if (m_cacheOn && m_cached && stamp == m_stamp) return true;
    }
    m_cached = false;
    TextFile f;
    int err = f.open(listPath(), TextFile::Input);
    if (err == ErrFileNotFound) return false;
    if (err) {
        reportUnreadable(err, f.reason());
        return false;
    }
    ++m_reads;
    // New trees are built aside and replace the old ones only after the whole file was read.
    auto skip = std::make_shared<PathIndex>();
    auto persistent = std::make_shared<PathIndex>();
    QString line;
    while (!f.atEnd()) {
        if ((err = f.readLine(line))) {
            reportUnreadable(err, f.reason());
            return false;
        }
        const qsizetype first = line.indexOf(QLatin1Char(','));
        if (first < 0) continue;
        const QStringView kind = QStringView(line).left(first);
        PathIndex* index = kind == kSkip         ? skip.get()
                           : kind == kPersistent ? persistent.get()
                                                 : nullptr;
        if (index) index->addLine(QStringView(line).mid(first + 1));
    }
    skip->finish();
    persistent->finish();
    m_skip = std::move(skip);
    m_persistent = std::move(persistent);
    m_stamp = stamp;
    // SkipSets handed out earlier keep their own shared tree, which is never changed, so they stay
    // usable after the swap.
    m_cached = statErr == 0;
    return true;
}

bool FolderList::query(const QString& kind, const QString& dir) {
    if (!refresh()) return false;
    if (kind == kSkip) return m_skip->contains(dir);
    if (kind == kPersistent) return m_persistent->contains(dir);
    return false;
}

// The set shares the current index; an empty set when the list is missing or unreadable.
SkipSet FolderList::skipSet() {
    return refresh() ? SkipSet(m_skip) : SkipSet();
}

// Writes the list anew beside the old one, from the lines of `in` that
// `keep` keeps and then `added` (unless empty), and renames it over the old
// one, so no failure can leave it half written. False when it failed, which
// the user is told.
bool FolderList::rewrite(TextFile& in, const std::function<bool(const QString&)>& keep,
                         const QString& added) {
    // Tells a failure to read the old list from a failure to write the new one, so the former is
    // reported through reportUnreadable with the input's reason.
    bool readFailed = false;
    QString reason;
    const int err = replaceFile(
        listPath(), scratchPath(),
        [&](TextFile& out) {
            QString line;
            while (!in.atEnd()) {
                if (const int e = in.readLine(line)) {
                    readFailed = true;
                    return e;
                }
                if (!keep(line)) continue;
                if (const int e = out.writeLine(line)) return e;
            }
            return added.isEmpty() ? 0 : out.writeLine(added);
        },
        &reason);
    if (readFailed) {
        reportUnreadable(err, in.reason());
        return false;
    }
    if (err) {
        showMessage(fileErrorMessage(err, listPath(), reason));
        return false;
    }
    return true;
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
    // A missing list is not an error here: the new line becomes its only line.
    TextFile in;
    const int openErr = in.open(listPath(), TextFile::Input);
    if (openErr && openErr != ErrFileNotFound) {
        reportUnreadable(openErr, in.reason());
        return false;
    }
    if (!openErr) ++m_reads;
    return rewrite(
        in, [](const QString&) { return true; },
        kind + QLatin1Char(',') + dir + QLatin1Char(',') + name);
}

// Drops every line of `kind` that lineMatches finds for `dir`; a missing list is reported as
// unreadable.
FolderList::RemoveResult FolderList::remove(const QString& kind, const QString& dir) {
    TextFile in;
    if (const int err = in.open(listPath(), TextFile::Input)) {
        reportUnreadable(err, in.reason());
        return RemoveResult::Failed;
    }
    ++m_reads;
    bool found = false;
    const bool written = rewrite(
        in,
        [&](const QString& line) {
            const bool matches = lineMatches(line, kind, dir);
            found |= matches;
            return !matches;
        },
        QString());
    if (!written) return RemoveResult::Failed;
    // The list was already rewritten by this point, with every line kept.
    if (!found) {
        showMessage(QStringLiteral("Mistake.  I couldn't find the ") + dir +
                    (kind == kSkip ? QStringLiteral(" in the skip list ... ?")
                                   : QStringLiteral(" in the list ... ?")));
        return RemoveResult::NotFound;
    }
    return RemoveResult::Removed;
}

// The persistent lines in file order, stopping at the first malformed line or second persistent
// line for the same path; `end` then gets its 1-based number and why. `complete` is set only when
// every line was read.
QList<FolderList::Link> FolderList::persistentLinks(bool* complete, LinksEnd* end) {
    QList<Link> links;
    if (complete) *complete = false;
    TextFile f;
    if (const int err = f.open(listPath(), TextFile::Input)) {
        if (err != ErrFileNotFound) reportUnreadable(err, f.reason());
        return links;
    }
    ++m_reads;
    QSet<QString> linked;
    QString line, kind, path, name;
    for (qint64 number = 1; !f.atEnd(); ++number) {
        if (const int err = f.readLine(line)) {
            reportUnreadable(err, f.reason());
            return links;
        }
        const bool split = splitLine(line, kind, path, name);
        // Skip lines are not returned but must still split into three parts.
        if (!split || (kind == kPersistent && linked.contains(path))) {
            if (end)
                *end = {number, split ? QStringLiteral("that line names ") + path +
                                            QStringLiteral(" a second time")
                                      : QStringLiteral("that line is not a kind, a path and a "
                                                       "name separated by commas")};
            return links;
        }
        if (kind == kPersistent) {
            links.append({path, name});
            linked.insert(path);
        }
    }
    if (complete) *complete = true;
    return links;
}

// The two-argument arg fills %2 and %3 in one pass, so a path holding "%3" is not substituted
// again.
QString FolderList::linksEndMessage(const LinksEnd& end) const {
    return QStringLiteral("The links from line %1 of %2 on are not shown: %3.")
        .arg(end.line)
        .arg(listPath(), end.reason);
}

} // namespace pelto
