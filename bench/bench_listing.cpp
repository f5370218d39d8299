// What listing folders in name order costs: every folder of a tree read
// whole (entries, types, the sizes a narrow search asks for), once in the
// file system's order and once sorted by name, alternating, on a warm cache.
#include "benchutil.h"
#include "engine/criteria.h"
#include "platform/folderread.h"

#include <QString>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Reads every folder below `root` (dot-folders passed over, as the walk
// does); returns the processor seconds this thread spent.
double readAll(const char* root, bool byName, const pelto::NameTerms& criteria,
               long& folders) {
    const double start = bench::cpuNow();
    std::vector<int> stack{pelto::openFolderAt(AT_FDCWD, root)};
    pelto::FolderEntries entries;
    folders = 0;
    while (!stack.empty()) {
        const int fd = stack.back();
        stack.pop_back();
        if (fd < 0) continue;
        ++folders;
        pelto::readFolder(
            fd, entries,
            [&criteria](std::string_view n) {
                return criteria.passesBytes(n.data(), qsizetype(n.size()));
            },
            byName);
        for (const auto& e : entries.entries) {
            const std::string name(entries.name(e));
            if (e.kind == pelto::FolderEntries::Folder && name[0] != '.')
                stack.push_back(pelto::openFolderAt(fd, name.c_str()));
        }
        ::close(fd);
    }
    return bench::cpuNow() - start;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_listing TREE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const pelto::NameTerms criteria(QStringLiteral("report"), QString(), QString());
    std::vector<double> plain, sorted;
    long folders = 0;
    for (int i = 0; i < runs; ++i) {
        plain.push_back(readAll(argv[1], false, criteria, folders));
        sorted.push_back(readAll(argv[1], true, criteria, folders));
    }
    std::sort(plain.begin(), plain.end());
    std::sort(sorted.begin(), sorted.end());
    const double p = plain[plain.size() / 2], s = sorted[sorted.size() / 2];
    std::printf("%ld folders read whole, processor time, medians of %d\n", folders, runs);
    std::printf("  file system's order %8.3f s\n  name order          %8.3f s   (+%.1f%%)\n", p, s,
                (s / p - 1.0) * 100.0);
    return 0;
}
