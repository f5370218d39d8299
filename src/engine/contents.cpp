#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/contents.h"

#include "engine/regexliteral.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace pelto {

namespace {
// Reads up to `n` bytes, again after an interruption: the count, 0 at the
// end, or -1 with errno.
ssize_t readSome(int fd, char* to, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Appends a code point as UTF-8.
char* putUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes UTF-16 to UTF-8: at most 3 bytes out for every 2 in. A unit or a
// surrogate pair cut off at the end is left for the next call (`used` says
// how much was taken), unless it is the end of the file; a lone surrogate
// becomes U+FFFD.
size_t decodeUtf16(const unsigned char* in, size_t n, bool bigEndian, bool atEnd, char* out,
                   size_t& used) {
    char* const start = out;
    size_t i = 0;
    auto unit = [&](size_t at) -> char32_t {
        return bigEndian ? char32_t(in[at] << 8 | in[at + 1]) : char32_t(in[at + 1] << 8 | in[at]);
    };
    while (i + 2 <= n) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 4 > n) {
                if (!atEnd) break;
                out = putUtf8(0xFFFD, out);
                i += 2;
                continue;
            }
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                out = putUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
                i += 4;
            } else {
                out = putUtf8(0xFFFD, out);
                i += 2;
            }
        } else {
            out = putUtf8(u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u, out);
            i += 2;
        }
    }
    if (atEnd && i < n) {
        out = putUtf8(0xFFFD, out); // an odd byte at the end
        i = n;
    }
    used = i;
    return size_t(out - start);
}

// Where the kLineChars+1-th character of a line would start: the line cut to
// that many characters (every byte that does not continue a UTF-8 sequence
// starts one).
size_t cutToChars(const char* s, size_t n, int chars) {
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars-- == 0) return i;
    return n;
}

// How common a byte is in the text people search (source, documentation):
// higher is more common. Letters count both cases.
int byteFrequency(unsigned char c) {
    static const char kCommon[] = " etaoinsrhldcumfpgwybvkxjqz\n_.,;()=*/-\"'0123456789{}<>#:";
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const char* at = c ? std::strchr(kCommon, c) : nullptr;
    return at ? int(sizeof kCommon) - int(at - kCommon) : 0;
}

// AVX2 where the processor has it, chosen as the program runs.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELTO_AVX2 1
// Whether the processor has AVX2, asked once.
bool haveAvx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// The line breaks in s[0, n), thirty-two bytes at a time (AVX2): see below.
__attribute__((target("avx2"))) std::int64_t countLinesAvx2(const char* s, size_t n, size_t& i) {
    std::int64_t lines = 0;
    const __m256i nl = _mm256_set1_epi8('\n');
    while (i + 32 <= n) {
        __m256i lanes = _mm256_setzero_si256();
        for (int k = 0; k < 255 && i + 32 <= n; ++k, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, nl));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        lines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    return lines;
}
#endif

// The line breaks in s[0, n): 16 bytes at a time, their counts kept per
// byte lane and summed before a lane could overflow.
std::int64_t countLines(const char* s, size_t n) {
    std::int64_t lines = 0;
    size_t i = 0;
#ifdef PELTO_AVX2
    if (haveAvx2()) lines = countLinesAvx2(s, n, i);
#endif
#ifdef __SSE2__
    const __m128i nl = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, nl)); // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        lines += _mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < n; ++i) lines += s[i] == '\n';
    return lines;
}

bool asciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

// ---------------------------------------------------------------- the pattern

std::shared_ptr<const ContentsPattern> ContentsPattern::compile(const QString& text,
                                                                ContentsOptions options,
                                                                QString* error, bool fastLiterals) {
    const QByteArray bytes = text.toUtf8();
    // Invalid UTF-8 in a file never stops a match and never matches a
    // character; letters fold by Unicode when case does not count.
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!options.matchCase) flags |= PCRE2_CASELESS;
    if (options.regex)
        flags |= PCRE2_UCP | PCRE2_MULTILINE;
    else
        flags |= PCRE2_LITERAL;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                                  PCRE2_SIZE(bytes.size()), flags, &code, &offset, nullptr);
    if (!c) {
        if (error) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(code, message, sizeof message);
            *error = QString::fromUtf8(reinterpret_cast<const char*>(message)) +
                     QStringLiteral(" at offset ") + QString::number(offset);
        }
        return nullptr;
    }
    std::shared_ptr<ContentsPattern> p(new ContentsPattern);
    p->m_code = c;
    p->m_jit = pcre2_jit_compile(c, PCRE2_JIT_COMPLETE) == 0;
    p->m_options = options;
    p->m_text = text;
