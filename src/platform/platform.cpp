/*
 * Wraps the POSIX calls the program needs behind Qt strings. Names move between bytes and QString
 * through a UTF-8 decoding that maps each invalid byte to a lone surrogate and back, so names that
 * are not valid UTF-8 come back as the same bytes. errno values are mapped to the program's own
 * error numbers and messages. TextFile reads lines ending in LF, CR or CR LF and writes CR LF
 * lines through a buffer; replaceFile uses it to write a scratch file, carry over owner and mode,
 * and rename the scratch file over the target. Hooks for faults, messages and thread starts let
 * tests inject failures, and the rest covers folder listing, descriptor counts, the data folder
 * and detached threads.
 */
#include "platform/platform.h"

#include "platform/folderread.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelto {

namespace {
// A write past the file-size limit must fail with an error, not end the program.
const bool xfszIgnored = [] {
    // Runs once during static initialisation. With SIGXFSZ ignored, such a write returns EFBIG,
    // which errorFromErrno reports as disk full.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}();

FaultHook& faultHook() {
    static FaultHook hook;
    return hook;
}

// Returns the errno a test's FaultHook chooses for this step and path, or 0 when no hook is set.
// The steps used here are "open", "write", "sync" and "rename", and a non-zero result is treated
// as that step's errno.
int injected(const char* step, const QString& path) {
    (void)xfszIgnored;
    auto& hook = faultHook();
    return hook ? hook(step, path) : 0;
}
} // namespace

// ---------------------------------------------------------------- file names

char32_t nextCodePoint(const char* bytes, qsizetype length, qsizetype& i) {
    // Decodes one code point at i and moves i past it. An invalid sequence consumes only its first
    // byte, which is returned as 0xDC00 plus that byte: a lone 0xC3 at the end gives U+DCC3 and
    // advances i by one.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned c = s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    int need = 0;
    char32_t cp = 0, min = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 .. 0xFF leave need at 0, because they can start no valid
    // sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07, min = 0x10000;
    }
    bool ok = need > 0;
    for (int k = 1; ok && k <= need; ++k) {
        // A missing or non-continuation byte fails the whole sequence, so the following bytes are
        // read again on their own.
        if (i + k >= length || (s[i + k] & 0xC0) != 0x80) {
            ok = false;
            break;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, which is below 0x800), values past U+10FFFF, and
    // encoded surrogates, which would collide with the escapes used for invalid bytes.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
        ++i;
        return char32_t(0xDC00 + c);
    }
    i += need + 1;
    return cp;
}

// Pure ASCII is converted directly. Otherwise the ASCII prefix is copied and the rest is decoded
// code point by code point, with supplementary code points written as surrogate pairs.
QString decodeName(const char* bytes, qsizetype length) {
    qsizetype i = 0;
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == length) return QString::fromLatin1(bytes, length);
    QString out;
    // length is an upper bound on UTF-16 units, since each unit consumes at least one byte and a
    // pair consumes four.
    out.reserve(length);
    out.append(QLatin1StringView(bytes, i));
    while (i < length) {
        const char32_t cp = nextCodePoint(bytes, length, i);
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
    }
    return out;
}

