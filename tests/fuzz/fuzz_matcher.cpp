// The matcher on any name and pattern: the prepared forms agree with the
// plain operations, on text and on listing bytes, and nothing blows up.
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

    const bool plain = pelto::MatchesCriteria(name, all, none, any);
    const pelto::PreparedCriteria prepared(all, none, any);
    if (prepared.matches(name) != plain) std::abort();
    if (prepared.matchesBytes(nameBytes.constData(), nameBytes.size()) != plain) std::abort();

    const QByteArray allBytes = texts.value(0);
    if (ascii(nameBytes) && ascii(allBytes) && allBytes.size() < 64 && nameBytes.size() < 256 &&
        pelto::wildcardMatch(name, all) != referenceGlob(nameBytes, allBytes))
        std::abort();
    const pelto::Pattern pattern(all);
    const bool whole = pattern.matches(name);
    if (pattern.matchesBytes(nameBytes.constData(), nameBytes.size()) != whole) std::abort();
    // A pattern of only "*" matches everything; the name matches itself
    // when it holds no wildcard.
    if (!pelto::wildcardMatch(name, QStringLiteral("*"))) std::abort();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')) &&
        !pelto::wildcardMatch(name, name))
        std::abort();
    return 0;
}
