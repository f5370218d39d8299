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
    explicit WindowSink(FormMain &w) : m(w) {}
    void addRow(const QString (&cells)[5], bool folder) override {
        Grid *g = m.FileGrid;
        g->addRow(cells, 5);
        g->setRow(g->Rows() - 1);
        if (folder) {
            for (int c = 0; c < 4; ++c) {
                g->setCol(c);
                g->setCellBackColor(RGB(224, 224, 255));
            }
        }
    }
    void addNode(const QString &parentKey, const QString &key, const QString &text, int image) override {
        try {
            Node curNode = m.TreeViewResults->Nodes.Add(parentKey, tvwChild, key, text);
            curNode.setImage(image);
            curNode.setTag(QVariant::fromValue(curNode.BackColor()));
        } catch (const ControlError &) {
            // A key the tree already holds: the entry shows in the grid only.
        }
    }
    void finishFolder(const QString &key, qint64 count, bool keep) override {
        if (!m.TreeViewResults->Nodes.contains(key)) return;
        Node n = m.TreeViewResults->Nodes(key);
        if (keep)
            n.setText(n.Text() + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
        else
            m.TreeViewResults->Nodes.Remove(key);
    }
    void progress(const QString &panel1, const QString &panel2) override {
        m.statusBar->setPanelText(1, panel1);
        m.statusBar->setPanelText(2, panel2);
    }
    void icon(int index) override { m.setWindowIcon(ImageList::windowIcons().picture(index)); }
    void eventPoint() override {
        m.FileGrid->setRedraw(true);
        m.TreeViewResults->setRedraw(true);
        m.FileGrid->Refresh();
        QCoreApplication::processEvents();
        m.FileGrid->setRedraw(false);
        m.TreeViewResults->setRedraw(false);
    }

private:
    FormMain &m;
};

void FormMain::setLocked(bool locked) {
    QWidget *order[] = {CommandFilter, TreeViewFolders, LabelAnd, LabelNot, LabelOr, LabelBounds,
                        TextAND, TextNOT, TextOR, TextMax, TextMin, CheckFindDir, CheckAbbr,
                        CheckRecursive, CheckListFilesinGoodDirs, CheckMinTray};
    for (QWidget *w : order) w->setEnabled(!locked);
}

void FormMain::applySortRule() { FileGrid->Sort(sortAscending ? 1 : 2); }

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
    FileGrid->setTextMatrix(0, 2, abbr ? QStringLiteral("Path: ") + searchRoot : QStringLiteral("Path"));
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
    curNode.setImage(MatchesCriteria(searchParams.rootPath, searchParams.andText, searchParams.notText,
                                     searchParams.orText) ? 17 : 9);
    CommandBegin->setFocus(Qt::OtherFocusReason);

    {
        WindowSink sink(*this);
        WalkOptions options;
        options.findFolders = CheckFindDir->Value() != 0;
        options.contentsOfFolders = CheckListFilesinGoodDirs->Value() != 0;
        options.abbreviate = abbreviated;
        FolderWalk walk(searchParams, searchState, searchRoot, options,
                        SizeBounds(TextMin->text(), TextMax->text()), m_folderList.get(), sink);
        walk.SearchFolder(searchParams.rootPath, false, false);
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
    statusBar->setPanelText(1, foundSearchedText(searchParams.foundCount, searchParams.searchedCount));
    statusBar->setPanelText(2, elapsedText(end - start));
    setWindowIcon(ImageList::windowIcons().picture(1));
    CommandBegin->setText(QStringLiteral("&Search"));
    CommandBegin->setEnabled(true);
    setLocked(false);
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && isVisible()) {
        QWidget *inputs[6] = {TextAND, TextNOT, TextOR, TextMin, TextMax, TreeViewFolders};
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
void FormMain::textKeyPress(int &keyAscii) {
    if (keyAscii != 13) return;
    if (filterOn == 0) CommandBegin_Click();
    keyAscii = 0;
}

void FormMain::textGotFocus(QLineEdit *box, int index) {
    if (searchState == Idle) focusIndex = index;
    box->selectAll();
}

void FormMain::textChanged() {
    if (filterOn == 1) filterDirty = 1;
}

} // namespace pelto