#ifdef __SSE2__
    // The fast literal: any bytes when case counts; when it does not, ASCII
    // only, and without k and s, whose case folding reaches beyond ASCII
    // (the Kelvin sign, the long s). Never a line break. A regular
    // expression may have such a literal that every match of it holds
    // (then PCRE2 has the last word), or be one.
    std::string literal;
    bool fast = false;
    if (fastLiterals && options.regex) {
        bool whole = false;
        literal = requiredLiteral(std::string_view(bytes.constData(), size_t(bytes.size())),
                                  !options.matchCase, &whole);
        fast = !literal.empty();
        p->m_required = !whole;
    } else if (fastLiterals) {
        literal = bytes.toStdString();
        fast = literal.size() >= 2 && literal.find('\n') == std::string::npos;
        if (fast && !options.matchCase)
            for (const char ch : literal) {
                const auto u = static_cast<unsigned char>(ch);
                if (u >= 0x80 || u == 'k' || u == 'K' || u == 's' || u == 'S') fast = false;
            }
    }
    if (fast) {
        p->m_caseBlind = !options.matchCase;
        p->m_literal = literal;
        if (p->m_caseBlind)
            for (char& ch : p->m_literal)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        // The two rarest bytes at different offsets.
        size_t first = 0, second = 1;
        auto rarer = [&](size_t a, size_t b) {
            return byteFrequency(static_cast<unsigned char>(literal[a])) <
                   byteFrequency(static_cast<unsigned char>(literal[b]));
        };
        if (rarer(second, first)) std::swap(first, second);
        for (size_t i = 2; i < literal.size(); ++i) {
            if (rarer(i, first)) {
                second = first;
                first = i;
            } else if (rarer(i, second)) {
                second = i;
            }
        }
        p->m_rare1 = first;
        p->m_rare2 = second;
    }
#endif
    return p;
}

ContentsPattern::~ContentsPattern() {
    pcre2_code_free(static_cast<pcre2_code*>(m_code));
}

// ---------------------------------------------------------------- the reader

ContentsReader::ContentsReader(std::shared_ptr<const ContentsPattern> pattern)
    : m_pattern(std::move(pattern)) {
    pcre2_code* c = static_cast<pcre2_code*>(m_pattern->m_code);
    m_matchData = pcre2_match_data_create_from_pattern(c, nullptr);
    if (m_pattern->m_jit) {
        // A deep pattern may need more than the machine stack's 32 KiB.
        auto* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        auto* context = pcre2_match_context_create(nullptr);
        if (stack && context) pcre2_jit_stack_assign(context, nullptr, stack);
        m_jitStack = stack;
        m_context = context;
    }
}

ContentsReader::~ContentsReader() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(m_matchData));
    pcre2_match_context_free(static_cast<pcre2_match_context*>(m_context));
    pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(m_jitStack));
}

