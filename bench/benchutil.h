// Small helpers shared by the benchmarks: timing and memory figures.
#pragma once

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

namespace bench {

inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes the heap holds right now.
inline size_t heapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

inline long peakRssKb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

inline void report(const char* what, double value, const char* unit) {
    std::printf("%-58s %12.3f %s\n", what, value, unit);
    std::fflush(stdout);
}

// A deterministic stream of pseudo-random numbers.
struct Rng {
    unsigned long long s;
    explicit Rng(unsigned long long seed) : s(seed * 2654435761ULL + 1) {}
    unsigned long long next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    unsigned below(unsigned n) { return unsigned(next() % n); }
};

} // namespace bench
