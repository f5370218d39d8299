// The result views: sorting by a header click, highlighting the node of the
// row in the results tree, opening results; and filter mode.
#include "window/formmain.h"
#include "window/module1.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "window/desktop.h"
#include "platform/platform.h"
#include "engine/criteria.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace pelto {

namespace {
// Background of the results-tree node that matches the grid's current row; highlightNode puts back
// the node's own colour from its Tag, or kWhite when the Tag is empty.
constexpr Colour kHighlight = RGB(192, 224, 255);
constexpr Colour kWhite = RGB(255, 255, 255);
const QColor kFilterYellow(240, 219, 125);
} // namespace

// Joins the path (column 2) and the name (column 0), adding "/" for a "[Dir]" row so that openPath
// treats it as a folder. An abbreviated path starts with "/.../" in place of searchRoot: with
// searchRoot "/home/u/" and "/.../a/x", mid(5) gives "a/x", so the result is "/home/u/a/x".
QString FormMain::fullPathOfRow(qint64 row) const {
    QString path = FileGrid->TextMatrix(row, 2) + FileGrid->TextMatrix(row, 0);
    if (FileGrid->TextMatrix(row, 1) == QLatin1String("[Dir]")) path += QLatin1Char('/');
    if (abbreviated) path = searchRoot + path.mid(5); // after the "/.../"
    return path;
}

void FormMain::FileGrid_Click() {
    gridClickHandling();
}

// Column 4 stays at width 0. The current row follows the selection and is scrolled into view.
// Mouse row 0 is the header, which sorts; any other row highlights its node.
void FormMain::gridClickHandling() {
    Grid* g = FileGrid;
    g->setColWidth(4, 0);
    g->setRow(g->RowSel());
    if (!g->RowIsVisible(g->Row())) g->setTopRow(g->Row());
    const qint64 mouseRow = g->MouseRow();
    if (mouseRow == 0) {
        headerClick();
    } else {
        // While the button is down, the row under the pointer wins over the selection, but only if
        // it is a data row.
        if (gridMouseDown && mouseRow >= 1 && mouseRow < g->Rows()) g->setRow(mouseRow);
        if (!g->TextMatrix(g->Row(), 0).isEmpty() && mouseRow < g->Rows())
            highlightNode(fullPathOfRow(g->Row()));
    }
    // Columns 0 to 3 are selected, so the whole visible row shows as selected.
    g->setCol(0);
    g->setColSel(3);
}

void FormMain::headerClick() {
    Grid* g = FileGrid;
    // MouseCol can be negative outside the columns; it is clamped to the first column.
    const int col = std::max(0, g->MouseCol());
    g->setCol(col);
    g->setColSel(col);
    // Size (column 3) sorts on column 4, the hidden size in bytes that filterPass also reads.
    if (g->Col() == 3) g->setCol(4);
    // A second click on the same column reverses the order; a new column starts ascending.
    if (g->Col() == sortCol) {
        sortAscending = !sortAscending;
    } else {
        sortCol = g->Col();
        sortAscending = true;
    }
    applySortRule();
}

void FormMain::highlightNode(const QString& key) {
    TreeView* tv = TreeViewResults;
    if (Module1::NodeExists(tv, highlightKey)) {
        Node old = tv->Nodes(highlightKey);
        const QVariant tag = old.Tag();
        old.setBackColor(tag.isValid() && !tag.toString().isEmpty() ? Colour(tag.toUInt())
                                                                    : kWhite);
    }
    // An empty or unknown key leaves no node highlighted, yet highlightKey keeps the old key,
    // which has already been restored.
    if (!key.isEmpty() && tv->Nodes.contains(key)) {
        Node n = tv->Nodes(key);
        n.EnsureVisible();
        n.setBackColor(kHighlight);
        highlightKey = key;
    }
}

void FormMain::FileGrid_MouseDown(int button) {
    gridMouseDown = true;
    // A right press makes the row under the pointer current before MouseUp opens the menu on it.
    if (button == 2) gridClickHandling();
}

void FormMain::FileGrid_MouseUp(int button) {
    if (button == 2 && FileGrid->Row() > 0) {
        gridOpenPath = fullPathOfRow(FileGrid->Row());
        popupMenu(mFileGrid);
    }
    gridMouseDown = false;
}

void FormMain::FileGrid_SelChange() {
    // Keyboard moves arrive here; during a mouse press, the click handling has already run.
    if (!gridMouseDown) gridClickHandling();
}

