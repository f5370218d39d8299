// A tree of keyed nodes: compact storage with a key index, shown through a
// QTreeView. Holds millions of nodes; keys compare with regard to case.
//
// A node either holds its own key and text, or names a folder or a result
// of a result store, whose key and text are made when asked for.
#pragma once

#include "controls/common.h"
#include "engine/resultstore.h"

#include <QTreeView>
#include <QVariant>
#include <memory>

namespace pelto {

class TreeView;
class TreeStore;

constexpr int tvwChild = 4; // relationship: add as the relative's last child

// A reference to one node of a tree. It stays valid until the node is removed.
class Node {
public:
    Node() = default;
    bool isNull() const { return m_tree == nullptr; }
    explicit operator bool() const { return m_tree != nullptr; }
    bool operator==(const Node& o) const { return m_tree == o.m_tree && m_id == o.m_id; }

    QString Key() const;
    QString Text() const;
    void setText(const QString& text);
    QVariant Tag() const; // invalid until set
    void setTag(const QVariant& tag);
    int Image() const;
    void setImage(int image); // 0 to 255 (the pictures are 1 to 17)
    Colour BackColor() const;
    void setBackColor(Colour c);
    bool Expanded() const;
    void setExpanded(bool expanded);
    qint64 Children() const;
    Node Child() const;  // first child, or a null node
    Node Parent() const; // or a null node for a top-level node
    Node Next() const;   // next sibling, or a null node
    qint64 Index() const;
    void EnsureVisible();
    bool alive() const; // false once removed
    qint32 id() const { return m_id; }

private:
    friend class TreeView;
    friend class NodeCollection;
    Node(TreeView* tree, qint32 id) : m_tree(tree), m_id(id) {}
    TreeView* m_tree = nullptr;
    qint32 m_id = -1;
};

// The Nodes collection of a tree.
class NodeCollection {
public:
    // A new top-level node.
    Node Add(const QString& key, const QString& text = QString());
    // A new node related to `relative` (only tvwChild: its last child).
    Node Add(const QString& relative, int relationship, const QString& key,
             const QString& text = QString());
    // A new node as the last child of `parent`.
    Node Add(const Node& parent, const QString& key, const QString& text = QString());
    Node operator()(const QString& key) const; // ControlError 35601 / 35603
    Node find(const QString& key) const;       // a null node when there is none
    Node operator()(qint64 index) const;       // numbered from 1 in order of adding
    bool contains(const QString& key) const;   // no error, no message
    // A node of a folder of the result source (TreeView::setResultSource),
    // as the last child of `parent` (a null node: a top-level node). Its key
    // is the folder's path ending in "/" (the root folder's name is its
    // whole path), its text the folder's name, followed by " (N)" once
    // its count is set. Each folder has at most one node.
    Node addFolderNode(const Node& parent, ResultStore::FolderIndex f, int image);
    // A node of a result, image 1, as the last child of `parent`, which is
    // the node of the result's folder: key the folder's path and the name,
    // text the size (as a node shows it; an unknown size as 0) and the name.
    Node addResultNode(const Node& parent, ResultStore::Index i);
    void Remove(const QString& key);
    void Remove(qint64 index);
    void Remove(const Node& node); // without looking up its key
    void Clear();
    qint64 Count() const;

private:
    friend class TreeView;
    explicit NodeCollection(TreeView* tree) : m_tree(tree) {}
    TreeView* m_tree;
};

class TreeView : public QTreeView, public ControlPainting {
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    NodeCollection Nodes{this};

    // The store whose folders and results nodes may name. It must keep
    // them while their nodes live; it is set while the tree holds none
    // (or after Nodes.Clear).
    void setResultSource(const ResultStore* store);
    const ResultStore* resultSource() const;
    // A folder node's count: its text is then its name and " (N)". On a
    // node that holds its own text, the suffix is appended to that text;
    // a count set again replaces the one before.
    void setCount(const Node& node, qint64 count);
    // The count a node shows, or -1 when none was set.
    qint64 count(const Node& node) const;
    // The node of a folder or of a result, or a null node. A result's node
    // is looked for among the children of its folder's node.
    Node nodeOfFolder(ResultStore::FolderIndex f) const;
    Node nodeOfResult(ResultStore::Index i) const;

    Node SelectedItem() const;
    void setSelectedItem(const Node& node);
    // Tells the view of the nodes added while painting is stopped, without
    // painting.
    void announce();
    // Whether in-place editing of labels can start at all.
    void setLabelEdit(bool automatic);
    void SetFocus() { setFocus(Qt::OtherFocusReason); }
    // The node at a point of the viewport, or a null node.
    Node nodeAt(const QPoint& viewportPos) const;
    // The rectangle of a node's label in viewport coordinates.
    QRect nodeRect(const Node& node) const;

Q_SIGNALS:
    void Expand(pelto::Node node);
    void Collapse(pelto::Node node);
    void NodeClick(pelto::Node node);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void KeyPress(int& keyAscii);
    // A key went down, before KeyPress; a handler that uses it sets
    // `keyCode` (a Qt key code) to 0.
    void KeyDown(int& keyCode, Qt::KeyboardModifiers shift);
    // A double click with the left button on a node.
    void DblClick(pelto::Node node);
    void GotFocus();
    void BeforeLabelEdit(bool& cancel);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void catchUp() override;

private:
    friend class Node;
    friend class NodeCollection;
    friend class TreeStore;
    void onViewExpanded(const QModelIndex& index);
    void onViewCollapsed(const QModelIndex& index);
    // `announced`: whether the view knows of the node, when the caller
    // knows (1 or 0), else -1.
    void setNodeExpanded(qint32 id, bool expanded, int announced = -1);
    void syncViewExpanded(qint32 id, int announced = -1);
    Node checkedNode(qint32 id) const;

    std::unique_ptr<TreeStore> m_store;
    bool m_syncing = false;
};

} // namespace pelto

Q_DECLARE_METATYPE(pelto::Node)
