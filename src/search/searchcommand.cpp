// The Search command: starts, stops and reports a search, and the window's
// side of the walk, which fills the grid, the results tree, the status bar
// and the icon.
#include "app/formmain.h"
#include "app/module1.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "links/folderlist.h"
#include "platform/platform.h"
#include "search/walk.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace pelto {

class WindowSink : public WalkSink {
public:
    explicit WindowSink(FormMain& w) : m(w) {}
    void addRow(const QString (&cells)[5], bool folder) override {
        Grid* g = m.FileGrid;
        g->addRow(cells, 5);
        g->setRow(g->Rows() - 1);
        if (folder) {
            for (int c = 0; c < 4; ++c) {
                g->setCol(c);
                g->setCellBackColor(RGB(224, 224, 255));
            }
        }
    }
    // The folders being walked, outermost first. A folder's node is made
    // only when the tree needs it: when a result lies beneath it, when it is
    // a result itself, or when its walk ends without a count (it could not
    // be read). A folder with nothing beneath, which the walk would add and
    // at once remove again, never costs a node. The tree ends the same.
    void addNode(const QString& parentKey, const QString& key, const QString& text,
                 int image) override {
        settleUpTo(parentKey);
        if (image == 1) {
            Node parent = m_chain.empty() || m_chain.back().key != parentKey
                              ? m.TreeViewResults->Nodes.find(parentKey)
                              : made(m_chain.size() - 1);
            if (parent) make(parent, key, text, image);
            return;
        }
        m_chain.push_back({key, text, image, Node()});
        if (image != 8) made(m_chain.size() - 1); // a folder that is a result shows at once
    }
    void finishFolder(const QString& key, qint64 count, bool keep) override {
        settleUpTo(key);
        Node n;
        if (!m_chain.empty() && m_chain.back().key == key) {
            n = keep ? made(m_chain.size() - 1) : m_chain.back().node;
            m_chain.pop_back();
        } else {
            n = m.TreeViewResults->Nodes.find(key);
        }
        if (!n.alive()) return;
        if (keep)
            n.setText(n.Text() + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
        else
            m.TreeViewResults->Nodes.Remove(key);
    }
    void startAt(const QString& key, const Node& root) {
        m_chain.push_back({key, root.Text(), root.Image(), root});
    }
    // After the walk: a folder whose walk ended without a count keeps its node.
    void done() {
        for (size_t i = 0; i < m_chain.size(); ++i) made(i);
        m_chain.clear();
    }
    void progress(const QString& panel1, const QString& panel2) override {
        m.statusBar->setPanelText(1, panel1);
        m.statusBar->setPanelText(2, panel2);
    }
    void icon(int index) override { m.setWindowIcon(ImageList::windowIcons().picture(index)); }
    // Events run at every point; the two views paint at most ten times a
    // second, which is all an eye can follow and keeps a fast walk fast.
    void eventPoint() override {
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
    }

private:
    struct Pending {
        QString key, text;
        int image;
        Node node; // null until made
    };
    Node make(const Node& parent, const QString& key, const QString& text, int image) {
        try {
            Node curNode = m.TreeViewResults->Nodes.Add(parent, key, text);
            curNode.setImage(image);
            curNode.setTag(QVariant::fromValue(curNode.BackColor()));
            return curNode;
        } catch (const ControlError&) {
            return Node(); // a key the tree already holds: the entry shows in the grid only
        }
    }
    Node made(size_t i) {
        Pending& p = m_chain[i];
        if (!p.node.alive()) {
            const Node parent = i > 0 ? made(i - 1) : m.TreeViewResults->Nodes.find(p.key);
            p.node = i > 0 ? (parent ? make(parent, p.key, p.text, p.image) : Node()) : parent;
        }
        return p.node;
    }
    // Folders above `key` in the chain were walked without finishing.
    void settleUpTo(const QString& key) {
        while (!m_chain.empty() && m_chain.back().key != key) {
            bool below = false;
            for (const Pending& p : m_chain) below |= p.key == key;
            if (!below) return;
            made(m_chain.size() - 1);
            m_chain.pop_back();
        }
    }
    FormMain& m;
    std::int64_t m_lastPaint = 0;
    std::vector<Pending> m_chain;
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
    const QString key = selected.Key();
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    searchRoot = bar < 0 ? key : key.mid(bar + 1);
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
        WindowSink sink(*this);
        sink.startAt(searchParams.rootPath, curNode);
        WalkOptions options;
        options.findFolders = CheckFindDir->Value() != 0;
        options.contentsOfFolders = CheckListFilesinGoodDirs->Value() != 0;
        options.abbreviate = abbreviated;
        FolderWalk walk(searchParams, searchState, searchRoot, options,
                        SizeBounds(TextMin->text(), TextMax->text()), m_folderList.get(), sink);
        walk.SearchFolder(searchParams.rootPath, false, false);
        sink.done();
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
