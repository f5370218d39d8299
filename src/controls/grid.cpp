#include "controls/grid.h"

#include "controls/arena.h"
#include "engine/resultsort.h"
#include "platform/platform.h"
#include "platform/sortorder.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pelto {

namespace {
constexpr int kRowTwips = kRowHeightShown;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
} // namespace

// The rows of the grid, and what of them the view knows. Each data row is
// one 32-bit reference in the grid's order: a row of its own texts (kept in
// a table, their characters in an arena; a cell that repeats the cell above
// it shares its text), or a record of the result store, whose texts are made
// when asked for. Sorting and hiding move and mark only the references.
//
// The view sees only the rows that are shown. While painting is stopped,
// rows appended are announced when it resumes; anything else that changes
// rows (a sort, hiding, dropping) resets the view once, when it next may.
class GridStore : public QAbstractTableModel {
public:
    // Bit 31: the row is hidden. Bit 30: a row of texts, whose index in
    // m_textRows the low bits give; else a record, less m_base.
    using Ref = quint32;
    static constexpr Ref kHidden = 0x80000000u, kText = 0x40000000u, kIndex = 0x3FFFFFFFu;
    static_assert(kIndex == ResultSort::kPositionBits);
    static constexpr Ref kBlank = kText | kIndex; // a row whose cells are all empty
    struct TextRow {
        StrRef cells[Grid::kCols];
        quint8 colour[Grid::kCols] = {};
    };

