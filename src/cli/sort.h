// The grid's sort order over results kept as typed records: a cell's text is
// made when the sort needs it instead of every cell being held as text. A
// cell that is ASCII is read from its bytes; any other as the grid's text.
// Orders exactly as sortedOrder() in platform/sortorder.h.
#pragma once

#include "platform/sortorder.h"

#include <QString>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::cli {

// parseCellNumber() for a cell given as ASCII bytes.
inline bool parseCellNumber(std::string_view s, double& out) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    if (a == b || b - a > 64) return false;
    bool digit = false;
    for (size_t i = a; i < b; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
            return false;
    }
    if (!digit) return false;
    const char* begin = s.data() + a + (s[a] == '+' ? 1 : 0);
    const char* end = s.data() + b;
    auto res = std::from_chars(begin, end, out);
    return res.ec == std::errc() && res.ptr == end;
}

// compareCellText() for two cells given as ASCII bytes.
inline int compareCellText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (unsigned(x) - 'A' < 26u) x = static_cast<unsigned char>(x + 32);
        if (unsigned(y) - 'A' < 26u) y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

inline bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `bytes(i, scratch)` gives the UTF-8 bytes of result i's cell (possibly in
// `scratch`); `cell(i, scratch)` its text as the grid shows it.
template <typename Bytes, typename Cell>
std::vector<quint32> sortedResults(size_t n, Bytes bytes, Cell cell, bool ascending) {
    struct Key {
        quint64 prefix[2]; // the first sixteen characters, folded, for ASCII texts
        union {
            double number; // when numeric
            quint32 upper; // when whole: its capitals, the first character's bit 15
        };
        quint32 index;
        bool numeric;
        bool plain; // the first sixteen characters are ASCII
        bool ascii; // all of it is
        bool whole; // the prefix is all of it, and it is no number
    };
    std::vector<Key> keys(n);
    size_t lows = 0, highs = 0;
    std::string raw;
    QString text;
    for (size_t i = 0; i < n; ++i) {
        Key k{};
        k.index = quint32(i);
        k.plain = true;
        const std::string_view b = bytes(i, raw);
        k.ascii = isAscii(b);
        if (k.ascii) {
            k.numeric = parseCellNumber(b, k.number);
            quint32 upper = 0;
            for (size_t j = 0; j < 16; ++j) {
                unsigned char c = j < b.size() ? static_cast<unsigned char>(b[j]) : 0;
                const bool capital = unsigned(c) - 'A' < 26u;
                if (capital) c = static_cast<unsigned char>(c + 32);
                upper = upper << 1 | quint32(capital);
                k.prefix[j / 8] = (k.prefix[j / 8] << 8) | c;
            }
            if (!k.numeric && b.size() <= 16) {
                k.whole = true;
                k.upper = upper;
            }
            pelto::placeKey(keys, lows, highs, pelto::firstPart(b), k);
            continue;
        }
        const QStringView t = cell(i, text);
        k.numeric = pelto::parseCellNumber(t, k.number);
        k.plain = pelto::foldedAsciiPrefix(t, k.prefix);
        pelto::placeKey(keys, lows, highs, pelto::firstPart(t), k);
    }
    std::string ra, rb;
    QString ta, tb;
    auto less = [&](const Key& a, const Key& b) {
        if (a.numeric && b.numeric) return a.number < b.number;
        if (a.plain && b.plain) {
            if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
            if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
            // The same short text but for case (none holds a NUL, so the
            // lengths are the same too): at the first byte that differs,
            // the capital comes first.
            if (a.whole && b.whole) return a.upper > b.upper;
        }
        if (a.ascii && b.ascii) return compareCellText(bytes(a.index, ra), bytes(b.index, rb)) < 0;
        return pelto::compareCellText(cell(a.index, ta), cell(b.index, tb)) < 0;
    };
    return pelto::stableOrder(keys, lows, ascending, less);
}

} // namespace pelto::cli
