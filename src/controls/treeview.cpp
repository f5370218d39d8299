/*
 * Shows a tree of keyed nodes, held in a TreeStore, through a QTreeView that uses the store as its
 * model; each model index's internal id is a node id. Node is a small handle (tree pointer plus
 * id) whose members read and write the store's record for that id. NodeCollection adds, finds and
 * removes nodes through the same store. TreeView keeps the store's Expanded flag and selected id
 * in step with the view, using m_syncing to tell its own view changes from the user's. Nodes added
 * while painting is stopped stay unknown to the view until announced, and catchUp then reapplies
 * the selection.
 */
#include "controls/treeview.h"

#include "controls/treestore.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace pelto {

// ---------------------------------------------------------------- Node

#define STORE (m_tree->m_store)
// Both macros reach the store through m_tree and index the record by m_id without an alive check,
// so they work only inside Node members.
#define REC (STORE->m_recs[size_t(m_id)])

QString Node::Key() const {
    return STORE->key(m_id);
}
QString Node::Text() const {
    return STORE->text(m_id);
}
void Node::setText(const QString& text) {
    STORE->setText(m_id, text);
}
QVariant Node::Tag() const {
    return STORE->tag(m_id);
}
void Node::setTag(const QVariant& tag) {
    STORE->setTag(m_id, tag);
}
int Node::Image() const {
    return REC.image;
}
void Node::setImage(int image) {
    // The range check comes before the narrowing to quint8 at the assignment below, so a value
    // such as 300 throws instead of wrapping.
    if (image < 0 || image > 255)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    // An unchanged image does not notify the store.
    if (REC.image == image) return;
    REC.image = quint8(image);
    STORE->changed(m_id);
}
Colour Node::BackColor() const {
    return STORE->backColor(m_id);
}
void Node::setBackColor(Colour c) {
    // The store's setter is called only when the colour actually differs.
    if (STORE->backColor(m_id) != c) STORE->setBackColor(m_id, c);
}
bool Node::Expanded() const {
    return REC.flags & TreeStore::Expanded;
}
void Node::setExpanded(bool expanded) {
    // Goes through the tree, not the record, so the view and the Expand/Collapse signals follow
    // the flag.
    m_tree->setNodeExpanded(m_id, expanded);
}
qint64 Node::Children() const {
    return qint64(STORE->kidsOf(m_id).size());
}
Node Node::Child() const {
    const auto& k = STORE->kidsOf(m_id);
    return k.empty() ? Node() : Node(m_tree, k.front());
}
Node Node::Parent() const {
    // A negative parent marks a top-level node.
    return REC.parent < 0 ? Node() : Node(m_tree, REC.parent);
}
Node Node::Next() const {
    // Siblings are the parent's child list; a top-level node's parent is -1, the same value add
    // uses for top-level nodes.
    const auto& k = STORE->kidsOf(REC.parent);
    // row is the node's place among its siblings: with row 2 the next is entry 3, or a null node
    // when there are only 3 siblings.
    const size_t next = size_t(REC.row) + 1;
    return next < k.size() ? Node(m_tree, k[next]) : Node();
}
qint64 Node::Index() const {
    qint64 n = 0;
    // Counts live records with ids up to this one, giving a position from 1 that matches
    // NodeCollection::operator()(qint64): with ids 0, 1, 2 and id 1 removed, id 2 has Index 2.
    for (qint32 i = 0; i <= m_id; ++i)
        n += STORE->m_recs[size_t(i)].flags & TreeStore::Alive ? 1 : 0;
    return n;
}
bool Node::alive() const {
    return m_tree && STORE->alive(m_id);
}
void Node::EnsureVisible() {
    std::vector<qint32> chain;
    // Ancestors nearest first, ending at the top-level one.
    for (qint32 p = REC.parent; p >= 0; p = STORE->m_recs[size_t(p)].parent) chain.push_back(p);
    // From the top down, whether the view knows of each is known from the
    // one above it: no walk up the chain per node.
    bool known = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TreeStore::Rec& r = STORE->m_recs[size_t(*it)];
        known = known && r.row < STORE->announcedOf(r.parent);
        // Passing the known answer as 1 or 0 saves syncViewExpanded from asking the store again.
        m_tree->setNodeExpanded(*it, true, known);
    }
    // Scrolls only when painting runs and the view already knows the node.
    if (!STORE->frozen() && STORE->isAnnounced(m_id)) m_tree->scrollTo(STORE->indexOf(m_id));
}

