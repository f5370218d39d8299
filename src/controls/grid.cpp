/*
 * Holds the grid control and GridStore's sorting. Grid is a QTableView over a GridStore; rows are
 * Refs to either a record of a ResultStore or the store's own text cells. Row 0 is the header, so
 * grid row r is store row r - 1. Grid keeps Row, Col, RowSel, ColSel and its column widths (in
 * twips) itself, and syncView pushes them into the view. While painting is stopped, changes go
 * unannounced until catchUp. A sort either runs in place or computes an order on a worker thread;
 * every method that changes rows first calls settleSort, so a pending order, made of old row
 * positions, is applied before the rows change.
 */
#include "controls/grid.h"

#include "controls/gridstore.h"
#include "platform/platform.h"
#include "platform/sortorder.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>
#include <thread>
#include <vector>

namespace pelto {

// ---------------------------------------------------------------- sorting

namespace {
ResultSort recordSort(const GridStore& s) {
    return ResultSort(*s.m_source, s.m_texts, s.m_base, s.m_rows.size(), &s.m_rows);
}
} // namespace

void GridStore::sort(int col, bool ascending) {
    // When every row is a record, the records are compared directly through ResultSort; otherwise
    // the texts the cells show are compared.
    if (recordsOnly()) return applyOrder(recordSort(*this).order(gridColumn(col), ascending));
    // The texts as the cells show them; two made at a time for a comparison.
    QString scratch[2];
    // cell() may return a view into its scratch string. Alternating two strings keeps both sides
    // of one comparison alive; with one string, the second call would overwrite the first view's
    // text.
    unsigned next = 0;
    applyOrder(sortedOrder(
        m_rows.size(), [&](size_t i) { return cell(i, col, scratch[next++ & 1]); }, ascending));
}

void GridStore::applyOrder(const std::vector<quint32>& order) {
    // order lists old positions in their new sequence, so order {2, 0, 1} yields old rows 2, 0, 1.
    // A fresh vector is built and swapped in.
    ChunkedVector<Ref> sorted;
    for (quint32 i : order) sorted.push_back(m_rows[i]);
    m_rows.swap(sorted);
}

// ---------------------------------------------------------------- Grid

struct Grid::PendingSort {
    // The worker fills order; then runs on the GUI thread once the order is applied.
    std::thread thread;
    std::vector<quint32> order;
    std::function<void()> then;
};

Grid::Grid(QWidget* parent)
    : QTableView(parent), ControlPainting(this), m_store(new GridStore(this)),
      m_colTwips(kCols, 1440) {
    setModel(m_store.get());
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(twipsToPixelsY(kRowTwips));
    verticalHeader()->setMinimumSectionSize(1);
    // Headings do not react to clicks, so only Sort or sortInBackground reorders rows.
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    // A long heading (a path) keeps its start and its end.
    horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
    // Events on the header's viewport go through this grid's eventFilter, with mouse moves tracked
    // there and over the cells.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->viewport()->setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int c = 0; c < kCols; ++c) setColumnWidth(c, twipsToPixelsX(1440));
    // A width the user drags is stored back in twips. m_syncing is set while the grid sets widths
    // itself, so its exact twips are not replaced by the rounded pixel round trip.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        if (!m_syncing && c >= 0 && c < kCols) m_colTwips[c] = pixelsToTwipsX(size);
    });
}

Grid::~Grid() {
    // The worker captures this and writes into the pending sort, so it must finish first. A
    // still-joinable std::thread would also terminate the program when destroyed.
    if (m_pendingSort) m_pendingSort->thread.join();
    // The model is detached while the store still exists, since m_store is destroyed before the
    // QTableView base.
    setModel(nullptr);
}

void Grid::checkRow(qint64 row) const {
    // Rows() counts the header, so valid rows are 0 to Rows() - 1.
    if (row < 0 || row >= Rows()) throw ControlError(30009, QStringLiteral("Invalid Row value"));
}

void Grid::checkCol(int col) const {
    if (col < 0 || col >= kCols) throw ControlError(30010, QStringLiteral("Invalid Col value"));
}

void Grid::AddItem(const QString& tabSeparated) {
    // A pending order indexes the old rows, so it is applied before one is added.
    settleSort();
    QStringView parts[kCols];
    int n = 0;
    QStringView rest(tabSeparated);
    // Splits into at most kCols parts. "a\tb" gives "a" and "b", with n = 2. An empty string gives
    // one empty part. Fields past the last column are dropped.
    while (n < kCols) {
        const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            parts[n++] = rest;
            break;
        }
        parts[n++] = rest.left(tab);
        rest = rest.mid(tab + 1);
    }
    m_store->append(parts, n);
}

