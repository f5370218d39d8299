// The order in which the grid sorts its rows, shared with pelto-find: cells
// compare as numbers when both hold numbers, else as text without regard to
// case (then with it); equal cells keep their order.
#pragma once

#include <QStringView>
#include <algorithm>
#include <charconv>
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

// Sorts keys stably by `less` (turned round when descending) and gives the
// indices they hold (`Key::index`) in their new order.
template <typename Key, typename Less>
std::vector<quint32> stableOrder(std::vector<Key>& keys, bool ascending, Less less) {
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });
    std::vector<quint32> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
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
    for (size_t i = 0; i < n; ++i) {
        const QStringView t = cell(i);
        Key& k = keys[i];
        k.index = quint32(i);
        k.numeric = parseCellNumber(t, k.number);
        k.plain = foldedAsciiPrefix(t, k.prefix);
    }
    auto less = [&cell](const Key& a, const Key& b) {
        if (a.numeric && b.numeric) return a.number < b.number;
        if (a.plain && b.plain) {
            if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
            if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        }
        return compareCellText(cell(a.index), cell(b.index)) < 0;
    };
    return stableOrder(keys, ascending, less);
}

} // namespace pelto