#undef REC
#undef STORE

// ---------------------------------------------------------------- Nodes

Node NodeCollection::Add(const QString& key, const QString& text) {
    return Node(m_tree, m_tree->m_store->add(-1, key, text));
}

Node NodeCollection::Add(const QString& relative, int relationship, const QString& key,
                         const QString& text) {
    if (relationship != tvwChild)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid relationship"));
    // Looks the relative up with operator(), so an empty or unknown key throws.
    const Node parent = (*this)(relative);
    return Node(m_tree, m_tree->m_store->add(parent.m_id, key, text));
}

Node NodeCollection::Add(const Node& parent, const QString& key, const QString& text) {
    if (!parent.alive())
        throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, m_tree->m_store->add(parent.m_id, key, text));
}

Node NodeCollection::addFolderNode(const Node& parent, ResultStore::FolderIndex f, int image) {
    // A null parent means a top-level node (-1); a removed parent throws instead.
    if (!parent.isNull() && !parent.alive())
        throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, m_tree->m_store->addFolder(parent.isNull() ? -1 : parent.m_id, f, image));
}

Node NodeCollection::addResultNode(const Node& parent, ResultStore::Index i) {
    if (!parent.isNull() && !parent.alive())
        throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, m_tree->m_store->addResult(parent.isNull() ? -1 : parent.m_id, i));
}

Node NodeCollection::find(const QString& key) const {
    const qint32 id = m_tree->m_store->find(key);
    return id < 0 ? Node() : Node(m_tree, id);
}

Node NodeCollection::operator()(const QString& key) const {
    // Unlike find and contains, an empty key is an error here.
    if (key.isEmpty()) throw ControlError(ErrInvalidKey, QStringLiteral("Invalid key"));
    const qint32 id = m_tree->m_store->find(key);
    if (id < 0) throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, id);
}

Node NodeCollection::operator()(qint64 index) const {
    const auto& recs = m_tree->m_store->m_recs;
    qint64 n = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        // A linear scan counting live records from 1; an index of 0, a negative one or one past
        // the last never matches and throws.
        if ((recs[i].flags & TreeStore::Alive) && ++n == index) return Node(m_tree, qint32(i));
    }
    throw ControlError(ErrSubscriptOutOfRange, QStringLiteral("Index out of bounds"));
}

bool NodeCollection::contains(const QString& key) const {
    return m_tree->m_store->find(key) >= 0;
}

void NodeCollection::Remove(const QString& key) {
    // The lookup throws the same errors as operator() for a bad key.
    m_tree->m_store->remove((*this)(key).m_id);
}
void NodeCollection::Remove(qint64 index) {
    m_tree->m_store->remove((*this)(index).m_id);
}
void NodeCollection::Remove(const Node& node) {
    // A node of another tree is rejected even when its id is alive here.
    if (node.m_tree != m_tree || !node.alive())
        throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    m_tree->m_store->remove(node.m_id);
}
void NodeCollection::Clear() {
    m_tree->m_store->clear();
}
qint64 NodeCollection::Count() const {
    return m_tree->m_store->m_count;
}

// ---------------------------------------------------------------- TreeView

