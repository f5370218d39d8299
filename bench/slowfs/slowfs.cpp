// slowfs: a read-only FUSE pass-through of a folder that waits a set time on
// every folder listing and every lookup, as a network share or a cold disk
// would. The benchmarks and the slow-mount test search through it.
//
//   slowfs [--delay MS] [--no-cache] SOURCE MOUNTPOINT [FUSE options]
//
// It returns once the mount is ready and serves in the background (-f keeps
// it in the foreground); `umount MOUNTPOINT` (or fusermount3 -u) ends it.
// What waits: every lookup of a name (and a fresh look at an entry's
// attributes), every folder listing, once, and every opening and read of a
// file. The kernel keeps names and
// attributes for a second, as a network file system's client does, so that a
// stat right after the lookup that found the name does not wait again; a
// program that visits each entry once waits on each. Listings come without
// attributes (no READDIRPLUS): a stat after a listing is a lookup. Inode
// numbers are the source's. Up to 64 threads serve requests, so a program that
// asks in parallel waits in parallel.
//
// --no-cache is a slower protocol: the kernel keeps nothing, and every request
// it makes waits (a stat is a lookup and then a look at the attributes, a
// listing is an open and a read).
//
// --stats FILE writes, when the mount ends, how many requests waited and how
// many were waiting at once: what a program gets out of the mount's threads.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

int sourceFd = -1;
long delayNs = 0;
bool noCache = false;
std::string statsFile; // absolute: the daemon leaves the working folder

// Requests waiting now, and how many requests found how many waiting
// (themselves included) when they began to wait.
constexpr int kMostCounted = 64;
std::atomic<int> waiting{0};
std::atomic<long> waitedAt[kMostCounted + 1];

struct Counted {
    Counted() {
        const int n = ++waiting;
        ++waitedAt[n < kMostCounted ? n : kMostCounted];
    }
    ~Counted() { --waiting; }
};

// Waits the set time, to the end even when a signal interrupts it.
void wait() {
    if (delayNs <= 0) return;
    const Counted counted;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_nsec += delayNs;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// The path below SOURCE: FUSE paths start with '/', the root is "/".
const char* relative(const char* path) {
    return path[1] ? path + 1 : ".";
}

int fail() {
    return -errno;
}

void* init(fuse_conn_info* conn, fuse_config* cfg) {
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    cfg->use_ino = 1;
    cfg->entry_timeout = noCache ? 0 : 1;
    cfg->attr_timeout = noCache ? 0 : 1;
    cfg->negative_timeout = 0;
    return nullptr;
}

void destroy(void*) {
    if (statsFile.empty()) return;
    FILE* f = std::fopen(statsFile.c_str(), "w");
    if (!f) return;
    long all = 0;
    double sum = 0;
    for (int n = 1; n <= kMostCounted; ++n) {
        all += waitedAt[n];
        sum += double(n) * double(waitedAt[n]);
    }
    std::fprintf(f, "%ld requests waited, on average %.1f at once\nat once  requests\n", all,
                 all ? sum / double(all) : 0.0);
    for (int n = 1; n <= kMostCounted; ++n)
        if (waitedAt[n])
            std::fprintf(f, "%7d%s %9ld\n", n, n == kMostCounted ? "+" : " ", waitedAt[n].load());
    std::fclose(f);
}

// A lookup, or attributes the kernel no longer holds: one wait. Attributes
// of an open file are at hand.
int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi) return ::fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : fail();
    wait();
    return ::fstatat(sourceFd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int readlink(const char* path, char* buf, size_t size) {
    const ssize_t n = ::readlinkat(sourceFd, relative(path), buf, size - 1);
    if (n < 0) return fail();
    buf[n] = 0;
    return 0;
}

int opendir(const char* path, fuse_file_info* fi) {
    if (noCache) wait();
    const int fd = ::openat(sourceFd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail();
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<uintptr_t>(d);
    return 0;
}

// The whole listing in one call (offset 0 to the filler): one wait per listing.
int readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
    wait();
    DIR* d = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(d);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        struct stat st = {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
        errno = 0;
    }
    return errno ? fail() : 0;
}

int releasedir(const char*, fuse_file_info* fi) {
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    wait();
    const int fd = ::openat(sourceFd, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    wait();
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int statfs(const char*, struct statvfs* st) {
    return ::fstatvfs(sourceFd, st) == 0 ? 0 : fail();
}

const char* kUsage =
    "usage: slowfs [--delay MS] [--no-cache] [--stats FILE] SOURCE MOUNTPOINT [FUSE options]\n"
    "Mounts SOURCE read-only at MOUNTPOINT, waiting MS milliseconds (default 1) on every\n"
    "folder listing and every lookup. --no-cache: the kernel keeps no name or attribute,\n"
    "and each of its requests waits. --stats: how many requests waited at once, written to\n"
    "FILE when the mount ends.\n";

int usage(const char* why) {
    std::fprintf(stderr, "slowfs: %s\n%s", why, kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double delayMs = 1;
    const char* source = nullptr;
    std::vector<char*> rest{argv[0]};
    static char threads[] = "-omax_threads=64,ro,default_permissions,fsname=slowfs";
    rest.push_back(threads);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--no-cache")) {
            noCache = true;
        } else if (!std::strcmp(a, "--stats")) {
            if (++i >= argc) return usage("--stats takes a file");
            char cwd[PATH_MAX];
            statsFile = argv[i][0] == '/' || !::getcwd(cwd, sizeof cwd)
                            ? std::string(argv[i])
                            : std::string(cwd) + "/" + argv[i];
        } else if (!std::strcmp(a, "--delay") || !std::strncmp(a, "--delay=", 8)) {
            const char* v = a[7] == '=' ? a + 8 : (++i < argc ? argv[i] : nullptr);
            char* end = nullptr;
            delayMs = v ? std::strtod(v, &end) : -1;
            if (!v || *end || delayMs < 0 || delayMs > 10000)
                return usage("--delay takes milliseconds from 0 to 10000");
        } else if (!source && a[0] != '-') {
            source = a;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!source) return usage("no SOURCE given");
    sourceFd = ::open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceFd < 0) {
        std::fprintf(stderr, "slowfs: %s: %s\n", source, std::strerror(errno));
        return 2;
    }
    delayNs = static_cast<long>(delayMs * 1e6);

    fuse_operations ops = {};
    ops.init = init;
    ops.destroy = destroy;
    ops.getattr = getattr;
    ops.readlink = readlink;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.open = open;
    ops.read = read;
    ops.release = release;
    ops.statfs = statfs;
    return fuse_main(static_cast<int>(rest.size()), rest.data(), &ops, nullptr);
}