    explicit GridStore(Grid* grid) : m_grid(grid) {
        m_palette.push_back(kWindowBackground);
        m_palette.push_back(kFolderRowBackColor);
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_viewCount);
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : Grid::kCols;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return QVariant();
        const size_t r = dataIndexOfViewRow(index.row());
        if (r >= m_rows.size()) return QVariant();
        const int c = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return text(r, c);
        case Qt::TextAlignmentRole:
            return int(m_align[c]);
        case Qt::BackgroundRole: {
            const quint8 k = colourIndex(r, c);
            if (k == 0) return QVariant();
            return QBrush(toQColor(m_palette[k], Qt::white));
        }
        case Qt::ForegroundRole: // dark text on a fixed, light background, whatever the palette
            return colourIndex(r, c) == 0 ? QVariant() : QBrush(Qt::black);
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= Grid::kCols) return QVariant();
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_header[section];
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // ---- rows
    static bool isText(Ref r) { return r & kText; }
    static bool isHidden(Ref r) { return r & kHidden; }
    ResultStore::Index recordOf(Ref r) const { return m_base + ResultStore::Index(r & kIndex); }
    const TextRow* textRow(Ref r) const {
        if (!isText(r) || (r & kIndex) == kIndex) return nullptr;
        return &m_textRows[r & kIndex];
    }
    // A cell's text: a view of the row's own text, or of `scratch`, where a
    // record's text is made.
    QStringView cell(size_t r, int c, QString& scratch) const {
        const Ref ref = m_rows[r];
        if (!isText(ref)) {
            scratch = m_texts.cell(*m_source, recordOf(ref), gridColumn(c));
            return scratch;
        }
        const TextRow* t = textRow(ref);
        return t ? m_arena.view(t->cells[c]) : QStringView();
    }
    QString text(size_t r, int c) const {
        const Ref ref = m_rows[r];
        if (!isText(ref)) return m_texts.cell(*m_source, recordOf(ref), gridColumn(c));
        const TextRow* t = textRow(ref);
        return t ? m_arena.view(t->cells[c]).toString() : QString();
    }
    quint8 colourIndex(size_t r, int c) const {
        const Ref ref = m_rows[r];
        if (!isText(ref)) return c < 4 && m_source->isFolder(recordOf(ref)) ? kFolderColour : 0;
        const TextRow* t = textRow(ref);
        return t ? t->colour[c] : 0;
    }
    // Gives a row texts of its own (a record's row keeps its record).
    TextRow& ownTexts(size_t r) {
        const Ref ref = m_rows[r];
        if (isText(ref) && (ref & kIndex) != kIndex) return m_textRows[ref & kIndex];
        if (m_textRows.size() >= size_t(kIndex))
            throw ControlError(ErrOutOfMemory, QStringLiteral("Out of memory"));
        TextRow t;
        if (!isText(ref)) {
            const ResultStore::Index rec = recordOf(ref);
            for (int c = 0; c < Grid::kCols; ++c) {
                t.cells[c] = m_arena.add(m_texts.cell(*m_source, rec, gridColumn(c)));
                t.colour[c] = colourIndex(r, c);
            }
            m_recordOfText[quint32(m_textRows.size())] = rec;
        }
        m_textRows.push_back(t);
        m_rows[r] = (ref & kHidden) | kText | Ref(m_textRows.size() - 1);
        return m_textRows.back();
    }

    bool frozen() const { return m_grid->frozen(); }
    size_t dataIndexOfViewRow(qint64 v) const {
        return m_mapped ? size_t(m_map[size_t(v)]) : size_t(v);
    }

    quint8 paletteIndex(Colour c) {
        for (size_t i = 0; i < m_palette.size(); ++i)
            if (m_palette[i] == c) return quint8(i);
        if (m_palette.size() >= 255) return 0;
        m_palette.push_back(c);
        return quint8(m_palette.size() - 1);
    }

    StrRef store(int col, QStringView text) {
        if (text.isEmpty()) return StrRef();
        if (!m_textRows.empty()) {
            const StrRef above = m_textRows.back().cells[col];
            if (m_arena.view(above) == text) return above;
        }
        return m_arena.add(text);
    }

    void checkRoom(qint64 more) const {
        if (qint64(m_rows.size()) + more > Grid::kMaxDataRows ||
            qint64(m_textRows.size()) + 1 >= qint64(kIndex))
            throw ControlError(ErrOutOfMemory, QStringLiteral("Out of memory"));
    }

    void append(const QStringView* cells, int count) {
        checkRoom(1);
        TextRow rec;
        for (int c = 0; c < Grid::kCols && c < count; ++c) rec.cells[c] = store(c, cells[c]);
        m_textRows.push_back(rec);
        pushRow(kText | Ref(m_textRows.size() - 1));
        appended();
    }
    void pushRow(Ref ref) {
        m_rows.push_back(ref);
        if (m_mapped) m_map.push_back(quint32(m_rows.size() - 1));
    }
    qint64 shownCount() const { return m_mapped ? qint64(m_map.size()) : qint64(m_rows.size()); }
    // Announces rows just appended, unless the view must wait for them.
    void appended() {
        const qint64 shown = shownCount();
        if (frozen() || m_resetPending || shown <= m_viewCount) return;
        beginInsertRows(QModelIndex(), int(m_viewCount), int(shown - 1));
        m_viewCount = shown;
        endInsertRows();
    }

    // Brings the view up to date: announces appended rows, or resets it.
    void flush() {
        if (m_resetPending) {
            beginResetModel();
            rebuildMap();
            m_viewCount = shownCount();
            m_resetPending = false;
            endResetModel();
            return;
        }
        const qint64 shown = shownCount();
        if (shown > m_viewCount) {
            beginInsertRows(QModelIndex(), int(m_viewCount), int(shown - 1));
            m_viewCount = shown;
            endInsertRows();
        }
    }
    void requestReset() {
        m_resetPending = true;
        if (!frozen()) flush();
    }
    void rebuildMap() {
        m_map.clear();
        if (m_hiddenCount == 0) {
            m_mapped = false;
            std::vector<quint32>().swap(m_map);
            return;
        }
        m_mapped = true;
        m_map.reserve(m_rows.size() - size_t(m_hiddenCount));
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (!isHidden(m_rows[i])) m_map.push_back(quint32(i));
    }
    void dropTexts() {
        m_textRows.clear();
        m_arena.clear();
        m_recordOfText.clear();
    }

    // Grid row of a view row, and back (-1 when the row is hidden).
    qint64 gridRowOfViewRow(qint64 v) const { return qint64(dataIndexOfViewRow(v)) + 1; }
    qint64 viewRowOfGridRow(qint64 row) const {
        if (row < 1 || row > qint64(m_rows.size())) return -1;
        const quint32 d = quint32(row - 1);
        if (!m_mapped) return qint64(d) < m_viewCount ? qint64(d) : -1;
        auto it = std::lower_bound(m_map.begin(), m_map.end(), d);
        if (it == m_map.end() || *it != d) return -1;
        const qint64 v = it - m_map.begin();
        return v < m_viewCount ? v : -1;
    }

    void sort(int col, bool ascending);
    // True when every row is a record's, so a ResultSort can sort them.
    bool recordsOnly() const {
        if (!m_source) return false;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (isText(m_rows[i])) return false;
        return true;
    }
    // Puts row order[i] at i.
    void applyOrder(const std::vector<quint32>& order);

    static constexpr quint8 kFolderColour = 1; // m_palette[1]
    Grid* m_grid;
    ChunkedVector<Ref> m_rows;
    ChunkedVector<TextRow> m_textRows;
    Arena m_arena;
    std::unordered_map<quint32, ResultStore::Index> m_recordOfText; // rows given own texts
    const ResultStore* m_source = nullptr;
    ResultTexts m_texts;
    ResultStore::Index m_base = 0;
    mutable QString m_scratch[4]; // cellText's texts of records' rows
    mutable unsigned m_nextScratch = 0;
    QString m_header[Grid::kCols];
    quint8 m_headerColour[Grid::kCols] = {};
    Qt::Alignment m_align[Grid::kCols] = {kLeft, kLeft, kLeft, kLeft, kLeft};
    std::vector<Colour> m_palette;
    std::vector<quint32> m_map;
    bool m_mapped = false;
    qint64 m_hiddenCount = 0;
    qint64 m_viewCount = 0;
    bool m_resetPending = false;
};

