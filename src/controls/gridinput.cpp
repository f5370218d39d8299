// The grid's selection and the user's input: the mouse, the keys, dragging
// rows out, the header's clicks and the tooltips.
#include "controls/grid.h"

#include "controls/gridstore.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <vector>

namespace pelto {

// ---------------------------------------------------------------- user input

void Grid::trackMouse(const QPoint& pos) {
    // rowAt counts the view's rows, which skip hidden rows, so rowOfViewRow turns that count back
    // into a grid row.
    const int v = rowAt(pos.y());
    if (v >= 0) {
        m_mouseRow = rowOfViewRow(v);
    } else {
        // A point above the rows counts as the header row 0. A point below the last row gives
        // Rows(), one past the last data row, so the callers' checks of m_mouseRow < Rows() turn
        // it away.
        m_mouseRow = pos.y() < 0 ? 0 : Rows(); // beyond the last row
    }
    const int c = columnAt(pos.x());
    // A point right of the last column counts as the last column.
    m_mouseCol = c >= 0 ? c : kCols - 1;
}

void Grid::trackHeaderMouse(const QPoint& pos) {
    // Any point over the header lies in row 0.
    m_mouseRow = 0;
    const int c = horizontalHeader()->logicalIndexAt(pos);
    m_mouseCol = c >= 0 ? c : kCols - 1;
}

void Grid::leaveEvent(QEvent* e) {
    // No cell lies under a pointer that has left the grid.
    if (!m_buttonDown) {
        // While a button is held, the cell the pointer last crossed is kept, so a press that ends
        // outside the grid still reports a cell.
        m_mouseRow = -1;
        m_mouseCol = -1;
    }
    QTableView::leaveEvent(e);
}

void Grid::userMoveTo(qint64 row, int col, bool extend, bool add) {
    // The old state is kept so that SelChange fires only when the move changed something.
    const qint64 oldRow = m_row, oldRowSel = m_rowSel;
    const int oldCol = m_col, oldColSel = m_colSel;
    const auto oldSelected = m_selected;
    // With data rows, the row is held to 1 through Rows() - 1; with the header alone it becomes 0.
    // With Rows() = 5, a row of 9 becomes 4 and a row of 0 becomes 1.
    row = std::clamp<qint64>(row, Rows() > 1 ? 1 : 0, Rows() - 1);
    if (extend) {
        m_rowSel = row;
        m_colSel = byRow() ? kCols - 1 : col;
        // Shift selects from the anchor, or from the current row when no anchor was set. Row and
        // the anchor stay where they were, so further Shift moves reuse them.
        if (row >= 1) selectRange(m_anchor >= 1 ? m_anchor : m_row, row, add);
    } else {
        if (add && row >= 1) {
            // The current row counts as selected until the user selects others.
            if (m_selected.empty() && m_row >= 1) selectOnly(m_row);
            // Ctrl-click adds the row when it was not selected and takes it out when it was.
            toggleSelected(row);
        } else if (row >= 1) {
            selectOnly(row);
        }
        // Only a move without Shift sets the anchor, so the next Shift move extends from this row.
        m_anchor = row;
        m_row = m_rowSel = row;
        m_col = byRow() ? 0 : col;
        m_colSel = byRow() ? kCols - 1 : col;
    }
    syncView();
    // The view scrolls to the end that moved: the RowSel end under Shift. A hidden row gives -1
    // and no scroll.
    const qint64 v = viewRowOf(extend ? m_rowSel : m_row);
    if (v >= 0) scrollTo(m_store->index(int(v), extend ? m_colSel : m_col));
    currentMoved(oldRow, oldCol);
    // The ranges are compared too, because a Ctrl-click can toggle a row without moving Row or
    // Col.
    if (oldRow != m_row || oldRowSel != m_rowSel || oldCol != m_col || oldColSel != m_colSel ||
        oldSelected != m_selected)
        Q_EMIT SelChange();
}

// ---------------------------------------------------------------- selected rows

void Grid::selectOnly(qint64 row) {
    m_selected.assign(1, {row, row});
}

// m_selected stays sorted by first row, and its ranges never overlap or touch, because a range
// that touches another is merged into it.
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
        // Ranges that end before a - 1 are kept as they are. Ranges that start after b + 1 come
        // after the new range, and the new range goes in just before the first of them. Every
        // other range is absorbed. Given (1,2),(5,6),(9,9) and an added (3,4), the result is
        // (1,6),(9,9).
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
    // isRowSelected's binary search relies on this order.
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
        // The row is cut out of its range: toggling 5 in (3,7) leaves (3,4),(6,7), and toggling 3
        // leaves (4,7).
        if (r.first < row) out.push_back({r.first, row - 1});
        if (row < r.second) out.push_back({row + 1, r.second});
    }
    m_selected.swap(out);
}

