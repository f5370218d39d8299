// The search inside files on any pattern and text: a literal, or a regular
// expression looked for by the literal each of its matches must hold, finds
// the same first line as PCRE2 alone, and nothing blows up.
// Input: a byte of options (1 match case, 2 regex), the pattern, NUL, the
// text.
#include "engine/contents.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// One file in memory for every input, rewritten each time.
int textFile() {
    static const int fd = memfd_create("fuzz_contents", 0);
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray in(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype nul = in.indexOf('\0');
    if (nul < 0) return 0;
    const QString pattern = QString::fromUtf8(in.left(nul));
    const QByteArray text = in.mid(nul + 1);
    const pelto::ContentsOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0, true};

    const auto fast = pelto::ContentsPattern::compile(pattern, options, nullptr);
    const auto slow = pelto::ContentsPattern::compile(pattern, options, nullptr, false);
    if (!fast != !slow) std::abort();
    if (!fast) return 0;

    const int fd = textFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    pelto::ContentsReader a(fast), b(slow);
    const pelto::ContentsVerdict x = a.read(AT_FDCWD, path.c_str());
    const pelto::ContentsVerdict y = b.read(AT_FDCWD, path.c_str());
    if (x.status != y.status || x.lineNumber != y.lineNumber || x.line != y.line) std::abort();
    return 0;
}
