/*
 * Keeps the folder tree, whose node keys are "depth|path/" with depth 0 for links. A node's Tag is
 * "populated" or "unpopulated", and an unpopulated node carries a placeholder child, its key plus
 * "dummy", so that it shows an expand sign. Expanding a node calls PopulateFolder, which lists
 * subfolders at once and lets fillLevel swap the placeholder for real children. At start-up each
 * persistent link is listed on a detached thread and recorded in m_listing, and the names come
 * back queued to listingArrived through a shared Inbox that the destructor closes. The menu acts
 * on m_selectedFolderKey, and the skip and persistent lists live in FolderList, shown by flipping
 * picture bits.
 */
#include "window/foldertree.h"

#include "engine/folderlist.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/codes.h"
#include "window/desktop.h"
#include "window/formnewlink.h"
#include "window/maincontrols.h"
#include "window/module1.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <mutex>

namespace pelto {

namespace {
const QString kPopulated = QStringLiteral("populated");
const QString kUnpopulated = QStringLiteral("unpopulated");
// For example, the node "1|/data/x/" has the placeholder "1|/data/x/dummy".
const QString kPlaceholder = QStringLiteral("dummy"); // appended to a node's key
// The depth prefix of every link's key.
const QString kLinkDepth = QStringLiteral("0|");
using Module1::keyDepth;
using Module1::keyPath;
} // namespace

// Member pointers, so that toggleListing runs the same check-then-add-or-remove for both lists.
struct FolderTree::Listing {
    bool (FolderTree::*isListed)(const QString& dir);
    void (FolderTree::*add)(const QString& dir, const QString& dirName);
    void (FolderTree::*remove)(const QString& dir);
};
const FolderTree::Listing FolderTree::kSkip = {
    &FolderTree::isSkipFolder, &FolderTree::AddSkipFolder, &FolderTree::RemoveSkipFolder};
const FolderTree::Listing FolderTree::kPersistent = {&FolderTree::isPersistentFolder,
                                                     &FolderTree::AddPersistentFolder,
                                                     &FolderTree::RemovePersistentFolder};

// A link's first level is read off the window's thread, so that a folder on
// a stalled mount holds up its own link only. The listing comes back through
// the inbox, which this tree closes when it goes: a listing that ends later
// is dropped.
struct FolderTree::Inbox {
    std::mutex mutex;
    // Null once the tree is destroyed. Threads read it only while holding mutex.
    FolderTree* tree = nullptr;
};

FolderTree::FolderTree(QWidget& window, MainControls& controls)
    : m_window(window), m_ui(controls), m_folderList(new FolderList()),
      m_inbox(std::make_shared<Inbox>()) {
    // Threads hold their own copy of the shared_ptr, so the Inbox outlives the tree while any
    // listing still runs.
    m_inbox->tree = this;
}

FolderTree::~FolderTree() {
    {
        // Taking the lock waits out a thread that is posting right now. Any thread that finishes
        // later finds null and posts nothing.
        std::lock_guard<std::mutex> lock(m_inbox->mutex);
        m_inbox->tree = nullptr;
    }
    delete m_formNewLink;
}

// ---------------------------------------------------------------- filling

void FolderTree::markUnpopulated(Node& curNode, const QString& dir) {
    // Each listing the folder is on flips its bit on the base folder picture, so one picture shows
    // both.
    curNode.setImage(kPictureFolder);
    if (isPersistentFolder(dir)) curNode.setImage(curNode.Image() ^ kPicturePersistentBit);
    if (isSkipFolder(dir)) curNode.setImage(curNode.Image() ^ kPictureSkipBit);
    curNode.setTag(kUnpopulated);
}

void FolderTree::PopulateFolder(TreeView* TV, const QString& levelDir) {
    Node level = TV->Nodes(levelDir);
    if (level.Tag().toString() == kPopulated) return;
    // A link still being read on its thread is skipped here; listingArrived fills it.
    if (m_listing.contains(levelDir)) return; // it fills in when its listing comes
    QStringList names;
    listSubfolders(keyPath(levelDir), names);
    fillLevel(TV, levelDir, names);
}

void FolderTree::fillLevel(TreeView* TV, const QString& levelDir, const QStringList& names) {
    Node level = TV->Nodes(levelDir);
    // The placeholder goes before the real children come in.
    if (Module1::NodeExists(TV, levelDir + kPlaceholder)) TV->Nodes.Remove(levelDir + kPlaceholder);
    const QString path = keyPath(levelDir);
    // For example, levelDir "0|/data/" gives the prefix "1|", and the child "x" gets the key
    // "1|/data/x/".
    const QString childDepth = QString::number(keyDepth(levelDir) + 1) + QLatin1Char('|');
    // Many children at once: announce them to the view together.
    TV->setRedraw(false);
    for (const QString& name : names) {
        // Names starting with "." are left out while hidden folders are not listed.
        if (!m_hiddenListed && name.startsWith(QLatin1Char('.'))) continue;
        const QString dir = path + name + QLatin1Char('/');
        const QString key = childDepth + dir;
        Node curNode = TV->Nodes.Add(levelDir, tvwChild, key, name);
        markUnpopulated(curNode, dir);
        // Each child gets its own placeholder, so it can be expanded before it is read.
        TV->Nodes.Add(key, tvwChild, key + kPlaceholder);
    }
    TV->setRedraw(true);
    level.setTag(kPopulated);
}

void FolderTree::hiddenFoldersChanged() {
    const bool listed = m_ui.CheckHidden->Value() != 0;
    // Nothing is re-read unless the rule really changed.
    if (listed == m_hiddenListed) return;
    m_hiddenListed = listed;
    TreeView* tv = m_ui.TreeViewFolders;
    if (tv->Nodes.Count() == 0) return;
    // What is filled and what is expanded, parents before their children.
    QStringList filled, expanded;
    QList<Node> links, stack;
    // The links are pushed in reverse, so the stack pops them first to last. Children are pushed
    // the same way, so filled lists parents before their children, as the refill loop needs: a
    // child exists again only after its parent is refilled.
    for (Node link = tv->Nodes(1); link; link = link.Next()) links << link;
    for (auto l = links.crbegin(); l != links.crend(); ++l) stack << *l;
    while (!stack.isEmpty()) {
        const Node n = stack.takeLast();
        // An unpopulated node holds only a placeholder, so its subtree is not walked.
        if (n.Tag().toString() != kPopulated) continue;
        filled << n.Key();
        if (n.Expanded()) expanded << n.Key();
        QList<Node> kids;
        for (Node c = n.Child(); c; c = c.Next()) kids << c;
        for (auto c = kids.crbegin(); c != kids.crend(); ++c) stack << *c;
    }
    const Node selectedNode = tv->SelectedItem();
    const QString selected = selectedNode ? selectedNode.Key() : QString();
    // Each link read again (one still being read takes the new rule as it
    // arrives), then what was filled below it, then expanded as it was.
    for (Node link : links) {
        // A link still being read keeps its children. Its listing fills it later by
        // m_hiddenListed, which is already updated.
        if (m_listing.contains(link.Key())) continue;
        while (link.Children() > 0) tv->Nodes.Remove(link.Child());
        link.setTag(kUnpopulated);
        // The re-read happens here on the window's thread, not in the background.
        PopulateFolder(tv, link.Key());
    }
    for (const QString& key : filled) {
        const Node n = tv->Nodes.find(key);
        // Folders that the new rule hides are gone by now, so find fails and they are skipped.
        if (n && n.Tag().toString() == kUnpopulated) PopulateFolder(tv, key);
    }
    for (const QString& key : expanded)
        if (Node n = tv->Nodes.find(key)) n.setExpanded(true);
    // A folder that went takes the selection to the nearest folder above it.
    QString key = selected;
    // Walks up one level at a time. For example, "2|/data/x/.h/" goes to "1|/data/x/", because
    // lastIndexOf from the second-last character finds the slash before ".h". A link that went
    // leaves the key empty.
    while (!key.isEmpty() && !tv->Nodes.contains(key)) {
        const QString path = keyPath(key);
        key = keyDepth(key) == 0 ? QString()
                                 : QString::number(keyDepth(key) - 1) + QLatin1Char('|') +
                                       path.left(path.lastIndexOf(QLatin1Char('/'), -2) + 1);
    }
    if (!key.isEmpty()) tv->setSelectedItem(tv->Nodes(key));
    // If the menu's node went, it takes the key the selection moved to, or becomes empty.
    if (!m_selectedFolderKey.isEmpty() && !tv->Nodes.contains(m_selectedFolderKey))
        m_selectedFolderKey = key;
}

void FolderTree::populateInBackground(Node link) {
    TreeView* tv = m_ui.TreeViewFolders;
    const QString key = link.Key();
    const QString path = keyPath(key);
    // Recorded before the thread starts, so an expand meanwhile waits instead of reading the
    // folder twice.
    m_listing.insert(key);
    // The thread captures a copy of the inbox pointer, the key and the path, so it touches no
    // member of the tree.
    const bool started = startDetachedThread([inbox = m_inbox, key, path] {
        QStringList names;
        listSubfolders(path, names);
        // The lock stays held while posting, so the destructor cannot clear tree between the check
        // and invokeMethod.
        std::lock_guard<std::mutex> lock(inbox->mutex);
        if (FolderTree* tree = inbox->tree)
            QMetaObject::invokeMethod(
                tree, [tree, key, names] { tree->listingArrived(key, names); },
                Qt::QueuedConnection);
    });
    // No thread could be started, so the link is read synchronously as an ordinary expand would
    // read it.
    if (!started) { // no thread to be had: read it here
        m_listing.remove(key);
        PopulateFolder(tv, key);
        return;
    }
    // Until then the link shows an expand sign; expanding it waits for it.
    link.setTag(kUnpopulated);
    // The placeholder gives the link an expand sign. Expanding calls PopulateFolder, which returns
    // while the key is in m_listing.
    tv->Nodes.Add(key, tvwChild, key + kPlaceholder);
}

void FolderTree::listingArrived(const QString& key, const QStringList& names) {
    m_listing.remove(key);
    TreeView* tv = m_ui.TreeViewFolders;
    // The link may have been removed while its folder was being read.
    if (!tv->Nodes.contains(key)) return; // the link went meanwhile
    // A link already populated is not filled a second time.
    if (tv->Nodes(key).Tag().toString() != kPopulated) fillLevel(tv, key, names);
}

void FolderTree::LoadPersistentLinks() {
    TreeView* tv = m_ui.TreeViewFolders;
    FolderList::LinksEnd end;
    const QList<FolderList::Link> links = m_folderList->persistentLinks(nullptr, &end);
    // A nonzero end.line means the loading stopped early. A zero-delay timer on m_window shows the
    // message once the event loop runs, and not at all if the window is gone.
    if (end.line) // told once the window shows
        QTimer::singleShot(
            0, &m_window, [message = m_folderList->linksEndMessage(end)] { showMessage(message); });
    for (const FolderList::Link& link : links) {
        Node curNode;
        try {
            curNode = tv->Nodes.Add(kLinkDepth + link.path, link.name);
        } catch (const ControlError&) {
            return; // a second line for the same path ends the loading
        }
        curNode.setImage(kPictureLink);
        populateInBackground(curNode);
    }
}

void FolderTree::TreeViewFolders_Expand(Node node) {
    Module1::toggleExpandedPicture(node);
    // Only the first expand reads the folder; after that the tag is populated.
    if (node.Tag().toString() == kUnpopulated) PopulateFolder(m_ui.TreeViewFolders, node.Key());
}

void FolderTree::TreeViewFolders_Collapse(Node node) {
    Module1::toggleExpandedPicture(node);
}

void FolderTree::TreeViewFolders_BeforeLabelEdit(bool&) {}

void FolderTree::TreeViewFolders_NodeClick(Node node) {
    // A click records its node for the menu, after MouseDown has cleared the key.
    m_selectedFolderKey = node.Key();
}

// ---------------------------------------------------------------- the list file

bool FolderTree::isSkipFolder(const QString& dir) {
    return m_folderList->isSkipFolder(dir);
}

bool FolderTree::isPersistentFolder(const QString& dir) {
    return m_folderList->isPersistentFolder(dir);
}

// A missing or empty key is ignored; otherwise the picture bits are XOR-flipped, so the same call
// both sets and clears them.
void FolderTree::toggleImage(const QString& key, int bits) {
    TreeView* tv = m_ui.TreeViewFolders;
    if (key.isEmpty() || !tv->Nodes.contains(key)) return;
    Node n = tv->Nodes(key);
    n.setImage(n.Image() ^ bits);
}

// A skip folder is marked on the selected node; a persistent folder on its link.
void FolderTree::AddSkipFolder(const QString& dir, const QString& dirName) {
    // A failed write to the list file changes no picture.
    if (!m_folderList->append(QStringLiteral("skip"), dir, dirName)) return;
    if (const Node sel = m_ui.TreeViewFolders->SelectedItem())
        toggleImage(sel.Key(), kPictureSkipBit);
}

void FolderTree::AddPersistentFolder(const QString& dir, const QString& dirName) {
    if (!m_folderList->append(QStringLiteral("persistent"), dir, dirName)) return;
    // The bit goes on the link whose path is dir. If dir has no link, toggleImage does nothing.
    toggleImage(kLinkDepth + dir, kPicturePersistentBit);
}

void FolderTree::RemoveSkipFolder(const QString& dir) {
    // Any result other than Failed counts, and the picture bit flips.
    if (m_folderList->remove(QStringLiteral("skip"), dir) == FolderList::RemoveResult::Failed)
        return;
    if (const Node sel = m_ui.TreeViewFolders->SelectedItem())
        toggleImage(sel.Key(), kPictureSkipBit);
}

void FolderTree::RemovePersistentFolder(const QString& dir) {
    if (m_folderList->remove(QStringLiteral("persistent"), dir) == FolderList::RemoveResult::Failed)
        return;
    toggleImage(kLinkDepth + dir, kPicturePersistentBit);
}

// ---------------------------------------------------------------- the menu

void FolderTree::TreeViewFolders_MouseDown(Qt::MouseButton) {
    // Clearing it on each press leaves the key empty when the press lands beside the nodes, since
    // no NodeClick follows.
    m_selectedFolderKey.clear();
    m_ui.TreeViewFolders->setRedraw(false);
}

void FolderTree::TreeViewFolders_MouseUp(Qt::MouseButton button) {
    m_ui.TreeViewFolders->setRedraw(true);
    // A null point means showMenu opens at the pointer.
    if (button == Qt::RightButton) showMenu(QPoint());
}

void FolderTree::TreeViewFolders_KeyDown(int& keyCode, Qt::KeyboardModifiers shift) {
    if (!isMenuKey(keyCode, shift)) return;
    // Zeroing keyCode consumes the key, so the tree does not act on it as well.
    keyCode = 0;
    TreeView* tv = m_ui.TreeViewFolders;
    Node node = tv->SelectedItem();
    m_selectedFolderKey = node ? node.Key() : QString();
    if (node) node.EnsureVisible();
    const QRect r = node ? tv->nodeRect(node) : QRect();
    // The menu opens 20 pixels in, just below the node. With no visible node it opens at (20, 20)
    // in the viewport.
    showMenu(tv->viewport()->mapToGlobal(r.isValid() ? QPoint(r.left() + 20, r.bottom())
                                                     : QPoint(20, 20)));
}

void FolderTree::showMenu(const QPoint& at) {
    MainControls& f = m_ui;
    const bool onNode = !m_selectedFolderKey.isEmpty();
    // Links are the nodes at depth 0.
    const bool link = onNode && keyDepth(m_selectedFolderKey) == 0;
    // New Link is offered on subfolders and on empty space, but not on a link.
    f.mTreeViewFoldersNew->setEnabled(!link);
    f.mTreeViewFoldersRemove->setEnabled(link);
    f.mTreeViewFoldersRefresh->setEnabled(onNode);
    f.mTreeViewFoldersOpen->setEnabled(onNode);
    f.mTreeViewFoldersPersistent->setEnabled(link);
    f.mTreeViewFoldersSkip->setEnabled(onNode);
    const QString dir = keyPath(m_selectedFolderKey);
    f.mTreeViewFoldersPersistent->setChecked(onNode && isPersistentFolder(dir));
    f.mTreeViewFoldersSkip->setChecked(onNode && isSkipFolder(dir));
    f.popupMenuAt(f.mTreeViewFolders, at);
}

void FolderTree::mTreeViewFoldersRemove_Click() {
    TreeView* tv = m_ui.TreeViewFolders;
    if (tv->Nodes.contains(m_selectedFolderKey)) tv->Nodes.Remove(m_selectedFolderKey);
    m_selectedFolderKey.clear();
}

void FolderTree::mTreeViewFoldersRefresh_Click() {
    TreeView* tv = m_ui.TreeViewFolders;
    if (!tv->Nodes.contains(m_selectedFolderKey)) return;
    Node node = tv->Nodes(m_selectedFolderKey);
    while (node.Children() > 0) tv->Nodes.Remove(node.Child().Key());
    node.setTag(kUnpopulated);
    // With the tag unpopulated, PopulateFolder reads the folder again.
    PopulateFolder(tv, m_selectedFolderKey);
}

void FolderTree::mTreeViewFoldersOpen_Click() {
    const QString path = keyPath(m_selectedFolderKey);
    if (!openWithDesktop(path, true))
        showMessage(QStringLiteral("The file manager could not show ") + path);
}

void FolderTree::toggleListing(const Listing& listing) {
    TreeView* tv = m_ui.TreeViewFolders;
    if (!tv->Nodes.contains(m_selectedFolderKey)) return;
    const QString dir = keyPath(m_selectedFolderKey);
    const QString dirName = tv->Nodes(m_selectedFolderKey).Text();
    // Calls through the table's member pointers on this tree.
    if ((this->*listing.isListed)(dir))
        (this->*listing.remove)(dir);
    else
        (this->*listing.add)(dir, dirName);
}

void FolderTree::mTreeViewFoldersSkip_Click() {
    toggleListing(kSkip);
}

void FolderTree::mTreeViewFoldersPersistent_Click() {
    toggleListing(kPersistent);
}

// ---------------------------------------------------------------- New Link

void FolderTree::mTreeViewFoldersNew_Click() {
    // An empty key leaves the dialog's boxes as they were.
    newLink(m_selectedFolderKey.isEmpty() ? QString() : keyPath(m_selectedFolderKey));
}

void FolderTree::CommandAddHome_Click() {
    QString home = QDir::homePath();
    // Link paths end in "/", as keyPath and the keys expect.
    if (!home.endsWith(QLatin1Char('/'))) home += QLatin1Char('/');
    newLink(home);
}

void FolderTree::newLink(const QString& path) {
    // The dialog is made once, on first use, with the window as its parent, and kept for later.
    if (!m_formNewLink) m_formNewLink = new FormNewLink(&m_window, m_ui.TreeViewFolders);
    FormNewLink* dlg = m_formNewLink;
    if (!path.isEmpty()) {
        dlg->TextPath->setText(path);
        // The path's last part: "/home/ann/Old/" gives "Old", "/" gives "".
        QString name = path.left(path.size() - 1);
        while (name.contains(QLatin1Char('/'))) name = name.mid(name.indexOf(QLatin1Char('/')) + 1);
        dlg->TextName->setText(name);
    }
    const std::optional<NewLink> link = dlg->ask();
    // A dialog cancelled, or answered after closeNewLink, adds nothing.
    if (!link || m_closed) return;
    addLink(*link);
    const QString dir = keyPath(link->key);
    // A kept link is written to the list once; a path already persistent is not appended again.
    if (link->keep && !isPersistentFolder(dir)) AddPersistentFolder(dir, link->name);
}

void FolderTree::addLink(const NewLink& link) {
    TreeView* tree = m_ui.TreeViewFolders;
    // Added at the top level, after the existing links.
    Node curNode = tree->Nodes.Add(link.key, link.name);
    markUnpopulated(curNode, keyPath(link.key));
    // The link is filled at once, on the window's thread.
    PopulateFolder(tree, link.key);
}

FormNewLink* FolderTree::formNewLink() const {
    return m_formNewLink;
}

bool FolderTree::newLinkOpen() const {
    return m_formNewLink && m_formNewLink->isVisible();
}

void FolderTree::closeNewLink() {
    // Set first, so a newLink still waiting in ask adds no link once it returns.
    m_closed = true;
    if (newLinkOpen()) m_formNewLink->CancelButton_Click();
    // The QPointer becomes null, so newLinkOpen and formNewLink then report no dialog.
    delete m_formNewLink;
}

} // namespace pelto
