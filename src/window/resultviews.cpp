/*
 * Drives the results grid and the results tree of the main window. Clicks, keys and context menus
 * on either view open, reveal, copy, Open With or trash results, and grid clicks keep the matching
 * tree node highlighted. Grid rows map to ResultStore records through recordOfRow, so paths,
 * names, filter tests and exported fields come from the records' bytes rather than the shown text.
 * Filter mode saves the criteria boxes and date choice, reruns the criteria over every row on a
 * 500 ms timer while the text changes, and restores everything when finished.
 */
#include "window/resultviews.h"

#include "controls/grid.h"
#include "engine/criteria.h"
#include "platform/platform.h"
#include "window/codes.h"
#include "window/desktop.h"
#include "window/maincontrols.h"
#include "window/module1.h"
#include "window/openwith.h"
#include "window/resultexport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pelto {

namespace {
constexpr Colour kHighlight = RGB(192, 224, 255);
constexpr Colour kWhite = RGB(255, 255, 255);
const QColor kFilterYellow(240, 219, 125);
// Size and time each have a shown column and a hidden raw column. The raw one sorts, and the sort
// indicator is drawn on the shown one.
constexpr int kSizeCol = int(Column::Size);         // the size as shown
constexpr int kRawSizeCol = int(Column::SizeBytes); // hidden, which sorts and filters
constexpr int kTimeCol = int(Column::Modified);     // the last shown
constexpr int kRawTimeCol = int(Column::ModifiedTime); // hidden, which sorts
// Keeps the hidden columns hidden.
void hideRawColumns(Grid* g) {
    // Any raw column found with a width above 0 is narrowed back to 0. This runs on clicks and on
    // row or column changes.
    for (const int c : {kRawSizeCol, kRawTimeCol})
        if (g->ColWidth(c) > 0) g->setColWidth(c, 0);
}
// More results than this open only when the user says so.
constexpr qsizetype kOpenWithoutAsking = 10;
// The most paths a message names; the rest are counted.
constexpr qsizetype kPathsNamed = 20;

// A path as it is copied: a folder's without its closing "/".
QString withoutSlash(QString path) {
    // The root "/" keeps its slash because its size is 1.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

void copyLines(const QStringList& lines) {
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// The last name of a path ("c.txt" of "/a/b/c.txt", "b" of "/a/b/").
QString lastName(const QString& path) {
    const QString p = withoutSlash(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

// The timer is only started in filter mode. Each tick applies pending text changes.
ResultViews::ResultViews(MainControls& controls) : m_ui(controls), m_filterTimer(new QTimer(this)) {
    m_filterTimer->setObjectName(QStringLiteral("FilterTimer"));
    m_filterTimer->setInterval(500);
    connect(m_filterTimer, &QTimer::timeout, this, &ResultViews::FilterTimer_Timer);
}

void ResultViews::setResultStore(const ResultStore* store) {
    m_results = store;
    // The grid gets the store together with the row texts (abbreviation and search root) that
    // startResults set.
    m_ui.FileGrid->setResultSource(store, m_rowsTexts);
    m_ui.TreeViewResults->setResultSource(store);
}

QString ResultViews::fullPathOfRow(qint64 row) const {
    const Grid* g = m_ui.FileGrid;
    // Without a store, or for a row with no record, the path is empty.
    const ResultStore::Index rec = m_results ? g->recordOfRow(row) : -1;
    if (rec >= 0) {
        // The record's own path: no text is parsed back.
        const std::string p = m_results->fullPath(rec);
        QString path = decodeName(p.data(), qsizetype(p.size()));
        // Folders get a closing '/'. openPath reads it as a folder, and trashPaths uses it as the
        // prefix of what lies beneath.
        if (m_results->isFolder(rec)) path += QLatin1Char('/');
        return path;
    }
    return QString(); // every row of a search is a record's
}

// ---------------------------------------------------------------- the grid

void ResultViews::FileGrid_Click() {
    gridClickHandling();
}

void ResultViews::gridClickHandling() {
    Grid* g = m_ui.FileGrid;
    hideRawColumns(g);
    // The current row follows the selection's row and is scrolled to the top when out of view.
    g->setRow(g->RowSel());
    if (!g->RowIsVisible(g->Row())) g->setTopRow(g->Row());
    const qint64 mouseRow = g->MouseRow();
    // Mouse row 0 is the heading, and a click there sorts.
    if (mouseRow == 0) {
        headerClick();
    } else {
        // While a button is held, the data row under the mouse becomes current.
        if (m_gridMouseDown && mouseRow >= 1 && mouseRow < g->Rows()) g->setRow(mouseRow);
        // A non-empty first cell marks a result row, whose tree node is then highlighted.
        if (!g->TextMatrix(g->Row(), 0).isEmpty() && mouseRow < g->Rows())
            highlightNode(fullPathOfRow(g->Row()));
    }
    g->setCol(0);
    // The selection spans from column 0 to m_lastCol, which is the line column when shown and the
    // time column otherwise.
    g->setColSel(m_lastCol);
}

void ResultViews::headerClick() {
    Grid* g = m_ui.FileGrid;
    const int col = std::max(0, g->MouseCol());
    g->setCol(col);
    g->setColSel(col);
    // sortedBy maps the clicked column to the column that sorts it, such as size to its hidden raw
    // bytes. A second click on the same heading therefore flips the order.
    g->setCol(int(sortedBy(gridColumn(g->Col()))));
    if (g->Col() == m_sortCol) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortCol = g->Col();
        m_sortAscending = true;
    }
    applySortRule();
}

void ResultViews::applySortRule() {
    m_ui.FileGrid->Sort(m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    showSortIndicator();
}

void ResultViews::showSortIndicator() {
    // The hidden raw size and time sort for the size and time shown.
    const int shown = m_sortCol == kRawSizeCol   ? kSizeCol
                      : m_sortCol == kRawTimeCol ? kTimeCol
                                                 : m_sortCol;
    m_ui.FileGrid->setSortIndicator(shown, m_sortAscending);
}

void ResultViews::startResults(const QString& searchRoot, bool abbreviated) {
    // A new search drops the old store pointer; setResultStore attaches the new one.
    m_rowsTexts = ResultTexts(abbreviated, searchRoot);
    m_results = nullptr;
    Grid* grid = m_ui.FileGrid;
    grid->Clear();
    grid->setRows(1);
    // Only the heading row remains, filled with each grid column's alignment and heading.
    for (int c = 0; c < kGridColumns; ++c) {
        grid->setColAlignment(c, columnSpec(gridColumn(c)).alignment);
        grid->setTextMatrix(0, c, m_rowsTexts.heading(gridColumn(c)));
    }
    m_ui.TreeViewResults->Nodes.Clear();
    // m_searching stays true until the background sort at the end finishes, and Trash stays
    // disabled meanwhile.
    m_searching = true;
}

void ResultViews::sortAsLastChosen(std::function<void()> then) {
    Grid* g = m_ui.FileGrid;
    g->setCol(m_sortCol);
    // The callback clears m_searching only once the sort is done, so `then` sees the sorted grid.
    g->sortInBackground(m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder,
                        [this, then = std::move(then)] {
                            m_searching = false;
                            if (then) then();
                        });
    showSortIndicator();
    g->setCol(0);
    g->setColSel(m_lastCol);
}

void ResultViews::showLines(bool shown) {
    Grid* g = m_ui.FileGrid;
    constexpr int kLineCol = int(Column::Line);
    // Showing the line column restores its last width, or takes the path column's width the first
    // time. Hiding it remembers the width.
    if (shown && g->ColWidth(kLineCol) == 0) {
        g->setColWidth(kLineCol, m_lineWidth > 0 ? m_lineWidth : g->ColWidth(int(Column::Path)));
    } else if (!shown && g->ColWidth(kLineCol) > 0) {
        m_lineWidth = g->ColWidth(kLineCol);
        g->setColWidth(kLineCol, 0);
    }
    m_lastCol = shown ? kLineCol : kTimeCol;
}

int ResultViews::lineWidth() const {
    const int shown = m_ui.FileGrid->ColWidth(int(Column::Line));
    // While the column is hidden, the remembered width is reported instead.
    return shown > 0 ? shown : m_lineWidth;
}

void ResultViews::setLineWidth(int twips) {
    // Negative widths become 0. A shown column is resized at once, while a hidden one only has its
    // width remembered.
    m_lineWidth = std::max(twips, 0);
    if (m_lineWidth > 0 && m_ui.FileGrid->ColWidth(int(Column::Line)) > 0)
        m_ui.FileGrid->setColWidth(int(Column::Line), m_lineWidth);
}

void ResultViews::highlightNode(const QString& key) {
    TreeView* tv = m_ui.TreeViewResults;
    // The previous highlight, if its node still exists, gets back the colour stored in its Tag, or
    // white when the Tag is empty.
    if (Module1::NodeExists(tv, m_highlightKey)) {
        Node old = tv->Nodes(m_highlightKey);
        const QVariant tag = old.Tag();
        old.setBackColor(tag.isValid() && !tag.toString().isEmpty() ? Colour(tag.toUInt())
                                                                    : kWhite);
    }
    // A key not in the tree leaves m_highlightKey as it was.
    if (!key.isEmpty() && tv->Nodes.contains(key)) {
        Node n = tv->Nodes(key);
        n.EnsureVisible();
        n.setBackColor(kHighlight);
        m_highlightKey = key;
    }
}

void ResultViews::FileGrid_MouseDown(Qt::MouseButton button) {
    m_gridMouseDown = true;
    // A right press first makes the row under the mouse current, so the menu acts on the clicked
    // row.
    if (button == Qt::RightButton) gridClickHandling();
}

void ResultViews::FileGrid_MouseUp(Qt::MouseButton button) {
    // The menu opens on release.
    if (button == Qt::RightButton) showGridMenu(false);
    m_gridMouseDown = false;
}

void ResultViews::showGridMenu(bool atCurrentRow) {
    Grid* g = m_ui.FileGrid;
    // Row 0 is the heading and gets no menu.
    if (g->Row() <= 0) return;
    m_gridOpenPath = fullPathOfRow(g->Row());
    // The rows are taken now, so later selection changes do not alter what the menu items act on.
    // With no selection, the current row is used alone.
    m_gridMenuRows = g->selectedRows();
    if (m_gridMenuRows.empty()) m_gridMenuRows.push_back(g->Row());
    m_ui.mFileGridTrash->setEnabled(!m_searching);
    if (!atCurrentRow) {
        m_ui.popupMenu(m_ui.mFileGrid);
        return;
    }
    // Beneath the current row, scrolled into sight.
    if (!g->RowIsVisible(g->Row())) g->setTopRow(g->Row());
    const QRect r = g->rowRect(g->Row());
    // The menu opens 20 pixels in from the row's left edge, at its bottom. An invalid rect falls
    // back to the viewport's corner.
    const QPoint at = r.isValid() ? QPoint(r.left() + 20, r.bottom()) : QPoint(0, 0);
    m_ui.popupMenuAt(m_ui.mFileGrid, g->viewport()->mapToGlobal(at));
}

void ResultViews::FileGrid_DblClick() {
    Grid* g = m_ui.FileGrid;
    if (g->Row() <= 0) return;
    openPaths(pathsOfRows(g->selectedRows(), true));
}

void ResultViews::FileGrid_KeyDown(int& keyCode, Qt::KeyboardModifiers shift) {
    Grid* g = m_ui.FileGrid;
    if (isEnterKey(keyCode, shift)) {
        if (g->Row() > 0) openPaths(pathsOfRows(g->selectedRows(), true));
    } else if (isCopyKey(keyCode, shift)) {
        if (g->Row() > 0) copyLines(pathsOfRows(g->selectedRows(), false));
    } else if (isMenuKey(keyCode, shift)) {
        showGridMenu(true);
    } else {
        return;
    }
    // Handled keys are zeroed so the grid does not act on them as well.
    keyCode = 0;
}

// folderSlash keeps a folder's '/' for opening, where it marks a folder. Without it, the paths are
// copied as plain paths.
QStringList ResultViews::pathsOfRows(const std::vector<qint64>& rows, bool folderSlash) const {
    QStringList paths;
    paths.reserve(qsizetype(rows.size()));
    for (qint64 r : rows) {
        const QString p = fullPathOfRow(r);
        paths << (folderSlash ? p : withoutSlash(p));
    }
    return paths;
}

QString ResultViews::nameOfRow(qint64 row) const {
    const ResultStore::Index rec = m_results ? m_ui.FileGrid->recordOfRow(row) : -1;
    // A row with no record falls back to the text shown in its Name cell.
    if (rec < 0) return m_ui.FileGrid->TextMatrix(row, int(Column::Name));
    return m_rowsTexts.cell(*m_results, rec, Column::Name);
}

QMimeData* ResultViews::selectionMimeData() const {
    const QStringList paths = pathsOfRows(m_ui.FileGrid->selectedRows(), false);
    if (paths.isEmpty()) return nullptr;
    QByteArray uris;
    // Each URI in text/uri-list ends in CRLF. The plain text holds the paths one per line.
    for (const QString& p : paths) uris += fileUri(p) + "\r\n";
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uris);
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

void ResultViews::FileGrid_SelChange() {
    // While a button is held, selection changes are skipped here. Otherwise, as with keys, they go
    // through the same handling as a click.
    if (!m_gridMouseDown) gridClickHandling();
}

void ResultViews::FileGrid_RowColChange() {
    hideRawColumns(m_ui.FileGrid);
}

// ---------------------------------------------------------------- the results tree

void ResultViews::TreeViewResults_MouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton) m_resultsRightDown = true;
}

void ResultViews::TreeViewResults_MouseUp(Qt::MouseButton) {
    m_resultsRightDown = false;
}

void ResultViews::TreeViewResults_NodeClick(Node node) {
    // Only a right click opens the menu; a left click just selects.
    if (!m_resultsRightDown) return;
    showResultsMenu(node, false);
    // The menu took the button's release.
    m_resultsRightDown = false;
}

namespace {
// A node that stands for a result: a file's, or a folder's that is a result
// itself; not the search's root, whatever its picture.
bool isResultNode(const Node& node) {
    // The expanded bit is masked off, so an opened folder result still matches. A file's picture
    // is compared whole.
    const int picture = node.Image() & ~kPictureExpandedBit;
    // A node with no parent is the search's root and never a result.
    return node.Parent() && (node.Image() == kPictureFile || picture == kPictureFolderResult);
}
} // namespace

void ResultViews::showResultsMenu(const Node& node, bool atNode) {
    m_resultsOpenKey = node.Key();
    m_ui.mTreeViewResultsTrash->setEnabled(!m_searching && isResultNode(node));
    if (!atNode) {
        m_ui.popupMenu(m_ui.mTreeViewResults);
        return;
    }
    TreeView* t = m_ui.TreeViewResults;
    Node shown = node;
    shown.EnsureVisible();
    const QRect r = t->nodeRect(node);
    const QPoint at = r.isValid() ? QPoint(r.left() + 20, r.bottom()) : QPoint(0, 0);
    m_ui.popupMenuAt(m_ui.mTreeViewResults, t->viewport()->mapToGlobal(at));
}

void ResultViews::TreeViewResults_DblClick(Node node) {
    openPath(node.Key());
}

void ResultViews::TreeViewResults_KeyDown(int& keyCode, Qt::KeyboardModifiers shift) {
    const Node node = m_ui.TreeViewResults->SelectedItem();
    if (isEnterKey(keyCode, shift)) {
        if (node) openPath(node.Key());
    } else if (isCopyKey(keyCode, shift)) {
        if (node) copyLines({withoutSlash(node.Key())});
    } else if (isMenuKey(keyCode, shift)) {
        if (node) showResultsMenu(node, true);
    } else {
        return;
    }
    keyCode = 0;
}

void ResultViews::TreeViewResults_Expand(Node node) {
    Module1::toggleExpandedPicture(node);
}

void ResultViews::TreeViewResults_Collapse(Node node) {
    Module1::toggleExpandedPicture(node);
}

void ResultViews::TreeViewResults_BeforeLabelEdit(bool& cancel) {
    // Labels are never edited.
    cancel = true;
}

// ---------------------------------------------------------------- opening

void ResultViews::mFileGridOpen_Click() {
    openPaths(pathsOfRows(m_gridMenuRows, true));
}

void ResultViews::mFileGridShow_Click() {
    showInFileManager(pathsOfRows(m_gridMenuRows, true), this);
}

void ResultViews::mFileGridCopyPath_Click() {
    copyLines(pathsOfRows(m_gridMenuRows, false));
}

void ResultViews::mFileGridCopyName_Click() {
    QStringList names;
    for (qint64 r : m_gridMenuRows) names << nameOfRow(r);
    copyLines(names);
}

void ResultViews::mTreeViewResultsOpen_Click() {
    openPath(m_resultsOpenKey);
}

void ResultViews::mTreeViewResultsShow_Click() {
    if (!m_resultsOpenKey.isEmpty()) showInFileManager({m_resultsOpenKey}, this);
}

void ResultViews::mTreeViewResultsCopyPath_Click() {
    if (!m_resultsOpenKey.isEmpty()) copyLines({withoutSlash(m_resultsOpenKey)});
}

void ResultViews::mTreeViewResultsCopyName_Click() {
    if (!m_resultsOpenKey.isEmpty()) copyLines({lastName(m_resultsOpenKey)});
}

// Open With acts on the rows Open would open, and asks first as Open does.
void ResultViews::mFileGridOpenWith_Click() {
    const QStringList paths = pathsOfRows(m_gridMenuRows, true);
    if (mayOpenAll(paths)) openWith(paths, m_ui.FileGrid->window());
}

void ResultViews::mTreeViewResultsOpenWith_Click() {
    if (!m_resultsOpenKey.isEmpty()) openWith({m_resultsOpenKey}, m_ui.TreeViewResults->window());
}

bool ResultViews::mayOpenAll(const QStringList& paths) const {
    // Up to 10 paths open without asking; 11 or more need a yes.
    return paths.size() <= kOpenWithoutAsking ||
           askYesNo(QStringLiteral("Open all %1 selected results?").arg(paths.size()));
}

void ResultViews::openPaths(const QStringList& paths) {
    if (!mayOpenAll(paths)) return;
    for (const QString& p : paths) openPath(p);
}

void ResultViews::openPath(const QString& path) {
    if (path.isEmpty()) return;
    // A closing '/' marks a folder, which is shown in the file manager. Anything else is opened
    // with its program.
    const bool folder = path.endsWith(QLatin1Char('/'));
    if (openWithDesktop(path, folder)) return;
    showMessage(folder ? QStringLiteral("The file manager could not show ") + path
                       : QStringLiteral("No program could open ") + path);
}

// ---------------------------------------------------------------- the Trash

void ResultViews::mFileGridTrash_Click() {
    if (!m_searching) trashPaths(pathsOfRows(m_gridMenuRows, true));
}

void ResultViews::mTreeViewResultsTrash_Click() {
    const Node node = m_ui.TreeViewResults->Nodes.find(m_resultsOpenKey);
    if (!m_searching && node && isResultNode(node)) trashPaths({m_resultsOpenKey});
}

void ResultViews::trashPaths(QStringList paths) {
    // What lies beneath a folder that goes goes with it.
    std::sort(paths.begin(), paths.end());
    // std::unique removes only adjacent duplicates, which the sort has put together.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    QStringList items;
    for (const QString& p : paths)
        if (items.isEmpty() || !items.last().endsWith(QLatin1Char('/')) ||
            !p.startsWith(items.last()))
            items << p;
    if (items.isEmpty()) return;
    if (!askYesNo(items.size() == 1
                      ? QStringLiteral("Move 1 item to the Trash?")
                      : QStringLiteral("Move %1 items to the Trash?").arg(items.size())))
        return;
    QStringList trashed, failed;
    for (const QString& p : items) {
        QString reason;
        // The Trash gets each path without a folder's slash. Failures are listed with the reason
        // given.
        if (moveToTrash(withoutSlash(p), &reason))
            trashed << p;
        else
            failed << withoutSlash(p) + QStringLiteral(" (") + reason + QLatin1Char(')');
    }
    // Only the moved paths, with their slashes, are removed from the views.
    removeFromViews(trashed);
    if (failed.isEmpty()) return;
    QString text = failed.size() == 1 ? QStringLiteral("This could not be moved to the Trash:")
                                      : QStringLiteral("These could not be moved to the Trash:");
    // At most 20 failures are named: 25 failures end in "and 5 more".
    for (qsizetype i = 0; i < failed.size() && i < kPathsNamed; ++i)
        text += QLatin1Char('\n') + failed[i];
    if (failed.size() > kPathsNamed)
        text += QStringLiteral("\nand %1 more").arg(failed.size() - kPathsNamed);
    showMessage(text);
}

void ResultViews::removeFromViews(const QStringList& trashed) {
    if (trashed.isEmpty()) return;
    Grid* g = m_ui.FileGrid;
    TreeView* tree = m_ui.TreeViewResults;
    // The trashed paths as bytes, folders ending in "/", and the folders
    // that hold them.
    std::unordered_set<std::string> gone, holders;
    for (const QString& p : trashed) {
        const QByteArray bytes = encodeName(p);
        gone.insert(bytes.toStdString());
        // `holders` gets each trashed path's parent folder with its closing '/': "/a/b/" and
        // "/a/c" both give "/a/".
        const QByteArray held = bytes.endsWith('/') ? bytes.chopped(1) : bytes;
        holders.insert(held.left(held.lastIndexOf('/') + 1).toStdString());
    }
    // The rows that went: a trashed result, or one beneath a trashed folder.
    // Each folder of the store is asked about once.
    enum : char { kUnknown, kNo, kHolds, kBeneath };
    std::unordered_map<ResultStore::FolderIndex, char> folderState;
    // Walks up from f until it reaches a folder with a known state or the top, then sets the
    // states from the top down, so each folder is worked out once. A known ancestor passes on only
    // kBeneath, because kHolds concerns its own children and not deeper folders.
    auto stateOf = [&](ResultStore::FolderIndex f) {
        std::vector<ResultStore::FolderIndex> chain;
        char state = kUnknown;
        for (ResultStore::FolderIndex at = f; at != ResultStore::kNoFolder;
             at = m_results->folderParent(at)) {
            if (const auto it = folderState.find(at); it != folderState.end()) {
                state = it->second == kBeneath ? kBeneath : kNo;
                break;
            }
            chain.push_back(at);
        }
        // From the top down: beneath once a trashed folder is on the way.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::string& path = m_results->folderPathCached(*it);
            char own = state == kBeneath || gone.count(path) ? kBeneath
                       : holders.count(path)                 ? kHolds
                                                             : kNo;
            folderState[*it] = own;
            state = own;
        }
        return folderState[f];
    };
    std::vector<qint64> rows;
    std::unordered_map<ResultStore::FolderIndex, qint64> removedIn; // rows by holding folder
    for (qint64 r = 1; r < g->Rows(); ++r) {
        const ResultStore::Index rec = m_results ? g->recordOfRow(r) : -1;
        if (rec < 0) {
            // A row with no record is compared by its whole path's bytes.
            if (gone.count(encodeName(fullPathOfRow(r)).toStdString())) rows.push_back(r);
            continue;
        }
        const ResultStore::FolderIndex f = m_results->folder(rec);
        const char state = stateOf(f);
        bool went = state == kBeneath;
        // In a holding folder, a row goes only when its own path was trashed: the folder path plus
        // its name, plus '/' for a folder.
        if (state == kHolds) {
            std::string path = m_results->folderPathCached(f);
            path += m_results->name(rec);
            if (m_results->isFolder(rec)) path += '/';
            went = gone.count(path) != 0;
        }
        if (!went) continue;
        rows.push_back(r);
        // Rows are counted by their folder for the tree counts below.
        ++removedIn[f];
    }
    // The results tree: the counts of the folders above shrink, the trashed
    // nodes go, and so do folders left with nothing beneath.
    std::unordered_map<ResultStore::FolderIndex, qint64> removedBelow;
    // Each removal is added to its folder and to every folder above it.
    for (const auto& [f, n] : removedIn)
        for (ResultStore::FolderIndex at = f; at != ResultStore::kNoFolder;
             at = m_results->folderParent(at))
            removedBelow[at] += n;
    std::vector<std::pair<QString, qint64>> counted; // folder keys, the deepest first
    for (const auto& [f, n] : removedBelow) {
        const std::string path = m_results->folderPath(f);
        counted.emplace_back(decodeName(path.data(), qsizetype(path.size())), n);
    }
    // A child's path is longer than its parent's, so longest-first puts deeper folders first.
    std::sort(counted.begin(), counted.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [key, n] : counted) {
        const Node node = tree->Nodes.find(key);
        if (!node) continue;
        const qint64 count = tree->count(node);
        // Only a node with a count of 0 or more is updated, and the count is clamped at 0.
        if (count >= 0) tree->setCount(node, std::max<qint64>(0, count - n));
    }
    // Tree keys are full paths with a folder's '/', so trashed nodes are found by their paths.
    for (const QString& p : trashed)
        if (const Node node = tree->Nodes.find(p)) tree->Nodes.Remove(node);
    // A folder node left with no children and a count of 0 is removed, unless it is the root or a
    // result. Going deepest first means an emptied parent is checked after its child has gone.
    for (const auto& [key, n] : counted) {
        const Node node = tree->Nodes.find(key);
        if (node && node.Parent() && node.Children() == 0 && tree->count(node) == 0 &&
            !isResultNode(node))
            tree->Nodes.Remove(node);
    }
    // Rows are removed last, because the loops above looked rows up by their old numbers.
    g->removeRows(rows);
    if (m_filter.on) {
        qint64 shown = 0;
        // In filter mode the shown count is taken again over the remaining rows.
        for (qint64 r = 1; r < g->Rows(); ++r) shown += g->isRowShown(r);
        showFilterCount(shown);
    }
    Q_EMIT resultsRemoved(qint64(rows.size()));
}

// ---------------------------------------------------------------- export

void ResultViews::mFileGridExport_Click() {
    const QString path = askSaveFileName(m_ui.FileGrid->window(), QStringLiteral("Export Results"),
                                         QDir::home().filePath(QStringLiteral("results.csv")));
    if (!path.isEmpty()) exportResults(path);
}

ExportRow ResultViews::exportRowOf(qint64 row) const {
    const Grid* g = m_ui.FileGrid;
    const ResultStore::Index rec = m_results ? g->recordOfRow(row) : -1;
    ExportRow out;
    if (rec < 0) return out; // every row of a search is a record's
    // From the record's bytes, the paths whole: the path column may be
    // abbreviated.
    const ResultFields fields = ResultFields::of(*m_results, rec);
    for (size_t f = 0; f < std::size(kExportColumns); ++f)
        out.fields[f] = ResultTexts().cell(kExportColumns[f], fields);
    return out;
}

bool ResultViews::exportResults(const QString& path) {
    Grid* g = m_ui.FileGrid;
    std::vector<qint64> rows; // the shown rows: in filter mode, those that pass
    for (qint64 r = 1; r < g->Rows(); ++r)
        if (g->isRowShown(r)) rows.push_back(r);
    QProgressDialog progress(QStringLiteral("Exporting results..."), QStringLiteral("Cancel"), 0,
                             int(std::min<size_t>(rows.size(), INT_MAX)), g->window());
    progress.setWindowTitle(QStringLiteral("Export Results"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only when the export takes more than half a second.
    progress.setMinimumDuration(500);
    QString reason;
    const int err = writeResultsCsv(
        path, qint64(rows.size()), [&](qint64 i) { return exportRowOf(rows[size_t(i)]); },
        [&](qint64 done) {
            progress.setValue(int(std::min<qint64>(done, INT_MAX)));
            return !progress.wasCanceled();
        },
        &reason);
    if (err == 0) return true;
    // A cancel shows no message.
    if (err != kExportCancelled)
        showMessage(QStringLiteral("The results could not be exported: ") + errorDescription(err) +
                    QStringLiteral(" (") + path + QStringLiteral(": ") + reason + QLatin1Char(')'));
    return false;
}

// ---------------------------------------------------------------- filter mode

namespace {
// Shared by every ResultViews. When set, filter mode does not start the timer, and passes come
// only from datesChanged or direct FilterTimer_Timer calls.
bool g_filterTicksByHand = false;
} // namespace

void ResultViews::setFilterTicksByHand(bool byHand) {
    g_filterTicksByHand = byHand;
}

void ResultViews::CommandFilter_Click() {
    MainControls& f = m_ui;
    QLineEdit* boxes[5] = {f.TextAND, f.TextNOT, f.TextOR, f.TextMin, f.TextMax};
    auto paintYellow = [&] {
        for (QLineEdit* b : boxes) {
            QPalette p = b->palette();
            p.setColor(QPalette::Base, kFilterYellow);
            p.setColor(QPalette::Text, Qt::black); // typed text stays dark on the light colour
            b->setPalette(p);
        }
    };
    if (!m_filter.on) {
        // The date choice starts at any time too, and comes back at the end.
        m_filter.savedChoice = f.ComboModified->currentIndex();
        m_filter.savedFrom = f.CheckModifiedFrom->isChecked();
        m_filter.savedTo = f.CheckModifiedTo->isChecked();
        m_filter.savedFromDay = f.DateModifiedFrom->date();
        m_filter.savedToDay = f.DateModifiedTo->date();
        // Filtering starts with no date limit.
        f.ComboModified->setCurrentIndex(int(DateChoice::AnyTime));
        m_filter.on = true;
        f.CommandFilter->setText(QStringLiteral("&Finished"));
        f.CommandBegin->setEnabled(false);
        // Box texts are saved in the order of `boxes` and put back in that order at the end.
        for (int i = 0; i < 5; ++i) m_filter.saved[i] = boxes[i]->text();
        // Emptied, the boxes pass every row; each box this changes counts
        // as a change for the next tick.
        for (QLineEdit* b : boxes) b->clear();
        paintYellow();
        // Status panel 3 shows the filter count during filter mode, so its text and tooltip are
        // saved here and restored at the end.
        m_filter.savedPanel = f.statusBar->panelText(3);
        m_filter.savedPanelTip = f.statusBar->panelLabel(3)->toolTip();
        // At the start every row passes, which is all rows but the heading.
        showFilterCount(f.FileGrid->Rows() - 1);
        if (!g_filterTicksByHand) m_filterTimer->start();
    } else {
        m_filter.on = false;
        m_filter.pending = false;
        m_filterTimer->stop();
        f.CommandFilter->setText(QStringLiteral("&Filter"));
        f.CommandBegin->setEnabled(true);
        Grid* g = f.FileGrid;
        // Drawing is off while every row is shown again.
        g->setRedraw(false);
        for (qint64 i = 1; i < g->Rows(); ++i) g->setRowShown(i, true);
        g->setRedraw(true);
        for (int i = 0; i < 5; ++i) boxes[i]->setText(m_filter.saved[i]);
        f.DateModifiedFrom->setDate(m_filter.savedFromDay);
        f.DateModifiedTo->setDate(m_filter.savedToDay);
        f.CheckModifiedFrom->setChecked(m_filter.savedFrom);
        f.CheckModifiedTo->setChecked(m_filter.savedTo);
        f.ComboModified->setCurrentIndex(m_filter.savedChoice);
        // The boxes take the palette's own colours again, whatever the scheme.
        for (QLineEdit* b : boxes) b->setPalette(QPalette());
        f.statusBar->setPanelText(3, m_filter.savedPanel);
        f.statusBar->setPanelToolTip(3, m_filter.savedPanelTip);
    }
    f.TextAND->setFocus(Qt::OtherFocusReason);
}

void ResultViews::textChanged() {
    // Text edits only mark a pass as pending, and the next tick runs it, so typing costs at most
    // one pass every 500 ms.
    if (m_filter.on) m_filter.pending = true;
}

void ResultViews::datesChanged() {
    // Date changes filter at once.
    if (m_filter.on) filterPass();
}

void ResultViews::FilterTimer_Timer() {
    if (m_filter.on && m_filter.pending) filterPass();
}

void ResultViews::filterPass() {
    MainControls& f = m_ui;
    Grid* g = f.FileGrid;
    g->setRedraw(false);
    // The boxes cannot change during the pass: take their terms once.
    SearchCriteria criteria =
        SearchCriteria::fromTexts(f.TextAND->text(), f.TextNOT->text(), f.TextOR->text(),
                                  f.TextMin->text(), f.TextMax->text());
    // The date range is worked out at the moment of the pass.
    criteria.modified = Module1::chosenDates(f, QDateTime::currentSecsSinceEpoch());
    const qint64 rows = g->Rows();
    qint64 shownRows = 0;
    for (qint64 i = 1; i < rows; ++i) {
        // Sorted rows lie anywhere in memory: ask for them a little ahead.
        g->prefetchRow(i + 16);
        const ResultStore::Index rec = m_results ? g->recordOfRow(i) : -1;
        if (rec >= 0) {
            // The typed record: its name's bytes, its size and time. A size
            // that could not be read fails every bound.
            const std::string_view name = m_results->name(rec);
            const bool folder = m_results->isFolder(rec);
            const bool sized = folder || m_results->sizeKnown(rec);
            const EntryMetadata meta = m_results->metadata(rec);
            const bool shown = criteria.passesMetadata(sized ? &meta : nullptr) &&
                               criteria.passesNameBytes(name.data(), qsizetype(name.size()));
            g->setRowShown(i, shown);
            shownRows += shown;
            continue;
        }
        // For a row with no record, the size is the raw size cell's leading digits: "4096" gives
        // 4096, and an empty cell gives 0.
        const QStringView raw = g->cellText(i, kRawSizeCol);
        std::uint64_t size = 0;
        for (QChar c : raw) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
            size = size * 10 + (c.unicode() - '0');
        }
        const EntryMetadata meta{size};
        const bool shown = criteria.passesName(g->cellText(i, 0)) && criteria.passesMetadata(&meta);
        g->setRowShown(i, shown);
        shownRows += shown;
    }
    g->setRedraw(true);
    g->Refresh();
    // A tick with no change since this pass then does nothing.
    m_filter.pending = false;
    showFilterCount(shownRows);
}

void ResultViews::showFilterCount(qint64 shown) {
    // Rows() - 1 leaves out the heading row.
    m_ui.statusBar->setPanelText(3, groupedNumber(shown) + QStringLiteral(" of ") +
                                        groupedNumber(m_ui.FileGrid->Rows() - 1) +
                                        QStringLiteral(" shown"));
}

} // namespace pelto
