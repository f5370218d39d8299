// The results tree as the walk describes it, built lazily: a folder's node is
// made only when the tree needs it, when a result lies beneath it, when it is
// a result itself, or when its walk ends without a count (it could not be
// read). A folder with nothing beneath, which the walk adds and at once
// removes again, never costs a node; the tree ends the same, node for node.
//
// Tree is an adapter with a Handle type and:
//   Handle addFolder(const Handle& parent, ResultStore::FolderIndex f, NodeKind kind)
//   Handle addFile(const Handle& parent, ResultStore::Index i)
//   bool valid(const Handle&)
//   void setCount(const Handle&, std::int64_t count)   the " (N)" suffix
//   void remove(const Handle&)
#pragma once

#include "engine/resultstore.h"

#include <cstdint>
#include <vector>

namespace pelto {

// What a node of the results tree stands for; each front end chooses its
// picture.
enum class NodeKind : std::uint8_t {
    Folder,       // a walked folder with results below it
    ResultFolder, // a walked folder that is a result itself
    File,         // a file result
};

template <typename Tree> class LazyResultsTree {
public:
    using Handle = typename Tree::Handle;
    using FolderIndex = ResultStore::FolderIndex;
    explicit LazyResultsTree(Tree& tree) : m_tree(tree) {}

    // The root, whose node the search made before the walk.
    void startAt(FolderIndex root, const Handle& node) { m_chain.push_back({root, NodeKind::Folder, node}); }

    // A walked subfolder of the folder last entered (a Folder, or a
    // ResultFolder: that shows at once).
    void folderNode(FolderIndex f, FolderIndex parent, NodeKind kind) {
        settleUpTo(parent);
        m_chain.push_back({f, kind, Handle()});
        if (kind == NodeKind::ResultFolder) made(m_chain.size() - 1);
    }

    // A file result in `folder`: its folders are needed now.
    void fileNode(ResultStore::Index i, FolderIndex folder) {
        settleUpTo(folder);
        if (m_chain.empty() || m_chain.back().folder != folder) return;
        const Handle parent = made(m_chain.size() - 1);
        if (m_tree.valid(parent)) m_tree.addFile(parent, i);
    }

    void finishFolder(FolderIndex f, std::int64_t count, bool keep) {
        settleUpTo(f);
        if (m_chain.empty() || m_chain.back().folder != f) return;
        const Handle n = keep ? made(m_chain.size() - 1) : m_chain.back().node;
        m_chain.pop_back();
        if (!m_tree.valid(n)) return;
        if (keep)
            m_tree.setCount(n, count);
        else
            m_tree.remove(n);
    }

    // After the walk: a folder whose walk ended without a count keeps its node.
    void done() {
        if (!m_chain.empty()) made(m_chain.size() - 1);
        m_chain.clear();
    }

private:
    struct Pending {
        FolderIndex folder;
        NodeKind kind;
        Handle node; // not valid until made
    };
    // Makes the nodes of the chain down to entry i, from the deepest that
    // exists: no recursion, however deep the chain.
    Handle made(size_t i) {
        size_t j = i;
        while (j > 0 && !m_tree.valid(m_chain[j].node)) --j;
        for (size_t k = j + 1; k <= i; ++k) {
            if (!m_tree.valid(m_chain[k - 1].node)) break;
            m_chain[k].node =
                m_tree.addFolder(m_chain[k - 1].node, m_chain[k].folder, m_chain[k].kind);
        }
        return m_chain[i].node;
    }
    // Folders below `f` that were walked without finishing (they could not
    // be read) keep their nodes.
    void settleUpTo(FolderIndex f) {
        if (m_chain.empty() || m_chain.back().folder == f) return;
        bool below = false;
        for (const Pending& p : m_chain) below |= p.folder == f;
        if (!below) return;
        while (m_chain.back().folder != f) {
            made(m_chain.size() - 1);
            m_chain.pop_back();
        }
    }
    Tree& m_tree;
    std::vector<Pending> m_chain;
};

} // namespace pelto
