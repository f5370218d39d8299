#include "controls/treeview.h"

#include "controls/arena.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <vector>

namespace pelto {

// Nodes live in one vector, indexed by id; ids are never reused until the
// tree is cleared. Each node stores the part of its key that its parent's key
// does not already hold (a results node's key is its parent's key plus its
// name), so deep trees of long paths stay small. A hash table of ids finds a
// node by key.
//
// While painting is stopped, nodes added are not announced to the view at
// once: each parent remembers how many children the view knows of, and the
// new ones are announced together when painting resumes. New children are
// always appended, so the view's rows stay a prefix of the real ones.
class TreeStore : public QAbstractItemModel {
public:
    struct Rec {
        qint32 parent = -1;
        qint32 row = 0;
        qint32 kids = -1; // index into m_kids, or -1 when it never had children
        quint32 hash = 0;
        qint32 keyLen = 0;
        StrRef suffix;    // the key, less the parent's key when HasPrefix
        StrRef text;      // the text, less what it shares with the suffix
        qint32 share = 0; // characters of the suffix that the text holds too
        qint32 tag = -1;
        Colour back = kWindowBackground;
        qint16 image = 0;
        quint8 flags = 0;
    };
    enum Flags : quint8 {
        Alive = 1,
        Expanded = 2,
        Dirty = 4,
        HasKey = 8,
        HasPrefix = 16, // the key starts with the parent's whole key
        ShareHead = 32, // the text starts with the shared characters, else ends with them
    };
    struct Kids {
        std::vector<qint32> ids;
        qint32 announced = 0; // children the view knows of
    };

    explicit TreeStore(TreeView* view) : m_view(view) {}