void FormMain::FileGrid_RowColChange() {
    if (FileGrid->ColWidth(4) > 0) FileGrid->setColWidth(4, 0);
}

void FormMain::TreeViewResults_MouseDown(int button) {
    if (button == 2) resultsRightDown = true;
}

void FormMain::TreeViewResults_MouseUp(int) {
    resultsRightDown = false;
}

void FormMain::TreeViewResults_NodeClick(Node node) {
    // The menu opens only between a right press and its release.
    if (!resultsRightDown) return;
    resultsOpenKey = node.Key();
    popupMenu(mTreeViewResults);
    // The menu took the button's release.
    resultsRightDown = false;
}

void FormMain::mFileGridOpen_Click() {
    openPath(gridOpenPath);
}
void FormMain::mTreeViewResultsOpen_Click() {
    openPath(resultsOpenKey);
}

void FormMain::openPath(const QString& path) {
    if (path.isEmpty()) return;
    // A trailing "/" marks a folder, whether it comes from fullPathOfRow or from a results-tree
    // key.
    const bool folder = path.endsWith(QLatin1Char('/'));
    if (openWithDesktop(path, folder)) return;
    showMessage(folder ? QStringLiteral("The file manager could not show ") + path
                       : QStringLiteral("No program could open ") + path);
}

// ---------------------------------------------------------------- filter mode

void FormMain::CommandFilter_Click() {
    QLineEdit* boxes[5] = {TextAND, TextNOT, TextOR, TextMin, TextMax};
    QLineEdit* painted[5] = {TextAND, TextOR, TextNOT, TextMin, TextMax};
    auto paint = [&](const QColor& c) {
        for (QLineEdit* b : painted) {
            QPalette p = b->palette();
            p.setColor(QPalette::Base, c);
            b->setPalette(p);
        }
    };
    // The caption tells the mode. Entering filter mode saves the search terms and clears the boxes
    // for filter terms; leaving it shows every row again and brings the saved terms back.
    if (CommandFilter->text() == QLatin1String("&Filter")) {
        filterOn = 1;
        CommandFilter->setText(QStringLiteral("&Finished"));
        CommandBegin->setEnabled(false);
        savedAnd = TextAND->text();
        savedNot = TextNOT->text();
        savedOr = TextOR->text();
        savedMin = TextMin->text();
        savedMax = TextMax->text();
        for (QLineEdit* b : boxes) b->clear();
        paint(kFilterYellow);
        TextAND->setFocus(Qt::OtherFocusReason);
    } else {
        filterOn = 0;
        CommandFilter->setText(QStringLiteral("&Filter"));
        CommandBegin->setEnabled(true);
        FileGrid->setRedraw(false);
        // Height 0 hides a row and 240 shows it, so resetting every row undoes the filter.
        for (qint64 i = 1; i < FileGrid->Rows(); ++i) FileGrid->setRowHeight(i, 240);
        FileGrid->setRedraw(true);
        TextAND->setText(savedAnd);
        TextNOT->setText(savedNot);
        TextOR->setText(savedOr);
        TextMin->setText(savedMin);
        TextMax->setText(savedMax);
        paint(Qt::white);
        TextAND->setFocus(Qt::OtherFocusReason);
    }
}

void FormMain::filterPass() {
    Grid* g = FileGrid;
    g->setRedraw(false);
    // The boxes cannot change during the pass: take their terms once.
    const PreparedCriteria criteria(TextAND->text(), TextNOT->text(), TextOR->text());
    const SizeBounds bounds(TextMin->text(), TextMax->text());
    const qint64 rows = g->Rows();
    for (qint64 i = 1; i < rows; ++i) {
        // Sorted rows lie anywhere in memory: ask for them a little ahead.
        g->prefetchRow(i + 16);
        // Reads the leading digits of column 4, stopping at the first non-digit, so "4200" gives
        // 4200 and an empty cell gives 0.
        const QStringView raw = g->cellText(i, 4);
        std::uint64_t size = 0;
        for (QChar c : raw) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
            size = size * 10 + (c.unicode() - '0');
        }
        const bool shown = criteria.matches(g->cellText(i, 0)) && bounds.contains(size);
        // A hidden row is kept with height 0, so a later pass with other terms can show it again.
        g->setRowHeight(i, shown ? 240 : 0);
    }
    g->setRedraw(true);
    g->Refresh();
    // Marks the grid as matching the current filter terms.
    filterDirty = 0;
}

} // namespace pelto