bool Grid::isRowSelected(qint64 row) const {
    if (row < 1 || row >= Rows()) return false;
    // With nothing selected by the user, the current row alone counts as selected.
    if (m_selected.empty()) return row == m_row;
    // The search finds the first range starting after the row, so only the range before it can
    // hold the row. For (1,2),(5,8) and row 6, that range is (5,8), and 8 >= 6.
    auto it = std::upper_bound(m_selected.begin(), m_selected.end(),
                               std::pair<qint64, qint64>(row, std::numeric_limits<qint64>::max()));
    return it != m_selected.begin() && std::prev(it)->second >= row;
}

std::vector<qint64> Grid::selectedRows() const {
    std::vector<qint64> rows;
    auto shown = [this](qint64 r) { return isRowShown(r); };
    if (m_selected.empty()) {
        // Hidden rows, the header and rows beyond the end are left out.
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
    // Only the ranges change here: Row, RowSel and the anchor stay, and no SelChange is sent.
    m_selected.assign(1, {1, Rows() - 1});
    syncView();
}

void Grid::setDragSource(std::function<QMimeData*()> source) {
    m_dragSource = std::move(source);
}

void Grid::startDrag() {
    // A source that gives no data starts no drag.
    QMimeData* data = m_dragSource ? m_dragSource() : nullptr;
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // A finder never lets a drop move the user's files: copy or link only.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    // The QDrag is parented to the grid and is freed from the event loop after exec returns.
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
    // The text gets the focus frame's margin plus one pixel on each side.
    const int margin = 2 * (w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1);
    qsizetype line = text.indexOf(QLatin1Char('\n'));
    // A text with a line break never counts as fitting, so its tooltip always shows it whole.
    return line < 0 && w->fontMetrics().horizontalAdvance(text) <= width - margin;
}
} // namespace

QString Grid::toolTipAt(const QPoint& pos) const {
    const QModelIndex i = indexAt(pos);
    if (!i.isValid()) return QString();
    // A cell's own tip (a size as a person reads it), else a text cut short.
    const QString own = m_store->data(i, Qt::ToolTipRole).toString();
    // A cell's own tooltip text comes first and is shown even when the cell's text fits.
    if (!own.isEmpty()) return own;
    const QString text = m_store->data(i, Qt::DisplayRole).toString();
    if (text.isEmpty() || fitsWidth(this, text, visualRect(i).width())) return QString();
    return text;
}

bool Grid::viewportEvent(QEvent* e) {
    // The tooltip is handled whole here. Returning true keeps QTableView from showing a tip of its
    // own.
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
    // A press counts as on a row only for data rows, not for the header or the space below the
    // rows.
    const bool onRow = m_mouseRow >= 1 && m_mouseRow < Rows();
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Only a left press on a data row can later start a drag.
    m_pressRow = e->button() == Qt::LeftButton && onRow ? m_mouseRow : -1;
    // A press on one of several selected rows may start a drag of them all:
    // they stay selected until the release shows that it was a click.
    const bool several = m_selected.size() > 1 ||
                         (m_selected.size() == 1 && m_selected[0].first < m_selected[0].second);
    // A plain press on a row of a multi-row selection, when drags are allowed, leaves the
    // selection alone until the release.
    m_pressOnSelected = m_pressRow >= 1 && m_dragSource && several &&
                        !(mods & (Qt::ShiftModifier | Qt::ControlModifier)) &&
                        isRowSelected(m_pressRow);
    // The grid takes focus, so the keys that follow come here.
    setFocus(Qt::MouseFocusReason);
    // MouseDown goes out before the move, so its handlers still see the old Row.
    Q_EMIT MouseDown(e->button(), mods, pos.x(), pos.y());
    if (e->button() == Qt::LeftButton && onRow && !m_pressOnSelected)
        userMoveTo(m_mouseRow, m_mouseCol, mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    e->accept();
}

void Grid::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click first acts as a press. The flag then makes the release send DblClick after
    // Click.
    mousePressEvent(e);
    m_doubleClicked = e->button() == Qt::LeftButton && m_mouseRow >= 1 && m_mouseRow < Rows();
}