    // ---- the model, as the view sees it
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (column != 0 || row < 0) return QModelIndex();
        const qint32 p = parent.isValid() ? qint32(parent.internalId()) : -1;
        if (row >= announcedOf(p)) return QModelIndex();
        return createIndex(row, 0, quintptr(kidsOf(p)[size_t(row)]));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return QModelIndex();
        const qint32 p = m_recs[size_t(child.internalId())].parent;
        if (p < 0) return QModelIndex();
        return createIndex(m_recs[size_t(p)].row, 0, quintptr(p));
    }
    int rowCount(const QModelIndex& parent) const override {
        if (parent.column() > 0) return 0;
        return announcedOf(parent.isValid() ? qint32(parent.internalId()) : -1);
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return QVariant();
        const Rec& r = m_recs[size_t(index.internalId())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            return text(qint32(index.internalId()));
        case Qt::DecorationRole:
            return ImageList::nodePictures().picture(r.image);
        case Qt::BackgroundRole:
            if (r.back == kWindowBackground) return QVariant();
            return QBrush(toQColor(r.back, Qt::white));
        default:
            return QVariant();
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole) return false;
        setText(qint32(index.internalId()), value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

    // ---- storage
    bool frozen() const { return m_view->m_frozen > 0; }
    const std::vector<qint32>& kidsOf(qint32 id) const {
        static const std::vector<qint32> none;
        if (id < 0) return m_roots;
        const qint32 k = m_recs[size_t(id)].kids;
        return k < 0 ? none : m_kids[size_t(k)].ids;
    }
    std::vector<qint32>& kidsFor(qint32 id) {
        if (id < 0) return m_roots;
        Rec& r = m_recs[size_t(id)];
        if (r.kids < 0) {
            r.kids = qint32(m_kids.size());
            m_kids.emplace_back();
        }
        return m_kids[size_t(r.kids)].ids;
    }
    int announcedOf(qint32 id) const {
        if (id < 0) return m_rootsAnnounced;
        const qint32 k = m_recs[size_t(id)].kids;
        return k < 0 ? 0 : m_kids[size_t(k)].announced;
    }
    void setAnnounced(qint32 id, int n) {
        if (id < 0) {
            m_rootsAnnounced = n;
            return;
        }
        kidsFor(id);
        m_kids[size_t(m_recs[size_t(id)].kids)].announced = n;
    }
    qint32 prefixLen(const Rec& r) const {
        return (r.flags & HasPrefix) ? m_recs[size_t(r.parent)].keyLen : 0;
    }
    // Whether the view knows of this node.
    bool isAnnounced(qint32 id) const {
        while (id >= 0) {
            const Rec& r = m_recs[size_t(id)];
            if (r.row >= announcedOf(r.parent)) return false;
            id = r.parent;
        }
        return true;
    }
    QModelIndex indexOf(qint32 id) const {
        if (id < 0) return QModelIndex();
        return createIndex(m_recs[size_t(id)].row, 0, quintptr(id));
    }
    bool alive(qint32 id) const {
        return id >= 0 && size_t(id) < m_recs.size() && (m_recs[size_t(id)].flags & Alive);
    }

    static quint32 hashKey(QStringView key) { return quint32(qHash(key, 0x5eed)); }

    // Whether the first `view.size()` characters of the key of `id` equal `view`.
    bool keyPrefixEquals(qint32 id, QStringView view) const {
        while (id >= 0 && !view.isEmpty()) {
            const Rec& r = m_recs[size_t(id)];
            const qsizetype len = view.size();
            const qint32 pre = prefixLen(r);
            if (len > pre) {
                const QStringView suf = m_arena.view(r.suffix);
                if (view.mid(pre) != suf.left(len - pre)) return false;
                view = view.left(pre);
            }
            id = r.parent;
        }
        return view.isEmpty();
    }
    bool keyEquals(qint32 id, QStringView key) const {
        const Rec& r = m_recs[size_t(id)];
        return (r.flags & HasKey) && r.keyLen == key.size() && keyPrefixEquals(id, key);
    }
    QString key(qint32 id) const {
        const Rec& r = m_recs[size_t(id)];
        if (!(r.flags & HasKey)) return QString();
        if (!(r.flags & HasPrefix)) return m_arena.view(r.suffix).toString();
        QString k = key(r.parent);
        k += m_arena.view(r.suffix);
        return k;
    }

    qint32 find(QStringView key) const {
        if (m_slots.empty() || key.isEmpty()) return -1;
        const quint32 h = hashKey(key);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const qint32 s = m_slots[i];
            if (s == kEmpty) return -1;
            if (s >= 0 && m_recs[size_t(s)].hash == h && keyEquals(s, key)) return s;
        }
    }
    void indexInsert(qint32 id) {
        if ((m_used + 1) * 2 > m_slots.size()) rehash(std::max<size_t>(64, m_slots.size() * 2));
        const size_t mask = m_slots.size() - 1;
        for (size_t i = m_recs[size_t(id)].hash & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == kEmpty) {
                m_slots[i] = id;
                ++m_used;
                return;
            }
        }
    }
    void indexRemove(qint32 id) {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = m_recs[size_t(id)].hash & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == kEmpty) return;
            if (m_slots[i] == id) {
                m_slots[i] = kGone;
                return;
            }
        }
    }
    void rehash(size_t size) {
        // Keep the table at most half full, tombstones dropped.
        while (size < (size_t(m_count) + 1) * 2) size *= 2;
        m_slots.assign(size, kEmpty);
        m_used = 0;
        for (size_t id = 0; id < m_recs.size(); ++id) {
            if ((m_recs[id].flags & (Alive | HasKey)) == (Alive | HasKey)) indexInsert(qint32(id));
        }
    }

    qint32 add(qint32 parent, const QString& key, const QString& text) {
        if (!key.isEmpty() && find(key) >= 0)
            throw ControlError(ErrKeyNotUnique, QStringLiteral("Key is not unique in collection"));
        Rec r;
        r.parent = parent;
        r.flags = Alive | (key.isEmpty() ? 0 : HasKey);
        r.keyLen = qint32(key.size());
        r.hash = hashKey(key);
        if (parent >= 0 && !key.isEmpty()) {
            const Rec& p = m_recs[size_t(parent)];
            if ((p.flags & HasKey) && p.keyLen <= key.size() &&
                keyPrefixEquals(parent, QStringView(key).left(p.keyLen)))
                r.flags |= HasPrefix;
        }
        r.suffix = m_arena.add(QStringView(key).mid(prefixLen(r)));
        const qint32 id = qint32(m_recs.size());
        std::vector<qint32>& kids = kidsFor(parent);
        r.row = qint32(kids.size());
        const bool announce = !frozen() && isAnnounced(parent) && announcedOf(parent) == r.row;
        if (announce) beginInsertRows(indexOf(parent), r.row, r.row);
        m_recs.push_back(r);
        storeText(id, text);
        kidsFor(parent).push_back(id);
        ++m_count;
        if (!key.isEmpty()) indexInsert(id);
        if (announce) {
            setAnnounced(parent, r.row + 1);
            endInsertRows();
            if (parent >= 0 && (m_recs[size_t(parent)].flags & Expanded))
                m_view->syncViewExpanded(parent);
        } else {
            markDirty(parent);
        }
        return id;
    }

    void markDirty(qint32 parent) {
        if (parent < 0) {
            m_rootsDirty = true;
            return;
        }
        Rec& p = m_recs[size_t(parent)];
        if (!(p.flags & Dirty)) {
            p.flags |= Dirty;
            m_dirty.push_back(parent);
        }
    }

    // Announces every node added while painting was stopped.
    void announcePending() {
        if (m_rootsDirty) {
            m_rootsDirty = false;
            announceChildren(-1);
        }
        if (m_dirty.empty()) return;
        std::vector<qint32> dirty;
        dirty.swap(m_dirty);
        std::sort(dirty.begin(), dirty.end()); // parents before their children
        for (qint32 id : dirty) {
            m_recs[size_t(id)].flags &= quint8(~Dirty);
            if (alive(id) && isAnnounced(id)) announceChildren(id);
        }
    }
    void announceChildren(qint32 id) {
        const int n = int(kidsOf(id).size());
        const int a = announcedOf(id);
        if (n > a) {
            beginInsertRows(indexOf(id), a, n - 1);
            setAnnounced(id, n);
            endInsertRows();
        }
        if (id >= 0 && (m_recs[size_t(id)].flags & Expanded)) m_view->syncViewExpanded(id);
    }

    void remove(qint32 id) {
        Rec& r = m_recs[size_t(id)];
        const qint32 parent = r.parent;
        const int row = r.row;
        const bool known = isAnnounced(id);
        if (known) beginRemoveRows(indexOf(parent), row, row);
        std::vector<qint32>& kids = kidsFor(parent);
        kids.erase(kids.begin() + row);
        for (size_t i = size_t(row); i < kids.size(); ++i) m_recs[size_t(kids[i])].row = qint32(i);
        if (row < announcedOf(parent)) setAnnounced(parent, announcedOf(parent) - 1);
        // Drop the whole subtree.
        std::vector<qint32> stack{id};
        while (!stack.empty()) {
            const qint32 cur = stack.back();
            stack.pop_back();
            Rec& c = m_recs[size_t(cur)];
            if (c.flags & HasKey) indexRemove(cur);
            c.flags = 0;
            --m_count;
            if (c.kids >= 0) {
                std::vector<qint32>& ck = m_kids[size_t(c.kids)].ids;
                stack.insert(stack.end(), ck.begin(), ck.end());
                std::vector<qint32>().swap(ck);
                m_kids[size_t(c.kids)].announced = 0;
            }
        }
        if (known) endRemoveRows();
    }

    void clear() {
        beginResetModel();
        m_recs.clear();
        m_kids.clear();
        m_roots.clear();
        m_rootsAnnounced = 0;
        m_rootsDirty = false;
        m_dirty.clear();
        m_slots.clear();
        m_used = 0;
        m_count = 0;
        m_arena.clear();
        m_tags.clear();
        m_tagIndex.clear();
        m_lastTag = -1;
        endResetModel();
    }

    void changed(qint32 id) {
        if (frozen() || !isAnnounced(id)) return;
        const QModelIndex i = indexOf(id);
        Q_EMIT dataChanged(i, i);
    }
    // A results node's text repeats its name, which the key holds already:
    // "1.5 Kb  name" for a file keyed ".../name", "name (3)" for a folder
    // keyed ".../name/". Only the rest is stored.
    void storeText(qint32 id, QStringView text) {
        Rec& r = m_recs[size_t(id)];
        const QStringView suf = m_arena.view(r.suffix);
        r.flags &= quint8(~ShareHead);
        r.share = 0;
        if (!suf.isEmpty() && text.size() > suf.size() && text.endsWith(suf)) {
            r.share = qint32(suf.size());
            r.text = m_arena.add(text.chopped(suf.size()));
            return;
        }
        qsizetype common = 0;
        const qsizetype n = std::min(suf.size(), text.size());
        while (common < n && suf[common] == text[common]) ++common;
        if (common >= 4 || common == text.size()) {
            r.share = qint32(common);
            r.flags |= ShareHead;
            r.text = m_arena.add(text.mid(common));
            return;
        }
        r.text = m_arena.add(text);
    }
    QString text(qint32 id) const {
        const Rec& r = m_recs[size_t(id)];
        const QStringView own = m_arena.view(r.text);
        if (r.share == 0) return own.toString();
        const QStringView shared = m_arena.view(r.suffix).left(r.share);
        QString t;
        t.reserve(own.size() + shared.size());
        if (r.flags & ShareHead)
            t.append(shared).append(own);
        else
            t.append(own).append(shared);
        return t;
    }
    void setText(qint32 id, const QString& text) {
        storeText(id, text);
        changed(id);
    }
    QVariant tag(qint32 id) const {
        const qint32 t = m_recs[size_t(id)].tag;
        return t < 0 ? QVariant() : m_tags[size_t(t)];
    }
    void setTag(qint32 id, const QVariant& tag) {
        if (!tag.isValid()) {
            m_recs[size_t(id)].tag = -1;
            return;
        }
        // Tags repeat ("populated", a few colours): keep each value once.
        if (m_lastTag >= 0 && m_tags[size_t(m_lastTag)] == tag) {
            m_recs[size_t(id)].tag = m_lastTag;
            return;
        }
        const QString k = QString::number(tag.typeId()) + QLatin1Char(':') + tag.toString();
        auto it = m_tagIndex.constFind(k);
        if (it == m_tagIndex.constEnd()) {
            it = m_tagIndex.insert(k, qint32(m_tags.size()));
            m_tags.push_back(tag);
        }
        m_recs[size_t(id)].tag = *it;
        m_lastTag = *it;
    }

    size_t memoryBytes() const {
        size_t kids = 0;
        for (const auto& k : m_kids) kids += k.ids.capacity() * sizeof(qint32) + sizeof k;
        return m_recs.capacity() * sizeof(Rec) + kids + m_slots.capacity() * sizeof(qint32) +
               m_arena.bytes();
    }

    static constexpr qint32 kEmpty = -1, kGone = -2;
    TreeView* m_view;
    ChunkedVector<Rec> m_recs;
    std::vector<Kids> m_kids;
    std::vector<qint32> m_roots;
    int m_rootsAnnounced = 0;
    bool m_rootsDirty = false;
    std::vector<qint32> m_dirty;
    std::vector<qint32> m_slots;
    size_t m_used = 0;
    qint64 m_count = 0;
    Arena m_arena;
    std::vector<QVariant> m_tags;
    QHash<QString, qint32> m_tagIndex;
    qint32 m_lastTag = -1;
    qint32 m_selected = -1;
};

