#include "engine/resultsort.h"

#include "platform/platform.h"
#include "platform/sortorder.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace pelto {

namespace {

// The first sixteen characters of an ASCII text, folded as compareCellText
// folds them, four to a number, for comparing by numbers; `upper` marks the
// capitals among them, the first character's the highest bit of sixteen.
void foldedPrefix(std::string_view s, quint32 (&prefix)[4], bool& plain, quint32& upper) {
    plain = true;
    upper = 0;
    for (size_t j = 0; j < 16; ++j) {
        unsigned char c = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
        if (c >= 128) {
            plain = false;
            prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0;
            upper = 0;
            return;
        }
        const bool capital = unsigned(c) - 'A' < 26u;
        if (capital) c = static_cast<unsigned char>(c + 32);
        upper = upper << 1 | quint32(capital);
        prefix[j / 4] = (j % 4 ? prefix[j / 4] << 8 : 0) | c;
    }
}

// parseCellNumber over a name's bytes: a number is ASCII, so no decoding.
bool parseNameNumber(std::string_view s, double& out) {
    for (char c : s) // most names hold a character no number holds
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == 'e' ||
              c == 'E'))
            return false;
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    if (a == b || b - a > 64) return false;
    for (size_t i = a; i < b; ++i)
        if (static_cast<unsigned char>(s[i]) >= 128) return false;
    return parseCellNumber(QLatin1StringView(s.data() + a, qsizetype(b - a)).toString(), out);
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

// compareCellText over two names' bytes (its sign): ASCII compared where it
// stands, the rest decoded.
int compareNames(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 128 || y >= 128) break;
        if (unsigned(x) - 'A' < 26u) x = static_cast<unsigned char>(x + 32);
        if (unsigned(y) - 'A' < 26u) y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (i == n) {
        // One is the other's start, folded: the shorter first (a longer
        // text of bytes decodes to a longer one), else as they are.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return sign(std::memcmp(a.data(), b.data(), a.size()));
    }
    // The ASCII before i is equal but for case: the rest decides without
    // case, then the whole with it.
    const QString ra = decodeName(a.data() + i, qsizetype(a.size() - i));
    const QString rb = decodeName(b.data() + i, qsizetype(b.size() - i));
    const int ci = ra.compare(rb, Qt::CaseInsensitive);
    if (ci != 0) return sign(ci);
    const int head = std::memcmp(a.data(), b.data(), i);
    if (head != 0) return sign(head);
    return sign(ra.compare(rb, Qt::CaseSensitive));
}

// Sorts keys whose compare(a, b) gives the sign of today's comparison and
// writes their positions, in their new order, to `out`. When that
// comparison is a consistent order, ties broken by position give the stable
// order at less cost; else the stable sort itself, with the same
// comparisons.
template <typename Key, typename Compare>
void sortKeys(std::vector<Key>& keys, bool ascending, bool consistent, Compare compare,
              quint32* out) {
    if (consistent) {
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const int c = compare(a, b);
            if (c != 0) return ascending ? c < 0 : c > 0;
            return a.position() < b.position();
        });
    } else if (ascending) {
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const Key& a, const Key& b) { return compare(a, b) < 0; });
    } else {
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const Key& a, const Key& b) { return compare(b, a) < 0; });
    }
    for (const Key& k : keys) *out++ = k.position();
}

} // namespace

ResultSort::ResultSort(const ResultStore& store, const ResultTexts& texts, ResultStore::Index base,
                       size_t count, const ChunkedVector<quint32>* rows)
    : m_store(store), m_texts(texts), m_base(base), m_count(count), m_rows(rows) {}

bool ResultSort::sortsApart(Column c) {
    return columnSpec(c).sortKey != SortKey::Text;
}

std::vector<quint32> ResultSort::order(Column c, bool ascending) const {
    switch (columnSpec(c).sortKey) {
    case SortKey::Name:
        return byName(ascending);
    case SortKey::Number:
        return byNumber(c, ascending);
    case SortKey::Few:
        return byValue(c, ascending);
    case SortKey::Text:
        break;
    }
    // The texts as the cells show them; two made at a time for a comparison.
    QString scratch[2];
    unsigned next = 0;
    return sortedOrder(
        m_count,
        [&](size_t i) -> QStringView {
            QString& s = scratch[next++ & 1];
            s = m_texts.cell(m_store, recordAt(i), c);
            return s;
        },
        ascending);
}

