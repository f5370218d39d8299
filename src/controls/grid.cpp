#include "controls/grid.h"

#include "controls/arena.h"
#include "platform/sortorder.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace pelto {

namespace {
constexpr int kRowTwips = 240;
}

// The rows of the grid, and what of them the view knows. Rows sit in one
// vector in the grid's order, their texts in an arena; a cell that repeats
// the cell above it (the folder of a run of files) shares its text.
//
// The view sees only the rows that are shown. While painting is stopped,
// rows appended are announced when it resumes; anything else that changes
// rows (a sort, hiding, dropping) resets the view once, when it next may.
class GridStore : public QAbstractTableModel {
public:
    struct RowRec {
        StrRef cells[Grid::kCols];
        quint8 colour[Grid::kCols] = {};
        bool hidden = false;
    };

    explicit GridStore(Grid* grid) : m_grid(grid) { m_palette.push_back(kWindowBackground); }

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
            return m_arena.view(m_rows[r].cells[c]).toString();
        case Qt::TextAlignmentRole:
            return int(alignmentFlags(m_align[c]));
        case Qt::BackgroundRole: {
            const quint8 k = m_rows[r].colour[c];
            if (k == 0) return QVariant();
            return QBrush(toQColor(m_palette[k], Qt::white));
        }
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

    static Qt::Alignment alignmentFlags(int a) {
        switch (a) {
        case 4:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case 7:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
        }
    }

    bool frozen() const { return m_grid->m_frozen > 0; }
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
        if (!m_rows.empty()) {
            const StrRef above = m_rows.back().cells[col];
            if (m_arena.view(above) == text) return above;
        }
        return m_arena.add(text);
    }

    void append(const QStringView* cells, int count) {
        RowRec rec;
        for (int c = 0; c < Grid::kCols && c < count; ++c) rec.cells[c] = store(c, cells[c]);
        m_rows.push_back(rec);
        if (m_mapped) m_map.push_back(quint32(m_rows.size() - 1));
        const qint64 shown = m_mapped ? qint64(m_map.size()) : qint64(m_rows.size());
        if (!frozen() && !m_resetPending && shown == m_viewCount + 1) {
            beginInsertRows(QModelIndex(), int(m_viewCount), int(m_viewCount));
            ++m_viewCount;
            endInsertRows();
        }
    }

    // Brings the view up to date: announces appended rows, or resets it.
    void flush() {
        if (m_resetPending) {
            beginResetModel();
            rebuildMap();
            m_viewCount = m_mapped ? qint64(m_map.size()) : qint64(m_rows.size());
            m_resetPending = false;
            endResetModel();
            return;
        }
        const qint64 shown = m_mapped ? qint64(m_map.size()) : qint64(m_rows.size());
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
            if (!m_rows[i].hidden) m_map.push_back(quint32(i));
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

    Grid* m_grid;
    ChunkedVector<RowRec> m_rows;
    Arena m_arena;
    QString m_header[Grid::kCols];
    quint8 m_headerColour[Grid::kCols] = {};
    int m_align[Grid::kCols] = {1, 1, 1, 1, 1};
    std::vector<Colour> m_palette;
    std::vector<quint32> m_map;
    bool m_mapped = false;
    qint64 m_hiddenCount = 0;
    qint64 m_viewCount = 0;
    bool m_resetPending = false;
};

void GridStore::sort(int col, bool ascending) {
    const std::vector<quint32> order = sortedOrder(
        m_rows.size(), [this, col](size_t i) { return m_arena.view(m_rows[i].cells[col]); },
        ascending);
    ChunkedVector<RowRec> sorted;
    for (quint32 i : order) sorted.push_back(m_rows[i]);
    m_rows.swap(sorted);
}

// ---------------------------------------------------------------- Grid

Grid::Grid(QWidget* parent)
    : QTableView(parent), m_store(new GridStore(this)), m_colTwips(kCols, 1440) {
    setModel(m_store.get());
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(twipsToPixelsY(kRowTwips));
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(0);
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
    setModel(nullptr);
}