// ---------------------------------------------------------------- Node

#define STORE (m_tree->m_store)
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
    if (REC.image == image) return;
    REC.image = qint16(image);
    STORE->changed(m_id);
}
Colour Node::BackColor() const {
    return REC.back;
}
void Node::setBackColor(Colour c) {
    if (REC.back == c) return;
    REC.back = c;
    STORE->changed(m_id);
}
bool Node::Expanded() const {
    return REC.flags & TreeStore::Expanded;
}
void Node::setExpanded(bool expanded) {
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
    return REC.parent < 0 ? Node() : Node(m_tree, REC.parent);
}
Node Node::Next() const {
    const auto& k = STORE->kidsOf(REC.parent);
    const size_t next = size_t(REC.row) + 1;
    return next < k.size() ? Node(m_tree, k[next]) : Node();
}
qint64 Node::Index() const {
    qint64 n = 0;
    for (qint32 i = 0; i <= m_id; ++i)
        n += STORE->m_recs[size_t(i)].flags & TreeStore::Alive ? 1 : 0;
    return n;
}
bool Node::alive() const {
    return m_tree && STORE->alive(m_id);
}
void Node::EnsureVisible() {
    std::vector<qint32> chain;
    for (qint32 p = REC.parent; p >= 0; p = STORE->m_recs[size_t(p)].parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) m_tree->setNodeExpanded(*it, true);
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
    const Node parent = (*this)(relative);
    return Node(m_tree, m_tree->m_store->add(parent.m_id, key, text));
}

