// The results tree as the walk describes it, built lazily: a folder's node is
// made only when the tree needs it, when a result lies beneath it, when it is
// a result itself, or when its walk ends without a count (it could not be
// read). A folder with nothing beneath, which the walk adds and at once
// removes again, never costs a node; the tree ends the same, node for node.
//
// Tree is an adapter with a Handle type and:
//   Handle add(const Handle& parent, const QString& key, const QString& text, int image)
//   Handle find(const QString& key)
//   bool valid(const Handle&)
//   void appendText(const Handle&, const QString& suffix)
//   void remove(const Handle&, const QString& key)
#pragma once

#include <QString>
#include <vector>

namespace pelto {

template <typename Tree> class LazyResultsTree {
public:
    using Handle = typename Tree::Handle;
    explicit LazyResultsTree(Tree& tree) : m_tree(tree) {}

    // The root, which the search made before the walk.
    void startAt(const QString& key, const Handle& root) {
        m_chain.push_back({key, QString(), 0, root});
    }

    void addNode(const QString& parentKey, const QString& key, const QString& text, int image) {
        settleUpTo(parentKey);
        if (image == 1) { // a file: its folders are needed now
            const Handle parent = !m_chain.empty() && m_chain.back().key == parentKey
                                      ? made(m_chain.size() - 1)
                                      : m_tree.find(parentKey);
            if (m_tree.valid(parent)) m_tree.add(parent, key, text, image);
            return;
        }
        m_chain.push_back({key, text, image, Handle()});
        if (image != 8) made(m_chain.size() - 1); // a folder that is a result shows at once
    }

    void finishFolder(const QString& key, qint64 count, bool keep) {
        settleUpTo(key);
        Handle n;
        if (!m_chain.empty() && m_chain.back().key == key) {
            n = keep ? made(m_chain.size() - 1) : m_chain.back().node;
            m_chain.pop_back();
        } else {
            n = m_tree.find(key);
        }
        if (!m_tree.valid(n)) return;
        if (keep)
            m_tree.appendText(n, QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
        else
            m_tree.remove(n, key);
    }

    // After the walk: a folder whose walk ended without a count keeps its node.
    void done() {
        for (size_t i = 0; i < m_chain.size(); ++i) made(i);
        m_chain.clear();
    }

private:
    struct Pending {
        QString key, text;
        int image;
        Handle node; // not valid until made
    };
    Handle made(size_t i) {
        if (!m_tree.valid(m_chain[i].node) && i > 0) {
            const Handle parent = made(i - 1);
            if (m_tree.valid(parent))
                m_chain[i].node =
                    m_tree.add(parent, m_chain[i].key, m_chain[i].text, m_chain[i].image);
        }
        return m_chain[i].node;
    }
    // Folders above `key` were walked without finishing: they keep their nodes.
    void settleUpTo(const QString& key) {
        while (!m_chain.empty() && m_chain.back().key != key) {
            bool below = false;
            for (const Pending& p : m_chain) below |= p.key == key;
            if (!below) return;
            made(m_chain.size() - 1);
            m_chain.pop_back();
        }
    }
    Tree& m_tree;
    std::vector<Pending> m_chain;
};

} // namespace pelto