void Grid::checkRow(qint64 row) const {
    if (row < 0 || row >= Rows()) throw ControlError(30009, QStringLiteral("Invalid Row value"));
}

void Grid::checkCol(int col) const {
    if (col < 0 || col >= kCols) throw ControlError(30010, QStringLiteral("Invalid Col value"));
}

void Grid::AddItem(const QString& tabSeparated) {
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
    QStringView parts[kCols];
    for (int c = 0; c < count && c < kCols; ++c) parts[c] = cells[c];
    m_store->append(parts, std::min(count, int(kCols)));
}

QString Grid::TextMatrix(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    if (row == 0) return m_store->m_header[col];
    return m_store->m_arena.view(m_store->m_rows[size_t(row - 1)].cells[col]).toString();
}

QStringView Grid::cellText(qint64 row, int col) const {
    checkRow(row);
    checkCol(col);
    if (row == 0) return m_store->m_header[col];
    return m_store->m_arena.view(m_store->m_rows[size_t(row - 1)].cells[col]);
}

void Grid::prefetchRow(qint64 row) const {
    if (row < 1 || row >= Rows()) return;
    const GridStore::RowRec& rec = m_store->m_rows[size_t(row - 1)];
    for (const StrRef& cell : rec.cells)
        if (const void* p = m_store->m_arena.address(cell)) __builtin_prefetch(p);
}

void Grid::setTextMatrix(qint64 row, int col, const QString& text) {
    checkRow(row);
    checkCol(col);
    if (row == 0) {
        m_store->m_header[col] = text;
        if (!m_frozen)
            Q_EMIT m_store->headerDataChanged(Qt::Horizontal, col, col);
        else
            horizontalHeader()->viewport()->update();
        return;
    }
    m_store->m_rows[size_t(row - 1)].cells[col] = m_store->m_arena.add(text);
    const qint64 v = viewRowOf(row);
    if (!m_frozen && v >= 0) {
        const QModelIndex i = m_store->index(int(v), col);
        Q_EMIT m_store->dataChanged(i, i);
    }
}

qint64 Grid::Rows() const {
    return qint64(m_store->m_rows.size()) + 1;
}

void Grid::setRows(qint64 rows) {
    if (rows < 1)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    GridStore& s = *m_store;
    const size_t n = size_t(rows - 1);
    if (n == s.m_rows.size()) return;
    if (n < s.m_rows.size()) {
        for (size_t i = n; i < s.m_rows.size(); ++i) s.m_hiddenCount -= s.m_rows[i].hidden ? 1 : 0;
        s.m_rows.resize(n);
        if (n == 0) {
            s.m_rows.clear();
            s.m_arena.clear();
        }
        s.requestReset();
    } else {
        const QStringView none[1];
        while (s.m_rows.size() < n) s.append(none, 0);
    }
    const qint64 oldRow = m_row;
    const int oldCol = m_col;
    m_row = std::min(m_row, rows - 1);
    m_rowSel = std::min(m_rowSel, rows - 1);
    syncView();
    currentMoved(oldRow, oldCol);
}

void Grid::currentMoved(qint64 oldRow, int oldCol) {
    if (oldRow != m_row || oldCol != m_col) Q_EMIT RowColChange();
}

void Grid::setRow(qint64 row) {
    checkRow(row);
    const qint64 old = m_row;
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
    if (!m_frozen) m_store->flush();
    const int v = rowAt(0);
    return v < 0 ? 1 : rowOfViewRow(v);
}

void Grid::setTopRow(qint64 row) {
    checkRow(row);
    if (m_frozen) return;
    m_store->flush();
    qint64 v = viewRowOf(std::max<qint64>(row, 1));
    if (v < 0) return;
    scrollTo(m_store->index(int(v), 0), QAbstractItemView::PositionAtTop);
}