Node NodeCollection::Add(const Node& parent, const QString& key, const QString& text) {
    if (!parent.alive())
        throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, m_tree->m_store->add(parent.m_id, key, text));
}

Node NodeCollection::find(const QString& key) const {
    const qint32 id = m_tree->m_store->find(key);
    return id < 0 ? Node() : Node(m_tree, id);
}

Node NodeCollection::operator()(const QString& key) const {
    if (key.isEmpty()) throw ControlError(ErrInvalidKey, QStringLiteral("Invalid key"));
    const qint32 id = m_tree->m_store->find(key);
    if (id < 0) throw ControlError(ErrElementNotFound, QStringLiteral("Element not found"));
    return Node(m_tree, id);
}

Node NodeCollection::operator()(qint64 index) const {
    const auto& recs = m_tree->m_store->m_recs;
    qint64 n = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        if ((recs[i].flags & TreeStore::Alive) && ++n == index) return Node(m_tree, qint32(i));
    }
    throw ControlError(ErrSubscriptOutOfRange, QStringLiteral("Index out of bounds"));
}

bool NodeCollection::contains(const QString& key) const {
    return m_tree->m_store->find(key) >= 0;
}

void NodeCollection::Remove(const QString& key) {
    m_tree->m_store->remove((*this)(key).m_id);
}
void NodeCollection::Remove(qint64 index) {
    m_tree->m_store->remove((*this)(index).m_id);
}
void NodeCollection::Clear() {
    m_tree->m_store->clear();
}
qint64 NodeCollection::Count() const {
    return m_tree->m_store->m_count;
}

