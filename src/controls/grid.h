// A text grid of one fixed header row and the result columns, shown through a
// QTableView over compact row storage. Holds millions of rows.
//
// A data row either holds its own texts (AddItem, addRow, setTextMatrix) or
// names a record of a result store, whose texts are made when they are
// shown, sorted or asked for (appendResultRows): four bytes a row.
#pragma once

#include "controls/common.h"
#include "engine/resultstore.h"
#include "engine/walk.h"

#include <QTableView>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMimeData;

namespace pelto {

class GridStore;

// RowHeight values: a shown row, and a hidden one (see setRowShown).
constexpr int kRowHeightShown = 240;
constexpr int kRowHeightHidden = 0;
// The background of a folder row's first four cells.
constexpr Colour kFolderRowBackColor = RGB(224, 224, 255);

class Grid : public QTableView, public ControlPainting {
    Q_OBJECT
public:
    // A heading as its column shows it: shortened in the middle when it is
    // wider than the column, so a path keeps its start and its end.
    QString headingShown(int col, const QString& text) const;
    explicit Grid(QWidget* parent = nullptr);
    static constexpr int kCols = kGridColumns;
    // The most data rows a grid holds.
    static constexpr qint64 kMaxDataRows = 0x3FFFFFFF;
    ~Grid() override;

    // Rows: the header row 0 and the data rows 1 to Rows() - 1.
    void AddItem(const QString& tabSeparated);
    // Appends a row from its cells as they are (a cell may hold a tab).
    void addRow(const QString* cells, int count);

    // Rows made from the records of a result store. The store must keep
    // the records of the rows until the grid is cleared (Clear, Rows = 1)
    // or given another source; `texts` says how the path column shows.
    void setResultSource(const ResultStore* store, ResultTexts texts);
    const ResultStore* resultSource() const;
    // Appends one row for each record from `from` up to but not including
    // `to`, in store order, announced as addRow announces a row.
    void appendResultRows(ResultStore::Index from, ResultStore::Index to);
    // The record a data row shows, or -1 for a row of plain texts.
    ResultStore::Index recordOfRow(qint64 row) const;

    QString TextMatrix(qint64 row, int col) const;
    // The same text without a copy, valid until the grid next changes; for
    // a record's row, also only until cellText is called four times more.
    QStringView cellText(qint64 row, int col) const;
    // Asks the processor to fetch a row's cells ahead of a pass over them.
    void prefetchRow(qint64 row) const;
    void setTextMatrix(qint64 row, int col, const QString& text);
    qint64 Rows() const;
    void setRows(qint64 rows);
    // Takes the given data rows out; the rows below move up. The current
    // row becomes the one that took the first removed row's place (or the
    // last), alone selected.
    void removeRows(std::vector<qint64> rows);
    int Cols() const { return kCols; }

    qint64 Row() const { return m_row; }
    void setRow(qint64 row);
    int Col() const { return m_col; }
    void setCol(int col);
    qint64 RowSel() const { return m_rowSel; }
    void setRowSel(qint64 row);
    int ColSel() const { return m_colSel; }
    void setColSel(int col);
    qint64 TopRow() const;
    void setTopRow(qint64 row);
    bool RowIsVisible(qint64 row) const;
    qint64 MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    int ColWidth(int col) const; // twips; 0 for a hidden column
    void setColWidth(int col, int twips);
    Qt::Alignment ColAlignment(int col) const;
    void setColAlignment(int col, Qt::Alignment alignment);
    // Whether a data row is shown. A hidden row (filter mode hides rows) is
    // not painted, cannot be selected or reached by the keys, and is left
    // out of selectedRows(); it keeps its place and comes back where it was.
    bool isRowShown(qint64 row) const;
    void setRowShown(qint64 row, bool shown);
    // The same as a height: kRowHeightShown, or kRowHeightHidden (0) for a
    // hidden row; any height above 0 shows the row.
    int RowHeight(qint64 row) const;
    void setRowHeight(qint64 row, int twips) { setRowShown(row, twips > 0); }
    Colour CellBackColor() const;
    void setCellBackColor(Colour c); // the current cell (Row, Col)
    // Sorts every data row by column Col. Cells compare as
    // numbers when both hold numbers, else as text without regard to case,
    // then with it; rows move whole; equal rows keep their order.
    void Sort(Qt::SortOrder order);
    // Sort(order), done on another thread when the rows are many records' (a
    // sort by name of a million takes a third of a second): the rows keep their
    // order and can be clicked meanwhile, then move at once. `then` runs
    // afterwards from the event loop, also when the grid sorted at once.
    // Until then the source's records must stay as they are; whatever
    // changes the rows first waits for the sort (settleSort).
    void sortInBackground(Qt::SortOrder order, std::function<void()> then);
    bool sorting() const;
    // Waits for a sort in the background and puts the rows in its order.
    void settleSort();
    // The fewest rows sorted in the background.
    static constexpr size_t kBackgroundSortRows = 20000;
    // Empties every cell's text and colour, header row included; rows made
    // from records become rows of empty texts, and the grid has no source.
    void Clear();
    void Refresh();
    // Tells the view of the rows added while painting is stopped, without
    // painting: its rows can then be clicked and sorted.
    void announce();
    int Width() const; // twips
    void setDesignWidth(int twips) { m_designWidth = twips; }