TreeView::TreeView(QWidget* parent)
    : QTreeView(parent), ControlPainting(this), m_store(new TreeStore(this)) {
    // The store is the model; its indexes carry node ids as internal ids, which the handlers below
    // cast back.
    setModel(m_store.get());
    setHeaderHidden(true);
    // Lets the view skip measuring each row, which matters with very many nodes.
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setLabelEdit(true);
    connect(this, &QTreeView::expanded, this, &TreeView::onViewExpanded);
    connect(this, &QTreeView::collapsed, this, &TreeView::onViewCollapsed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Only a change the user makes is recorded as the selection; setCurrentIndex calls
                // made here run with m_syncing set.
                if (!m_syncing && current.isValid())
                    m_store->m_selected = qint32(current.internalId());
            });
    connect(m_store.get(), &QAbstractItemModel::modelReset, this,
            [this] { m_store->m_selected = -1; });
}

TreeView::~TreeView() {
    // Members are destroyed before the QTreeView base, so the model is detached while m_store
    // still exists.
    setModel(nullptr);
}

Node TreeView::checkedNode(qint32 id) const {
    // The const_cast is needed because Node holds a non-const TreeView pointer.
    return m_store->alive(id) ? Node(const_cast<TreeView*>(this), id) : Node();
}

Node TreeView::SelectedItem() const {
    return checkedNode(m_store->m_selected);
}

void TreeView::setSelectedItem(const Node& node) {
    // The selection is stored even when the view cannot show it yet; catchUp moves the view to it
    // later.
    m_store->m_selected = node.isNull() ? -1 : node.m_id;
    if (node.isNull() || frozen() || !m_store->isAnnounced(node.m_id)) return;
    m_syncing = true;
    setCurrentIndex(m_store->indexOf(node.m_id));
    m_syncing = false;
}

void TreeView::catchUp() {
    // Pending nodes are announced first, so a selected node added while painting was stopped can
    // get an index.
    m_store->announcePending();
    const qint32 sel = m_store->m_selected;
    if (m_store->alive(sel) && m_store->isAnnounced(sel) &&
        currentIndex() != m_store->indexOf(sel)) {
        m_syncing = true;
        setCurrentIndex(m_store->indexOf(sel));
        m_syncing = false;
    }
}

void TreeView::setResultSource(const ResultStore* store) {
    // Setting the same source again is allowed; another one only while no node names a folder or
    // result.
    if (store != m_store->m_source && m_store->m_storeNodes > 0)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    m_store->m_source = store;
    // Swapping with empty vectors releases their memory, which clear would keep.
    std::vector<qint32>().swap(m_store->m_folderNode);
    std::vector<qint64>().swap(m_store->m_counts);
}

const ResultStore* TreeView::resultSource() const {
    return m_store->m_source;
}

void TreeView::setCount(const Node& node, qint64 count) {
    if (!node.alive()) throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    m_store->setCount(node.m_id, count);
}

qint64 TreeView::count(const Node& node) const {
    if (!node.alive()) throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return m_store->count(node.m_id);
}

Node TreeView::nodeOfFolder(ResultStore::FolderIndex f) const {
    return checkedNode(m_store->nodeOfFolder(f));
}

Node TreeView::nodeOfResult(ResultStore::Index i) const {
    return checkedNode(m_store->nodeOfResult(i));
}

void TreeView::announce() {
    m_store->announcePending();
}

void TreeView::setLabelEdit(bool automatic) {
    setEditTriggers(automatic
                        ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                        : QAbstractItemView::NoEditTriggers);
}

Node TreeView::nodeAt(const QPoint& pos) const {
    const QModelIndex idx = indexAt(pos);
    if (!idx.isValid()) return Node();
    const QRect r = visualRect(idx);
    // A point left of the label, such as the indent or the expand sign, yields no node.
    if (pos.x() < r.left()) return Node(); // the expand sign, not the node
    return checkedNode(qint32(idx.internalId()));
}

QRect TreeView::nodeRect(const Node& node) const {
    if (node.isNull() || !m_store->isAnnounced(node.m_id)) return QRect();
    return visualRect(m_store->indexOf(node.m_id));
}

