// The Search command: starts, stops and reports a search, and the window's
// side of the walk, which fills the grid, the results tree, the status bar
// and the icon.
#include "window/formmain.h"
#include "window/module1.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/folderlist.h"
#include "platform/platform.h"
#include "engine/lazytree.h"
#include "engine/walk.h"
#include "platform/platform.h"

#include <atomic>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace pelto {

// The results tree control, as the lazy tree builder sees it.
struct ResultsTreeAdapter {
    using Handle = Node;
    TreeView* tree;
    const ResultStore* store;
    Node add(const Node& parent, const QString& key, const QString& text, int image) {
        try {
            Node curNode = tree->Nodes.Add(parent, key, text);
            curNode.setImage(image);
            curNode.setTag(QVariant::fromValue(curNode.BackColor()));
            return curNode;
        } catch (const ControlError&) {
            return Node(); // a key the tree already holds: the entry shows in the grid only
        }
    }
    QString text(std::string_view bytes) const {
        return decodeName(bytes.data(), qsizetype(bytes.size()));
    }
    Node addFolder(const Node& parent, ResultStore::FolderIndex f, int image) {
        return add(parent, text(store->folderPath(f)), text(store->folderName(f)), image);
    }
    Node addFile(const Node& parent, ResultStore::Index i) {
        return add(parent, text(store->fullPath(i)),
                   sizeNodeText(store->size(i)) + text(store->name(i)), 1);
    }
    bool valid(const Node& n) { return n.alive(); }
    void setCount(const Node& n, std::int64_t count) {
        Node(n).setText(n.Text() + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
    }
    void remove(const Node& n) { tree->Nodes.Remove(n.Key()); }
};

class WindowSink : public WalkSink {
public:
    WindowSink(FormMain& w, std::atomic<bool>& stop, const QString& searchRoot, bool abbreviate)
        : m(w), m_stop(stop), m_adapter{w.TreeViewResults, nullptr}, m_nodes(m_adapter) {
        m_texts.abbreviate = abbreviate;
        m_texts.searchRoot = searchRoot;
    }
    // The walk whose store the sink reads; its root's node is the tree's first.
    void attach(FolderWalk& walk) {
        m_walk = &walk;
        m_adapter.store = &walk.store();
        m_nodes.startAt(0, m.TreeViewResults->Nodes.find(m.searchParams.rootPath));
    }
    void result(ResultStore::Index i) override {
        Grid* g = m.FileGrid;
        const ResultStore& store = m_walk->store();
        QString cells[5];
        for (int c = 0; c < 5; ++c) cells[c] = m_texts.cell(store, i, c);
        g->addRow(cells, 5);
        g->setRow(g->Rows() - 1);
        if (store.isFolder(i)) {
            for (int c = 0; c < 4; ++c) {
                g->setCol(c);
                g->setCellBackColor(RGB(224, 224, 255));
            }
        }
    }
    void folderNode(ResultStore::FolderIndex f, int image) override {
        m_nodes.folderNode(f, m_walk->store().folderParent(f), image);
    }
    void fileNode(ResultStore::Index i) override { m_nodes.fileNode(i, m_walk->store().folder(i)); }
    void finishFolder(ResultStore::FolderIndex f, std::int64_t count, bool keep) override {
        m_nodes.finishFolder(f, count, keep);
    }
    void done() { m_nodes.done(); }
    void progress(std::int64_t found, std::int64_t searched) override {
        m.searchParams.foundCount = found;
        m.searchParams.searchedCount = searched;
        m.statusBar->setPanelText(1, foundSearchedText(found, searched));
        m.statusBar->setPanelText(2, progressMarker(searched));
        if (searched % 1000 == 0) eventPoint();
    }
    void icon(int index) override { m.setWindowIcon(ImageList::windowIcons().picture(index)); }
    // Events run at every point; the two views paint at most ten times a
    // second, which is all an eye can follow and keeps a fast walk fast.
    void eventPoint() {
        const std::int64_t now = monotonicMs();
        if (now - m_lastPaint >= 100) {
            m_lastPaint = now;
            m.FileGrid->setRedraw(true);
            m.TreeViewResults->setRedraw(true);
            m.FileGrid->Refresh();
            QCoreApplication::processEvents();
            m.FileGrid->setRedraw(false);
            m.TreeViewResults->setRedraw(false);
        } else {
            m.FileGrid->announce();
            m.TreeViewResults->announce();
            QCoreApplication::processEvents();
        }
        if (m.searchState == StopRequested) m_stop = true;
    }

private:
    FormMain& m;
    FolderWalk* m_walk = nullptr;
    std::atomic<bool>& m_stop;
    ResultsTreeAdapter m_adapter;
    LazyResultsTree<ResultsTreeAdapter> m_nodes;
    ResultTexts m_texts;
    std::int64_t m_lastPaint = 0;
};

void FormMain::setLocked(bool locked) {
    QWidget* order[] = {
        CommandFilter, TreeViewFolders, LabelAnd,  LabelNot,       LabelOr,
        LabelBounds,   TextAND,         TextNOT,   TextOR,         TextMax,
        TextMin,       CheckFindDir,    CheckAbbr, CheckRecursive, CheckListFilesinGoodDirs,
        CheckMinTray};
    for (QWidget* w : order) w->setEnabled(!locked);
}

void FormMain::applySortRule() {
    FileGrid->Sort(sortAscending ? 1 : 2);
}

void FormMain::CommandBegin_Click() {
    const Node selected = TreeViewFolders->SelectedItem();
    if (!selected) return;
    searchRoot = Module1::keyPath(selected.Key());
    if (searchState == Idle) {
        runSearch();
    } else if (searchState == Searching) {
        CommandBegin->setEnabled(false);
        searchState = StopRequested;
    }
}

void FormMain::runSearch() {
    CommandBegin->setText(QStringLiteral("&Stop"));
    searchState = Searching;
    setLocked(true);
    FileGrid->Clear();
    const int align[4] = {1, 4, 1, 7};
    for (int c = 0; c < 4; ++c) FileGrid->setColAlignment(c, align[c]);
    FileGrid->setRows(1);
    const bool abbr = CheckAbbr->Value() != 0;
    FileGrid->setTextMatrix(0, 0, QStringLiteral("File Name"));
    FileGrid->setTextMatrix(0, 1, QStringLiteral("Type"));
    FileGrid->setTextMatrix(0, 2,
                            abbr ? QStringLiteral("Path: ") + searchRoot : QStringLiteral("Path"));
    FileGrid->setTextMatrix(0, 3, QStringLiteral("Size"));
    TreeViewResults->Nodes.Clear();
    QCoreApplication::processEvents();
    FileGrid->setRedraw(false);
    TreeViewResults->setRedraw(false);

    abbreviated = abbr;
    searchParams.rootPath = AddBackslash(searchRoot);
    searchParams.andText = TextAND->text();
    searchParams.notText = TextNOT->text();
    searchParams.orText = TextOR->text();
    searchParams.recurse = CheckRecursive->Value() == 1;
    searchParams.foundCount = 0;
    searchParams.searchedCount = 0;
    const std::int64_t start = monotonicMs();
    FileGrid->setMousePointer(11);
    TreeViewResults->setMousePointer(11);
    Node curNode = TreeViewResults->Nodes.Add(searchParams.rootPath, searchParams.rootPath);
    curNode.setExpanded(true);
    curNode.setImage(MatchesCriteria(searchParams.rootPath, searchParams.andText,
                                     searchParams.notText, searchParams.orText)
                         ? 17
                         : 9);
    CommandBegin->setFocus(Qt::OtherFocusReason);

    {
        WalkRequest request;
        request.rootPath = searchParams.rootPath;
        request.andText = searchParams.andText;
        request.notText = searchParams.notText;
        request.orText = searchParams.orText;
        request.minText = TextMin->text();
        request.maxText = TextMax->text();
        request.options.recurse = searchParams.recurse;
        request.options.findFolders = CheckFindDir->Value() != 0;
        request.options.contentsOfFolders = CheckListFilesinGoodDirs->Value() != 0;
        FolderList* list = m_folderList.get();
        request.isSkipFolder = [list](const QString& dir) { return list->isSkipFolder(dir); };
        std::atomic<bool> stop(searchState == StopRequested);
        WindowSink sink(*this, stop, searchRoot, abbreviated);
        FolderWalk walk(std::move(request), sink, &stop);
        sink.attach(walk);
        walk.run();
        sink.done();
        searchParams.foundCount = walk.foundCount();
        searchParams.searchedCount = walk.searchedCount();
    }
    FileGrid->setRedraw(true);
    TreeViewResults->setRedraw(true);
    if (FileGrid->Rows() > 1) FileGrid->setRow(1);
    FileGrid->setMousePointer(0);
    FileGrid->setCol(sortCol);
    applySortRule();
    FileGrid->setCol(0);
    FileGrid->setColSel(3);
    TreeViewResults->setMousePointer(0);
    const std::int64_t end = monotonicMs();
    statusBar->setPanelText(1,
                            foundSearchedText(searchParams.foundCount, searchParams.searchedCount));
    statusBar->setPanelText(2, elapsedText(end - start));
    setWindowIcon(ImageList::windowIcons().picture(1));
    CommandBegin->setText(QStringLiteral("&Search"));
    CommandBegin->setEnabled(true);
    setLocked(false);
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && isVisible()) {
        QWidget* inputs[6] = {TextAND, TextNOT, TextOR, TextMin, TextMax, TreeViewFolders};
        if (focusIndex >= 0 && focusIndex < 6) inputs[focusIndex]->setFocus(Qt::OtherFocusReason);
    }
    searchState = Idle;
    Q_EMIT searchFinished();
    if (m_closeAfterSearch) {
        m_closeAfterSearch = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// The boxes' and the folder tree's keys: Enter searches, unless filtering.
void FormMain::textKeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    if (filterOn == 0) CommandBegin_Click();
    keyAscii = 0;
}

void FormMain::textGotFocus(QLineEdit* box, int index) {
    if (searchState == Idle) focusIndex = index;
    box->selectAll();
}

void FormMain::textChanged() {
    if (filterOn == 1) filterDirty = 1;
}

} // namespace pelto