void Grid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    trackMouse(pos);
    // A drag needs the left button held since a press on a data row, a move of at least the
    // system's drag distance, and the pressed row still selected.
    if ((e->buttons() & Qt::LeftButton) && m_buttonDown && m_dragSource && m_pressRow >= 1 &&
        (pos - m_pressAt).manhattanLength() >= QApplication::startDragDistance() &&
        isRowSelected(m_pressRow)) {
        // Rows dragged out: the drag takes the button's release.
        m_pressOnSelected = false;
        m_doubleClicked = false;
        m_pressRow = -1;
        startDrag();
        m_buttonDown = false;
        // The drag takes the release, so MouseUp is sent here instead, with no Click and no
        // DblClick.
        Q_EMIT MouseUp(Qt::LeftButton, e->modifiers(), pos.x(), pos.y());
        e->accept();
        return;
    }
    // Without a drag source, moving with the left button held extends the selection as Shift does.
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
    // Every left release sends Click, including the end of a selection made by moving with the
    // button held.
    if (e->button() == Qt::LeftButton) Q_EMIT Click();
    if (m_doubleClicked && e->button() == Qt::LeftButton) {
        m_doubleClicked = false;
        Q_EMIT DblClick();
    }
    e->accept();
}

bool Grid::eventFilter(QObject* watched, QEvent* event) {
    // Only the header's viewport is handled here; events for any other object go to the base
    // class.
    if (watched != horizontalHeader()->viewport()) return QTableView::eventFilter(watched, event);
    // The press point is a function static, shared by every grid, and a release compares against
    // the last header press.
    static QPoint pressAt;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressAt = e->position().toPoint();
        trackHeaderMouse(pressAt);
        m_buttonDown = true;
        Q_EMIT MouseDown(e->button(), e->modifiers(), pressAt.x(), pressAt.y());
        break;
    }
    case QEvent::MouseMove:
        // Hovering with no button tracks the column. During a column resize, the pressed column
        // stays.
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
        // The heading's full text is shown, not the shortened form its column draws.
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
    // Header events other than tooltips still reach the header, so sorting clicks and resizes keep
    // working.
    return false;
}

void Grid::keyPressEvent(QKeyEvent* e) {
    int keyCode = e->key();
    // A handler that sets keyCode to 0 takes the key, and the grid does nothing more with it.
    Q_EMIT KeyDown(keyCode, e->modifiers());
    if (keyCode == 0) {
        e->accept();
        return;
    }
    // Select-all is checked after KeyDown, so a handler can take it first.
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
    // Moves are counted in view rows, so they skip hidden rows. A header or hidden current row
    // starts from view row 0.
    qint64 v = std::max<qint64>(viewRowOf(std::max<qint64>(from, 1)), 0);
    // When no row is shown, the keys move nothing.
    const qint64 last = m_store->m_viewCount - 1;
    if (last < 0) return;
    // A page is one row fewer than the viewport holds, and at least one: 400 pixels of 20-pixel
    // rows gives 19.
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)) - 1);
    int col = fromCol;
    switch (e->key()) {
    case Qt::Key_Up:
        // From the header row, Up and Down do not step: they land on the first shown row.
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
        // Ctrl, or row selection mode, makes Home and End go to the first or last row instead of
        // the first or last column.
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
        // Other keys are ignored, so they pass on to the parent widget.
        e->ignore();
        return;
    }
    // A key never toggles rows the way Ctrl-click does: Ctrl reaches userMoveTo only as a jump.
    userMoveTo(rowOfViewRow(v), col, extend, false);
    e->accept();
}

} // namespace pelto