// ---------------------------------------------------------------- sorting

namespace {
ResultSort recordSort(const GridStore& s) {
    return ResultSort(*s.m_source, s.m_texts, s.m_base, s.m_rows.size(), &s.m_rows);
}
} // namespace

void GridStore::sort(int col, bool ascending) {
    if (recordsOnly()) return applyOrder(recordSort(*this).order(gridColumn(col), ascending));
    // The texts as the cells show them; two made at a time for a comparison.
    QString scratch[2];
    unsigned next = 0;
    applyOrder(sortedOrder(
        m_rows.size(), [&](size_t i) { return cell(i, col, scratch[next++ & 1]); }, ascending));
}

void GridStore::applyOrder(const std::vector<quint32>& order) {
    ChunkedVector<Ref> sorted;
    for (quint32 i : order) sorted.push_back(m_rows[i]);
    m_rows.swap(sorted);
}

// ---------------------------------------------------------------- Grid

struct Grid::PendingSort {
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
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
    // A long heading (a path) keeps its start and its end.
    horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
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
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        if (!m_syncing && c >= 0 && c < kCols) m_colTwips[c] = pixelsToTwipsX(size);
    });
}

Grid::~Grid() {
    if (m_pendingSort) m_pendingSort->thread.join();
    setModel(nullptr);
}

void Grid::checkRow(qint64 row) const {
    if (row < 0 || row >= Rows()) throw ControlError(30009, QStringLiteral("Invalid Row value"));
}

void Grid::checkCol(int col) const {
    if (col < 0 || col >= kCols) throw ControlError(30010, QStringLiteral("Invalid Col value"));
}

void Grid::AddItem(const QString& tabSeparated) {
    settleSort();
    QStringView parts[kCols];
    int n = 0;
    QStringView rest(tabSeparated);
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
    for (int c = 0; c < count && c < kCols; ++c) parts[c] = cells[c];
    m_store->append(parts, std::min(count, int(kCols)));
}

QString Grid::TextMatrix(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    if (row == 0) return m_store->m_header[col];
    return m_store->text(size_t(row - 1), col);
}