void Grid::addRow(const QString* cells, int count) {
    settleSort();
    QStringView parts[kCols];
    // Cells past kCols are ignored.
    for (int c = 0; c < count && c < kCols; ++c) parts[c] = cells[c];
    m_store->append(parts, std::min(count, int(kCols)));
}

QString Grid::TextMatrix(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    // Row 0 is the header; data row r is store row r - 1.
    if (row == 0) return m_store->m_header[col];
    return m_store->text(size_t(row - 1), col);
}

QStringView Grid::cellText(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    if (row == 0) return m_store->m_header[col];
    GridStore& s = *m_store;
    // Four scratch strings rotate, so the views from the last four calls stay valid; the fifth
    // call reuses the first call's string.
    return s.cell(size_t(row - 1), col, s.m_scratch[s.m_nextScratch++ & 3]);
}

void Grid::prefetchRow(qint64 row) const {
    // The header and rows out of range are ignored instead of raising an error.
    if (row < 1 || row >= Rows()) return;
    const GridStore::TextRow* t = m_store->textRow(m_store->m_rows[size_t(row - 1)]);
    if (!t) return;
    for (const StrRef& cell : t->cells)
        if (const void* p = m_store->m_arena.address(cell)) __builtin_prefetch(p);
}

void Grid::setResultSource(const ResultStore* store, ResultTexts texts) {
    settleSort();
    GridStore& s = *m_store;
    if (store != s.m_source) {
        for (size_t i = 0; i < s.m_rows.size(); ++i)
            if (!GridStore::isText(s.m_rows[i]))
                s.ownTexts(i); // the old source's rows keep their texts
    }
    s.m_source = store;
    s.m_texts = std::move(texts);
    // With no store, the base is 0.
    s.m_base = store ? store->resultBase() : 0;
}

const ResultStore* Grid::resultSource() const {
    return m_store->m_source;
}

void Grid::appendResultRows(ResultStore::Index from, ResultStore::Index to) {
    settleSort();
    GridStore& s = *m_store;
    // Indexes are absolute and the range is half-open. With base 100, rows 150 to 160 push ten
    // rows with refs 50 to 59; from == to pushes none.
    if (!s.m_source || from < s.m_base || to > s.m_source->count() || from > to)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    s.checkRoom(to - from);
    for (ResultStore::Index i = from; i < to; ++i) s.pushRow(GridStore::Ref(i - s.m_base));
    s.appended();
}

ResultStore::Index Grid::recordOfRow(qint64 row) const {
    checkRow(row);
    // The header has no record; a text row gives the record noted for it in m_recordOfText, or -1.
    if (row == 0) return -1;
    const GridStore& s = *m_store;
    const GridStore::Ref ref = s.m_rows[size_t(row - 1)];
    if (!GridStore::isText(ref)) return s.recordOf(ref);
    auto it = s.m_recordOfText.find(ref & GridStore::kIndex);
    return it == s.m_recordOfText.end() ? -1 : it->second;
}

void Grid::setTextMatrix(qint64 row, int col, const QString& text) {
    settleSort();
    checkRow(row);
    checkCol(col);
    if (row == 0) {
        m_store->m_header[col] = text;
        // While painting is stopped, no model signal is sent; catchUp announces every heading on
        // resume.
        if (!frozen())
            Q_EMIT m_store->headerDataChanged(Qt::Horizontal, col, col);
        else
            horizontalHeader()->viewport()->update();
        return;
    }
    // The row gets its own texts. The arena only appends, so the replaced string's space stays
    // used until its storage is dropped.
    m_store->ownTexts(size_t(row - 1)).cells[col] = m_store->m_arena.add(text);
    const qint64 v = viewRowOf(row);
    // viewRowOf gives -1 for a row the view does not show, and such a row needs no signal.
    if (!frozen() && v >= 0) {
        const QModelIndex i = m_store->index(int(v), col);
        Q_EMIT m_store->dataChanged(i, i);
    }
}

qint64 Grid::Rows() const {
    // Rows() is never below 1, because of the header.
    return qint64(m_store->m_rows.size()) + 1;
}

