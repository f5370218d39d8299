// The small layer between Pelto and the operating system: file names, folder
// listings, numbered-style text files with their error numbers, file
// operations, the data folder, messages and the clock. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace pelto {

// ---------------------------------------------------------------- file names
// A file name is bytes. Valid UTF-8 decodes as usual; every byte that is not
// part of a valid sequence becomes the lone surrogate U+DC80 + (byte - 0x80),
// and encodeName() turns those back into the same bytes, so any name survives
// the round trip.
QString decodeName(const char* bytes, qsizetype length);
inline QString decodeName(const QByteArray& bytes) {
    return decodeName(bytes.constData(), bytes.size());
}
QByteArray encodeName(QStringView text);
// Reads the code point at bytes[i] by the same rule (a byte that is not part
// of a valid sequence gives U+DC80 + (byte - 0x80)) and moves i past it.
char32_t nextCodePoint(const char* bytes, qsizetype length, qsizetype& i);

// ---------------------------------------------------------------- errors
// Error numbers as the program reports them.
enum ErrorNumber : int {
    ErrNone = 0,
    ErrBadFileMode = 54,
    ErrFileNotFound = 53,
    ErrDeviceIO = 57,
    ErrDiskFull = 61,
    ErrInputPastEnd = 62,
    ErrPermissionDenied = 70,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
};
QString errorDescription(int number);
int errorFromErrno(int err);

// ---------------------------------------------------------------- faults
// Lets a test make one step of the file layer fail, as a full disk or a
// broken rename would. The hook gets the step's name ("open", "write",
// "sync", "rename") and the path; returning an errno value makes it fail.
using FaultHook = std::function<int(const char* step, const QString& path)>;
void setFaultHook(FaultHook hook);

// ---------------------------------------------------------------- listing
// Every subfolder name of a folder, in name order (entries that are folders
// or links to folders). Returns false when the folder cannot be read.
bool listSubfolders(const QString& folder, QStringList& names);

// ---------------------------------------------------------------- text files
// A text file read and written a line at a time. A line ends at CR LF, at a
// lone LF or at a lone CR; a last line without an ending is read too. Reading
// takes time and memory in proportion to the file, whatever its lines hold.
// Written lines end in CR LF. Only regular files are opened: a FIFO, folder,
// device or socket is refused with ErrPathFileAccess, and the open never
// waits on one. Failures carry the error numbers above, and reason() says in
// words what the system answered ("Permission denied", "a FIFO, not a
// regular file").
class TextFile {
public:
    // Create: a new file in the place of whatever held the name, which is
    // removed first (a link there is removed, never followed).
    enum Mode { Input, Output, Append, Create };
    TextFile() = default;
    ~TextFile() { close(); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    int open(const QString& path, Mode mode); // 0 or an error number
    bool isOpen() const { return m_fd >= 0; }
    bool atEnd();
    // Reads the next line without its ending; ErrInputPastEnd at the end.
    int readLine(QString& line);
    int writeLine(QStringView line);
    int sync(); // flushes the written lines to the disk
    int close();
    QString reason() const { return m_reason; }

private:
    int fail(int err); // records the system's reason for errno `err`
    int flushBuffer();
    bool fill();
    int m_fd = -1;
    Mode m_mode = Input;
    QString m_path;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_eof = false;
    int m_error = 0;
    QString m_reason;
};

// The message for a data file that failed: "It was an error: ", the error's
// description, then the file and the reason, as in
// "It was an error: Path/File access error (/home/ann/folders.dat: a FIFO, not a regular file)".
QString fileErrorMessage(int number, const QString& path, const QString& reason);

// ---------------------------------------------------------------- files
bool fileExists(const QString& path);
bool folderExists(const QString& path);
// The process's current folder, its bytes decoded as names are; any folder
// name works, UTF-8 or not.
QString currentFolder();
// Whether `path` is a folder the process may enter (search permission):
// what a change of the current folder to it would find, without the change.
bool folderCanBeEntered(const QString& path);
int deleteFile(const QString& path);
// Replaces `to` by `from` in one step (no moment without `to`).
int renameFile(const QString& from, const QString& to);
// Writes new content for `path` into a scratch file, flushes it to the disk
// and renames it over the file: `path` holds the old or the new content,
// never neither, whatever fails or wherever the process stops. `write` fills
// the scratch file; an error it returns leaves `path` unchanged.
//   A symbolic link is written through: the scratch file is made beside the
// link's final target and renamed over the target, and the link stays. The
// scratch file is `scratchPath` when `path` is no link, else a hidden name
// beside the target. The new file keeps the old one's owner, group and
// permissions (the owner only where the system lets this user give it).
//   Refused with ErrPathFileAccess, changing nothing: a target that is not a
// regular file, and one the user cannot write or that has no write
// permission at all (read-only), even for a user who could override it.
// `reason`, when given, receives what the system said.
using ContentWriter = std::function<int(TextFile& out)>;
int replaceFile(const QString& path, const QString& scratchPath, const ContentWriter& write,
                QString* reason = nullptr);
int replaceFileContents(const QString& path, const QString& scratchPath, const QStringList& lines,
                        QString* reason = nullptr);

// ---------------------------------------------------------------- data folder
// Where prefs.dat and folders.dat live: the program's own folder, or the
// per-user application folder when the program's folder cannot be written.
QString dataFolder();
void setDataFolder(const QString& folder); // fixed folder (tests, benchmarks)
QString dataFile(const QString& name);

// ---------------------------------------------------------------- messages
// A message box with only OK and no icon. The window installs the real box;
// without one, the message goes to standard error. An empty title means the
// application's own title.
using MessageHook = std::function<void(const QString& text, const QString& title)>;
void setMessageHook(MessageHook hook);
void showMessage(const QString& text, const QString& title = QString());

// ---------------------------------------------------------------- threads
// Starts `job` on a thread of its own that nobody joins. False, with errno
// set, when the system cannot make one (too few processes or too little
// memory allowed): the caller goes on without it or tells the user.
bool startDetachedThread(std::function<void()> job);
// How many threads startDetachedThread started are still running. A worker
// let go of ends on its own; a test waits for it before what it used goes.
int detachedThreadsRunning();
// Lets a test make the next thread starts fail (with EAGAIN), as a process
// limit would; a negative count makes none fail.
void failThreadStarts(int count);
// Whether the next thread start is to fail so (one of the count is used):
// startDetachedThread asks it, and so does code that starts a thread it
// joins itself.
bool refuseThreadStart();

// ---------------------------------------------------------------- descriptors
// How many more files the process may open before the system's limit on
// open descriptors (RLIMIT_NOFILE) refuses: the limit less those open now.
// Other threads open and close files meanwhile, so it is a guide for
// sizing, never a promise.
size_t descriptorsFree();

// ---------------------------------------------------------------- clock
// Milliseconds from a monotonic clock: no wrap-around, no precision loss.
std::int64_t monotonicMs();

} // namespace pelto