void ContentsReader::reserve(size_t bytes) {
    if (bytes <= m_capacity) return;
    const size_t capacity = std::max(bytes, m_capacity * 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (m_buf) std::memcpy(grown.get(), m_buf.get(), m_capacity);
    m_buf = std::move(grown);
    m_capacity = capacity;
}

#ifdef __SSE2__
namespace {
// A literal as a scan looks for it: its two rarest bytes, each with the bit
// that makes an ASCII letter lower case when case does not count (a byte
// with that bit set equals a lower-case letter only when it is that letter
// in either case).
struct Needle {
    const char* text; // lower case when case-blind
    size_t n;
    bool blind;
    size_t k1, k2;     // the offsets of the rare bytes
    char byte1, byte2; // lower case when case-blind
    char fold1, fold2; // 0x20 for a letter when case-blind, else 0

    bool startsAt(const char* p) const {
        if (!blind) return std::memcmp(p, text, n) == 0;
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if ((asciiLetter(c) ? char(c | 0x20) : char(c)) != text[i]) return false;
        }
        return true;
    }
};

// The first place in [at, last] where the literal starts, sixteen places
// at a time while sixteen fit, or -1 with `at` where the scan stopped.
std::int64_t scanSse2(const char* buf, size_t& at, size_t last, const Needle& k) {
    const __m128i b1 = _mm_set1_epi8(k.byte1), f1 = _mm_set1_epi8(k.fold1);
    const __m128i b2 = _mm_set1_epi8(k.byte2), f2 = _mm_set1_epi8(k.fold2);
    // In locals: the bytes compared could alias `at` and `k`.
    const char* const p1 = buf + k.k1;
    const char* const p2 = buf + k.k2;
    size_t a = at;
    for (; a + 16 <= last + 1; a += 16) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + a));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + a));
        const __m128i m1 = _mm_cmpeq_epi8(_mm_or_si128(v1, f1), b1);
        const __m128i m2 = _mm_cmpeq_epi8(_mm_or_si128(v2, f2), b2);
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(m1, m2))); mask;
             mask &= mask - 1) {
            const size_t start = a + size_t(__builtin_ctz(mask));
            if (k.startsAt(buf + start)) return std::int64_t(start);
        }
    }
    at = a;
    return -1;
}

#ifdef PELTO_AVX2
// The same, thirty-two places at a time, on a processor that has AVX2.
__attribute__((target("avx2"))) std::int64_t scanAvx2(const char* buf, size_t& at, size_t last,
                                                      const Needle& k) {
    const __m256i b1 = _mm256_set1_epi8(k.byte1), f1 = _mm256_set1_epi8(k.fold1);
    const __m256i b2 = _mm256_set1_epi8(k.byte2), f2 = _mm256_set1_epi8(k.fold2);
    // In locals: the bytes compared could alias `at` and `k`.
    const char* const p1 = buf + k.k1;
    const char* const p2 = buf + k.k2;
    size_t a = at;
    for (; a + 32 <= last + 1; a += 32) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + a));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + a));
        const __m256i m1 = _mm256_cmpeq_epi8(_mm256_or_si256(v1, f1), b1);
        const __m256i m2 = _mm256_cmpeq_epi8(_mm256_or_si256(v2, f2), b2);
        for (unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(m1, m2))); mask;
             mask &= mask - 1) {
            const size_t start = a + size_t(__builtin_ctz(mask));
            if (k.startsAt(buf + start)) return std::int64_t(start);
        }
    }
    at = a;
    return -1;
}
#endif
} // namespace

std::int64_t ContentsReader::findLiteral(size_t from, size_t end) const {
    const std::string& lit = m_pattern->m_literal;
    const size_t n = lit.size();
    if (end < from + n) return -1;
    const bool blind = m_pattern->m_caseBlind;
    const size_t k1 = m_pattern->m_rare1, k2 = m_pattern->m_rare2;
    auto fold = [blind](char c) {
        return blind && asciiLetter(static_cast<unsigned char>(c)) ? char(0x20) : char(0);
    };
    const Needle needle{lit.data(), n,       blind,         k1,           k2,
                        lit[k1],    lit[k2], fold(lit[k1]), fold(lit[k2])};
    const char* buf = m_buf.get();
    const size_t last = end - n; // the last place a match may start
    size_t at = from;
    std::int64_t found = -1;
#ifdef PELTO_AVX2
    if (haveAvx2()) found = scanAvx2(buf, at, last, needle);
#endif
    if (found < 0) found = scanSse2(buf, at, last, needle);
    for (; found < 0 && at <= last; ++at)
        if (needle.startsAt(buf + at)) found = std::int64_t(at);
    return found;
}
#else
std::int64_t ContentsReader::findLiteral(size_t, size_t) const {
    return -1;
}
#endif