// ---------------------------------------------------------------- TreeView

TreeView::TreeView(QWidget* parent) : QTreeView(parent), m_store(new TreeStore(this)) {
    setModel(m_store.get());
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setLabelEdit(true);
    connect(this, &QTreeView::expanded, this, &TreeView::onViewExpanded);
    connect(this, &QTreeView::collapsed, this, &TreeView::onViewCollapsed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_syncing && current.isValid())
                    m_store->m_selected = qint32(current.internalId());
            });
    connect(m_store.get(), &QAbstractItemModel::modelReset, this,
            [this] { m_store->m_selected = -1; });
}

TreeView::~TreeView() {
    setModel(nullptr);
}

Node TreeView::checkedNode(qint32 id) const {
    return m_store->alive(id) ? Node(const_cast<TreeView*>(this), id) : Node();
}

Node TreeView::SelectedItem() const {
    return checkedNode(m_store->m_selected);
}

void TreeView::setSelectedItem(const Node& node) {
    m_store->m_selected = node.isNull() ? -1 : node.m_id;
    if (node.isNull() || m_frozen || !m_store->isAnnounced(node.m_id)) return;
    m_syncing = true;
    setCurrentIndex(m_store->indexOf(node.m_id));
    m_syncing = false;
}

void TreeView::setMousePointer(int pointer) {
    m_mousePointer = pointer;
    if (pointer == 11)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TreeView::setRedraw(bool on) {
    if (!on) {
        if (m_frozen++ == 0) setUpdatesEnabled(false);
        return;
    }
    if (m_frozen == 0) return;
    if (--m_frozen > 0) return;
    m_store->announcePending();
    const qint32 sel = m_store->m_selected;
    if (m_store->alive(sel) && m_store->isAnnounced(sel) &&
        currentIndex() != m_store->indexOf(sel)) {
        m_syncing = true;
        setCurrentIndex(m_store->indexOf(sel));
        m_syncing = false;
    }
    setUpdatesEnabled(true);
    viewport()->update();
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
    if (pos.x() < r.left()) return Node(); // the expand sign, not the node
    return checkedNode(qint32(idx.internalId()));
}

QRect TreeView::nodeRect(const Node& node) const {
    if (node.isNull() || !m_store->isAnnounced(node.m_id)) return QRect();
    return visualRect(m_store->indexOf(node.m_id));
}

void TreeView::setNodeExpanded(qint32 id, bool expanded) {
    TreeStore::Rec& r = m_store->m_recs[size_t(id)];
    if (bool(r.flags & TreeStore::Expanded) == expanded) return;
    if (expanded)
        r.flags |= TreeStore::Expanded;
    else
        r.flags &= quint8(~TreeStore::Expanded);
    syncViewExpanded(id);
    if (expanded)
        Q_EMIT Expand(Node(this, id));
    else
        Q_EMIT Collapse(Node(this, id));
}

void TreeView::syncViewExpanded(qint32 id) {
    if (m_frozen && !m_store->isAnnounced(id)) return;
    if (!m_store->alive(id) || !m_store->isAnnounced(id)) return;
    const bool want = m_store->m_recs[size_t(id)].flags & TreeStore::Expanded;
    const QModelIndex idx = m_store->indexOf(id);
    if (isExpanded(idx) == want) return;
    const bool was = m_syncing;
    m_syncing = true;
    setExpanded(idx, want);
    m_syncing = was;
}

void TreeView::onViewExpanded(const QModelIndex& index) {
    if (m_syncing || !index.isValid()) return;
    setNodeExpanded(qint32(index.internalId()), true);
}

void TreeView::onViewCollapsed(const QModelIndex& index) {
    if (m_syncing || !index.isValid()) return;
    setNodeExpanded(qint32(index.internalId()), false);
}

void TreeView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    Q_EMIT MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
    const Node node = nodeAt(pos);
    if (node.alive()) {
        setSelectedItem(node);
        Q_EMIT NodeClick(node);
    }
    QTreeView::mousePressEvent(e);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    Q_EMIT MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
    const Node node = nodeAt(pos);
    if (node.alive()) {
        setSelectedItem(node);
        Q_EMIT NodeClick(node);
    }
    QTreeView::mouseDoubleClickEvent(e);
}

void TreeView::mouseReleaseEvent(QMouseEvent* e) {
    QTreeView::mouseReleaseEvent(e);
    const QPoint pos = e->position().toPoint();
    Q_EMIT MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), pos.x(), pos.y());
}

void TreeView::keyPressEvent(QKeyEvent* e) {
    int key = keyAsciiOf(e->key(), e->text());
    if (key != 0) {
        Q_EMIT KeyPress(key);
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
    if (!index.isValid() || (trigger != AllEditTriggers && !(editTriggers() & trigger)))
        return QTreeView::edit(index, trigger, event);
    bool cancel = false;
    Q_EMIT BeforeLabelEdit(cancel);
    if (cancel) return false;
    return QTreeView::edit(index, trigger, event);
}

} // namespace pelto
