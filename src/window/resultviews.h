// The result views: sorting the grid by a header click, highlighting the
// node of the chosen row in the results tree, acting on results from either
// view (opening, showing in the file manager, copying, dragging out,
// exporting); and filter mode, which narrows the grid's shown rows by the
// boxes' terms without a new search.
#pragma once

#include "engine/resultstore.h"
#include "engine/walk.h"

#include "controls/treeview.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QMimeData;
class QTimer;

namespace pelto {

struct ExportRow;
struct MainControls;

class ResultViews : public QObject {
    Q_OBJECT
public:
    explicit ResultViews(MainControls& controls);

    // ---- the grid
    void FileGrid_Click();
    void FileGrid_MouseDown(Qt::MouseButton button);
    void FileGrid_MouseUp(Qt::MouseButton button);
    void FileGrid_SelChange();
    void FileGrid_RowColChange();
    void FileGrid_DblClick();
    // Enter opens the selected rows, Ctrl+C copies their paths, the Menu
    // key and Shift+F10 show the menu for them.
    void FileGrid_KeyDown(int& keyCode, Qt::KeyboardModifiers shift);
    // The grid's menu acts on the rows selected when it opened.
    void mFileGridOpen_Click();
    void mFileGridShow_Click();
    void mFileGridCopyPath_Click();
    void mFileGridCopyName_Click();
    void mFileGridExport_Click();
    // Open With acts on the current row; Move to Trash on the selected rows.
    void mFileGridOpenWith_Click();
    void mFileGridTrash_Click();
    // ---- the results tree
    void TreeViewResults_MouseDown(Qt::MouseButton button);
    void TreeViewResults_MouseUp(Qt::MouseButton button);
    void TreeViewResults_NodeClick(Node node);
    void TreeViewResults_Expand(Node node);
    void TreeViewResults_Collapse(Node node);
    // Results-tree labels cannot be edited.
    void TreeViewResults_BeforeLabelEdit(bool& cancel);
    void TreeViewResults_DblClick(Node node);
    void TreeViewResults_KeyDown(int& keyCode, Qt::KeyboardModifiers shift);
    void mTreeViewResultsOpen_Click();
    void mTreeViewResultsShow_Click();
    void mTreeViewResultsCopyPath_Click();
    void mTreeViewResultsCopyName_Click();
    void mTreeViewResultsOpenWith_Click();
    // Only a result's node (not the search's root or a folder that merely
    // holds results) goes to the Trash.
    void mTreeViewResultsTrash_Click();

    // A search starts: the grid emptied and headed, the results tree
    // emptied; the rows to come lie beneath `searchRoot`, their paths
    // abbreviated or not.
    void startResults(const QString& searchRoot, bool abbreviated);
    // The Line column: shown for a search of contents, else hidden. Hidden,
    // it keeps the width the user gave it for the next time it shows.
    void showLines(bool shown);
    // The Line column's width in twips, shown or not (0: none given yet,
    // and it shows as wide as Path); a width to show it with.
    int lineWidth() const;
    void setLineWidth(int twips);
    // The records the grid's rows and the results tree's nodes refer to,
    // for the search that startResults began (null: none).
    void setResultStore(const ResultStore* store);
    // The search's end: the rows sorted by the column chosen last.
    // Sorts the rows as the user last chose, on another thread when they are
    // many; `then` runs from the event loop once they are in order.
    void sortAsLastChosen(std::function<void()> then);
    // The full path of a grid row, a folder's ending in "/".
    QString fullPathOfRow(qint64 row) const;
    // What a drag of the grid's selected rows carries: their file URIs
    // (text/uri-list, the bytes of each path percent-encoded) and their
    // paths as text, one per line.
    QMimeData* selectionMimeData() const;
    // Saves the shown rows, in the grid's order, as CSV in `path`; a
    // failure is shown. Returns whether the file was written.
    bool exportResults(const QString& path);