    // ---- the rows the user selected: Ctrl-click adds or takes away a row,
    // Shift-click and Shift+arrows select from the row clicked last, Ctrl+A
    // every row. Row and RowSel go on as before; setting Row to a row outside
    // the selection selects that row alone, and a sort keeps only Row.
    // The selected data rows that are shown, in grid order; Row alone when
    // the user selected none.
    std::vector<qint64> selectedRows() const;
    bool isRowSelected(qint64 row) const;
    void selectAllRows();
    // Rows dragged out of the grid: `source` gives the data of the selected
    // rows when a drag starts from one of them. None: no drag starts.
    void setDragSource(std::function<QMimeData*()> source);
    // Shows which column the rows are sorted by, and which way.
    void setSortIndicator(int col, bool ascending);
    // The text a tooltip shows at a point of the viewport: a size cell's size
    // in Kb, Mb or Gb; the whole text of a cell that does not fit its column;
    // else empty.
    QString toolTipAt(const QPoint& viewportPos) const;

    // Where a grid row is drawn (viewport coordinates); empty when hidden.
    QRect rowRect(qint64 row) const;
    size_t memoryBytes() const;

Q_SIGNALS:
    void Click();
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void SelChange();
    void RowColChange();
    // A double click on a data row, after its Click.
    void DblClick();
    // A key went down; a handler that uses it sets `keyCode` to 0. Qt key
    // codes; `shift` as the mouse events give it.
    void KeyDown(int& keyCode, Qt::KeyboardModifiers shift);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void catchUp() override;

private:
    friend class GridStore;
    void checkRow(qint64 row) const;
    void checkCol(int col) const;
    void trackMouse(const QPoint& viewportPos);
    void trackHeaderMouse(const QPoint& headerPos);
    // A move by the user's hand: `extend` (Shift) selects from the anchor,
    // `add` (Ctrl) keeps what was selected.
    void userMoveTo(qint64 row, int col, bool extend, bool add);
    void currentMoved(qint64 oldRow, int oldCol);
    void syncView();
    void rowsReordered();
    // Whether a click selects whole rows (QAbstractItemView::SelectRows).
    bool byRow() const { return selectionBehavior() == QAbstractItemView::SelectRows; }
    qint64 viewRowOf(qint64 row) const; // -1 when hidden
    qint64 rowOfViewRow(qint64 viewRow) const;
    // The user's selection, as ranges of grid rows (first, last), in order.
    void selectOnly(qint64 row);
    void selectRange(qint64 a, qint64 b, bool add);
    void toggleSelected(qint64 row);
    void startDrag();

    std::unique_ptr<GridStore> m_store;
    struct PendingSort;
    std::unique_ptr<PendingSort> m_pendingSort;
    qint64 m_row = 0, m_rowSel = 0;
    int m_col = 0, m_colSel = 0;
    qint64 m_mouseRow = -1;
    int m_mouseCol = -1;
    int m_designWidth = 0;
    bool m_syncing = false;
    bool m_buttonDown = false;
    bool m_flushQueued = false;
    QVector<int> m_colTwips;
    std::vector<std::pair<qint64, qint64>> m_selected;
    qint64 m_anchor = 0; // where Shift selects from
    std::function<QMimeData*()> m_dragSource;
    QPoint m_pressAt;
    qint64 m_pressRow = -1;         // the data row a left button went down on
    bool m_pressOnSelected = false; // the press may start a drag of the selection
    bool m_doubleClicked = false;
};

} // namespace pelto
