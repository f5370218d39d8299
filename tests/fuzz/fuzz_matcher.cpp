// The matcher on any name and pattern: the name terms and patterns agree
// with an independent implementation (for ASCII), on text and on listing
// bytes alike, and nothing blows up.
// Input: name, NUL, then up to three term texts separated by \x01.
#include "platform/platform.h"
#include "engine/criteria.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {
// An independent whole-name glob for ASCII: dynamic programming, letters
// compared without regard to case.
bool referenceGlob(const QByteArray& name, const QByteArray& pat) {
    const qsizetype n = name.size(), m = pat.size();
    std::vector<char> prev(size_t(n) + 1, 0), cur(size_t(n) + 1, 0);
    prev[0] = 1;
    for (qsizetype j = 1; j <= m; ++j) {
        const char p = pat[j - 1];
        cur[0] = p == '*' && prev[0];
        for (qsizetype i = 1; i <= n; ++i) {
            if (p == '*')
                cur[size_t(i)] = prev[size_t(i)] || cur[size_t(i - 1)];
            else
                cur[size_t(i)] = prev[size_t(i - 1)] &&
                                 (p == '?' || std::tolower((unsigned char)p) ==
                                                  std::tolower((unsigned char)name[i - 1]));
        }
        std::swap(prev, cur);
    }
    return prev[size_t(n)];
}
// The three term lists by the reference glob: terms split at each blank as
// the window splits them, each wrapped in stars.
bool referenceTerms(const QByteArray& name, const QByteArray& all, const QByteArray& none,
                    const QByteArray& any) {
    auto matchesTerm = [&name](QByteArray text, bool wantAll) {
        while (!text.isEmpty()) {
            const qsizetype blank = text.indexOf(' ');
            const QByteArray term = blank < 0 ? text : text.left(blank);
            text = blank < 0 ? QByteArray() : text.mid(blank + 1);
            QByteArray wrapped = term;
            if (!term.startsWith('*')) wrapped.prepend('*');
            if (!term.endsWith('*')) wrapped.append('*');
            if (referenceGlob(name, wrapped) != wantAll) return !wantAll;
        }
        return wantAll;
    };
    return matchesTerm(all, true) && !matchesTerm(none, false) &&
           (any.isEmpty() || matchesTerm(any, false));
}
bool ascii(const QByteArray& b) {
    for (char c : b)
        if ((unsigned char)c >= 0x80) return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = in.indexOf('\0');
    const QByteArray nameBytes = nul < 0 ? in : in.left(nul);
    const QList<QByteArray> texts = nul < 0 ? QList<QByteArray>() : in.mid(nul + 1).split('\x01');
    const QString name = pelto::decodeName(nameBytes);
    const QString all = pelto::decodeName(texts.value(0));
    const QString none = pelto::decodeName(texts.value(1));
    const QString any = pelto::decodeName(texts.value(2));

    const pelto::NameTerms terms(all, none, any);
    const bool passes = terms.passes(name);
    if (terms.passesBytes(nameBytes.constData(), nameBytes.size()) != passes) std::abort();
    const QByteArray allBytes = texts.value(0), noneBytes = texts.value(1),
                     anyBytes = texts.value(2);
    const bool small = nameBytes.size() < 256 && allBytes.size() < 64 && noneBytes.size() < 64 &&
                       anyBytes.size() < 64;
    if (small && ascii(nameBytes) && ascii(allBytes) && ascii(noneBytes) && ascii(anyBytes) &&
        passes != referenceTerms(nameBytes, allBytes, noneBytes, anyBytes))
        std::abort();

    const pelto::Pattern pattern(all);
    const bool whole = pattern.matches(name);
    if (pattern.matchesBytes(nameBytes.constData(), nameBytes.size()) != whole) std::abort();
    if (small && ascii(nameBytes) && ascii(allBytes) && whole != referenceGlob(nameBytes, allBytes))
        std::abort();
    // A pattern of only "*" matches everything; the name matches itself
    // when it holds no wildcard.
    if (!pelto::Pattern(QStringLiteral("*")).matches(name)) std::abort();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')) &&
        !pelto::Pattern(name).matches(name))
        std::abort();
    return 0;
}