bool ContentsReader::match(size_t from, size_t end) {
    auto* c = static_cast<pcre2_code*>(m_pattern->m_code);
    auto* md = static_cast<pcre2_match_data*>(m_matchData);
    auto* context = static_cast<pcre2_match_context*>(m_context);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(m_buf.get());
    return (m_pattern->m_jit ? pcre2_jit_match(c, subject, end, from, 0, md, context)
                             : pcre2_match(c, subject, end, from, 0, md, context)) >= 0;
}

std::int64_t ContentsReader::find(size_t from, size_t end) {
    // A literal without a line break never spans one; a required one
    // tells which lines to ask PCRE2 about.
    if (!m_pattern->m_literal.empty())
        return m_pattern->m_required ? findRequired(from, end) : findLiteral(from, end);
    const char* b = m_buf.get();
    auto* md = static_cast<pcre2_match_data*>(m_matchData);
    while (from <= end) {
        if (!match(from, end)) return -1; // none, or a limit reached
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        const size_t at = ov[0], to = ov[1];
        const void* nl = at < end ? std::memchr(b + at, '\n', end - at) : nullptr;
        const size_t lineEnd = nl ? size_t(static_cast<const char*>(nl) - b) : end;
        if (to <= lineEnd) return std::int64_t(at);
        // The match ran on past the line's end: ask again with the text
        // ending there (what comes before still seen by a lookbehind).
        if (match(at, lineEnd)) return std::int64_t(ov[0]);
        from = lineEnd + 1;
    }
    return -1;
}

std::int64_t ContentsReader::findRequired(size_t from, size_t end) {
    // `from` starts a line. A match lies within a line that holds the
    // literal; it is asked for in that line as the line would be asked
    // again above, with the text ending at the line's end.
    const char* b = m_buf.get();
    while (from < end) {
        const std::int64_t hit = findLiteral(from, end);
        if (hit < 0) return -1;
        const size_t h = size_t(hit);
        const void* before = h > from ? ::memrchr(b + from, '\n', h - from) : nullptr;
        const size_t lineStart = before ? size_t(static_cast<const char*>(before) - b) + 1 : from;
        const void* nl = std::memchr(b + h, '\n', end - h);
        const size_t lineEnd = nl ? size_t(static_cast<const char*>(nl) - b) : end;
        if (match(lineStart, lineEnd))
            return std::int64_t(
                pcre2_get_ovector_pointer(static_cast<pcre2_match_data*>(m_matchData))[0]);
        from = lineEnd + 1;
    }
    return -1;
}

ContentsVerdict ContentsReader::read(int dirFd, const char* name, const std::atomic<bool>* stop,
                                     std::atomic<std::int64_t>* bytesRead) {
    ContentsVerdict v;
    // Without blocking: a FIFO would wait for a writer, a terminal could
    // become ours. Anything but a regular file is left at once.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        v.status = errno == ENXIO ? ContentsVerdict::NotRegular : ContentsVerdict::Unreadable;
        v.err = errno;
        return v;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        v.status = ContentsVerdict::Unreadable;
        v.err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        v.status = ContentsVerdict::NotRegular;
    } else {
        const EntryMetadata meta = metadataOf(st);
        // A size of 0 may be a file the kernel makes as it is read.
        const std::uint64_t most = st.st_size > 0 ? std::uint64_t(st.st_size) : UINT64_MAX;
        v = search(fd, most, stop, bytesRead);
        v.meta = meta;
    }
    ::close(fd);
    return v;
}

