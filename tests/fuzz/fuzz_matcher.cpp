// The matcher on any name and pattern: the prepared forms agree with the
// plain operations, on text and on listing bytes, and nothing blows up.
// Input: name, NUL, then up to three term texts separated by \x01.
#include "platform/platform.h"
#include "search/criteria.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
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

    const pelto::Pattern pattern(all);
    const bool whole = pattern.matches(name);
    if (pattern.matchesBytes(nameBytes.constData(), nameBytes.size()) != whole) std::abort();
    // A pattern of only "*" matches everything; the name matches itself
    // when it holds no wildcard.
    if (!pelto::wildcardMatch(name, QStringLiteral("*"))) std::abort();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')) && !pelto::wildcardMatch(name, name))
        std::abort();
    return 0;
}