void Grid::setRows(qint64 rows) {
    settleSort();
    // Fewer than 1 row would remove the header.
    if (rows < 1)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    GridStore& s = *m_store;
    const size_t n = size_t(rows - 1);
    if (n == s.m_rows.size()) return;
    if (n < s.m_rows.size()) {
        // Hidden rows being cut off are taken out of the hidden count before the resize.
        for (size_t i = n; i < s.m_rows.size(); ++i)
            s.m_hiddenCount -= GridStore::isHidden(s.m_rows[i]) ? 1 : 0;
        s.m_rows.resize(n);
        // With no data rows left, the text storage is dropped too.
        if (n == 0) {
            s.m_rows.clear();
            s.dropTexts();
        }
        s.requestReset();
    } else {
        s.checkRoom(qint64(n - s.m_rows.size()));
        while (s.m_rows.size() < n) s.pushRow(GridStore::kBlank);
        s.appended();
    }
    const qint64 oldRow = m_row;
    const int oldCol = m_col;
    // Row, RowSel and the anchor are clamped to the new last row; selected ranges starting past it
    // are dropped and the last one trimmed. Going from 10 rows to 5, Row 8 becomes 4 and range 3–7
    // becomes 3–4.
    m_row = std::min(m_row, rows - 1);
    m_rowSel = std::min(m_rowSel, rows - 1);
    while (!m_selected.empty() && m_selected.back().first >= rows) m_selected.pop_back();
    if (!m_selected.empty())
        m_selected.back().second = std::min(m_selected.back().second, rows - 1);
    m_anchor = std::min(m_anchor, rows - 1);
    syncView();
    currentMoved(oldRow, oldCol);
}

void Grid::removeRows(std::vector<qint64> rows) {
    settleSort();
    std::sort(rows.begin(), rows.end());
    // Sorted without duplicates, so one pass can walk the store and the list together.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Every row is checked before any is removed, so one bad row leaves the grid unchanged; row 0
    // becomes -1, which checkRow rejects.
    for (qint64 r : rows) checkRow(r == 0 ? -1 : r); // the header row stays
    if (rows.empty()) return;
    GridStore& s = *m_store;
    ChunkedVector<GridStore::Ref> kept;
    size_t k = 0;
    for (size_t i = 0; i < s.m_rows.size(); ++i) {
        // rows[k] - 1 is the store index of the next row to remove.
        if (k < rows.size() && size_t(rows[k] - 1) == i) {
            s.m_hiddenCount -= GridStore::isHidden(s.m_rows[i]) ? 1 : 0;
            ++k;
            continue;
        }
        kept.push_back(s.m_rows[i]);
    }
    s.m_rows.swap(kept);
    s.requestReset();
    const qint64 oldRow = m_row;
    const int oldCol = m_col;
    // The current row takes the place of the first row removed, or the last row if that is past
    // the end. Removing rows 8 and 9 of 10 leaves 8 rows and Row 7.
    m_row = std::min(rows.front(), Rows() - 1);
    m_rowSel = m_anchor = m_row;
    m_selected.clear();
    syncView();
    currentMoved(oldRow, oldCol);
}

void Grid::currentMoved(qint64 oldRow, int oldCol) {
    // RowColChange is sent once whether Row, Col or both moved.
    if (oldRow != m_row || oldCol != m_col) Q_EMIT RowColChange();
}

void Grid::setRow(qint64 row) {
    checkRow(row);
    const qint64 old = m_row;
    // Moving inside a multi-range selection keeps it; moving elsewhere clears it.
    if (row != m_row && !isRowSelected(row)) m_selected.clear();
    m_row = m_rowSel = row;
    syncView();
    currentMoved(old, m_col);
}

void Grid::setCol(int col) {
    checkCol(col);
    const int old = m_col;
    m_col = m_colSel = col;
    syncView();
    currentMoved(m_row, old);
}

void Grid::setRowSel(qint64 row) {
    checkRow(row);
    m_rowSel = row;
    syncView();
}

void Grid::setColSel(int col) {
    checkCol(col);
    m_colSel = col;
    syncView();
}

qint64 Grid::viewRowOf(qint64 row) const {
    return m_store->viewRowOfGridRow(row);
}

qint64 Grid::rowOfViewRow(qint64 viewRow) const {
    return m_store->gridRowOfViewRow(viewRow);
}

