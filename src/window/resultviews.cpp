#include "window/resultviews.h"

#include "controls/grid.h"
#include "engine/criteria.h"
#include "platform/platform.h"
#include "window/codes.h"
#include "window/desktop.h"
#include "window/maincontrols.h"
#include "window/module1.h"
#include "window/resultexport.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace pelto {

namespace {
constexpr Colour kHighlight = RGB(192, 224, 255);
constexpr Colour kWhite = RGB(255, 255, 255);
const QColor kFilterYellow(240, 219, 125);
constexpr int kSizeCol = int(Column::Size);         // the size as shown
constexpr int kRawSizeCol = int(Column::SizeBytes); // hidden, which sorts and filters
// More results than this open only when the user says so.
constexpr qsizetype kOpenWithoutAsking = 10;

// A path as it is copied: a folder's without its closing "/".
QString withoutSlash(QString path) {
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

ResultViews::ResultViews(MainControls& controls) : m_ui(controls), m_filterTimer(new QTimer(this)) {
    m_filterTimer->setObjectName(QStringLiteral("FilterTimer"));
    m_filterTimer->setInterval(500);
    connect(m_filterTimer, &QTimer::timeout, this, &ResultViews::FilterTimer_Timer);
}

void ResultViews::setResultStore(const ResultStore* store) {
    m_results = store;
    m_ui.FileGrid->setResultSource(store, m_rowsTexts);
    m_ui.TreeViewResults->setResultSource(store);
}

QString ResultViews::fullPathOfRow(qint64 row) const {
    const Grid* g = m_ui.FileGrid;
    const ResultStore::Index rec = m_results ? g->recordOfRow(row) : -1;
    if (rec >= 0) {
        // The record's own path: no text is parsed back.
        const std::string p = m_results->fullPath(rec);
        QString path = decodeName(p.data(), qsizetype(p.size()));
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
    g->setColWidth(kRawSizeCol, 0);
    g->setRow(g->RowSel());
    if (!g->RowIsVisible(g->Row())) g->setTopRow(g->Row());
    const qint64 mouseRow = g->MouseRow();
    if (mouseRow == 0) {
        headerClick();
    } else {
        if (m_gridMouseDown && mouseRow >= 1 && mouseRow < g->Rows()) g->setRow(mouseRow);
        if (!g->TextMatrix(g->Row(), 0).isEmpty() && mouseRow < g->Rows())
            highlightNode(fullPathOfRow(g->Row()));
    }
    g->setCol(0);
    g->setColSel(kSizeCol);
}

void ResultViews::headerClick() {
    Grid* g = m_ui.FileGrid;
    const int col = std::max(0, g->MouseCol());
    g->setCol(col);
    g->setColSel(col);
    if (g->Col() == kSizeCol) g->setCol(kRawSizeCol);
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
    // The hidden raw size sorts for the size shown.
    m_ui.FileGrid->setSortIndicator(m_sortCol == kRawSizeCol ? kSizeCol : m_sortCol,
                                    m_sortAscending);
}

void ResultViews::startResults(const QString& searchRoot, bool abbreviated) {
    m_rowsTexts = ResultTexts(abbreviated, searchRoot);
    m_results = nullptr;
    Grid* grid = m_ui.FileGrid;
    grid->Clear();
    grid->setRows(1);
    for (int c = 0; c < kGridColumns; ++c) {
        grid->setColAlignment(c, columnSpec(gridColumn(c)).alignment);
        grid->setTextMatrix(0, c, m_rowsTexts.heading(gridColumn(c)));
    }
    m_ui.TreeViewResults->Nodes.Clear();
}

void ResultViews::sortAsLastChosen(std::function<void()> then) {
    Grid* g = m_ui.FileGrid;
    g->setCol(m_sortCol);
    g->sortInBackground(m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder,
                        std::move(then));
    showSortIndicator();
    g->setCol(0);
    g->setColSel(kSizeCol);
}

void ResultViews::highlightNode(const QString& key) {
    TreeView* tv = m_ui.TreeViewResults;
    if (Module1::NodeExists(tv, m_highlightKey)) {
        Node old = tv->Nodes(m_highlightKey);
        const QVariant tag = old.Tag();
        old.setBackColor(tag.isValid() && !tag.toString().isEmpty() ? Colour(tag.toUInt())
                                                                    : kWhite);
    }
    if (!key.isEmpty() && tv->Nodes.contains(key)) {
        Node n = tv->Nodes(key);
        n.EnsureVisible();
        n.setBackColor(kHighlight);
        m_highlightKey = key;
    }
}

void ResultViews::FileGrid_MouseDown(Qt::MouseButton button) {
    m_gridMouseDown = true;
    if (button == Qt::RightButton) gridClickHandling();
}

void ResultViews::FileGrid_MouseUp(Qt::MouseButton button) {
    if (button == Qt::RightButton) showGridMenu(false);
    m_gridMouseDown = false;
}

void ResultViews::showGridMenu(bool atCurrentRow) {
    Grid* g = m_ui.FileGrid;
    if (g->Row() <= 0) return;
    m_gridOpenPath = fullPathOfRow(g->Row());
    m_gridMenuRows = g->selectedRows();
    if (m_gridMenuRows.empty()) m_gridMenuRows.push_back(g->Row());
    if (!atCurrentRow) {
        m_ui.popupMenu(m_ui.mFileGrid);
        return;
    }
    // Beneath the current row, scrolled into sight.
    if (!g->RowIsVisible(g->Row())) g->setTopRow(g->Row());
    const QRect r = g->rowRect(g->Row());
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
    keyCode = 0;
}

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
    if (rec < 0) return m_ui.FileGrid->TextMatrix(row, int(Column::Name));
    return m_rowsTexts.cell(*m_results, rec, Column::Name);
}

QMimeData* ResultViews::selectionMimeData() const {
    const QStringList paths = pathsOfRows(m_ui.FileGrid->selectedRows(), false);
    if (paths.isEmpty()) return nullptr;
    QByteArray uris;
    for (const QString& p : paths) uris += fileUri(p) + "\r\n";
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uris);
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

void ResultViews::FileGrid_SelChange() {
    if (!m_gridMouseDown) gridClickHandling();
}

void ResultViews::FileGrid_RowColChange() {
    if (m_ui.FileGrid->ColWidth(kRawSizeCol) > 0) m_ui.FileGrid->setColWidth(kRawSizeCol, 0);
}

// ---------------------------------------------------------------- the results tree

void ResultViews::TreeViewResults_MouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton) m_resultsRightDown = true;
}

