// The window's side of the walk: fills the grid and the results tree, writes
// the status texts, shows the icon and lets events run at the walk's event
// points, painting at most ten times a second.
#pragma once

#include "controls/treeview.h"
#include "engine/lazytree.h"
#include "engine/walk.h"

#include <cstdint>

class QWidget;

namespace pelto {

struct MainControls;

class WindowSink : public WalkSink {
public:
    // Adds result nodes beneath `root`, the node of the search's root `key`.
    WindowSink(QWidget& window, MainControls& controls, const QString& key, const Node& root);

    void addRow(const QString (&cells)[5], bool folder) override;
    void addNode(const QString& parentKey, const QString& key, const QString& text,
                 int image) override;
    void finishFolder(const QString& key, qint64 count, bool keep) override;
    void progress(const QString& panel1, const QString& panel2) override;
    void icon(int index) override;
    void eventPoint() override;

    // After the walk: folders whose walk ended without a count keep their nodes.
    void done();

private:
    // The results tree control, as the lazy tree builder sees it.
    struct ResultsTree {
        using Handle = Node;
        TreeView* tree;
        Node add(const Node& parent, const QString& key, const QString& text, int image);
        Node find(const QString& key) { return tree->Nodes.find(key); }
        bool valid(const Node& n) { return n.alive(); }
        void appendText(const Node& n, const QString& suffix);
        void remove(const Node&, const QString& key) { tree->Nodes.Remove(key); }
    };

    QWidget& m_window;
    MainControls& m_ui;
    ResultsTree m_tree;
    LazyResultsTree<ResultsTree> m_nodes;
    std::int64_t m_lastPaint = 0;
};

} // namespace pelto