QStringView Grid::cellText(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    if (row == 0) return m_store->m_header[col];
    GridStore& s = *m_store;
    return s.cell(size_t(row - 1), col, s.m_scratch[s.m_nextScratch++ & 3]);
}

void Grid::prefetchRow(qint64 row) const {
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
    s.m_base = store ? store->resultBase() : 0;
}

const ResultStore* Grid::resultSource() const {
    return m_store->m_source;
}

void Grid::appendResultRows(ResultStore::Index from, ResultStore::Index to) {
    settleSort();
    GridStore& s = *m_store;
    if (!s.m_source || from < s.m_base || to > s.m_source->count() || from > to)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    s.checkRoom(to - from);
    for (ResultStore::Index i = from; i < to; ++i) s.pushRow(GridStore::Ref(i - s.m_base));
    s.appended();
}

ResultStore::Index Grid::recordOfRow(qint64 row) const {
    checkRow(row);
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
        if (!frozen())
            Q_EMIT m_store->headerDataChanged(Qt::Horizontal, col, col);
        else
            horizontalHeader()->viewport()->update();
        return;
    }
    m_store->ownTexts(size_t(row - 1)).cells[col] = m_store->m_arena.add(text);
    const qint64 v = viewRowOf(row);
    if (!frozen() && v >= 0) {
        const QModelIndex i = m_store->index(int(v), col);
        Q_EMIT m_store->dataChanged(i, i);
    }
}

qint64 Grid::Rows() const {
    return qint64(m_store->m_rows.size()) + 1;
}

void Grid::setRows(qint64 rows) {
    settleSort();
    if (rows < 1)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    GridStore& s = *m_store;
    const size_t n = size_t(rows - 1);
    if (n == s.m_rows.size()) return;
    if (n < s.m_rows.size()) {
        for (size_t i = n; i < s.m_rows.size(); ++i)
            s.m_hiddenCount -= GridStore::isHidden(s.m_rows[i]) ? 1 : 0;
        s.m_rows.resize(n);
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
    m_row = std::min(m_row, rows - 1);
    m_rowSel = std::min(m_rowSel, rows - 1);
    while (!m_selected.empty() && m_selected.back().first >= rows) m_selected.pop_back();
    if (!m_selected.empty())
        m_selected.back().second = std::min(m_selected.back().second, rows - 1);
    m_anchor = std::min(m_anchor, rows - 1);
    syncView();
    currentMoved(oldRow, oldCol);
}

void Grid::currentMoved(qint64 oldRow, int oldCol) {
    if (oldRow != m_row || oldCol != m_col) Q_EMIT RowColChange();
}

void Grid::setRow(qint64 row) {
    checkRow(row);
    const qint64 old = m_row;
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
    if (!frozen()) m_store->flush();
    const int v = rowAt(0);
    return v < 0 ? 1 : rowOfViewRow(v);
}

void Grid::setTopRow(qint64 row) {
    checkRow(row);
    if (frozen()) return;
    m_store->flush();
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
    return y >= 0 && y + rowHeight(int(v)) <= viewport()->height();
}

QRect Grid::rowRect(qint64 row) const {
    const qint64 v = viewRowOf(row);
    if (v < 0) return QRect();
    return QRect(0, rowViewportPosition(int(v)), viewport()->width(), rowHeight(int(v)));
}

int Grid::ColWidth(int col) const {
    checkCol(col);
    return isColumnHidden(col) ? 0 : m_colTwips[col];
}

void Grid::setColWidth(int col, int twips) {
    checkCol(col);
    m_syncing = true;
    m_colTwips[col] = std::max(0, twips);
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
    if (!frozen()) viewport()->update();
}

int Grid::RowHeight(qint64 row) const {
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
                if (!frozen() && m_store->m_resetPending) {
                    m_store->flush();
                    syncView();
                }
            },
            Qt::QueuedConnection);
    }
}