ContentsVerdict ContentsReader::search(int fd, std::uint64_t most, const std::atomic<bool>* stop,
                                       std::atomic<std::int64_t>* bytesRead) {
    ContentsVerdict v;
    // Reads on, within `most`, and counts what it read.
    auto readSome = [fd, &most, bytesRead](char* to, size_t n) -> ssize_t {
        if (most == 0) return 0;
        const ssize_t got = pelto::readSome(fd, to, size_t(std::min<std::uint64_t>(n, most)));
        if (got > 0) {
            most -= std::uint64_t(got);
            if (bytesRead) bytesRead->fetch_add(got, std::memory_order_relaxed);
        }
        return got;
    };
    reserve(kBlock * 3 / 2 + 8);
    size_t carry = 0;          // the start of a line not yet ended, at buf[0]
    std::int64_t lineBase = 1; // the number of the line at buf[0]
    bool first = true, utf16 = false, bigEndian = false, atEnd = false;
    size_t rawKept = 0; // UTF-16 bytes left from the last read
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            v.status = ContentsVerdict::Stopped;
            return v;
        }
        reserve(carry + kBlock * 3 / 2 + 8);
        char* buf = m_buf.get();
        size_t filled = carry;
        if (!utf16) {
            const ssize_t got = readSome(buf + carry, kBlock);
            if (got < 0) {
                v.status = ContentsVerdict::Unreadable;
                v.err = errno;
                return v;
            }
            atEnd = got == 0 || most == 0; // no read needed to learn the end of a file
            filled += size_t(got);
            if (first) {
                first = false;
                const auto* u = reinterpret_cast<const unsigned char*>(buf);
                const size_t n = size_t(got);
                if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
                    // UTF-16: from now on the raw bytes are decoded into buf.
                    utf16 = true;
                    bigEndian = u[0] == 0xFE;
                    if (!m_raw) m_raw.reset(new char[kBlock + 4]);
                    rawKept = n - 2;
                    std::memcpy(m_raw.get(), buf + 2, rawKept);
                    filled = 0;
                } else {
                    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
                        std::memmove(buf, buf + 3, n - 3); // the UTF-8 mark is no text
                        filled -= 3;
                    }
                    if (!m_pattern->options().binary &&
                        std::memchr(buf, 0, std::min(filled, kBinaryProbe))) {
                        v.status = ContentsVerdict::Binary;
                        return v;
                    }
                }
            }
        }
        if (utf16) {
            const ssize_t got =
                atEnd && rawKept == 0 ? 0 : readSome(m_raw.get() + rawKept, kBlock - rawKept);
            if (got < 0) {
                v.status = ContentsVerdict::Unreadable;
                v.err = errno;
                return v;
            }
            atEnd = got == 0;
            const size_t raw = rawKept + size_t(got);
            size_t used = 0;
            filled = carry + decodeUtf16(reinterpret_cast<const unsigned char*>(m_raw.get()), raw,
                                         bigEndian, atEnd, buf + carry, used);
            rawKept = raw - used;
            std::memmove(m_raw.get(), m_raw.get() + used, rawKept);
            if (!atEnd && filled == carry) continue; // a unit cut in two: read on
        }

        // Search up to the last line break, or everything at the end.
        size_t end = filled;
        if (!atEnd) {
            const void* nl =
                filled > carry ? ::memrchr(buf + carry, '\n', filled - carry) : nullptr;
            if (nl) {
                end = size_t(static_cast<const char*>(nl) - buf) + 1;
            } else if (filled < kLongLine) {
                carry = filled; // a line longer than a block: read on
                continue;
            }
        }
        const std::int64_t at = find(0, end);
        if (at >= 0) {
            const size_t a = size_t(at);
            const void* before = a > 0 ? ::memrchr(buf, '\n', a) : nullptr;
            const size_t lineStart =
                before ? size_t(static_cast<const char*>(before) - buf) + 1 : 0;
            const void* after = std::memchr(buf + a, '\n', end - a);
            size_t lineEnd = after ? size_t(static_cast<const char*>(after) - buf) : end;
            if (lineEnd > lineStart && buf[lineEnd - 1] == '\r') --lineEnd;
            v.status = ContentsVerdict::Match;
            v.lineNumber = lineBase + countLines(buf, lineStart);
            v.line.assign(buf + lineStart,
                          cutToChars(buf + lineStart, lineEnd - lineStart, kLineChars));
            return v;
        }
        if (atEnd) return v;
        if (end == filled && buf[end - 1] != '\n') {
            // A line longer than kLongLine: searched in pieces that overlap.
            std::memmove(buf, buf + filled - kOverlap, kOverlap);
            carry = kOverlap;
            continue;
        }
        lineBase += countLines(buf, end);
        carry = filled - end;
        std::memmove(buf, buf + end, carry);
    }
}

// ---------------------------------------------------------------- the workers

OpenFolder::~OpenFolder() {
    if (fd >= 0) ::close(fd);
}

