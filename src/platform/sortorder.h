// The order in which the grid sorts its rows, shared with pelto-find: cells
// compare as numbers when both hold numbers, else as text without regard to
// case (then with it); equal cells keep their order.
#pragma once

#include <QStringView>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto {

// A cell's text as a number, when it is one: optional blanks and sign,
// digits with an optional fraction, an optional exponent.
inline bool parseCellNumber(QStringView s, double& out) {
    qsizetype a = 0, b = s.size();
    while (a < b && s[a] == QLatin1Char(' ')) ++a;
    while (b > a && s[b - 1] == QLatin1Char(' ')) --b;
    if (a == b || b - a > 64) return false;
    char buf[72];
    qsizetype n = 0;
    bool digit = false;
    for (qsizetype i = a; i < b; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
            return false;
        buf[n++] = char(c);
    }
    if (!digit) return false;
    const char* begin = buf[0] == '+' ? buf + 1 : buf;
    auto res = std::from_chars(begin, buf + n, out);
    return res.ec == std::errc() && res.ptr == buf + n;
}

// Case-blind, then case-sensitive; ASCII letters compared directly.
inline int compareCellText(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 128 || y >= 128) break;
        if (unsigned(x) - 'A' < 26u) x = char16_t(x + 32);
        if (unsigned(y) - 'A' < 26u) y = char16_t(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    int ci = 0;
    if (i < n)
        ci = a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
    else if (a.size() != b.size())
        ci = a.size() < b.size() ? -1 : 1;
    return ci != 0 ? ci : a.compare(b, Qt::CaseSensitive);
}

// The first sixteen characters of a text, folded, packed for quick
// comparison; false (and a partial prefix) when one of them is not ASCII.
inline bool foldedAsciiPrefix(QStringView t, quint64 (&prefix)[2]) {
    prefix[0] = prefix[1] = 0;
    for (qsizetype j = 0; j < 16; ++j) {
        char16_t c = j < t.size() ? t[j].unicode() : 0;
        if (c >= 128) return false;
        if (unsigned(c) - 'A' < 26u) c = char16_t(c + 32);
        prefix[j / 8] = (prefix[j / 8] << 8) | c;
    }
    return true;
}

// Every text that starts below ':' (the empty text, and every number, which
// starts with a blank, a sign, a point or a digit) sorts before every text
// that does not, as numbers and as texts alike. Each of the two parts is
// sorted on its own: the grid's sort of records sorts them apart, and where
// numbers and texts do not form a consistent order, sorting the whole could
// order the first part otherwise.
inline bool firstPart(QStringView t) {
    return t.isEmpty() || t[0].unicode() < u':';
}
inline bool firstPart(std::string_view bytes) {
    return bytes.empty() || static_cast<unsigned char>(bytes[0]) < ':';
}

// Keys of the first part go to the front, the others to the back (in
// reverse): `lows` counts the first, `highs` the others.
template <typename Key>
void placeKey(std::vector<Key>& keys, size_t& lows, size_t& highs, bool low, const Key& key) {
    if (low)
        keys[lows++] = key;
    else
        keys[keys.size() - ++highs] = key;
}

// Sorts keys placed by placeKey stably by `less` (turned round when
// descending), each part on its own, and gives the indices they hold
// (`Key::index`) in their new order: the first part first when ascending,
// last when descending.
template <typename Key, typename Less>
std::vector<quint32> stableOrder(std::vector<Key>& keys, size_t lows, bool ascending, Less less) {
    const auto mid = keys.begin() + std::ptrdiff_t(lows);
    std::reverse(mid, keys.end());
    for (const auto& [from, to] : {std::pair(keys.begin(), mid), std::pair(mid, keys.end())}) {
        if (ascending)
            std::stable_sort(from, to, less);
        else
            std::stable_sort(from, to, [&less](const Key& a, const Key& b) { return less(b, a); });
    }
    std::vector<quint32> order;
    order.reserve(keys.size());
    auto put = [&](auto from, auto to) {
        for (auto it = from; it != to; ++it) order.push_back(it->index);
    };
    if (ascending) {
        put(keys.begin(), mid);
        put(mid, keys.end());
    } else {
        put(mid, keys.end());
        put(keys.begin(), mid);
    }
    return order;
}

// The order of n cells (given by `cell(i)`) after a sort.
template <typename Cell> std::vector<quint32> sortedOrder(size_t n, Cell cell, bool ascending) {
    struct Key {
        quint64 prefix[2]; // the first sixteen characters, folded, for ASCII texts
        double number;
        quint32 index;
        bool numeric;
        bool plain;
    };
    std::vector<Key> keys(n);
    size_t lows = 0, highs = 0;
    for (size_t i = 0; i < n; ++i) {
        const QStringView t = cell(i);
        Key k{};
        k.index = quint32(i);
        k.numeric = parseCellNumber(t, k.number);
        k.plain = foldedAsciiPrefix(t, k.prefix);
        placeKey(keys, lows, highs, firstPart(t), k);
    }
    auto less = [&cell](const Key& a, const Key& b) {
        if (a.numeric && b.numeric) return a.number < b.number;
        if (a.plain && b.plain) {
            if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
            if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        }
        return compareCellText(cell(a.index), cell(b.index)) < 0;
    };
    return stableOrder(keys, lows, ascending, less);
}

} // namespace pelto
