// The tree's nodes and the model its view reads, with the index that finds
// a node by key: private to treeview.cpp.
#pragma once

#include "controls/arena.h"
#include "controls/treeview.h"
#include "engine/columns.h"
#include "platform/platform.h"

#include <QAbstractItemModel>
#include <QHash>
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace pelto {

// Nodes live in one vector, indexed by id; ids are never reused until the
// tree is cleared. A node holds its own key and text, or names a folder or a
// result of the result store and makes them when asked.
//
// A node of its own keeps the part of its key that its parent's key does
// not already hold (a results node's key is its parent's key plus its name),
// so deep trees of long paths stay small. A hash table of ids finds a node
// by key: nodes of their own and folder nodes are in it, hashed over the
// key's bytes (a folder's hash continues its parent's over its name, so no
// path is built); a result node is found among its folder node's children.
//
// While painting is stopped, nodes added are not announced to the view at
// once: each parent remembers how many children the view knows of, and the
// new ones are announced together when painting resumes. New children are
// always appended, so the view's rows stay a prefix of the real ones.
//
// Nothing here recurses along the tree: a chain of any depth is walked by
// loops.
class TreeStore : public QAbstractItemModel {
public:
    enum Kind : quint8 { OwnNode, FolderNode, ResultNode };
    struct Rec {
        qint32 parent = -1;
        qint32 row = 0;
        qint32 kids = -1; // index into m_kids, or -1 when it never had children
        quint32 hash = 0; // of the key; a result node: its record's high half
        quint32 ref = 0;  // the node's own texts, its folder, or its record's low half
        quint8 image = 0;
        quint8 back = 0; // in m_backs; kBackElsewhere: in m_backOf
        quint8 flags = 0;
        quint8 kind : 2 = OwnNode;
        quint8 tag : 6 = 0; // none, m_tags[tag - 1], or kTagElsewhere: in m_tagOf
    };
    static_assert(sizeof(Rec) == 24); // a million result nodes take 24 MB
    static constexpr quint8 kTagElsewhere = 63;
    static constexpr quint8 kBackElsewhere = 255;
    enum Flags : quint8 {
        Alive = 1,
        Expanded = 2,
        Dirty = 4,
        HasKey = 8,
        HasPrefix = 16, // the key starts with the parent's whole key
        ShareHead = 32, // the text starts with the shared characters, else ends with them
        OwnText = 64,   // a store's node whose text was set
    };
    // The key and text of a node of its own.
    struct Own {
        StrRef suffix; // the key, less the parent's key when HasPrefix
        StrRef text;   // the text, less what it shares with the suffix
        qint32 keyLen = 0;
        qint32 share = 0; // characters of the suffix that the text holds too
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
        case Qt::ToolTipRole: { // a search of contents: the file's first matching line
            if (r.kind != ResultNode || (r.flags & OwnText)) return QVariant();
            const ResultStore::Index i = recordOf(r);
            ResultFields f;
            f.lineNumber = m_source->lineNumber(i);
            f.line = m_source->line(i);
            return f.lineNumber ? QVariant(lineToolTip(f)) : QVariant();
        }
        case Qt::BackgroundRole: {
            const Colour c = backColor(qint32(index.internalId()));
            if (c == kWindowBackground) return QVariant();
            return QBrush(toQColor(c, Qt::white));
        }
        case Qt::ForegroundRole: // dark text on a fixed, light background, whatever the palette
            return backColor(qint32(index.internalId())) == kWindowBackground ? QVariant()
                                                                              : QBrush(Qt::black);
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
    bool frozen() const { return m_view->frozen(); }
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
    const Own& own(qint32 id) const { return m_own[m_recs[size_t(id)].ref]; }
    qint32 prefixLen(const Rec& r) const {
        return (r.flags & HasPrefix) ? m_own[m_recs[size_t(r.parent)].ref].keyLen : 0;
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
    bool hashed(const Rec& r) const {
        return (r.flags & Alive) && ((r.flags & HasKey) || r.kind == FolderNode);
    }

    // ---- the store's nodes
    ResultStore::Index recordOf(const Rec& r) const {
        return ResultStore::Index((quint64(r.hash) << 32) | r.ref);
    }
    QString folderKey(ResultStore::FolderIndex f) const {
        const std::string& path = m_source->folderPathCached(f);
        return decodeName(path.data(), qsizetype(path.size()));
    }
    qint32& folderSlot(ResultStore::FolderIndex f) {
        const size_t at = size_t(f - m_source->folderBase());
        if (at >= m_folderNode.size()) m_folderNode.resize(at + 1, -1);
        return m_folderNode[at];
    }
    qint64& countSlot(ResultStore::FolderIndex f) {
        const size_t at = size_t(f - m_source->folderBase());
        if (at >= m_counts.size()) m_counts.resize(at + 1, -1);
        return m_counts[at];
    }
    Colour backColor(qint32 id) const {
        const quint8 b = m_recs[size_t(id)].back;
        return b == kBackElsewhere ? m_backOf.at(id) : m_backs[b];
    }
    void setBackColor(qint32 id, Colour c) {
        Rec& r = m_recs[size_t(id)];
        if (r.back == kBackElsewhere) m_backOf.erase(id);
        auto it = std::find(m_backs.begin(), m_backs.end(), c);
        if (it != m_backs.end()) {
            r.back = quint8(it - m_backs.begin());
        } else if (m_backs.size() < kBackElsewhere) {
            r.back = quint8(m_backs.size());
            m_backs.push_back(c);
        } else {
            r.back = kBackElsewhere;
            m_backOf[id] = c;
        }
        changed(id);
    }
    qint32 nodeOfFolder(ResultStore::FolderIndex f) const {
        if (!m_source || f < m_source->folderBase()) return -1;
        const size_t at = size_t(f - m_source->folderBase());
        const qint32 id = at < m_folderNode.size() ? m_folderNode[at] : -1;
        return alive(id) ? id : -1;
    }

    // Keys are hashed over their bytes (FNV-1a), so that a folder's hash
    // continues its parent's.
    static constexpr quint32 kHashStart = 2166136261u;
    static quint32 hashBytes(quint32 h, std::string_view bytes) {
        for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }
    static quint32 hashByte(quint32 h, unsigned c) { return (h ^ c) * 16777619u; }
    // The hash of a key's bytes as encodeName gives them, without making them.
    static quint32 hashKey(QStringView key) {
        quint32 h = kHashStart;
        const qsizetype n = key.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = key[i].unicode();
            if (u < 0x80) {
                h = hashByte(h, u);
            } else if (u < 0x800) {
                h = hashByte(hashByte(h, 0xC0 | (u >> 6)), 0x80 | (u & 0x3F));
            } else if (QChar::isHighSurrogate(u) && i + 1 < n &&
                       QChar::isLowSurrogate(key[i + 1].unicode())) {
                const char32_t cp = QChar::surrogateToUcs4(u, key[++i].unicode());
                h = hashByte(h, 0xF0 | (cp >> 18));
                h = hashByte(h, 0x80 | ((cp >> 12) & 0x3F));
                h = hashByte(h, 0x80 | ((cp >> 6) & 0x3F));
                h = hashByte(h, 0x80 | (cp & 0x3F));
            } else if (u >= 0xDC80 && u <= 0xDCFF) {
                h = hashByte(h, u - 0xDC00u);
            } else if (QChar::isSurrogate(u)) {
                h = hashBytes(h, "\xEF\xBF\xBD");
            } else {
                h = hashByte(h, 0xE0 | (u >> 12));
                h = hashByte(h, 0x80 | ((u >> 6) & 0x3F));
                h = hashByte(h, 0x80 | (u & 0x3F));
            }
        }
        return h;
    }
    // A folder's path is its parent's, its name and "/" (the root's name
    // ends in "/" already).
    static quint32 hashFolder(quint32 parentHash, std::string_view name) {
        const quint32 h = hashBytes(parentHash, name);
        return !name.empty() && name.back() == '/' ? h : hashBytes(h, "/");
    }

    // Whether the first `view.size()` characters of the key of `id` equal `view`.
    bool keyPrefixEquals(qint32 id, QStringView view) const {
        while (id >= 0 && !view.isEmpty()) {
            const Rec& r = m_recs[size_t(id)];
            const qsizetype len = view.size();
            const qint32 pre = prefixLen(r);
            if (len > pre) {
                const QStringView suf = m_arena.view(m_own[r.ref].suffix);
                if (view.mid(pre) != suf.left(len - pre)) return false;
                view = view.left(pre);
            }
            id = r.parent;
        }
        return view.isEmpty();
    }
    bool keyEquals(qint32 id, QStringView key) const {
        const Rec& r = m_recs[size_t(id)];
        if (r.kind == FolderNode) return folderKey(r.ref) == key;
        return (r.flags & HasKey) && own(id).keyLen == key.size() && keyPrefixEquals(id, key);
    }
    QString key(qint32 id) const {
        const Rec& r = m_recs[size_t(id)];
        if (r.kind == FolderNode) return folderKey(r.ref);
        if (r.kind == ResultNode) {
            const ResultStore::Index i = recordOf(r);
            std::string path = m_source->folderPathCached(m_source->folder(i));
            path.append(m_source->name(i));
            return decodeName(path.data(), qsizetype(path.size()));
        }
        if (!(r.flags & HasKey)) return QString();
        // The suffixes from this node up to the first that holds its whole key.
        std::vector<QStringView> parts;
        qsizetype length = 0;
        for (qint32 at = id;; at = m_recs[size_t(at)].parent) {
            parts.push_back(m_arena.view(own(at).suffix));
            length += parts.back().size();
            if (!(m_recs[size_t(at)].flags & HasPrefix)) break;
        }
        QString k;
        k.reserve(length);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) k += *it;
        return k;
    }

    qint32 findHashed(QStringView key, quint32 h) const {
        if (m_slots.empty()) return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const qint32 s = m_slots[i];
            if (s == kEmpty) return -1;
            if (s >= 0 && m_recs[size_t(s)].hash == h && keyEquals(s, key)) return s;
        }
    }
    qint32 find(QStringView key) const {
        if (key.isEmpty()) return -1;
        const qint32 id = findHashed(key, hashKey(key));
        if (id >= 0 || !m_source || m_resultNodes == 0 || key.endsWith(QLatin1Char('/'))) return id;
        // A result: among the children of its folder's node.
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return -1;
        const qint32 folder = find(key.left(slash + 1));
        if (folder < 0) return -1;
        const QByteArray name = encodeName(key.mid(slash + 1));
        const std::string_view bytes(name.constData(), size_t(name.size()));
        for (qint32 c : kidsOf(folder)) {
            const Rec& r = m_recs[size_t(c)];
            if (r.kind != ResultNode || m_source->name(recordOf(r)) != bytes) continue;
            if (key == this->key(c)) return c;
        }
        return -1;
    }
    qint32 nodeOfResult(ResultStore::Index i) const {
        if (!m_source || i < m_source->resultBase() || i >= m_source->count()) return -1;
        const ResultStore::FolderIndex f = m_source->folder(i);
        qint32 folder = nodeOfFolder(f);
        if (folder < 0) folder = find(folderKey(f));
        if (folder < 0) return -1;
        for (qint32 c : kidsOf(folder)) {
            const Rec& r = m_recs[size_t(c)];
            if (r.kind == ResultNode && recordOf(r) == i) return c;
        }
        return -1;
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
        while (size < (m_hashedCount + 1) * 2) size *= 2;
        m_slots.assign(size, kEmpty);
        m_used = 0;
        for (size_t id = 0; id < m_recs.size(); ++id)
            if (hashed(m_recs[id])) indexInsert(qint32(id));
    }

    // Adds a node made by `fill` as the last child of `parent`.
    template <typename Fill> qint32 addNode(qint32 parent, Fill fill) {
        if (m_recs.size() >= size_t(std::numeric_limits<qint32>::max()))
            throw ControlError(ErrOutOfMemory, QStringLiteral("Out of memory"));
        Rec r;
        r.parent = parent;
        r.flags = Alive;
        const qint32 id = qint32(m_recs.size());
        std::vector<qint32>& kids = kidsFor(parent);
        r.row = qint32(kids.size());
        const bool announce = !frozen() && isAnnounced(parent) && announcedOf(parent) == r.row;
        if (announce) beginInsertRows(indexOf(parent), r.row, r.row);
        m_recs.push_back(r);
        fill(m_recs.back(), id);
        kidsFor(parent).push_back(id);
        ++m_count;
        if (hashed(m_recs.back())) {
            ++m_hashedCount;
            indexInsert(id);
        }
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

    qint32 add(qint32 parent, const QString& key, const QString& text) {
        if (!key.isEmpty() && find(key) >= 0)
            throw ControlError(ErrKeyNotUnique, QStringLiteral("Key is not unique in collection"));
        return addNode(parent, [&](Rec& r, qint32 id) {
            r.flags |= key.isEmpty() ? 0 : HasKey;
            r.hash = key.isEmpty() ? 0 : hashKey(key);
            Own o;
            o.keyLen = qint32(key.size());
            if (parent >= 0 && !key.isEmpty()) {
                const Rec& p = m_recs[size_t(parent)];
                if (p.kind == OwnNode && (p.flags & HasKey) && own(parent).keyLen <= key.size() &&
                    keyPrefixEquals(parent, QStringView(key).left(own(parent).keyLen)))
                    r.flags |= HasPrefix;
            }
            o.suffix = m_arena.add(QStringView(key).mid(prefixLen(r)));
            r.ref = quint32(m_own.size());
            m_own.push_back(o);
            storeText(id, text);
        });
    }

    qint32 addFolder(qint32 parent, ResultStore::FolderIndex f, int image) {
        if (!m_source || f < m_source->folderBase() || f >= m_source->folderCount())
            throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
        if (nodeOfFolder(f) >= 0)
            throw ControlError(ErrKeyNotUnique, QStringLiteral("Key is not unique in collection"));
        // The hash continues the parent's when the parent is this folder's
        // parent folder; otherwise it is made from the whole path.
        const ResultStore::FolderIndex up = m_source->folderParent(f);
        quint32 h;
        if (parent >= 0 && m_recs[size_t(parent)].kind == FolderNode &&
            m_recs[size_t(parent)].ref == up && up != ResultStore::kNoFolder) {
            h = hashFolder(m_recs[size_t(parent)].hash, m_source->folderName(f));
        } else {
            const std::string& path = m_source->folderPathCached(f);
            h = hashBytes(kHashStart, path);
        }
        // Unique among the nodes of their own, too; the key is made only
        // when another node has the same hash.
        if (!m_slots.empty()) {
            const size_t mask = m_slots.size() - 1;
            QString key;
            for (size_t at = h & mask; m_slots[at] != kEmpty; at = (at + 1) & mask) {
                const qint32 other = m_slots[at];
                if (other < 0 || m_recs[size_t(other)].hash != h) continue;
                if (key.isNull()) key = folderKey(f);
                if (keyEquals(other, key))
                    throw ControlError(ErrKeyNotUnique,
                                       QStringLiteral("Key is not unique in collection"));
            }
        }
        const qint32 id = addNode(parent, [&](Rec& r, qint32) {
            r.kind = FolderNode;
            r.hash = h;
            r.ref = f;
            r.image = quint8(image);
        });
        folderSlot(f) = id;
        ++m_storeNodes;
        return id;
    }

    qint32 addResult(qint32 parent, ResultStore::Index i) {
        if (!m_source || i < m_source->resultBase() || i >= m_source->count())
            throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
        const qint32 id = addNode(parent, [&](Rec& r, qint32) {
            r.kind = ResultNode;
            r.hash = quint32(quint64(i) >> 32);
            r.ref = quint32(quint64(i));
            r.image = 1;
        });
        ++m_storeNodes;
        ++m_resultNodes;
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
        // Whether the view knows of a node, remembered for the nodes on the
        // way up, so a deep chain is walked once, not once per node.
        std::unordered_map<qint32, bool> known;
        auto announced = [&](qint32 id) {
            std::vector<qint32> path;
            bool result = true;
            for (qint32 at = id; at >= 0; at = m_recs[size_t(at)].parent) {
                auto it = known.find(at);
                if (it != known.end()) {
                    result = it->second;
                    break;
                }
                path.push_back(at);
            }
            // From the top down: a node is known when its parent is and its
            // row is among those announced.
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                const Rec& r = m_recs[size_t(*it)];
                result = result && r.row < announcedOf(r.parent);
                known[*it] = result;
            }
            return result;
        };
        for (qint32 id : dirty) {
            m_recs[size_t(id)].flags &= quint8(~Dirty);
            // Announcing a node's children changes what is remembered of
            // no node yet: only nodes with smaller ids were looked at.
            if (alive(id) && announced(id)) announceChildren(id);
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
            if (hashed(c)) {
                indexRemove(cur);
                --m_hashedCount;
            }
            if (c.kind != OwnNode) --m_storeNodes;
            if (c.kind == ResultNode) --m_resultNodes;
            if (c.flags & OwnText) m_ownText.erase(cur);
            m_countOf.erase(cur);
            if (c.back == kBackElsewhere) m_backOf.erase(cur);
            if (c.tag == kTagElsewhere) m_tagOf.erase(cur);
            if (c.kind == FolderNode && nodeOfFolder(c.ref) == cur) {
                folderSlot(c.ref) = -1;
                countSlot(c.ref) = -1;
            }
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
        m_own.clear();
        m_kids.clear();
        m_roots.clear();
        m_rootsAnnounced = 0;
        m_rootsDirty = false;
        m_dirty.clear();
        m_slots.clear();
        m_used = 0;
        m_count = 0;
        m_hashedCount = 0;
        m_storeNodes = 0;
        m_resultNodes = 0;
        m_arena.clear();
        m_tags.clear();
        m_tagIndex.clear();
        m_tagOf.clear();
        m_lastTag = -1;
        m_ownText.clear();
        m_countOf.clear();
        std::vector<qint32>().swap(m_folderNode);
        std::vector<qint64>().swap(m_counts);
        m_backOf.clear();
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
        Own& o = m_own[r.ref];
        const QStringView suf = m_arena.view(o.suffix);
        r.flags &= quint8(~ShareHead);
        o.share = 0;
        if (!suf.isEmpty() && text.size() > suf.size() && text.endsWith(suf)) {
            o.share = qint32(suf.size());
            o.text = m_arena.add(text.chopped(suf.size()));
            return;
        }
        qsizetype common = 0;
        const qsizetype n = std::min(suf.size(), text.size());
        while (common < n && suf[common] == text[common]) ++common;
        if (common >= 4 || common == text.size()) {
            o.share = qint32(common);
            r.flags |= ShareHead;
            o.text = m_arena.add(text.mid(common));
            return;
        }
        o.text = m_arena.add(text);
    }
    QString text(qint32 id) const {
        const Rec& r = m_recs[size_t(id)];
        if (r.flags & OwnText) return m_ownText.at(id);
        if (r.kind == FolderNode) {
            const size_t at = size_t(r.ref - m_source->folderBase());
            return folderNodeText(m_source->folderName(r.ref),
                                  at < m_counts.size() ? m_counts[at] : -1);
        }
        if (r.kind == ResultNode) {
            const ResultStore::Index i = recordOf(r);
            return fileNodeText(
                {m_source->name(i), {}, m_source->size(i), false, m_source->sizeKnown(i)});
        }
        const Own& o = m_own[r.ref];
        const QStringView own = m_arena.view(o.text);
        if (o.share == 0) return own.toString();
        const QStringView shared = m_arena.view(o.suffix).left(o.share);
        QString t;
        t.reserve(own.size() + shared.size());
        if (r.flags & ShareHead)
            t.append(shared).append(own);
        else
            t.append(own).append(shared);
        return t;
    }
    void setText(qint32 id, const QString& text) {
        Rec& r = m_recs[size_t(id)];
        if (r.kind == OwnNode) {
            storeText(id, text);
        } else {
            m_ownText[id] = text;
            r.flags |= OwnText;
        }
        changed(id);
    }
    static QString countSuffix(qint64 count) {
        return QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
    }
    void setCount(qint32 id, qint64 count) {
        const Rec& r = m_recs[size_t(id)];
        if (r.kind != FolderNode || (r.flags & OwnText)) {
            // A count set before gives way to this one.
            QString t = text(id);
            const auto was = m_countOf.find(id);
            if (was != m_countOf.end() && t.endsWith(countSuffix(was->second)))
                t.chop(countSuffix(was->second).size());
            m_countOf[id] = count;
            setText(id, t + countSuffix(count));
            return;
        }
        countSlot(r.ref) = count;
        // The folder is finished: its list of children stops growing.
        if (r.kids >= 0) m_kids[size_t(r.kids)].ids.shrink_to_fit();
        changed(id);
    }
    qint64 count(qint32 id) const {
        const Rec& r = m_recs[size_t(id)];
        if (r.kind != FolderNode || (r.flags & OwnText)) {
            const auto it = m_countOf.find(id);
            return it == m_countOf.end() ? -1 : it->second;
        }
        const size_t at = size_t(r.ref - m_source->folderBase());
        return at < m_counts.size() ? m_counts[at] : -1;
    }
    QVariant tag(qint32 id) const {
        const quint8 t = m_recs[size_t(id)].tag;
        if (t == 0) return QVariant();
        return m_tags[size_t(t == kTagElsewhere ? m_tagOf.at(id) : t - 1)];
    }
    void setTag(qint32 id, const QVariant& tag) {
        Rec& r = m_recs[size_t(id)];
        if (r.tag == kTagElsewhere) m_tagOf.erase(id);
        if (!tag.isValid()) {
            r.tag = 0;
            return;
        }
        // Tags repeat ("populated", a few colours): keep each value once,
        // the first few by number in the node.
        qint32 index = m_lastTag;
        if (index < 0 || m_tags[size_t(index)] != tag) {
            const QString k = QString::number(tag.typeId()) + QLatin1Char(':') + tag.toString();
            auto it = m_tagIndex.constFind(k);
            if (it == m_tagIndex.constEnd()) {
                it = m_tagIndex.insert(k, qint32(m_tags.size()));
                m_tags.push_back(tag);
            }
            index = *it;
            m_lastTag = index;
        }
        if (index + 1 < kTagElsewhere) {
            r.tag = quint8(index + 1);
        } else {
            r.tag = kTagElsewhere;
            m_tagOf[id] = index;
        }
    }

    size_t memoryBytes() const {
        size_t kids = 0;
        for (const auto& k : m_kids) kids += k.ids.capacity() * sizeof(qint32) + sizeof k;
        kids += m_roots.capacity() * sizeof(qint32);
        return m_recs.capacity() * sizeof(Rec) + m_own.capacity() * sizeof(Own) + kids +
               m_slots.capacity() * sizeof(qint32) + m_arena.bytes() +
               m_folderNode.capacity() * sizeof(qint32) + m_counts.capacity() * sizeof(qint64);
    }

    static constexpr qint32 kEmpty = -1, kGone = -2;
    TreeView* m_view;
    ChunkedVector<Rec> m_recs;
    ChunkedVector<Own> m_own;
    std::vector<Kids> m_kids;
    std::vector<qint32> m_roots;
    int m_rootsAnnounced = 0;
    bool m_rootsDirty = false;
    std::vector<qint32> m_dirty;
    std::vector<qint32> m_slots;
    size_t m_used = 0;
    qint64 m_count = 0;
    size_t m_hashedCount = 0;
    Arena m_arena;
    std::vector<QVariant> m_tags;
    QHash<QString, qint32> m_tagIndex;
    std::unordered_map<qint32, qint32> m_tagOf; // nodes whose tag is one of the many
    qint32 m_lastTag = -1;
    qint32 m_selected = -1;
    // The result source and what names it.
    const ResultStore* m_source = nullptr;
    qint64 m_storeNodes = 0, m_resultNodes = 0;
    std::vector<qint32> m_folderNode; // by folder, from the store's first
    std::vector<qint64> m_counts;     // by folder, like m_folderNode; -1: none
    // Back colours: the few in use by number, any others by node.
    std::vector<Colour> m_backs{kWindowBackground};
    std::unordered_map<qint32, Colour> m_backOf;
    std::unordered_map<qint32, QString> m_ownText;
    std::unordered_map<qint32, qint64> m_countOf; // counts of nodes with texts of their own
};

} // namespace pelto
