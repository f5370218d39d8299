#include "window/windowsink.h"

#include "controls/grid.h"
#include "platform/platform.h"
#include "window/maincontrols.h"

#include <QCoreApplication>
#include <QWidget>

namespace pelto {

namespace {
constexpr Colour kFolderRow = RGB(224, 224, 255);
// The views paint at most this often: all an eye can follow, and it keeps a
// fast walk fast.
constexpr std::int64_t kPaintIntervalMs = 100;
} // namespace

Node WindowSink::ResultsTree::add(const Node& parent, const QString& key, const QString& text,
                                  int image) {
    try {
        Node curNode = tree->Nodes.Add(parent, key, text);
        curNode.setImage(image);
        curNode.setTag(QVariant::fromValue(curNode.BackColor()));
        return curNode;
    } catch (const ControlError&) {
        return Node(); // a key the tree already holds: the entry shows in the grid only
    }
}

void WindowSink::ResultsTree::appendText(const Node& n, const QString& suffix) {
    Node(n).setText(n.Text() + suffix);
}

WindowSink::WindowSink(QWidget& window, MainControls& controls, const QString& key,
                       const Node& root)
    : m_window(window), m_ui(controls), m_tree{controls.TreeViewResults}, m_nodes(m_tree) {
    m_nodes.startAt(key, root);
}

void WindowSink::addRow(const QString (&cells)[5], bool folder) {
    Grid* g = m_ui.FileGrid;
    g->addRow(cells, Grid::kCols);
    g->setRow(g->Rows() - 1);
    if (!folder) return;
    for (int c = 0; c < 4; ++c) {
        g->setCol(c);
        g->setCellBackColor(kFolderRow);
    }
}

void WindowSink::addNode(const QString& parentKey, const QString& key, const QString& text,
                         int image) {
    m_nodes.addNode(parentKey, key, text, image);
}

void WindowSink::finishFolder(const QString& key, qint64 count, bool keep) {
    m_nodes.finishFolder(key, count, keep);
}

void WindowSink::progress(const QString& panel1, const QString& panel2) {
    m_ui.statusBar->setPanelText(1, panel1);
    m_ui.statusBar->setPanelText(2, panel2);
}

void WindowSink::icon(int index) {
    m_window.setWindowIcon(ImageList::windowIcons().picture(index));
}

void WindowSink::eventPoint() {
    Grid* grid = m_ui.FileGrid;
    TreeView* tree = m_ui.TreeViewResults;
    const std::int64_t now = monotonicMs();
    if (now - m_lastPaint >= kPaintIntervalMs) {
        m_lastPaint = now;
        grid->setRedraw(true);
        tree->setRedraw(true);
        grid->Refresh();
        QCoreApplication::processEvents();
        grid->setRedraw(false);
        tree->setRedraw(false);
    } else {
        grid->announce();
        tree->announce();
        QCoreApplication::processEvents();
    }
}

void WindowSink::done() {
    m_nodes.done();
}

} // namespace pelto
