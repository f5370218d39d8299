#include "window/windowsink.h"

#include "controls/grid.h"
#include "platform/platform.h"
#include "window/codes.h"
#include "window/maincontrols.h"

#include <QWidget>

namespace pelto {

namespace {
// The views paint at most this often: all an eye can follow, and it keeps a
// fast walk fast.
constexpr std::int64_t kPaintIntervalMs = 100;

// The window's icon turns with the walk's beats.
constexpr int kSearchingIcons[4] = {1, 2, 1, 3};

} // namespace

// A node of the store's records; a key the tree already holds gives none
// (the entry then shows in the grid only).
Node WindowSink::ResultsTree::addFolder(const Node& parent, ResultStore::FolderIndex f,
                                       NodeKind kind) {
    try {
        Node curNode = tree->Nodes.addFolderNode(
            parent, f, kind == NodeKind::ResultFolder ? kPictureFolderResult : kPictureFolder);
        curNode.setTag(QVariant::fromValue(curNode.BackColor()));
        return curNode;
    } catch (const ControlError&) {
        return Node();
    }
}

Node WindowSink::ResultsTree::addFile(const Node& parent, ResultStore::Index i) {
    try {
        Node curNode = tree->Nodes.addResultNode(parent, i);
        curNode.setTag(QVariant::fromValue(curNode.BackColor()));
        return curNode;
    } catch (const ControlError&) {
        return Node();
    }
}

void WindowSink::ResultsTree::setCount(const Node& n, std::int64_t count) {
    tree->setCount(n, count);
}

WindowSink::WindowSink(QWidget& window, MainControls& controls, ResultStore& store,
                       const Node& root)
    : m_window(window), m_ui(controls), m_store(store), m_tree{controls.TreeViewResults, &store},
      m_nodes(m_tree), m_lastPaint(monotonicMs()) {
    m_nodes.startAt(0, root);
}

void WindowSink::freeze(bool on) {
    if (m_frozen == on) return;
    m_frozen = on;
    m_ui.FileGrid->setRedraw(!on);
    m_ui.TreeViewResults->setRedraw(!on);
}

void WindowSink::apply(std::vector<WalkBatch> batches) {
    if (batches.empty()) return;
    Grid* g = m_ui.FileGrid;
    freeze(true);
    for (WalkBatch& b : batches) {
        // Rows and nodes refer to the records: their texts are made when shown.
        const ResultStore::Index from = m_store.count();
        m_store.append(std::move(b.results));
        g->appendResultRows(from, m_store.count());
        for (const WalkBatch::TreeEvent& e : b.tree) {
            switch (e.kind) {
            case WalkBatch::TreeEvent::Folder:
                m_nodes.folderNode(e.folder, m_store.folderParent(e.folder), e.node);
                break;
            case WalkBatch::TreeEvent::File:
                m_nodes.fileNode(e.number, m_store.folder(e.number));
                break;
            case WalkBatch::TreeEvent::Finish:
                m_nodes.finishFolder(e.folder, e.number, e.keep);
                break;
            }
        }
        if (b.stepped) {
            m_found = b.stepFound;
            m_searched = b.stepSearched;
            m_ui.statusBar->setPanelText(1, foundSearchedText(m_found, m_searched));
            m_ui.statusBar->setPanelText(2, progressMarker(m_searched));
        }
        for (auto& e : b.errors) m_errors.push_back(std::move(e));
        if (b.beat)
            m_window.setWindowIcon(ImageList::windowIcons().picture(kSearchingIcons[b.beat % 4]));
    }
    if (g->Rows() > 1) g->setRow(g->Rows() - 1);
    const std::int64_t now = monotonicMs();
    if (now - m_lastPaint >= kPaintIntervalMs) {
        m_lastPaint = now;
        freeze(false); // paints when the window's loop comes round
    } else {
        g->announce();
        m_ui.TreeViewResults->announce();
    }
}

void WindowSink::done() {
    m_nodes.done();
    freeze(false);
}

} // namespace pelto