void ResultViews::TreeViewResults_MouseUp(Qt::MouseButton) {
    m_resultsRightDown = false;
}

void ResultViews::TreeViewResults_NodeClick(Node node) {
    if (!m_resultsRightDown) return;
    showResultsMenu(node, false);
    // The menu took the button's release.
    m_resultsRightDown = false;
}

void ResultViews::showResultsMenu(const Node& node, bool atNode) {
    m_resultsOpenKey = node.Key();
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

void ResultViews::openPaths(const QStringList& paths) {
    if (paths.size() > kOpenWithoutAsking &&
        !askYesNo(QStringLiteral("Open all %1 selected results?").arg(paths.size())))
        return;
    for (const QString& p : paths) openPath(p);
}

void ResultViews::openPath(const QString& path) {
    if (path.isEmpty()) return;
    const bool folder = path.endsWith(QLatin1Char('/'));
    if (openWithDesktop(path, folder)) return;
    showMessage(folder ? QStringLiteral("The file manager could not show ") + path
                       : QStringLiteral("No program could open ") + path);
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
    if (err != kExportCancelled)
        showMessage(QStringLiteral("The results could not be exported: ") + errorDescription(err) +
                    QStringLiteral(" (") + path + QStringLiteral(": ") + reason + QLatin1Char(')'));
    return false;
}

// ---------------------------------------------------------------- filter mode

namespace {
bool g_filterTicksByHand = false;
} // namespace

void ResultViews::setFilterTicksByHand(bool byHand) {
    g_filterTicksByHand = byHand;
}

void ResultViews::CommandFilter_Click() {
    MainControls& f = m_ui;
    QLineEdit* boxes[5] = {f.TextAND, f.TextNOT, f.TextOR, f.TextMin, f.TextMax};
    auto paint = [&](const QColor& c) {
        for (QLineEdit* b : boxes) {
            QPalette p = b->palette();
            p.setColor(QPalette::Base, c);
            p.setColor(QPalette::Text, Qt::black); // typed text stays dark on the light colour
            b->setPalette(p);
        }
    };
    if (!m_filter.on) {
        m_filter.on = true;
        f.CommandFilter->setText(QStringLiteral("&Finished"));
        f.CommandBegin->setEnabled(false);
        for (int i = 0; i < 5; ++i) m_filter.saved[i] = boxes[i]->text();
        // Emptied, the boxes pass every row; each box this changes counts
        // as a change for the next tick.
        for (QLineEdit* b : boxes) b->clear();
        paint(kFilterYellow);
        showFilterCount(f.FileGrid->Rows() - 1);
        if (!g_filterTicksByHand) m_filterTimer->start();
    } else {
        m_filter.on = false;
        m_filter.pending = false;
        m_filterTimer->stop();
        f.CommandFilter->setText(QStringLiteral("&Filter"));
        f.CommandBegin->setEnabled(true);
        Grid* g = f.FileGrid;
        g->setRedraw(false);
        for (qint64 i = 1; i < g->Rows(); ++i) g->setRowShown(i, true);
        g->setRedraw(true);
        for (int i = 0; i < 5; ++i) boxes[i]->setText(m_filter.saved[i]);
        paint(Qt::white);
        f.statusBar->setPanelText(3, QString());
    }
    f.TextAND->setFocus(Qt::OtherFocusReason);
}

void ResultViews::textChanged() {
    if (m_filter.on) m_filter.pending = true;
}

void ResultViews::FilterTimer_Timer() {
    if (m_filter.on && m_filter.pending) filterPass();
}

void ResultViews::filterPass() {
    MainControls& f = m_ui;
    Grid* g = f.FileGrid;
    g->setRedraw(false);
    // The boxes cannot change during the pass: take their terms once.
    const SearchCriteria criteria =
        SearchCriteria::fromTexts(f.TextAND->text(), f.TextNOT->text(), f.TextOR->text(),
                                  f.TextMin->text(), f.TextMax->text());
    const qint64 rows = g->Rows();
    qint64 shownRows = 0;
    for (qint64 i = 1; i < rows; ++i) {
        // Sorted rows lie anywhere in memory: ask for them a little ahead.
        g->prefetchRow(i + 16);
        const ResultStore::Index rec = m_results ? g->recordOfRow(i) : -1;
        if (rec >= 0) {
            // The typed record: its name's bytes and its size. A size that
            // could not be read fails every bound.
            const std::string_view name = m_results->name(rec);
            const bool folder = m_results->isFolder(rec);
            const bool sized = folder || m_results->sizeKnown(rec);
            const EntryMetadata meta{folder ? 0 : m_results->size(rec)};
            const bool shown = criteria.passesMetadata(sized ? &meta : nullptr) &&
                               criteria.passesNameBytes(name.data(), qsizetype(name.size()));
            g->setRowShown(i, shown);
            shownRows += shown;
            continue;
        }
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
    m_filter.pending = false;
    showFilterCount(shownRows);
}

void ResultViews::showFilterCount(qint64 shown) {
    m_ui.statusBar->setPanelText(3, groupedNumber(shown) + QStringLiteral(" of ") +
                                        groupedNumber(m_ui.FileGrid->Rows() - 1) +
                                        QStringLiteral(" shown"));
}

} // namespace pelto