Colour Grid::CellBackColor() const {
    const quint8 k = m_row == 0 ? m_store->m_headerColour[m_col]
                                : m_store->colourIndex(size_t(m_row - 1), m_col);
    return m_store->m_palette[k];
}

void Grid::setCellBackColor(Colour c) {
    settleSort();
    const quint8 k = m_store->paletteIndex(c);
    if (m_row == 0) {
        m_store->m_headerColour[m_col] = k;
        return;
    }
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
    if (m_store->m_rows.size() < 2) return;
    m_store->sort(m_col, order == Qt::AscendingOrder);
    rowsReordered();
}

void Grid::sortInBackground(Qt::SortOrder order, std::function<void()> then) {
    settleSort();
    const bool ascending = order == Qt::AscendingOrder;
    if (m_store->m_rows.size() < kBackgroundSortRows ||
        !ResultSort::sortsApart(gridColumn(m_col)) || !m_store->recordsOnly()) {
        Sort(order);
        if (then) QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        return;
    }
    auto pending = std::make_unique<PendingSort>();
    PendingSort* p = pending.get();
    p->then = std::move(then);
    p->thread = std::thread([this, p, sort = recordSort(*m_store), col = m_col, ascending] {
        p->order = sort.order(gridColumn(col), ascending);
        QMetaObject::invokeMethod(
            this,
            [this, p] {
                if (m_pendingSort.get() == p) settleSort();
            },
            Qt::QueuedConnection);
    });
    m_pendingSort = std::move(pending);
}

bool Grid::sorting() const {
    return m_pendingSort != nullptr;
}

void Grid::settleSort() {
    if (!m_pendingSort) return;
    const std::unique_ptr<PendingSort> p = std::move(m_pendingSort);
    p->thread.join();
    m_store->applyOrder(p->order);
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
    if (!frozen()) Q_EMIT s.headerDataChanged(Qt::Horizontal, 0, kCols - 1);
}

void Grid::Refresh() {
    if (frozen()) return;
    m_store->flush();
    viewport()->repaint();
    horizontalHeader()->viewport()->repaint();
}

void Grid::catchUp() {
    m_store->flush();
    Q_EMIT m_store->headerDataChanged(Qt::Horizontal, 0, kCols - 1);
    syncView();
}

void Grid::announce() {
    m_store->flush();
}

int Grid::Width() const {
    return m_designWidth > 0 ? m_designWidth : pixelsToTwipsX(width());
}

size_t Grid::memoryBytes() const {
    const GridStore& s = *m_store;
    return s.m_rows.capacity() * sizeof(GridStore::Ref) +
           s.m_textRows.capacity() * sizeof(GridStore::TextRow) + s.m_arena.bytes() +
           s.m_map.capacity() * sizeof(quint32) + s.m_recordOfText.size() * 32;
}

