// Puts results in the order of a column, the grid's and pelto-find's alike:
// the order that sorting the cells' texts gives (sortedOrder in
// platform/sortorder.h), the same comparison of every two rows, so the same
// order even where numbers and texts mixed in one column do not form a
// consistent order. Each column's SortKey takes a faster road to it: names
// compare by their bytes, numbers by their value, and columns that repeat a
// few texts (types, paths) sort those texts once and the rows by rank.
#pragma once

#include "engine/columns.h"
#include "engine/resultstore.h"
#include "platform/chunkedvector.h"

#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace pelto {

class ResultSort {
public:
    // Rows 0 to count - 1: row i is the result base + i, or, given `rows`,
    // base + (rows[i] & kPositionBits) (the grid's rows, flags above). A
    // sort of a column whose key is not Text reads only the rows and the
    // store's records, neither of which may change until it is done, and
    // may so run on another thread; a Text sort asks the store's cache of
    // the last path, and runs on the thread that owns the store.
    ResultSort(const ResultStore& store, const ResultTexts& texts, ResultStore::Index base,
               size_t count, const ChunkedVector<quint32>* rows = nullptr);
    static constexpr quint32 kPositionBits = 0x3FFFFFFFu;
    // Whether a column's sort may run on another thread.
    static bool sortsApart(Column c);
    // Where each row goes: row order[i] comes to i.
    std::vector<quint32> order(Column c, bool ascending) const;

private:
    ResultStore::Index recordAt(size_t i) const {
        return m_base + ResultStore::Index(m_rows ? (*m_rows)[i] & kPositionBits : quint32(i));
    }
    void prefetchRef(size_t i) const {
        if (m_rows) __builtin_prefetch(&(*m_rows)[i]);
    }
    std::vector<quint32> byName(bool ascending) const;
    std::vector<quint32> byNumber(Column c, bool ascending) const;
    std::vector<quint32> byValue(Column c, bool ascending) const;

    const ResultStore& m_store;
    const ResultTexts m_texts;
    const ResultStore::Index m_base;
    const size_t m_count;
    const ChunkedVector<quint32>* m_rows;
};

} // namespace pelto
