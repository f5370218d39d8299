// The grid's sort order over results kept as typed records: a cell's text is
// made when the sort needs it, into a scratch string, instead of every cell
// being held as text. Orders exactly as sortedOrder() in platform/sortorder.h.
#pragma once

#include "platform/sortorder.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace pelto::cli {

// `cell(i, scratch)` gives the text of result i's cell, possibly in `scratch`.
template <typename Cell> std::vector<quint32> sortedResults(size_t n, Cell cell, bool ascending) {
    struct Key {
        quint64 prefix[2]; // the first sixteen characters, folded, for ASCII texts
        double number;
        quint32 index;
        bool numeric;
        bool plain;
    };
    std::vector<Key> keys(n);
    QString scratch;
    for (size_t i = 0; i < n; ++i) {
        const QStringView t = cell(i, scratch);
        Key& k = keys[i];
        k.index = quint32(i);
        k.numeric = parseCellNumber(t, k.number);
        k.prefix[0] = k.prefix[1] = 0;
        k.plain = true;
        for (qsizetype j = 0; j < 16; ++j) {
            char16_t c = j < t.size() ? t[j].unicode() : 0;
            if (c >= 128) {
                k.plain = false;
                break;
            }
            if (unsigned(c) - 'A' < 26u) c = char16_t(c + 32);
            k.prefix[j / 8] = (k.prefix[j / 8] << 8) | c;
        }
    }
    QString sa, sb;
    auto less = [&](const Key& a, const Key& b) {
        if (a.numeric && b.numeric) return a.number < b.number;
        if (a.plain && b.plain) {
            if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
            if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        }
        return compareCellText(cell(a.index, sa), cell(b.index, sb)) < 0;
    };
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = keys[i].index;
    return order;
}

} // namespace pelto::cli