// Shows Row, Col, RowSel and ColSel in the view.
void Grid::syncView() {
    if (frozen()) return;
    m_store->flush();
    QItemSelectionModel* sm = selectionModel();
    m_syncing = true;
    const qint64 lo = std::min(m_row, m_rowSel), hi = std::max(m_row, m_rowSel);
    const int cl = byRow() ? 0 : std::min(m_col, m_colSel);
    const int ch = byRow() ? kCols - 1 : std::max(m_col, m_colSel);
    QItemSelection sel;
    // The view rows that lie between two grid rows.
    auto selectRows = [&](qint64 lo, qint64 hi) {
        if (hi < 1 || m_store->m_viewCount <= 0) return;
        qint64 vlo, vhi;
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
        for (const auto& [first, last] : m_selected) selectRows(first, last);
    }
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
    const qint64 v = viewRowOf(m_row);
    sm->setCurrentIndex(v >= 0 ? m_store->index(int(v), m_col) : QModelIndex(),
                        QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

// ---------------------------------------------------------------- user input

void Grid::trackMouse(const QPoint& pos) {
    const int v = rowAt(pos.y());
    if (v >= 0) {
        m_mouseRow = rowOfViewRow(v);
    } else {
        m_mouseRow = pos.y() < 0 ? 0 : Rows(); // beyond the last row
    }
    const int c = columnAt(pos.x());
    m_mouseCol = c >= 0 ? c : kCols - 1;
}

void Grid::trackHeaderMouse(const QPoint& pos) {
    m_mouseRow = 0;
    const int c = horizontalHeader()->logicalIndexAt(pos);
    m_mouseCol = c >= 0 ? c : kCols - 1;
}

void Grid::leaveEvent(QEvent* e) {
    // No cell lies under a pointer that has left the grid.
    if (!m_buttonDown) {
        m_mouseRow = -1;
        m_mouseCol = -1;
    }
    QTableView::leaveEvent(e);
}

void Grid::userMoveTo(qint64 row, int col, bool extend, bool add) {
    const qint64 oldRow = m_row, oldRowSel = m_rowSel;
    const int oldCol = m_col, oldColSel = m_colSel;
    const auto oldSelected = m_selected;
    row = std::clamp<qint64>(row, Rows() > 1 ? 1 : 0, Rows() - 1);
    if (extend) {
        m_rowSel = row;
        m_colSel = byRow() ? kCols - 1 : col;
        if (row >= 1) selectRange(m_anchor >= 1 ? m_anchor : m_row, row, add);
    } else {
        if (add && row >= 1) {
            // The current row counts as selected until the user selects others.
            if (m_selected.empty() && m_row >= 1) selectOnly(m_row);
            toggleSelected(row);
        } else if (row >= 1) {
            selectOnly(row);
        }
        m_anchor = row;
        m_row = m_rowSel = row;
        m_col = byRow() ? 0 : col;
        m_colSel = byRow() ? kCols - 1 : col;
    }
    syncView();
    const qint64 v = viewRowOf(extend ? m_rowSel : m_row);
    if (v >= 0) scrollTo(m_store->index(int(v), extend ? m_colSel : m_col));
    currentMoved(oldRow, oldCol);
    if (oldRow != m_row || oldRowSel != m_rowSel || oldCol != m_col || oldColSel != m_colSel ||
        oldSelected != m_selected)
        Q_EMIT SelChange();
}

// ---------------------------------------------------------------- selected rows

void Grid::selectOnly(qint64 row) {
    m_selected.assign(1, {row, row});
}

void Grid::selectRange(qint64 a, qint64 b, bool add) {
    if (a > b) std::swap(a, b);
    if (!add) {
        m_selected.assign(1, {a, b});
        return;
    }
    // Merged with the ranges it touches.
    std::vector<std::pair<qint64, qint64>> out;
    bool placed = false;
    for (const auto& r : m_selected) {
        if (r.second + 1 < a) {
            out.push_back(r);
        } else if (b + 1 < r.first) {
            if (!placed) out.push_back({a, b});
            placed = true;
            out.push_back(r);
        } else {
            a = std::min(a, r.first);
            b = std::max(b, r.second);
        }
    }
    if (!placed) out.push_back({a, b});
    std::sort(out.begin(), out.end());
    m_selected.swap(out);
}

void Grid::toggleSelected(qint64 row) {
    if (!isRowSelected(row)) {
        selectRange(row, row, true);
        return;
    }
    std::vector<std::pair<qint64, qint64>> out;
    for (const auto& r : m_selected) {
        if (row < r.first || row > r.second) {
            out.push_back(r);
            continue;
        }
        if (r.first < row) out.push_back({r.first, row - 1});
        if (row < r.second) out.push_back({row + 1, r.second});
    }
    m_selected.swap(out);
}

bool Grid::isRowSelected(qint64 row) const {
    if (row < 1 || row >= Rows()) return false;
    if (m_selected.empty()) return row == m_row;
    auto it = std::upper_bound(m_selected.begin(), m_selected.end(),
                               std::pair<qint64, qint64>(row, std::numeric_limits<qint64>::max()));
    return it != m_selected.begin() && std::prev(it)->second >= row;
}

std::vector<qint64> Grid::selectedRows() const {
    std::vector<qint64> rows;
    auto shown = [this](qint64 r) { return isRowShown(r); };
    if (m_selected.empty()) {
        if (m_row >= 1 && m_row < Rows() && shown(m_row)) rows.push_back(m_row);
        return rows;
    }
    for (const auto& [first, last] : m_selected)
        for (qint64 r = first; r <= last && r < Rows(); ++r)
            if (shown(r)) rows.push_back(r);
    return rows;
}

void Grid::selectAllRows() {
    if (Rows() <= 1) return;
    m_selected.assign(1, {1, Rows() - 1});
    syncView();
}

void Grid::setDragSource(std::function<QMimeData*()> source) {
    m_dragSource = std::move(source);
}

void Grid::startDrag() {
    QMimeData* data = m_dragSource ? m_dragSource() : nullptr;
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // A finder never lets a drop move the user's files: copy or link only.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    drag->deleteLater();
}

// ---------------------------------------------------------------- sort indicator, tooltips

void Grid::setSortIndicator(int col, bool ascending) {
    checkCol(col);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

namespace {
// Whether a text fits a cell of this width, as the style draws it.
bool fitsWidth(const QWidget* w, const QString& text, int width) {
    const int margin = 2 * (w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1);
    qsizetype line = text.indexOf(QLatin1Char('\n'));
    return line < 0 && w->fontMetrics().horizontalAdvance(text) <= width - margin;
}
} // namespace

QString Grid::toolTipAt(const QPoint& pos) const {
    const QModelIndex i = indexAt(pos);
    if (!i.isValid()) return QString();
    const QString text = m_store->data(i, Qt::DisplayRole).toString();
    if (text.isEmpty() || fitsWidth(this, text, visualRect(i).width())) return QString();
    return text;
}

bool Grid::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(h->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), tip, viewport(), visualRect(indexAt(h->pos())));
        return true;
    }
    return QTableView::viewportEvent(e);
}

