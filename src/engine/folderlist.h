// The folder list file "folders.dat": persistent links and skip folders, one
// entry a line: kind, path, name, separated by commas.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace pelto {

class TextFile;

class PathIndex;

// The skip entries as they stood when the list was read: never reads the file
// again and may be used from any thread.
class SkipSet {
public:
    SkipSet() = default;
    bool contains(const QString& dir) const; // the same answer isSkipFolder gives
    bool empty() const;

private:
    friend class FolderList;
    explicit SkipSet(std::shared_ptr<const PathIndex> index) : m_index(std::move(index)) {}
    std::shared_ptr<const PathIndex> m_index;
};

class FolderList {
public:
    // The list in `folder` (the data folder when empty).
    explicit FolderList(const QString& folder = QString());
    ~FolderList();
    FolderList(FolderList&& other) noexcept;
    FolderList(const FolderList&) = delete;
    FolderList& operator=(const FolderList&) = delete;
    // The list in a file of another name.
    static FolderList forFile(const QString& listFile);

    QString listPath() const;
    QString scratchPath() const;

    // Whether a line of the kind ("skip" or "persistent") names the folder.
    // A missing list answers false silently; a list that cannot be read
    // answers false, after a message the first time in a command. The file is
    // read again only when it has changed since the last query.
    bool query(const QString& kind, const QString& dir);
    bool isSkipFolder(const QString& dir) { return query(QStringLiteral("skip"), dir); }
    bool isPersistentFolder(const QString& dir) { return query(QStringLiteral("persistent"), dir); }
    // Reads the list once (messages as a query gives them).
    SkipSet skipSet();

    // Adds a line. Returns false, after a message, when nothing was written.
    bool append(const QString& kind, const QString& dir, const QString& name);

    enum class RemoveResult { Failed, Removed, NotFound };
    // Drops every line of the kind that names the folder. Failed: the list
    // is unchanged (a message said why). NotFound: nothing matched (the
    // message "Mistake. ..." has been shown).
    RemoveResult remove(const QString& kind, const QString& dir);

    struct Link {
        QString path;
        QString name;
    };
    // Where reading the links ended before the list's end: the line's
    // number (from 1) and what is wrong with it.
    struct LinksEnd {
        qint64 line = 0;
        QString reason;
    };
    // The persistent entries in order, up to the first line that cannot be
    // split into three fields, the first that names a linked folder again,
    // or the first read error; `complete` tells whether the whole list was
    // read, `end` which line ended it (left as it is after a read error). A
    // missing list gives none, silently; one that cannot be read gives none
    // after a message.
    QList<Link> persistentLinks(bool* complete = nullptr, LinksEnd* end = nullptr);
    // The message for links that ended early.
    QString linksEndMessage(const LinksEnd& end) const;

    // A list that cannot be read is reported once per command, not once per
    // query: a search asks about every folder it enters. A command ends when
    // beginCommand() is called, or when the thread's event loop has nothing
    // left to do and waits for the user (a message box that the report
    // itself shows does not count). Failures to write are each reported.
    void beginCommand();

    // Splitting of one line. A path ends in "/", so a path holding commas is
    // found again: the path runs to the first "/," when the first comma does
    // not follow a "/".
    static bool splitLine(const QString& line, QString& kind, QString& path, QString& name);
    // Whether the line is of the kind and names the folder: its text after
    // the first comma starts with the folder's path and a comma.
    static bool lineMatches(const QString& line, const QString& kind, const QString& dir);

    // How many times the file was read (tests, benchmarks).
    int reads() const { return m_reads; }
    void setCacheEnabled(bool on) { m_cacheOn = on; }

private:
    bool refresh(); // false when there is no list to ask
    void reportUnreadable(int err, const QString& reason);
    bool rewrite(TextFile& in, const std::function<bool(const QString&)>& keep,
                 const QString& added);
    int statList(struct stat& st); // 0 or errno
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        long long mtimeNs = 0;
        bool operator==(const Stamp& o) const {
            return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
        }
    };
    QString m_folder;
    QString m_file;
    // Where the list is, for the look at its stamp on every query: the
    // folder open, so that only the file's own name is looked up.
    int m_folderFd = -1;
    QByteArray m_fileName;
    QString m_openedFor;
    bool m_cacheOn = true;
    bool m_cached = false;
    Stamp m_stamp;
    std::shared_ptr<const PathIndex> m_skip, m_persistent;
    // The command in which a list that cannot be read was last reported.
    bool m_reported = false;
    quint64 m_reportedIn = 0;
    int m_reads = 0;
};

} // namespace pelto