void TreeView::setNodeExpanded(qint32 id, bool expanded, int announced) {
    TreeStore::Rec& r = m_store->m_recs[size_t(id)];
    // Returning early when nothing changes also stops a repeat Expand or Collapse signal.
    if (bool(r.flags & TreeStore::Expanded) == expanded) return;
    if (expanded)
        r.flags |= TreeStore::Expanded;
    else
        r.flags &= quint8(~TreeStore::Expanded);
    // The flag is set first because syncViewExpanded reads the wanted state from the record.
    syncViewExpanded(id, announced);
    if (expanded)
        Q_EMIT Expand(Node(this, id));
    else
        Q_EMIT Collapse(Node(this, id));
}

void TreeView::syncViewExpanded(qint32 id, int announced) {
    if (!m_store->alive(id)) return;
    // announced 0 means the view does not know the node, -1 asks the store; either way the flag
    // alone is kept.
    if (announced == 0 || (announced < 0 && !m_store->isAnnounced(id))) return;
    const bool want = m_store->m_recs[size_t(id)].flags & TreeStore::Expanded;
    const QModelIndex idx = m_store->indexOf(id);
    if (isExpanded(idx) == want) return;
    // The earlier value is restored rather than cleared, so a call made while already syncing
    // keeps m_syncing set.
    const bool was = m_syncing;
    m_syncing = true;
    // This makes the view emit expanded or collapsed, which onViewExpanded/onViewCollapsed ignore
    // while m_syncing is set.
    setExpanded(idx, want);
    m_syncing = was;
}

void TreeView::onViewExpanded(const QModelIndex& index) {
    if (m_syncing || !index.isValid()) return;
    // A user expansion updates the flag and emits Expand; the nested syncViewExpanded then finds
    // the view already expanded and returns.
    setNodeExpanded(qint32(index.internalId()), true);
}

void TreeView::onViewCollapsed(const QModelIndex& index) {
    if (m_syncing || !index.isValid()) return;
    setNodeExpanded(qint32(index.internalId()), false);
}

void TreeView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // MouseDown is emitted before the selection changes and before the base handler runs.
    Q_EMIT MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    const Node node = nodeAt(pos);
    if (node.alive()) {
        setSelectedItem(node);
        Q_EMIT NodeClick(node);
    }
    QTreeView::mousePressEvent(e);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    Q_EMIT MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    const Node node = nodeAt(pos);
    if (node.alive()) {
        setSelectedItem(node);
        Q_EMIT NodeClick(node);
    }
    QTreeView::mouseDoubleClickEvent(e);
    // DblClick follows the base handler, only for the left button on the node found before it.
    if (e->button() == Qt::LeftButton && node.alive()) Q_EMIT DblClick(node);
}

void TreeView::mouseReleaseEvent(QMouseEvent* e) {
    QTreeView::mouseReleaseEvent(e);
    const QPoint pos = e->position().toPoint();
    Q_EMIT MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
}

void TreeView::keyPressEvent(QKeyEvent* e) {
    int keyCode = e->key();
    Q_EMIT KeyDown(keyCode, e->modifiers());
    // A KeyDown handler that sets keyCode to 0 swallows the key: no KeyPress and no base handling.
    if (keyCode == 0) {
        e->accept();
        return;
    }
    int key = keyAsciiOf(e->key(), e->text());
    if (key != 0) {
        Q_EMIT KeyPress(key);
        // A KeyPress handler that sets key to 0 swallows the key the same way.
        if (key == 0) {
            e->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(e);
}

void TreeView::focusInEvent(QFocusEvent* e) {
    QTreeView::focusInEvent(e);
    Q_EMIT GotFocus();
}

bool TreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // BeforeLabelEdit is asked only for a valid index with an enabled trigger, or with
    // AllEditTriggers; other requests go straight to the base.
    if (!index.isValid() || (trigger != AllEditTriggers && !(editTriggers() & trigger)))
        return QTreeView::edit(index, trigger, event);
    bool cancel = false;
    Q_EMIT BeforeLabelEdit(cancel);
    // A handler sets cancel to true to stop the edit from starting.
    if (cancel) return false;
    return QTreeView::edit(index, trigger, event);
}

} // namespace pelto