// ---------------------------------------------------------------- user input

void Grid::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    trackMouse(pos);
    m_buttonDown = true;
    m_pressAt = pos;
    const bool onRow = m_mouseRow >= 1 && m_mouseRow < Rows();
    const Qt::KeyboardModifiers mods = e->modifiers();
    m_pressRow = e->button() == Qt::LeftButton && onRow ? m_mouseRow : -1;
    // A press on one of several selected rows may start a drag of them all:
    // they stay selected until the release shows that it was a click.
    const bool several = m_selected.size() > 1 ||
                         (m_selected.size() == 1 && m_selected[0].first < m_selected[0].second);
    m_pressOnSelected = m_pressRow >= 1 && m_dragSource && several &&
                        !(mods & (Qt::ShiftModifier | Qt::ControlModifier)) &&
                        isRowSelected(m_pressRow);
    setFocus(Qt::MouseFocusReason);
    Q_EMIT MouseDown(e->button(), mods, pos.x(), pos.y());
    if (e->button() == Qt::LeftButton && onRow && !m_pressOnSelected)
        userMoveTo(m_mouseRow, m_mouseCol, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    e->accept();
}

void Grid::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
    m_doubleClicked = e->button() == Qt::LeftButton && m_mouseRow >= 1 && m_mouseRow < Rows();
}

void Grid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    trackMouse(pos);
    if ((e->buttons() & Qt::LeftButton) && m_buttonDown && m_dragSource && m_pressRow >= 1 &&
        (pos - m_pressAt).manhattanLength() >= QApplication::startDragDistance() &&
        isRowSelected(m_pressRow)) {
        // Rows dragged out: the drag takes the button's release.
        m_pressOnSelected = false;
        m_doubleClicked = false;
        m_pressRow = -1;
        startDrag();
        m_buttonDown = false;
        Q_EMIT MouseUp(Qt::LeftButton, e->modifiers(), pos.x(), pos.y());
        e->accept();
        return;
    }
    if ((e->buttons() & Qt::LeftButton) && m_buttonDown && !m_dragSource && m_mouseRow >= 1 &&
        m_mouseRow < Rows())
        userMoveTo(m_mouseRow, m_mouseCol, true, false);
    e->accept();
}

