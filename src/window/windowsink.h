// The window's side of a search: applies what the walk hands over (results,
// the results tree's events, progress steps and the icon) to the grid, the
// results tree, the status bar and the window icon, painting the views at
// most ten times a second.
#pragma once

#include "controls/treeview.h"
#include "engine/lazytree.h"
#include "engine/searchrunner.h"
#include "engine/walk.h"

#include <cstdint>
#include <vector>

class QWidget;

namespace pelto {

struct MainControls;

class WindowSink {
public:
    // Results go to `store`, rows to the grid, nodes beneath `root` (the
    // node of the search's root folder). The views are frozen by the caller
    // when the search starts; the sink takes that freeze over.
    WindowSink(QWidget& window, MainControls& controls, ResultStore& store, const Node& root);

    void apply(std::vector<WalkBatch> batches);
    // After the walk: folders whose walk ended without a count keep their
    // nodes, and the views paint again.
    void done();
    // The last progress step applied.
    std::int64_t found() const { return m_found; }
    std::int64_t searched() const { return m_searched; }
    // What could not be read: paths (bytes) and error numbers, in the walk's order.
    const std::vector<std::pair<std::string, int>>& errors() const { return m_errors; }

private:
    // The results tree control, as the lazy tree builder sees it.
    struct ResultsTree {
        using Handle = Node;
        TreeView* tree;
        const ResultStore* store;
        Node addFolder(const Node& parent, ResultStore::FolderIndex f, NodeKind kind);
        Node addFile(const Node& parent, ResultStore::Index i);
        bool valid(const Node& n) { return n.alive(); }
        void setCount(const Node& n, std::int64_t count);
        void remove(const Node& n) { tree->Nodes.Remove(n); }
    };
    void freeze(bool on);

    QWidget& m_window;
    MainControls& m_ui;
    ResultStore& m_store;
    ResultsTree m_tree;
    LazyResultsTree<ResultsTree> m_nodes;
    bool m_frozen = true;
    std::int64_t m_lastPaint; // the search's start painted the views, cleared
    std::int64_t m_found = 0, m_searched = 0;
    std::vector<std::pair<std::string, int>> m_errors;
};

} // namespace pelto