qint64 Grid::TopRow() const {
    // Pending model changes are flushed so rowAt sees them; while painting is stopped the view is
    // read as it is.
    if (!frozen()) m_store->flush();
    const int v = rowAt(0);
    // An empty view reports row 1.
    return v < 0 ? 1 : rowOfViewRow(v);
}

void Grid::setTopRow(qint64 row) {
    checkRow(row);
    // While painting is stopped, nothing scrolls.
    if (frozen()) return;
    m_store->flush();
    // Row 0 scrolls as row 1.
    qint64 v = viewRowOf(std::max<qint64>(row, 1));
    if (v < 0) return;
    scrollTo(m_store->index(int(v), 0), QAbstractItemView::PositionAtTop);
}

bool Grid::RowIsVisible(qint64 row) const {
    if (row == 0) return true;
    if (row < 0 || row >= Rows()) return false;
    if (GridStore::isHidden(m_store->m_rows[size_t(row - 1)])) return false;
    if (!frozen()) m_store->flush();
    const qint64 v = viewRowOf(row);
    if (v < 0) return false;
    const int y = rowViewportPosition(int(v));
    // Only a row shown whole counts; a partly cut row gives false.
    return y >= 0 && y + rowHeight(int(v)) <= viewport()->height();
}

QRect Grid::rowRect(qint64 row) const {
    const qint64 v = viewRowOf(row);
    if (v < 0) return QRect();
    return QRect(0, rowViewportPosition(int(v)), viewport()->width(), rowHeight(int(v)));
}

int Grid::ColWidth(int col) const {
    checkCol(col);
    // A hidden column reads as 0 twips.
    return isColumnHidden(col) ? 0 : m_colTwips[col];
}

void Grid::setColWidth(int col, int twips) {
    checkCol(col);
    // Without m_syncing, the resize handler would overwrite the twips with the rounded pixels: 100
    // twips gives 7 px at 96 DPI, which would store 105.
    m_syncing = true;
    m_colTwips[col] = std::max(0, twips);
    // Zero or less hides the column instead of sizing it.
    if (twips <= 0) {
        setColumnHidden(col, true);
    } else {
        setColumnHidden(col, false);
        setColumnWidth(col, twipsToPixelsX(twips));
    }
    m_syncing = false;
}

Qt::Alignment Grid::ColAlignment(int col) const {
    checkCol(col);
    return m_store->m_align[col];
}

void Grid::setColAlignment(int col, Qt::Alignment alignment) {
    checkCol(col);
    m_store->m_align[col] = alignment;
    // Alignment is read when painting, so a repaint is all it needs.
    if (!frozen()) viewport()->update();
}

int Grid::RowHeight(qint64 row) const {
    // In twips, not pixels.
    return isRowShown(row) ? kRowTwips : kRowHeightHidden;
}

bool Grid::isRowShown(qint64 row) const {
    checkRow(row);
    return row == 0 || !GridStore::isHidden(m_store->m_rows[size_t(row - 1)]);
}

void Grid::setRowShown(qint64 row, bool shown) {
    settleSort();
    checkRow(row);
    if (row == 0) return;
    GridStore::Ref& ref = m_store->m_rows[size_t(row - 1)];
    const bool hide = !shown;
    if (GridStore::isHidden(ref) == hide) return;
    // The hidden mark is a bit in the row's own Ref, so it moves with the row in a sort.
    ref = hide ? ref | GridStore::kHidden : ref & ~GridStore::kHidden;
    m_store->m_hiddenCount += hide ? 1 : -1;
    m_store->m_resetPending = true;
    if (!frozen() && !m_flushQueued) {
        // Hiding rows one by one would reset the view each time: do it once,
        // after the handler that hides them has run.
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                // If painting stopped meanwhile, the reset waits for catchUp.
                if (!frozen() && m_store->m_resetPending) {
                    m_store->flush();
                    syncView();
                }
            },
            Qt::QueuedConnection);
    }
}

Colour Grid::CellBackColor() const {
    // Cells and headings keep a small index into m_palette, not the colour.
    const quint8 k = m_row == 0 ? m_store->m_headerColour[m_col]
                                : m_store->colourIndex(size_t(m_row - 1), m_col);
    return m_store->m_palette[k];
}