void Grid::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (m_pressOnSelected && e->button() == Qt::LeftButton) {
        // A click, no drag, on one of several selected rows: it alone.
        trackMouse(m_pressAt);
        if (m_mouseRow >= 1 && m_mouseRow < Rows())
            userMoveTo(m_mouseRow, m_mouseCol, false, false);
    }
    m_pressOnSelected = false;
    trackMouse(pos);
    Q_EMIT MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
    m_buttonDown = false;
    if (e->button() == Qt::LeftButton) Q_EMIT Click();
    if (m_doubleClicked && e->button() == Qt::LeftButton) {
        m_doubleClicked = false;
        Q_EMIT DblClick();
    }
    e->accept();
}

bool Grid::eventFilter(QObject* watched, QEvent* event) {
    if (watched != horizontalHeader()->viewport()) return QTableView::eventFilter(watched, event);
    static QPoint pressAt;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressAt = e->position().toPoint();
        trackHeaderMouse(pressAt);
        m_buttonDown = true;
        Q_EMIT MouseDown(e->button(), e->modifiers(), pressAt.x(),
                         pressAt.y());
        break;
    }
    case QEvent::MouseMove:
        if (!(static_cast<QMouseEvent*>(event)->buttons()))
            trackHeaderMouse(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        // A drag that resized a column is no click.
        const bool click = (pos - pressAt).manhattanLength() < 4;
        if (click) trackHeaderMouse(pos);
        Q_EMIT MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
        m_buttonDown = false;
        if (click && e->button() == Qt::LeftButton) Q_EMIT Click();
        break;
    }
    case QEvent::Leave:
        if (!m_buttonDown) m_mouseRow = m_mouseCol = -1;
        break;
    case QEvent::ToolTip: {
        // A heading cut short shows whole.
        auto* h = static_cast<QHelpEvent*>(event);
        QHeaderView* header = horizontalHeader();
        const int c = header->logicalIndexAt(h->pos());
        const QString text = c >= 0 ? m_store->m_header[c] : QString();
        if (c < 0 || text.isEmpty() || fitsWidth(header, text, header->sectionSize(c)))
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos(), text, header->viewport());
        return true;
    }
    default:
        break;
    }
    return false;
}

void Grid::keyPressEvent(QKeyEvent* e) {
    int keyCode = e->key();
    Q_EMIT KeyDown(keyCode, e->modifiers());
    if (keyCode == 0) {
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAllRows();
        e->accept();
        return;
    }
    if (Rows() <= 1) {
        QTableView::keyPressEvent(e);
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const qint64 from = extend ? m_rowSel : m_row;
    const int fromCol = extend ? m_colSel : m_col;
    qint64 v = std::max<qint64>(viewRowOf(std::max<qint64>(from, 1)), 0);
    const qint64 last = m_store->m_viewCount - 1;
    if (last < 0) return;
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)) - 1);
    int col = fromCol;
    switch (e->key()) {
    case Qt::Key_Up:
        v = std::max<qint64>(0, v - (from >= 1 ? 1 : 0));
        break;
    case Qt::Key_Down:
        v = std::min(last, v + (from >= 1 ? 1 : 0));
        break;
    case Qt::Key_PageUp:
        v = std::max<qint64>(0, v - page);
        break;
    case Qt::Key_PageDown:
        v = std::min(last, v + page);
        break;
    case Qt::Key_Home:
        if (e->modifiers() & Qt::ControlModifier || byRow())
            v = 0;
        else
            col = 0;
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier || byRow())
            v = last;
        else
            col = kCols - 1;
        break;
    case Qt::Key_Left:
        col = std::max(0, col - 1);
        break;
    case Qt::Key_Right:
        col = std::min(kCols - 1, col + 1);
        break;
    default:
        e->ignore();
        return;
    }
    userMoveTo(rowOfViewRow(v), col, extend, false);
    e->accept();
}

} // namespace pelto