bool Grid::RowIsVisible(qint64 row) const {
    if (row == 0) return true;
    if (row < 0 || row >= Rows()) return false;
    if (m_store->m_rows[size_t(row - 1)].hidden) return false;
    if (!m_frozen) m_store->flush();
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

int Grid::ColAlignment(int col) const {
    checkCol(col);
    return m_store->m_align[col];
}

void Grid::setColAlignment(int col, int alignment) {
    checkCol(col);
    m_store->m_align[col] = alignment;
    if (!m_frozen) viewport()->update();
}

int Grid::RowHeight(qint64 row) const {
    checkRow(row);
    if (row == 0) return kRowTwips;
    return m_store->m_rows[size_t(row - 1)].hidden ? 0 : kRowTwips;
}

void Grid::setRowHeight(qint64 row, int twips) {
    checkRow(row);
    if (row == 0) return;
    auto& rec = m_store->m_rows[size_t(row - 1)];
    const bool hide = twips <= 0;
    if (rec.hidden == hide) return;
    rec.hidden = hide;
    m_store->m_hiddenCount += hide ? 1 : -1;
    m_store->m_resetPending = true;
    if (!m_frozen && !m_flushQueued) {
        // Hiding rows one by one would reset the view each time: do it once,
        // after the handler that hides them has run.
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                if (!m_frozen && m_store->m_resetPending) {
                    m_store->flush();
                    syncView();
                }
            },
            Qt::QueuedConnection);
    }
}

Colour Grid::CellBackColor() const {
    const quint8 k = m_row == 0 ? m_store->m_headerColour[m_col]
                                : m_store->m_rows[size_t(m_row - 1)].colour[m_col];
    return m_store->m_palette[k];
}

void Grid::setCellBackColor(Colour c) {
    const quint8 k = m_store->paletteIndex(c);
    if (m_row == 0) {
        m_store->m_headerColour[m_col] = k;
        return;
    }
    m_store->m_rows[size_t(m_row - 1)].colour[m_col] = k;
    const qint64 v = viewRowOf(m_row);
    if (!m_frozen && v >= 0) {
        const QModelIndex i = m_store->index(int(v), m_col);
        Q_EMIT m_store->dataChanged(i, i);
    }
}

void Grid::Sort(int how) {
    if (how != 1 && how != 2) return;
    if (m_store->m_rows.size() < 2) return;
    m_store->sort(m_col, how == 1);
    m_store->m_resetPending = true;
    if (!m_frozen) {
        m_store->flush();
        syncView();
    }
}

void Grid::setSelectionModeCode(int mode) {
    m_selectionMode = mode;
    setSelectionBehavior(mode == 1 ? QAbstractItemView::SelectRows
                                   : QAbstractItemView::SelectItems);
    syncView();
}

void Grid::Clear() {
    GridStore& s = *m_store;
    for (size_t i = 0; i < s.m_rows.size(); ++i)
        s.m_rows[i] = GridStore::RowRec{{}, {}, s.m_rows[i].hidden};
    s.m_arena.clear();
    for (int c = 0; c < kCols; ++c) {
        s.m_header[c].clear();
        s.m_headerColour[c] = 0;
    }
    s.requestReset();
    if (!m_frozen) Q_EMIT s.headerDataChanged(Qt::Horizontal, 0, kCols - 1);
}

void Grid::Refresh() {
    if (m_frozen) return;
    m_store->flush();
    viewport()->repaint();
    horizontalHeader()->viewport()->repaint();
}

