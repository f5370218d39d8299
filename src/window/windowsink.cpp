#include "window/windowsink.h"

#include "controls/grid.h"
#include "platform/platform.h"
#include "window/codes.h"
#include "window/maincontrols.h"

#include <QWidget>

namespace pelto {

namespace {
constexpr Colour kFolderRow = RGB(224, 224, 255);
// The views paint at most this often: all an eye can follow, and it keeps a
// fast walk fast.
constexpr std::int64_t kPaintIntervalMs = 100;

QString text(std::string_view bytes) {
    return decodeName(bytes.data(), qsizetype(bytes.size()));
}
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

Node WindowSink::ResultsTree::addFolder(const Node& parent, ResultStore::FolderIndex f, int image) {
    return add(parent, text(store->folderPath(f)), text(store->folderName(f)), image);
}

Node WindowSink::ResultsTree::addFile(const Node& parent, ResultStore::Index i) {
    return add(parent, text(store->fullPath(i)), sizeNodeText(store->size(i)) + text(store->name(i)),
               kPictureFile);
}

void WindowSink::ResultsTree::setCount(const Node& n, std::int64_t count) {
    Node(n).setText(n.Text() + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
}

WindowSink::WindowSink(QWidget& window, MainControls& controls, ResultStore& store,
                       ResultTexts texts, const Node& root)
    : m_window(window), m_ui(controls), m_store(store), m_texts(std::move(texts)),
      m_tree{controls.TreeViewResults, &store}, m_nodes(m_tree) {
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
        const ResultStore::Index from = m_store.count();
        m_store.append(std::move(b.results));
        for (ResultStore::Index i = from; i < m_store.count(); ++i) {
            QString cells[Grid::kCols];
            for (int c = 0; c < Grid::kCols; ++c) cells[c] = m_texts.cell(m_store, i, c);
            g->addRow(cells, Grid::kCols);
            if (!m_store.isFolder(i)) continue;
            g->setRow(g->Rows() - 1);
            for (int c = 0; c < 4; ++c) {
                g->setCol(c);
                g->setCellBackColor(kFolderRow);
            }
        }
        for (const WalkBatch::TreeEvent& e : b.tree) {
            switch (e.kind) {
            case WalkBatch::TreeEvent::Folder:
                m_nodes.folderNode(e.folder, m_store.folderParent(e.folder), e.value);
                break;
            case WalkBatch::TreeEvent::File:
                m_nodes.fileNode(e.number, m_store.folder(e.number));
                break;
            case WalkBatch::TreeEvent::Finish:
                m_nodes.finishFolder(e.folder, e.number, e.value != 0);
                break;
            }
        }
        if (b.stepped) {
            m_found = b.stepFound;
            m_searched = b.stepSearched;
            m_ui.statusBar->setPanelText(1, foundSearchedText(m_found, m_searched));
            m_ui.statusBar->setPanelText(2, progressMarker(m_searched));
        }
        if (b.icon) m_window.setWindowIcon(ImageList::windowIcons().picture(b.icon));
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