// Inverse of decodeName: each UTF-16 unit or pair is written as UTF-8. The exceptions are 0xDC80
// .. 0xDCFF, which become the single raw byte they escaped, and any other unpaired surrogate,
// which becomes U+FFFD.
QByteArray encodeName(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            char32_t cp = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - 0xDC00)); // a byte that was not valid UTF-8
        } else if (QChar::isSurrogate(u)) {
            out.append("\xEF\xBF\xBD"); // a stray surrogate no name can hold
        } else {
            // Any other BMP unit takes three bytes; for example, U+20AC gives E2 82 AC.
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// ---------------------------------------------------------------- errors

QString errorDescription(int number) {
    // Numbers not listed fall back to "Error N".
    switch (number) {
    case ErrFileNotFound:
        return QStringLiteral("File not found");
    case ErrBadFileMode:
        return QStringLiteral("Bad file mode");
    case ErrDeviceIO:
        return QStringLiteral("Device I/O error");
    case ErrDiskFull:
        return QStringLiteral("Disk full");
    case ErrInputPastEnd:
        return QStringLiteral("Input past end of file");
    case ErrPermissionDenied:
        return QStringLiteral("Permission denied");
    case ErrPathFileAccess:
        return QStringLiteral("Path/File access error");
    case ErrPathNotFound:
        return QStringLiteral("Path not found");
    default:
        return QStringLiteral("Error %1").arg(number);
    }
}

// 0 stays no error, and every errno not listed becomes a path/file access error.
int errorFromErrno(int err) {
    switch (err) {
    case 0:
        return ErrNone;
    case ENOENT:
        return ErrFileNotFound;
    case ENOTDIR:
        return ErrPathNotFound;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ErrDiskFull;
    case EIO:
        return ErrDeviceIO;
    case ETXTBSY:
    case EBUSY:
        return ErrPermissionDenied;
    default:
        return ErrPathFileAccess; // EACCES, EPERM, EROFS, EISDIR, ...
    }
}

// An empty hook turns fault injection off.
void setFaultHook(FaultHook hook) {
    faultHook() = std::move(hook);
}

// ---------------------------------------------------------------- listing

bool listSubfolders(const QString& folder, QStringList& names) {
    // Returns false only when the folder cannot be opened; an error partway through the listing
    // still returns true with the names read so far.
    const int fd = openFolderAt(AT_FDCWD, encodeName(folder).constData());
    if (fd < 0) return false;
    // Read as the walk reads a folder: in name order, a link to a folder
    // counts as one, and no size is looked up.
    FolderEntries listing;
    readFolder(fd, listing, [](std::string_view) { return false; });
    ::close(fd);
    for (const FolderEntries::Entry& e : listing.entries) {
        // Only real folders and links to folders are kept, in compareNameBytes order, and they are
        // appended to whatever names already holds.
        if (e.kind != FolderEntries::Folder && e.kind != FolderEntries::LinkToFolder) continue;
        const std::string_view n = listing.name(e);
        names.append(decodeName(n.data(), qsizetype(n.size())));
    }
    return true;
}

// ---------------------------------------------------------------- descriptors

size_t descriptorsFree() {
    rlimit r{};
    // With no limit, or no way to read it, 2^20 descriptors are assumed free.
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1u << 20;
    size_t open = 0;
    // Each non-dot entry of /proc/self/fd is one open descriptor.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++open;
        ::closedir(d);
        --open; // the listing's own
    } else {
        open = 16; // no /proc: a guess at what a program holds
    }
    // Never negative: when more descriptors are open than allowed, the result is 0.
    return r.rlim_cur > open ? size_t(r.rlim_cur - open) : 0;
}

// ---------------------------------------------------------------- text files

namespace {
// strerror's text, in the locale's encoding.
QString systemReason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// What a file is, when it is not a regular file.
QString kindReason(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO, not a regular file");
    if (S_ISDIR(mode)) return QStringLiteral("a folder, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket, not a regular file");
    return QStringLiteral("not a regular file");
}
} // namespace

// Builds "It was an error: <description> (<path>)", with ": <reason>" before the closing bracket
// when a reason is given.
QString fileErrorMessage(int number, const QString& path, const QString& reason) {
    QString text = QStringLiteral("It was an error: ") + errorDescription(number) +
                   QStringLiteral(" (") + path;
    if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
    return text + QLatin1Char(')');
}

// Records strerror's text as the reason and returns the mapped error number. Callers that store
// the result in m_error make the error stick.
int TextFile::fail(int err) {
    m_reason = systemReason(err);
    return errorFromErrno(err);
}