std::vector<quint32> ResultSort::byName(bool ascending) const {
    // Names that start below ':' (every number among them) come first, as
    // in sortedOrder. The others are put in runs by their first two
    // characters when both are ASCII (folded, so in the order the runs
    // take), and each run is sorted on its own; names that start otherwise
    // are sorted together and merged in (a character beyond ASCII may fold
    // to a letter). So the keys are only ever those of one run: the sort
    // needs little more than the order it gives.
    const ResultStore& store = m_store;
    const size_t n = m_count;
    auto nameAt = [&](quint32 position) { return store.name(recordAt(position)); };
    constexpr quint32 kLow = 0, kRest = 128 * 128 + 1, kParts = kRest + 1;
    auto partOf = [](std::string_view name) -> quint32 {
        if (firstPart(name)) return kLow;
        const unsigned char a = static_cast<unsigned char>(name[0]);
        const unsigned char b = name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0;
        if (a >= 128 || b >= 128) return kRest;
        auto fold = [](unsigned c) { return c - 'A' < 26u ? c + 32 : c; };
        return 1 + fold(a) * 128 + fold(b);
    };
    std::vector<quint32> start(kParts + 1);
    for (size_t i = 0; i < n; ++i) ++start[partOf(nameAt(quint32(i)))];
    // Where each part begins: ascending, the first part, the runs, the
    // rest; descending, the runs turned round, the rest, the first part.
    std::vector<quint32> parts(kParts);
    for (quint32 p = 0; p < kParts; ++p) parts[p] = p;
    if (!ascending) {
        std::reverse(parts.begin() + 1, parts.end() - 1);
        std::rotate(parts.begin(), parts.begin() + 1, parts.end());
    }
    quint32 at = 0;
    for (const quint32 p : parts) {
        const quint32 count = start[p];
        start[p] = at;
        at += count;
    }
    const std::vector<quint32> first = start; // where each part begins
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i) order[start[partOf(nameAt(quint32(i)))]++] = quint32(i);
    // Now start[p] is where part p ends.
    // Most names differ in their first sixteen characters, and most of the
    // rest are short names that repeat: the key holds the sixteen, and for
    // a whole name as short, where its capitals are; only longer names
    // alike that far are read from the store.
    struct Key {
        quint32 prefix[4];
        quint32 pos;   // bit 31: the prefix is ASCII; bit 30: the name is a number
        quint32 whole; // bit 16: the prefix is the whole name; bits 0-15: its capitals
        quint32 position() const { return pos & kPositionBits; }
    };
    std::vector<Key> keys;
    // The names that are numbers, few as a rule: their values by position.
    std::vector<std::pair<quint32, double>> numbers;
    auto number = [&](quint32 position) {
        return std::lower_bound(numbers.begin(), numbers.end(), position,
                                [](const auto& e, quint32 p) { return e.first < p; })
            ->second;
    };
    auto compare = [&](const Key& a, const Key& b) {
        if (a.pos & b.pos & 0x40000000u) {
            const double x = number(a.position()), y = number(b.position());
            return x < y ? -1 : y < x ? 1 : 0;
        }
        if (a.pos & b.pos & 0x80000000u) {
            for (int w = 0; w < 4; ++w)
                if (a.prefix[w] != b.prefix[w]) return a.prefix[w] < b.prefix[w] ? -1 : 1;
            // Both whole: the same name but for case (no name holds a NUL,
            // so the lengths are the same too). The bytes decide, and at the
            // first that differs, the capital comes first.
            if (a.whole & b.whole & 0x10000u)
                return a.whole == b.whole ? 0 : a.whole > b.whole ? -1 : 1;
        }
        return compareNames(nameAt(a.position()), nameAt(b.position()));
    };
    // Sorts order[from, to): positions in increasing order, one part's.
    auto sortRange = [&](quint32 from, quint32 to, bool low) {
        if (to - from < 2) return;
        keys.resize(to - from);
        numbers.clear();
        for (quint32 j = from; j < to; ++j) {
            // The rows of a run lie anywhere in the store: each row, its
            // record and its name are asked for ahead, a step at a time.
            if (j + 24 < to) prefetchRef(order[j + 24]);
            if (j + 16 < to) store.prefetch(recordAt(order[j + 16]));
            if (j + 8 < to) store.prefetchName(recordAt(order[j + 8]));
            const quint32 position = order[j];
            const std::string_view name = nameAt(position);
            Key& k = keys[j - from];
            bool plain;
            quint32 upper;
            foldedPrefix(name, k.prefix, plain, upper);
            k.pos = position | (plain ? 0x80000000u : 0);
            k.whole = plain && name.size() <= 16 ? 0x10000u | upper : 0;
            double v;
            if (low && parseNameNumber(name, v)) {
                numbers.emplace_back(position, v);
                k.pos |= 0x40000000u;
            }
        }
        sortKeys(keys, ascending, numbers.empty(), compare, order.data() + from);
    };
    for (quint32 p = 0; p < kParts; ++p) sortRange(first[p], start[p], p == kLow);

    // The rest merged into the runs, from the back: each of the rest finds
    // its place among the runs, and the runs after it move up.
    const quint32 runsBegin = ascending ? start[kLow] : 0;
    const std::vector<quint32> rest(order.begin() + first[kRest], order.begin() + start[kRest]);
    auto before = [&](quint32 a, quint32 b) {
        const int c = compareNames(nameAt(a), nameAt(b));
        if (c != 0) return ascending ? c < 0 : c > 0;
        return a < b;
    };
    auto runsEnd = order.begin() + first[kRest];
    auto end = order.begin() + start[kRest];
    for (auto r = rest.rbegin(); r != rest.rend(); ++r) {
        const auto place = std::partition_point(order.begin() + runsBegin, runsEnd,
                                                [&](quint32 y) { return before(y, *r); });
        end = std::move_backward(place, runsEnd, end);
        runsEnd = place;
        *--end = *r;
    }
    return order;
}