void Grid::setCellBackColor(Colour c) {
    settleSort();
    const quint8 k = m_store->paletteIndex(c);
    if (m_row == 0) {
        // A heading's colour sends no signal.
        m_store->m_headerColour[m_col] = k;
        return;
    }
    // An unchanged colour returns early, so a record row does not get its own texts for nothing.
    if (m_store->colourIndex(size_t(m_row - 1), m_col) == k) return;
    m_store->ownTexts(size_t(m_row - 1)).colour[m_col] = k;
    const qint64 v = viewRowOf(m_row);
    if (!frozen() && v >= 0) {
        const QModelIndex i = m_store->index(int(v), m_col);
        Q_EMIT m_store->dataChanged(i, i);
    }
}

void Grid::Sort(Qt::SortOrder order) {
    settleSort();
    // With fewer than two data rows nothing moves, and the selection stays.
    if (m_store->m_rows.size() < 2) return;
    m_store->sort(m_col, order == Qt::AscendingOrder);
    rowsReordered();
}

void Grid::sortInBackground(Qt::SortOrder order, std::function<void()> then) {
    settleSort();
    const bool ascending = order == Qt::AscendingOrder;
    // Few rows, a column that ResultSort will not sort apart, or any text row means sorting here.
    // then is still queued, so the caller sees the same order of events either way.
    if (m_store->m_rows.size() < kBackgroundSortRows ||
        !ResultSort::sortsApart(gridColumn(m_col)) || !m_store->recordsOnly()) {
        Sort(order);
        if (then) QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    auto pending = std::make_unique<PendingSort>();
    PendingSort* p = pending.get();
    p->then = std::move(then);
    // When refuseThreadStart() is true, no thread is tried and the sort runs here.
    if (!refuseThreadStart()) {
        try {
            // The worker gets its own copy of the ResultSort, the column and the direction. It
            // posts back to the GUI thread, where the pointer check makes a late message do
            // nothing once this sort was settled by another call. With this as context, the
            // message is also dropped if the grid is gone.
            p->thread = std::thread([this, p, sort = recordSort(*m_store), col = m_col, ascending] {
                p->order = sort.order(gridColumn(col), ascending);
                QMetaObject::invokeMethod(
                    this,
                    [this, p] {
                        if (m_pendingSort.get() == p) settleSort();
                    },
                    Qt::QueuedConnection);
            });
        } catch (const std::system_error&) {
        }
    }
    if (!p->thread.joinable()) {
        // The system would not make the thread (a process limit): the rows
        // sort here and now.
        Sort(order);
        if (p->then) QMetaObject::invokeMethod(this, std::move(p->then), Qt::QueuedConnection);
        return;
    }
    // From here on, each method that changes rows waits for the worker through settleSort.
    m_pendingSort = std::move(pending);
}

bool Grid::sorting() const {
    return m_pendingSort != nullptr;
}

void Grid::settleSort() {
    if (!m_pendingSort) return;
    // Moving it out first leaves m_pendingSort empty, so a nested settleSort returns at once and
    // the worker's queued message no longer matches.
    const std::unique_ptr<PendingSort> p = std::move(m_pendingSort);
    // The GUI thread blocks until the order is complete.
    p->thread.join();
    m_store->applyOrder(p->order);
    // The order is freed before rowsReordered, so malloc_trim there can return its pages too.
    std::vector<quint32>().swap(p->order);
    rowsReordered();
    if (p->then) QMetaObject::invokeMethod(this, std::move(p->then), Qt::QueuedConnection);
}

void Grid::rowsReordered() {
    m_selected.clear(); // the rows moved: the current row stays selected
    m_store->m_resetPending = true;
    if (!frozen()) {
        m_store->flush();
        syncView();
    }
#ifdef __GLIBC__
    // The sort's keys were as large as the rows; freed in the middle of the
    // heap, their pages would stay with the process after it.
    malloc_trim(0);
#endif
}

void Grid::Clear() {
    settleSort();
    GridStore& s = *m_store;
    // The row count and hidden marks stay; every row becomes blank, and the source, headings and
    // heading colours are cleared.
    for (size_t i = 0; i < s.m_rows.size(); ++i)
        s.m_rows[i] = (s.m_rows[i] & GridStore::kHidden) | GridStore::kBlank;
    m_selected.clear();
    s.dropTexts();
    s.m_source = nullptr;
    s.m_texts = ResultTexts();
    s.m_base = 0;
    for (int c = 0; c < kCols; ++c) {
        s.m_header[c].clear();
        s.m_headerColour[c] = 0;
    }
    s.requestReset();
    // While painting is stopped, catchUp sends this on resume.
    if (!frozen()) Q_EMIT s.headerDataChanged(Qt::Horizontal, 0, kCols - 1);
}

void Grid::Refresh() {
    if (frozen()) return;
    m_store->flush();
    // repaint() paints at once rather than scheduling a paint as update() does.
    viewport()->repaint();
    horizontalHeader()->viewport()->repaint();
}

void Grid::catchUp() {
    // Runs from setRedraw(true) while updates are still off: it applies the changes, then every
    // heading, then Row, Col and the selection.
    m_store->flush();
    Q_EMIT m_store->headerDataChanged(Qt::Horizontal, 0, kCols - 1);
    syncView();
}

void Grid::announce() {
    m_store->flush();
}

int Grid::Width() const {
    // A width set at design time wins over the current pixel width.
    return m_designWidth > 0 ? m_designWidth : pixelsToTwipsX(width());
}

size_t Grid::memoryBytes() const {
    const GridStore& s = *m_store;
    // An estimate: capacities times element sizes plus the arena's bytes, with 32 bytes counted
    // for each m_recordOfText entry.
    return s.m_rows.capacity() * sizeof(GridStore::Ref) +
           s.m_textRows.capacity() * sizeof(GridStore::TextRow) + s.m_arena.bytes() +
           s.m_map.capacity() * sizeof(quint32) + s.m_recordOfText.size() * 32;
}

// Shows Row, Col, RowSel and ColSel in the view.
void Grid::syncView() {
    // While painting is stopped, nothing is pushed; catchUp calls this again on resume.
    if (frozen()) return;
    m_store->flush();
    QItemSelectionModel* sm = selectionModel();
    // While set, handlers that check m_syncing, such as the column-width one, ignore the changes
    // made here.
    m_syncing = true;
    const qint64 lo = std::min(m_row, m_rowSel), hi = std::max(m_row, m_rowSel);
    // With byRow(), a selection spans every column.
    const int cl = byRow() ? 0 : std::min(m_col, m_colSel);
    const int ch = byRow() ? kCols - 1 : std::max(m_col, m_colSel);
    QItemSelection sel;
    // The view rows that lie between two grid rows.
    auto selectRows = [&](qint64 lo, qint64 hi) {
        // A range holding only the header, or an empty view, selects nothing.
        if (hi < 1 || m_store->m_viewCount <= 0) return;
        qint64 vlo, vhi;
        // Without a map, view row = grid row - 1. With one, m_map lists ascending store rows
        // shown. For map {0, 2, 5}, grid rows 2 to 5 are store rows 1 to 4: lower_bound gives 1
        // and upper_bound 2, so view row 1 alone.
        if (!m_store->m_mapped) {
            vlo = std::max<qint64>(lo, 1) - 1;
            vhi = std::min<qint64>(hi - 1, m_store->m_viewCount - 1);
        } else {
            const auto& map = m_store->m_map;
            vlo = std::lower_bound(map.begin(), map.end(), quint32(std::max<qint64>(lo, 1) - 1)) -
                  map.begin();
            vhi = (std::upper_bound(map.begin(), map.end(), quint32(hi - 1)) - map.begin()) - 1;
            vhi = std::min<qint64>(vhi, m_store->m_viewCount - 1);
        }
        if (vlo <= vhi) sel.select(m_store->index(int(vlo), cl), m_store->index(int(vhi), ch));
    };
    if (m_selected.empty()) {
        selectRows(lo, hi);
    } else {
        // The selected ranges replace the Row–RowSel range.
        for (const auto& [first, last] : m_selected) selectRows(first, last);
    }
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
    const qint64 v = viewRowOf(m_row);
    // The current cell moves without touching the selection; a row not in view leaves no current
    // index.
    sm->setCurrentIndex(v >= 0 ? m_store->index(int(v), m_col) : QModelIndex(),
                        QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

// Qt's styles cut a heading wider than its column at both sides; it is
// shortened here instead, with room left for the margins and, in the sorted
// column, the sort sign.
QString Grid::headingShown(int col, const QString& text) const {
    const QHeaderView* h = horizontalHeader();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    // Four margins are kept back from the section's width, plus the mark and one margin in the
    // sorted column.
    int room = h->sectionSize(col) - 4 * margin;
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == col)
        room -= style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + margin;
    // A negative room is taken as 0.
    return h->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(room, 0));
}

} // namespace pelto
