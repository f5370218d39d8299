// A text grid of one fixed header row and five columns, shown through a
// QTableView over compact row storage. Holds millions of rows.
#pragma once

#include "controls/common.h"

#include <QTableView>
#include <memory>

namespace pelto {

class GridStore;

class Grid : public QTableView {
    Q_OBJECT
public:
    explicit Grid(QWidget* parent = nullptr);
    static constexpr int kCols = 5;
    ~Grid() override;

    // Rows: the header row 0 and the data rows 1 to Rows() - 1.
    void AddItem(const QString& tabSeparated);
    // Appends a row from its cells as they are (a cell may hold a tab).
    void addRow(const QString* cells, int count);
    QString TextMatrix(qint64 row, int col) const;
    // The same text without a copy, valid until the grid next changes.
    QStringView cellText(qint64 row, int col) const;
    // Asks the processor to fetch a row's cells ahead of a pass over them.
    void prefetchRow(qint64 row) const;
    void setTextMatrix(qint64 row, int col, const QString& text);
    qint64 Rows() const;
    void setRows(qint64 rows);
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
    int ColAlignment(int col) const;
    void setColAlignment(int col, int alignment); // 1 left, 4 centred, 7 right
    int RowHeight(qint64 row) const;              // 0 hidden, else 240
    void setRowHeight(qint64 row, int twips);
    Colour CellBackColor() const;
    void setCellBackColor(Colour c); // the current cell (Row, Col)
    // Sorts every data row by column Col: 1 ascending, 2 descending. Cells
    // compare as numbers when both hold numbers, else as text without regard
    // to case; rows move whole; equal rows keep their order.
    void Sort(int how);
    void setSelectionModeCode(int mode); // 1: a click selects the whole row
    void Clear();
    void Refresh();
    void setMousePointer(int pointer); // 11 hourglass, 0 normal
    int MousePointer() const { return m_mousePointer; }
    void setRedraw(bool on);
    bool redraw() const { return m_frozen == 0; }
    // Tells the view of the rows added while painting is stopped, without
    // painting: its rows can then be clicked and sorted.
    void announce();
    int Width() const; // twips
    void setDesignWidth(int twips) { m_designWidth = twips; }

    // Where a grid row is drawn (viewport coordinates); empty when hidden.
    QRect rowRect(qint64 row) const;
    size_t memoryBytes() const;

Q_SIGNALS:
    void Click();
    void MouseDown(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void SelChange();
    void RowColChange();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GridStore;
    void checkRow(qint64 row) const;
    void checkCol(int col) const;
    void trackMouse(const QPoint& viewportPos);
    void trackHeaderMouse(const QPoint& headerPos);
    void userMoveTo(qint64 row, int col, bool extend);
    void currentMoved(qint64 oldRow, int oldCol);
    void syncView();
    qint64 viewRowOf(qint64 row) const; // -1 when hidden
    qint64 rowOfViewRow(qint64 viewRow) const;

    std::unique_ptr<GridStore> m_store;
    qint64 m_row = 0, m_rowSel = 0;
    int m_col = 0, m_colSel = 0;
    qint64 m_mouseRow = -1;
    int m_mouseCol = -1;
    int m_selectionMode = 0;
    int m_mousePointer = 0;
    int m_frozen = 0;
    int m_designWidth = 0;
    bool m_syncing = false;
    bool m_buttonDown = false;
    bool m_flushQueued = false;
    QVector<int> m_colTwips;
};

} // namespace pelto