void Grid::setMousePointer(int pointer) {
    m_mousePointer = pointer;
    if (pointer == 11)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void Grid::setRedraw(bool on) {
    if (!on) {
        if (m_frozen++ == 0) setUpdatesEnabled(false);
        return;
    }
    if (m_frozen == 0 || --m_frozen > 0) return;
    m_store->flush();
    Q_EMIT m_store->headerDataChanged(Qt::Horizontal, 0, kCols - 1);
    syncView();
    setUpdatesEnabled(true);
    viewport()->update();
}

void Grid::announce() {
    m_store->flush();
}

int Grid::Width() const {
    return m_designWidth > 0 ? m_designWidth : pixelsToTwipsX(width());
}

size_t Grid::memoryBytes() const {
    return m_store->m_rows.capacity() * sizeof(GridStore::RowRec) + m_store->m_arena.bytes() +
           m_store->m_map.capacity() * sizeof(quint32);
}

// Shows Row, Col, RowSel and ColSel in the view.
void Grid::syncView() {
    if (m_frozen) return;
    m_store->flush();
    QItemSelectionModel* sm = selectionModel();
    m_syncing = true;
    const qint64 lo = std::min(m_row, m_rowSel), hi = std::max(m_row, m_rowSel);
    const int cl = m_selectionMode == 1 ? 0 : std::min(m_col, m_colSel);
    const int ch = m_selectionMode == 1 ? kCols - 1 : std::max(m_col, m_colSel);
    QItemSelection sel;
    if (hi >= 1 && m_store->m_viewCount > 0) {
        // The view rows that lie between the two grid rows.
        qint64 vlo, vhi;
        if (!m_store->m_mapped) {
            vlo = std::max<qint64>(lo, 1) - 1;
            vhi = std::min<qint64>(hi - 1, m_store->m_viewCount - 1);
        } else {
            const auto& map = m_store->m_map;
            vlo = std::lower_bound(map.begin(), map.end(), quint32(std::max<qint64>(lo, 1) - 1)) -
                  map.begin();
            vhi = (std::upper_bound(map.begin(), map.end(), quint32(hi - 1)) - map.begin()) - 1;
        }
        if (vlo <= vhi) sel.select(m_store->index(int(vlo), cl), m_store->index(int(vhi), ch));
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

void Grid::userMoveTo(qint64 row, int col, bool extend) {
    const qint64 oldRow = m_row, oldRowSel = m_rowSel;
    const int oldCol = m_col, oldColSel = m_colSel;
    row = std::clamp<qint64>(row, Rows() > 1 ? 1 : 0, Rows() - 1);
    if (extend) {
        m_rowSel = row;
        m_colSel = m_selectionMode == 1 ? kCols - 1 : col;
    } else {
        m_row = m_rowSel = row;
        m_col = m_selectionMode == 1 ? 0 : col;
        m_colSel = m_selectionMode == 1 ? kCols - 1 : col;
    }
    syncView();
    const qint64 v = viewRowOf(extend ? m_rowSel : m_row);
    if (v >= 0) scrollTo(m_store->index(int(v), extend ? m_colSel : m_col));
    currentMoved(oldRow, oldCol);
    if (oldRow != m_row || oldRowSel != m_rowSel || oldCol != m_col || oldColSel != m_colSel)
        Q_EMIT SelChange();
}

void Grid::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    trackMouse(pos);
    m_buttonDown = true;
    setFocus(Qt::MouseFocusReason);
    Q_EMIT MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
    if (e->button() == Qt::LeftButton && m_mouseRow >= 1 && m_mouseRow < Rows())
        userMoveTo(m_mouseRow, m_mouseCol, e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

void Grid::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

void Grid::mouseMoveEvent(QMouseEvent* e) {
    trackMouse(e->position().toPoint());
    if ((e->buttons() & Qt::LeftButton) && m_buttonDown && m_mouseRow >= 1 && m_mouseRow < Rows())
        userMoveTo(m_mouseRow, m_mouseCol, true);
    e->accept();
}

void Grid::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    trackMouse(pos);
    Q_EMIT MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
    m_buttonDown = false;
    if (e->button() == Qt::LeftButton) Q_EMIT Click();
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
        Q_EMIT MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), pressAt.x(),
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
        Q_EMIT MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
        m_buttonDown = false;
        if (click && e->button() == Qt::LeftButton) Q_EMIT Click();
        break;
    }
    case QEvent::Leave:
        if (!m_buttonDown) m_mouseRow = m_mouseCol = -1;
        break;
    default:
        break;
    }
    return false;
}

void Grid::keyPressEvent(QKeyEvent* e) {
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
        if (e->modifiers() & Qt::ControlModifier || m_selectionMode == 1)
            v = 0;
        else
            col = 0;
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier || m_selectionMode == 1)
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
    userMoveTo(rowOfViewRow(v), col, extend);
    e->accept();
}

} // namespace pelto