namespace {
// Reads a job's file into its verdict and lets go of its folder; `done` is
// the caller's to set.
void readJob(ContentsReader& reader, ContentsJob& job, const std::atomic<bool>* stop,
             std::atomic<std::int64_t>* bytes) {
    job.verdict = reader.read(job.folder->fd, job.name.c_str(), stop, bytes);
    job.folder.reset();
}
} // namespace

struct ContentsPool::State {
    std::shared_ptr<const ContentsPattern> pattern;
    std::mutex mutex;
    std::condition_variable work; // jobs handed over, or cancelled
    std::condition_variable done; // the job waited for is done
    std::deque<std::shared_ptr<ContentsJob>> queue;
    const ContentsJob* awaited = nullptr; // the job the giver waits for
    std::atomic<bool> cancelled{false};
    std::shared_ptr<std::atomic<std::int64_t>> bytes;
    int workers = 0;
    int idle = 0; // workers waiting for work

    void run() {
        ContentsReader reader(pattern);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (!cancelled.load() && queue.empty()) {
                ++idle;
                work.wait(lock);
                --idle;
            }
            if (cancelled.load()) break;
            std::shared_ptr<ContentsJob> job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            readJob(reader, *job, &cancelled, bytes.get());
            lock.lock();
            job->done.store(true, std::memory_order_release);
            if (awaited == job.get()) done.notify_one();
        }
    }
};

ContentsPool::ContentsPool(std::shared_ptr<const ContentsPattern> pattern,
                           std::shared_ptr<std::atomic<std::int64_t>> bytes)
    : m_state(std::make_shared<State>()) {
    m_state->pattern = std::move(pattern);
    m_state->bytes = bytes ? std::move(bytes) : std::make_shared<std::atomic<std::int64_t>>(0);
    m_batch.reserve(kBatch);
}

ContentsPool::~ContentsPool() {
    cancel();
}

int ContentsPool::start(int n) {
    int started = 0;
    for (; started < n; ++started) {
        std::shared_ptr<State> state = m_state;
        if (!startDetachedThread([state] { state->run(); })) break;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->workers;
    }
    return started;
}

int ContentsPool::workers() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->workers;
}

void ContentsPool::submit(std::shared_ptr<ContentsJob> job) {
    if (m_state->workers > 0) { // only this thread starts workers
        m_batch.push_back(std::move(job));
        if (m_batch.size() >= kBatch) flush();
        return;
    }
    readJob(own(), *job, &m_state->cancelled, m_state->bytes.get());
    job->done.store(true, std::memory_order_release);
}

ContentsReader& ContentsPool::own() {
    if (!m_own) m_own = std::make_unique<ContentsReader>(m_state->pattern);
    return *m_own;
}

bool ContentsPool::help(const std::atomic<bool>* stop) {
    flush();
    std::shared_ptr<ContentsJob> job;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->queue.empty() || m_state->cancelled.load()) return false;
        job = std::move(m_state->queue.front());
        m_state->queue.pop_front();
    }
    readJob(own(), *job, stop ? stop : &m_state->cancelled, m_state->bytes.get());
    job->done.store(true, std::memory_order_release); // the giver is the only one who waits
    return true;
}

void ContentsPool::flush() {
    if (m_batch.empty()) return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto& job : m_batch) m_state->queue.push_back(std::move(job));
    if (m_state->idle > 1 && m_batch.size() > 1)
        m_state->work.notify_all();
    else if (m_state->idle > 0)
        m_state->work.notify_one();
    m_batch.clear();
}

bool ContentsPool::waitFor(const ContentsJob& job, int ms) {
    if (job.done.load(std::memory_order_acquire)) return true;
    flush();
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->awaited = &job;
    const bool done = m_state->done.wait_for(lock, std::chrono::milliseconds(ms), [&job] {
        return job.done.load(std::memory_order_relaxed);
    });
    m_state->awaited = nullptr;
    return done;
}

void ContentsPool::cancel() {
    m_batch.clear();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cancelled.store(true);
    m_state->queue.clear();
    m_state->work.notify_all();
    m_state->done.notify_all();
}

std::int64_t ContentsPool::bytesRead() const {
    return m_state->bytes->load(std::memory_order_relaxed);
}

} // namespace pelto