// Closes any earlier file and resets all state, then returns 0 or an error number, with reason()
// explaining a failure. Create removes whatever the name held, including a link, then requires a
// new file through O_EXCL | O_NOFOLLOW. The other modes refuse non-regular files by stat, and
// again by fstat after opening, because the name may change in between.
int TextFile::open(const QString& path, Mode mode) {
    close();
    m_path = path;
    m_mode = mode;
    m_buf.clear();
    m_pos = 0;
    m_eof = false;
    m_error = 0;
    m_reason.clear();
    if (int e = injected("open", path)) return fail(e);
    const QByteArray p = encodeName(path);
    // Whatever is not a regular file is refused before it is opened: opening
    // a FIFO or a device can wait or act on it. O_NONBLOCK keeps the open
    // itself from waiting should the name change in between.
    struct stat st;
    if (mode == Create) {
        // lstat, so a link itself is removed rather than its target; a missing name is fine.
        if (::lstat(p.constData(), &st) == 0 && ::unlink(p.constData()) != 0) return fail(errno);
    } else if (::stat(p.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_reason = kindReason(st.st_mode);
        return ErrPathFileAccess;
    }
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == Input)
        flags |= O_RDONLY;
    else if (mode == Output)
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode == Append)
        flags |= O_WRONLY | O_CREAT | O_APPEND;
    else
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = ::open(p.constData(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        // For the writing modes, ENOENT means the file could not be created, and it is reported as
        // path not found.
        if (err == ENOENT && mode != Input) {
            m_reason = systemReason(err);
            return ErrPathNotFound;
        }
        return fail(err);
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (!S_ISREG(st.st_mode)) {
        m_reason = kindReason(st.st_mode);
        ::close(fd);
        return ErrPathFileAccess;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    return 0;
}

// Appends the next chunk; the bytes before m_pos are dropped first, so the
// buffer holds at most the line being read and one chunk.
bool TextFile::fill() {
    // Once end of input or an error is reached, fill never reads again until open resets m_eof.
    if (m_eof || m_fd < 0) return false;
    if (m_pos > 0) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    char chunk[65536];
    for (;;) {
        // Each call adds at most one 64 KiB chunk; a short read is accepted as it is.
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A read error is kept in m_error and ends input, and readLine returns it together
            // with the line read so far.
            m_error = fail(errno);
            m_eof = true;
            return false;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        m_buf.append(chunk, n);
        return true;
    }
}

// True when no unread byte is left. It fills the buffer as needed, so it may block on a read.
bool TextFile::atEnd() {
    if (m_fd < 0 || m_mode != Input) return true;
    while (m_pos >= m_buf.size()) {
        if (!fill()) return true;
    }
    return false;
}

// Reads up to an LF, CR or CR LF, which is not part of the line, and the last line need not end in
// a line break. Returns m_error (0 unless a read failed); at end of input it returns the read
// error or ErrInputPastEnd.
int TextFile::readLine(QString& line) {
    if (m_fd < 0) return ErrBadFileMode;
    if (m_mode != Input) return ErrBadFileMode;
    if (atEnd()) return m_error ? m_error : ErrInputPastEnd;
    // Every byte is looked at once: the search goes on where the last chunk
    // ended, never from the start of the line again.
    qsizetype scanned = 0; // bytes of the line known to hold no line end
    for (;;) {
        const char* b = m_buf.constData() + m_pos;
        const qsizetype n = m_buf.size() - m_pos;
        qsizetype i = scanned;
        while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
        if (i < n) {
            // A CR at the end of what is buffered may be the first half of CR LF.
            if (b[i] == '\r' && i + 1 == n && fill()) {
                scanned = i;
                continue;
            }
            const char* start = m_buf.constData() + m_pos;
            line = decodeName(start, i);
            qsizetype used = i + 1;
            // A CR followed by LF consumes both bytes; a lone CR or LF consumes one.
            if (start[i] == '\r' && used < m_buf.size() - m_pos && start[used] == '\n') ++used;
            m_pos += used;
            return m_error;
        }
        // No line end is in what is buffered, so the next pass scans only the new chunk.
        scanned = n;
        if (!fill()) {
            // End of input: the bytes left, at least one because atEnd was false, form the last
            // line.
            line = decodeName(m_buf.constData() + m_pos, m_buf.size() - m_pos);
            m_pos = m_buf.size();
            return m_error;
        }
    }
}

// Writes the whole buffer, retrying partial writes and EINTR. On failure the buffered bytes are
// dropped and the error is kept in m_error, so later writeLine calls return it.
int TextFile::flushBuffer() {
    const char* p = m_buf.constData();
    qsizetype left = m_buf.size();
    if (left > 0) {
        if (int e = injected("write", m_path)) {
            m_buf.clear();
            return m_error = fail(e);
        }
    }
    while (left > 0) {
        ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_buf.clear();
            return m_error = fail(errno);
        }
        p += n;
        left -= n;
    }
    m_buf.clear();
    return 0;
}

// Lines end in CR LF, and output is written once 64 KiB have gathered, or on sync or close. Once
// an error is kept, nothing more is buffered.
int TextFile::writeLine(QStringView line) {
    if (m_fd < 0 || m_mode == Input) return ErrBadFileMode;
    if (m_error) return m_error;
    m_buf.append(encodeName(line));
    m_buf.append("\r\n", 2);
    if (m_buf.size() >= 65536) return flushBuffer();
    return 0;
}

int TextFile::sync() {
    if (m_fd < 0) return ErrBadFileMode;
    // A flush failure is kept in m_error and returned on the next line.
    if (m_mode != Input && !m_error) flushBuffer();
    if (m_error) return m_error;
    // fsync makes the written data durable before replaceFile renames the scratch file.
    if (int e = injected("sync", m_path)) return m_error = fail(e);
    if (::fsync(m_fd) != 0) return m_error = fail(errno);
    return 0;
}

// Flushes unless an error is already kept, closes the descriptor, and returns the first write
// error; a close failure counts only for output. Closing a file that is not open returns 0.
int TextFile::close() {
    if (m_fd < 0) return 0;
    int result = 0;
    if (m_mode != Input && !m_error) result = flushBuffer();
    if (::close(m_fd) != 0 && !result && m_mode != Input) result = fail(errno);
    m_fd = -1;
    m_buf.clear();
    m_pos = 0;
    return result ? result : (m_mode != Input ? m_error : 0);
}

// ---------------------------------------------------------------- files

bool fileExists(const QString& path) {
    // Follows links, and anything that is not a folder counts as a file, devices included.
    struct stat st;
    return ::stat(encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const QString& path) {
    struct stat st;
    return ::stat(encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString currentFolder() {
    // getcwd with a null buffer allocates one of the needed size, which is freed below; on failure
    // Qt's current path is used instead.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return QDir::currentPath();
    const QString folder = decodeName(QByteArray(cwd));
    std::free(cwd);
    return folder;
}

bool folderCanBeEntered(const QString& path) {
    const QByteArray p = encodeName(path);
    // AT_EACCESS checks with the effective user, as entering the folder would.
    return folderExists(path) && ::faccessat(AT_FDCWD, p.constData(), X_OK, AT_EACCESS) == 0;
}

int deleteFile(const QString& path) {
    if (::unlink(encodeName(path).constData()) != 0) return errorFromErrno(errno);
    return 0;
}

// The fault hook is given the destination path.
int renameFile(const QString& from, const QString& to) {
    if (int e = injected("rename", to)) return errorFromErrno(e);
    if (::rename(encodeName(from).constData(), encodeName(to).constData()) != 0)
        return errorFromErrno(errno);
    return 0;
}

namespace {
// The folder part of a path: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
}

// The file a chain of symbolic links ends at, which need not exist yet.
// 0, or errno (ELOOP for a chain that goes round).
int finalTarget(QByteArray& path) {
    // Follows at most 40 links, and a relative target is resolved against the folder of the link
    // that holds it.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        // The buffer is one byte longer than the link's size, so a result that fills it shows the
        // link changed meanwhile. A reported size of 0 falls back to PATH_MAX.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0) return errno;
        if (n >= target.size()) continue; // grew meanwhile: read it again
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return ELOOP;
}
} // namespace

// Writes through a scratch file and renames it over the final target of any links, so the target
// holds either the old file or the whole new one. It refuses targets that are not regular files or
// are read-only, and returns 0 or an error number, setting *reason, if given, on failure.
int replaceFile(const QString& path, const QString& scratchPath, const ContentWriter& write,
                QString* reason) {
    auto refuse = [reason](int number, const QString& why) {
        if (reason) *reason = why;
        return number;
    };
    QByteArray target = encodeName(path);
    if (const int e = finalTarget(target)) return refuse(errorFromErrno(e), systemReason(e));
    // When links were followed, scratchPath would lie beside the link rather than the target, so a
    // hidden name beside the target is used instead: for /d/f it is /d/.f.pelto-<pid>.
    const bool throughLink = target != encodeName(path);
    struct stat st;
    const bool existed = ::stat(target.constData(), &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode)) return refuse(ErrPathFileAccess, kindReason(st.st_mode));
        // Replacing the file would take away a protection the user gave it.
        if ((st.st_mode & 0222) == 0 ||
            (::access(target.constData(), W_OK) != 0 && errno != ENOENT))
            return refuse(ErrPathFileAccess, QStringLiteral("read-only, so it was left unchanged"));
    }
    // The scratch file lies beside the file it replaces, so that the rename
    // stays on one file system.
    QString scratch = scratchPath;
    if (throughLink) {
        const qsizetype slash = target.lastIndexOf('/');
        scratch = decodeName(target.left(slash + 1) + '.' + target.mid(slash + 1) + ".pelto-" +
                             QByteArray::number(qint64(::getpid())));
    }
    TextFile out;
    // Create first removes any scratch file left over from before.
    int err = out.open(scratch, TextFile::Create);
    if (!err) err = write(out);
    if (!err) err = out.sync();
    const int closeErr = out.close();
    // The first error wins, and close still runs after a failure, so the descriptor is always
    // released.
    if (!err) err = closeErr;
    QString why = out.reason();
    if (!err && existed) {
        // The new file is the old one's: a rewrite by root leaves the user's
        // file the user's. Where the owner cannot be given (another user's
        // file that this one may write), the group at least is kept. Then
        // the permissions, which a change of owner may have cleared.
        const QByteArray made = encodeName(scratch);
        // Tries owner and group first; failing that, group alone.
        if (::lchown(made.constData(), st.st_uid, st.st_gid) != 0 &&
            ::lchown(made.constData(), uid_t(-1), st.st_gid) != 0) {
            // Neither could be given: the file is this user's, as made.
        }
        // A chmod failure fails the whole replacement, and the scratch file is then removed.
        if (::chmod(made.constData(), st.st_mode & 07777) != 0) {
            err = errorFromErrno(errno);
            why = systemReason(errno);
        }
    }
    if (!err) {
        int e = injected("rename", decodeName(target));
        // rename replaces the target in one step; the injected fault is given the target's path.
        if (!e && ::rename(encodeName(scratch).constData(), target.constData()) != 0) e = errno;
        if (e) {
            err = errorFromErrno(e);
            why = systemReason(e);
        }
    }
    // On any failure the scratch file is removed and the original stays as it was.
    if (err) {
        ::unlink(encodeName(scratch).constData());
        return refuse(err, why);
    }
    // Make the rename itself durable.
    const int dfd = ::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fsync on the folder makes the renamed entry durable; its failure is ignored, since the file
    // has already been replaced.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

// Each line is written with writeLine, so it ends in CR LF, and the first write error stops the
// writing.
int replaceFileContents(const QString& path, const QString& scratchPath, const QStringList& lines,
                        QString* reason) {
    return replaceFile(
        path, scratchPath,
        [&lines](TextFile& out) {
            for (const QString& line : lines)
                if (const int err = out.writeLine(line)) return err;
            return 0;
        },
        reason);
}

// ---------------------------------------------------------------- data folder

namespace {
QString& fixedDataFolder() {
    static QString folder;
    return folder;
}
} // namespace

// A non-empty folder overrides the computed one in every later dataFolder call; an empty one
// brings the computed one back.
void setDataFolder(const QString& folder) {
    fixedDataFolder() = folder;
}

// Computed once: the program's own folder if it is writable (and, where an install folder is
// configured, not that folder), otherwise the per-user config location, created if needed.
QString dataFolder() {
    if (!fixedDataFolder().isEmpty()) return fixedDataFolder();
    static const QString folder = [] {
        QString own = QCoreApplication::applicationDirPath();
        if (!own.isEmpty() && ::access(encodeName(own).constData(), W_OK) == 0
#ifdef PELTO_INSTALL_BINDIR
            &&
            QDir(own).canonicalPath() != QDir(QStringLiteral(PELTO_INSTALL_BINDIR)).canonicalPath()
#endif
        )
            return own;
        QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(user);
        return user;
    }();
    return folder;
}

// Adds the slash only when the folder lacks one.
QString dataFile(const QString& name) {
    QString folder = dataFolder();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + name;
}

// ---------------------------------------------------------------- messages

namespace {
MessageHook& messageHook() {
    static MessageHook hook;
    return hook;
}
} // namespace

void setMessageHook(MessageHook hook) {
    messageHook() = std::move(hook);
}

// Without a hook, the text goes to stderr and the title is not shown.
void showMessage(const QString& text, const QString& title) {
    if (auto& hook = messageHook()) {
        hook(text, title);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// ---------------------------------------------------------------- clock

std::int64_t monotonicMs() {
    using namespace std::chrono;
    // steady_clock never goes back, so differences between results give elapsed time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- threads
namespace {
// Counts threads started by startDetachedThread that have not yet finished. It is raised before
// pthread_create, so a thread that finishes at once never drives it below zero.
std::atomic<int> threadsRunning{0};
// The number of further starts that refuseThreadStart will refuse, as set by failThreadStarts.
std::atomic<int> threadStartsToFail{0};

// The walk and its helpers keep their depth in their own structures, not on
// the stack: a small stack leaves room where memory is scarce (a limit on
// the address space), and a thread that cannot get even that is refused.
constexpr size_t kThreadStack = 1024 * 1024;

// Owns the job and destroys it before the count drops, so detachedThreadsRunning reaching 0 means
// every job and what it captured are gone.
void* runDetached(void* start) {
    {
        const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(start));
        (*job)();
    }
    threadsRunning.fetch_sub(1);
    return nullptr;
}
} // namespace

// Returns false with errno set (EAGAIN when refused), and the job is dropped; on success the
// thread owns it.
bool startDetachedThread(std::function<void()> job) {
    if (refuseThreadStart()) {
        errno = EAGAIN;
        return false;
    }
    auto start = std::make_unique<std::function<void()>>(std::move(job));
    pthread_attr_t attr;
    if (int err = ::pthread_attr_init(&attr)) {
        errno = err;
        return false;
    }
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attr, kThreadStack);
    threadsRunning.fetch_add(1);
    pthread_t thread;
    const int err = ::pthread_create(&thread, &attr, runDetached, start.get());
    ::pthread_attr_destroy(&attr);
    if (err) {
        threadsRunning.fetch_sub(1);
        errno = err;
        return false;
    }
    start.release(); // the thread's now
    return true;
}

int detachedThreadsRunning() { return threadsRunning.load(); }

void failThreadStarts(int count) { threadStartsToFail.store(count); }

// The load skips the decrement when nothing is to be refused, and the fetch_sub result makes only
// as many callers refuse as were counted.
bool refuseThreadStart() {
    return threadStartsToFail.load() > 0 && threadStartsToFail.fetch_sub(1) > 0;
}

} // namespace pelto
