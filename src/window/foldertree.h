// The folder tree: links and their subfolders, filled level by level; the
// folder list file's persistent links and skip folders, shown in the nodes'
// pictures; the tree's menu (New Link, Remove Link, Refresh, Open,
// Persistent, Skip) and the New Link dialog.
#pragma once

#include "controls/treeview.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>

class QWidget;

namespace pelto {

class FolderList;
struct MainControls;
class FormNewLink;
struct NewLink;

class FolderTree : public QObject {
    Q_OBJECT
public:
    // `window`: disabled while the New Link dialog waits for its answer.
    FolderTree(QWidget& window, MainControls& controls);
    ~FolderTree() override;

    // ---- filling
    // Adds the subfolders of the node `levelDir` once, each with a
    // placeholder child that gives it an expand sign.
    void PopulateFolder(TreeView* TV, const QString& levelDir);
    // Start-up: the persistent links, each filled with its first level when
    // its listing, read off the window's thread, arrives.
    void LoadPersistentLinks();
    // Whether links still wait for their first level.
    bool listingLinks() const { return !m_listing.isEmpty(); }
    // Folders whose names start with "." are listed only while "Search
    // hidden folders" is ticked. When it changes, the folders read so far
    // are read again by the new rule, and what was expanded and selected
    // stays so where it still is.
    void hiddenFoldersChanged();

    // ---- the folder list file
    bool isSkipFolder(const QString& dir);
    bool isPersistentFolder(const QString& dir);
    void AddSkipFolder(const QString& dir, const QString& dirName);
    void AddPersistentFolder(const QString& dir, const QString& dirName);
    void RemoveSkipFolder(const QString& dir);
    void RemovePersistentFolder(const QString& dir);
    FolderList& folderList() { return *m_folderList; }

    // ---- the tree's events
    void TreeViewFolders_Expand(Node node);
    void TreeViewFolders_Collapse(Node node);
    void TreeViewFolders_NodeClick(Node node);
    void TreeViewFolders_MouseDown(Qt::MouseButton button);
    void TreeViewFolders_MouseUp(Qt::MouseButton button);
    // The Menu key and Shift+F10 show the menu for the selected node.
    void TreeViewFolders_KeyDown(int& keyCode, Qt::KeyboardModifiers shift);
    // Node texts are not edited here: the handler leaves the edit alone.
    void TreeViewFolders_BeforeLabelEdit(bool& cancel);
    // Folders dropped on the tree (from a file manager): each becomes a link
    // as addFolderLink makes it.
    void TreeViewFolders_DragDrop(const QStringList& paths);
    // The hint inside the tree shows while the tree has no link.
    void updateHint();

    // ---- the menu's commands, on the node last pressed
    void mTreeViewFoldersNew_Click();
    void mTreeViewFoldersRemove_Click();
    void mTreeViewFoldersRefresh_Click();
    void mTreeViewFoldersOpen_Click();
    void mTreeViewFoldersPersistent_Click();
    void mTreeViewFoldersSkip_Click();
    // The empty tree's "Add your home folder": New Link, filled in with it.
    void CommandAddHome_Click();

    // A folder given from outside the window (the command line, a drop):
    // adds it as a link that is not persistent, named as its last part,
    // with New Link's checks and warnings (checkNewLink), and selects it; a
    // link the folder already has is only selected. Answers whether the
    // folder's link is now selected.
    bool addFolderLink(const QString& path);

    // The New Link dialog, made at its first use (null before).
    FormNewLink* formNewLink() const;
    bool newLinkOpen() const;
    // Shut-down: an open dialog is cancelled, and goes; no link is added
    // any more.
    void closeNewLink();

    // The key of the node the pointer last pressed; empty beside the nodes.
    const QString& selectedFolderKey() const { return m_selectedFolderKey; }

private:
    // The two lists a folder can be on, and how each shows in the tree.
    struct Listing;
    static const Listing kSkip, kPersistent;
    void toggleListing(const Listing& listing);
    void toggleImage(const QString& key, int bits);
    // A folder node just added: its picture shows its listings; its
    // subfolders are read when it is first expanded.
    void markUnpopulated(Node& curNode, const QString& dir);
    // A link New Link's checks accepted, at the end of the links, filled.
    void addLink(const NewLink& link);
    // New Link, its boxes filled with `path` and its last part when given;
    // the link ok gives is added (and listed as persistent when kept).
    void newLink(const QString& path);
    // Adds the subfolders `names` of the node `levelDir`, which is then populated.
    void fillLevel(TreeView* TV, const QString& levelDir, const QStringList& names);
    void populateInBackground(Node link);
    void listingArrived(const QString& key, const QStringList& names);
    // The menu for m_selectedFolderKey, at `at` (global), or at the pointer.
    void showMenu(const QPoint& at);

    QWidget& m_window;
    MainControls& m_ui;
    bool m_closed = false;
    bool m_hiddenListed = false; // the rule the tree's folders were read by
    std::unique_ptr<FolderList> m_folderList;
    QString m_selectedFolderKey;
    QPointer<FormNewLink> m_formNewLink;
    struct Inbox;
    std::shared_ptr<Inbox> m_inbox;
    QSet<QString> m_listing; // links whose first level is being read
};

} // namespace pelto