std::vector<quint32> ResultSort::byNumber(Column col, bool ascending) const {
    // Numbers, and empty cells (a folder's size, a size that could not be
    // read): empty cells first, then by value. A consistent order.
    struct Key {
        double value;
        quint32 pos; // bit 31: an empty cell
        quint32 position() const { return pos & kPositionBits; }
    };
    const ResultStore& store = m_store;
    const size_t n = m_count;
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const ResultStore::Index rec = recordAt(i);
        double value = 0;
        const bool empty = !cellNumber(col,
                                       {{},
                                        {},
                                        store.size(rec),
                                        store.isFolder(rec),
                                        store.sizeKnown(rec),
                                        0,
                                        {},
                                        store.modified(rec)},
                                       value);
        keys[i] = {value, quint32(i) | (empty ? 0x80000000u : 0)};
    }
    std::vector<quint32> order(n);
    sortKeys(
        keys, ascending, true,
        [](const Key& a, const Key& b) {
            const bool ea = a.pos & 0x80000000u, eb = b.pos & 0x80000000u;
            if (ea || eb) return int(eb) - int(ea);
            return a.value < b.value ? -1 : b.value < a.value ? 1 : 0;
        },
        order.data());
    return order;
}

std::vector<quint32> ResultSort::byValue(Column col, bool ascending) const {
    // The texts of the column, each once, and each row's text by number.
    const ResultStore& store = m_store;
    const size_t n = m_count;
    std::vector<quint32> valueOf(n);
    std::vector<QString> values;
    // Not through the store's cache of the last path (ResultFields::of): the
    // window's thread may be using it. The type needs no path.
    auto typeOf = [&](ResultStore::Index rec) {
        return m_texts.cell(Column::Type, {store.name(rec), {}, 0, store.isFolder(rec), true});
    };
    if (col == Column::Path) {
        std::unordered_map<ResultStore::FolderIndex, quint32> byFolder;
        for (size_t i = 0; i < n; ++i) {
            const ResultStore::Index rec = recordAt(i);
            auto [it, added] = byFolder.try_emplace(store.folder(rec), quint32(values.size()));
            // Not through the store's cache of the last path: the window's
            // thread may be using it.
            if (added) values.push_back(m_texts.pathCell(store.folderPath(store.folder(rec))));
            valueOf[i] = it->second;
        }
    } else {
        std::unordered_map<std::string_view, quint32> byExtension;
        quint32 folderValue = ~0u;
        for (size_t i = 0; i < n; ++i) {
            const ResultStore::Index rec = recordAt(i);
            if (store.isFolder(rec)) {
                if (folderValue == ~0u) {
                    folderValue = quint32(values.size());
                    values.push_back(typeOf(rec));
                }
                valueOf[i] = folderValue;
                continue;
            }
            const std::string_view name = store.name(rec);
            const size_t dot = name.rfind('.');
            const std::string_view ext =
                dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
            auto [it, added] = byExtension.try_emplace(ext, quint32(values.size()));
            if (added) values.push_back(typeOf(rec));
            valueOf[i] = it->second;
        }
    }
    // Texts and numbers (empty texts aside) mixed need not form a consistent
    // order: then the rows are compared one by one, as texts would be.
    std::vector<double> number(values.size());
    std::vector<char> numeric(values.size());
    bool someNumber = false, someText = false;
    for (size_t v = 0; v < values.size(); ++v) {
        numeric[v] = parseCellNumber(values[v], number[v]);
        someNumber |= bool(numeric[v]);
        someText |= !numeric[v] && !values[v].isEmpty();
    }
    if (someNumber && someText)
        return sortedOrder(
            n, [&](size_t i) { return QStringView(values[valueOf[i]]); }, ascending);
    auto compare = [&](quint32 a, quint32 b) {
        if (numeric[a] && numeric[b])
            return number[a] < number[b] ? -1 : number[b] < number[a] ? 1 : 0;
        return sign(compareCellText(values[a], values[b]));
    };
    std::vector<quint32> byText(values.size());
    for (quint32 v = 0; v < byText.size(); ++v) byText[v] = v;
    std::sort(byText.begin(), byText.end(),
              [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    std::vector<quint32> rank(values.size());
    quint32 ranks = 0;
    for (size_t j = 0; j < byText.size(); ++j) {
        if (j > 0 && compare(byText[j - 1], byText[j]) != 0) ++ranks;
        rank[byText[j]] = ranks;
    }
    // The rows by rank, each rank's rows in their order (a counting sort).
    std::vector<size_t> start(size_t(ranks) + 2);
    for (size_t i = 0; i < n; ++i) {
        const quint32 r = ascending ? rank[valueOf[i]] : ranks - rank[valueOf[i]];
        valueOf[i] = r;
        ++start[r + 1];
    }
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i) order[start[valueOf[i]]++] = quint32(i);
    return order;
}

} // namespace pelto
