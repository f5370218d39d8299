// Names per second through the prepared criteria: one ALL term, three lists
// of three terms, and a size bound.
#include "benchutil.h"
#include "engine/criteria.h"

#include <QString>
#include <string>
#include <vector>

using namespace pelto;

int main(int argc, char** argv) {
    // The default is ten million tests.
    const int N = argc > 1 ? std::atoi(argv[1]) : 10000000;
    const char* words[] = {"report",  "Photo",  "IMG",    "notes",   "draft",
                           "final",   "backup", "data",   "invoice", "summary",
                           "project", "scan",   "budget", "meeting", "holiday"};
    const char* exts[] = {".jpg", ".png", ".pdf",  ".txt", ".md",
                          ".py",  ".mp3", ".docx", "",     ".json"};
    // A pool of distinct names, walked round to make N tests.
    const int pool = 1 << 20;
    bench::Rng rng(7);
    // pool is 1 << 20 = 1,048,576, a power of two, so i & (pool - 1) below equals i % pool.
    std::vector<std::string> names(pool);
    for (auto& n : names) {
        n = words[rng.below(15)];
        n += rng.below(2) ? "_" : "-";
        n += std::to_string(rng.below(1000000));
        if (rng.below(4) == 0) n += std::string(" ") + words[rng.below(15)];
        n += exts[rng.below(10)];
    }
    std::vector<QString> qnames;
    // Only the first 65,536 names are turned into QStrings, so the grid-text loop masks with
    // 0xFFFF to stay inside them.
    for (int i = 0; i < 1 << 16; ++i) qnames.push_back(QString::fromStdString(names[size_t(i)]));
    std::printf("criteria benchmark: %d names\n", N);

    // Each criteria set is timed twice: as raw bytes, the way a folder listing hands names over,
    // and as QStrings, the way grid texts are. The hit count shows both runs did the work.
    auto run = [&](const char* what, const NameTerms& c) {
        double t = bench::now();
        long hits = 0;
        for (int i = 0; i < N; ++i) {
            const std::string& n = names[size_t(i) & (pool - 1)];
            hits += c.passesBytes(n.data(), qsizetype(n.size()));
        }
        t = bench::now() - t;
        char label[128];
        std::snprintf(label, sizeof label, "%s (listing bytes; %ld hits)", what, hits);
        // N / t / 1e6 is millions of names a second.
        bench::report(label, N / t / 1e6, "M names/s");
        t = bench::now();
        hits = 0;
        for (int i = 0; i < N; ++i) hits += c.passes(qnames[size_t(i) & 0xFFFF]);
        t = bench::now() - t;
        std::snprintf(label, sizeof label, "%s (grid text)", what);
        bench::report(label, N / t / 1e6, "M names/s");
    };
    run("one ALL term 'report'", NameTerms("report", "", ""));
    run("ALL, NONE, ANY of three terms each",
        NameTerms("a e o", "tmp bak *.old", "jpg png *.pdf"));
    run("one ALL term with wildcards 'rep*t?'", NameTerms("rep*t?", "", ""));
    // Every generated name is ASCII, so this case times the handling of a non-ASCII term rather
    // than any matches.
    run("one non-ASCII ALL term 'straße'", NameTerms(QString::fromUtf8("straße"), "", ""));

    // The sizes below stay under 10,000,000, so only part of them fall between the two bounds.
    const SizeRange bounds(QStringLiteral("1k"), QStringLiteral("2.5m"));
    std::vector<quint64> sizes(pool);
    for (auto& s : sizes) s = rng.next() % 10000000ULL;
    double t = bench::now();
    long hits = 0;
    for (int i = 0; i < N; ++i) {
        hits += bounds.passes(EntryMetadata{sizes[size_t(i) & (pool - 1)]});
        // The empty asm statement tells the compiler that hits is read and changed on every pass,
        // so the loop can be neither folded nor vectorised away.
        asm volatile("" : "+r"(hits)); // one real test per size
    }
    t = bench::now() - t;
    bench::report("size bound 1k .. 2.5m", N / t / 1e6, "M sizes/s");
    // hits is never negative, so the exit code is 0; returning it keeps the count in use.
    return hits < 0;
}