    // ---- filter mode: the grid shows only the rows that pass the boxes'
    // terms, re-tested at a tick of the filter's half-second timer after
    // the boxes changed; the search's own terms come back when it ends.
    void CommandFilter_Click();
    // A box's text changed.
    void textChanged();
    // The date choice changed: in filter mode the rows are re-tested at once.
    void datesChanged();
    // A tick of the filter's timer (FilterTimer, every 500 ms while filter
    // mode is on): a pending change re-tests the rows, once however many
    // changes came since the last tick.
    void FilterTimer_Timer();
    // Tests give the ticks themselves (FilterTimer_Timer); the timer then
    // never starts.
    static void setFilterTicksByHand(bool byHand);
    bool filterMode() const { return m_filter.on; }
    // Whether a change waits for the next tick.
    bool filterPending() const { return m_filter.pending; }

    // ---- the views' state
    int sortCol() const { return m_sortCol; }
    bool sortAscending() const { return m_sortAscending; }
    const QString& quoteChar() const { return m_quoteChar; }
    const QString& highlightKey() const { return m_highlightKey; }
    const QString& gridOpenPath() const { return m_gridOpenPath; }
    const QString& resultsOpenKey() const { return m_resultsOpenKey; }
    // The rows the grid's menu acts on, as it opened last.
    const std::vector<qint64>& gridMenuRows() const { return m_gridMenuRows; }
    bool gridMouseDown() const { return m_gridMouseDown; }
    bool resultsRightDown() const { return m_resultsRightDown; }

Q_SIGNALS:
    // Results left the views (moved to the Trash): `count` rows.
    void resultsRemoved(qint64 count);

private:
    void gridClickHandling();
    void headerClick();
    void applySortRule();
    void showSortIndicator();
    void highlightNode(const QString& key);
    void openPath(const QString& path);
    void openPaths(const QStringList& paths);
    // Whether to go on opening `paths`: asks first when they are many.
    bool mayOpenAll(const QStringList& paths) const;
    void showGridMenu(bool atCurrentRow);
    void showResultsMenu(const Node& node, bool atNode);
    QStringList pathsOfRows(const std::vector<qint64>& rows, bool folderSlash) const;
    QString nameOfRow(qint64 row) const;
    ExportRow exportRowOf(qint64 row) const;
    void showFilterCount(qint64 shown);
    // Moves files and folders (a folder's path ends in "/") to the Trash
    // after one question, and takes what went out of the views.
    void trashPaths(QStringList paths);
    void removeFromViews(const QStringList& trashed);
    void filterPass();

    MainControls& m_ui;
    // How the rows' path column shows: abbreviated below the search's root, or whole.
    ResultTexts m_rowsTexts;
    const ResultStore* m_results = nullptr;
    int m_sortCol = 0;
    int m_lastCol = int(Column::Modified); // the last column shown
    int m_lineWidth = 0;                   // the Line column's, while hidden
    bool m_sortAscending = true;
    QString m_quoteChar = QStringLiteral("\"");
    QString m_highlightKey, m_gridOpenPath, m_resultsOpenKey;
    std::vector<qint64> m_gridMenuRows;
    bool m_gridMouseDown = false, m_resultsRightDown = false;
    // Filter mode: whether it is on, whether a change waits for a tick, and
    // the boxes' texts (ALL, NONE, ANY, minimum, maximum) as the search left
    // them.
    struct FilterMode {
        bool on = false;
        bool pending = false;
        QString saved[5];
        // The date choice: its index, the range's ticks and days.
        int savedChoice = 0;
        bool savedFrom = false, savedTo = false;
        QDate savedFromDay, savedToDay;
        // What the status bar's third panel told (what could not be read,
        // the bytes read) and its tooltip: the count of shown rows takes
        // the panel while filter mode runs.
        QString savedPanel, savedPanelTip;
    };
    FilterMode m_filter;
    QTimer* m_filterTimer;
    // From a search's start until its rows are sorted: nothing leaves the views.
    bool m_searching = false;
};

} // namespace pelto
