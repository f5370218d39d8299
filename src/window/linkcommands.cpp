// The folder tree and its commands: filling nodes level by level, the folder
// list file's queries and updates with their image toggles, the context menu,
// New Link, Remove Link, Refresh, Open, Persistent and Skip.
#include "window/formmain.h"
#include "window/module1.h"
#include "controls/treeview.h"
#include "engine/folderlist.h"
#include "window/formnewlink.h"
#include "window/desktop.h"
#include "platform/platform.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWindow>

namespace pelto {

namespace {
// Tag values on folder nodes: "unpopulated" nodes still hold only their dummy child, and
// "populated" ones have had their subfolders listed.
const QString kPopulated = QStringLiteral("populated");
const QString kUnpopulated = QStringLiteral("unpopulated");
using Module1::keyDepth;
using Module1::keyPath;
} // namespace

// ---------------------------------------------------------------- filling

void FormMain::PopulateFolder(TreeView* TV, const QString& levelDir) {
    // Keys read "<depth>|<path>", with the path ending in '/'; links sit at depth 0, so
    // "0|/home/ann/" has children such as "1|/home/ann/Docs/".
    Node level = TV->Nodes(levelDir);
    // Listing happens once per node: a second expand finds the tag set and adds nothing, and only
    // Refresh resets it.
    if (level.Tag().toString() == kPopulated) return;
    // A node made by PopulateFolder carries a dummy child, while links added by
    // LoadPersistentLinks or New Link have none, hence the existence check before removing.
    if (Module1::NodeExists(TV, levelDir + QStringLiteral("dummy")))
        TV->Nodes.Remove(levelDir + QStringLiteral("dummy"));
    const int depth = keyDepth(levelDir);
    const QString path = keyPath(levelDir);
    QStringList names;
    listSubfolders(path, names);
    // Children sit one level deeper than their parent, so a depth-0 link gives child keys starting
    // "1|".
    const QString childDepth = QString::number(depth + 1) + QLatin1Char('|');
    // Many children at once: announce them to the view together.
    TV->setRedraw(false);
    for (const QString& name : names) {
        // Folders whose name starts with '.' are left out of the tree.
        if (name.startsWith(QLatin1Char('.'))) continue;
        const QString dir = path + name + QLatin1Char('/');
        const QString key = childDepth + dir;
        Node curNode = TV->Nodes.Add(levelDir, tvwChild, key, name);
        // Image bits: 8 is the base, and 1 (open), 2 (persistent) and 4 (skip) are XORed in, so a
        // persistent skip folder gets 8^2^4 = 14.
        curNode.setImage(8);
        if (isPersistentFolder(dir)) curNode.setImage(curNode.Image() ^ 2);
        if (isSkipFolder(dir)) curNode.setImage(curNode.Image() ^ 4);
        curNode.setTag(kUnpopulated);
        // The empty dummy child lets the view offer expansion before the folder is listed; the
        // first expand removes it.
        TV->Nodes.Add(key, tvwChild, key + QStringLiteral("dummy"));
    }
    TV->setRedraw(true);
    level.setTag(kPopulated);
}

void FormMain::TreeViewFolders_Expand(Node node) {
    // The same bit is XORed on collapse, so the open bit stays paired with the expanded state.
    node.setImage(node.Image() ^ 1);
    if (node.Tag().toString() == kUnpopulated) PopulateFolder(TreeViewFolders, node.Key());
}

void FormMain::TreeViewFolders_Collapse(Node node) {
    node.setImage(node.Image() ^ 1);
}

void FormMain::TreeViewFolders_NodeClick(Node node) {
    selectedFolderKey = node.Key();
}

void FormMain::mTreeViewFoldersRefresh_Click() {
    // selectedFolderKey may name a node that Remove Link has since taken away; nothing happens
    // then.
    if (!TreeViewFolders->Nodes.contains(selectedFolderKey)) return;
    Node node = TreeViewFolders->Nodes(selectedFolderKey);
    while (node.Children() > 0) TreeViewFolders->Nodes.Remove(node.Child().Key());
    // Clearing the children and the tag makes PopulateFolder list the folder afresh, with no dummy
    // to remove.
    node.setTag(kUnpopulated);
    PopulateFolder(TreeViewFolders, selectedFolderKey);
}

// ---------------------------------------------------------------- the list file

bool FormMain::isSkipFolder(const QString& dir) {
    // The tree's flags come from the folder list file, not from the nodes' images.
    return m_folderList->isSkipFolder(dir);
}
bool FormMain::isPersistentFolder(const QString& dir) {
    return m_folderList->isPersistentFolder(dir);
}

void FormMain::toggleImage(TreeView* tv, const QString& key, int bits) {
    // An empty key or a node no longer in the tree is ignored, so the file change stands without
    // an image change.
    if (key.isEmpty() || !tv->Nodes.contains(key)) return;
    Node n = tv->Nodes(key);
    n.setImage(n.Image() ^ bits);
}

void FormMain::AddSkipFolder(const QString& dir, const QString& dirName) {
    // When the file is not updated, the image keeps its old bit, so it still matches the file.
    if (!m_folderList->append(QStringLiteral("skip"), dir, dirName)) return;
    const Node sel = TreeViewFolders->SelectedItem();
    // The skip bit is flipped on the selected node rather than on a node looked up by dir.
    if (sel) toggleImage(TreeViewFolders, sel.Key(), 4);
}

void FormMain::AddPersistentFolder(const QString& dir, const QString& dirName) {
    if (!m_folderList->append(QStringLiteral("persistent"), dir, dirName)) return;
    // Persistent applies only to links, so the node is found by its depth-0 key.
    toggleImage(TreeViewFolders, QStringLiteral("0|") + dir, 2);
}

void FormMain::RemoveSkipFolder(const QString& dir) {
    // Any result other than Failed flips the image bit back.
    if (m_folderList->remove(QStringLiteral("skip"), dir) == FolderList::RemoveResult::Failed)
        return;
    const Node sel = TreeViewFolders->SelectedItem();
    if (sel) toggleImage(TreeViewFolders, sel.Key(), 4);
}

void FormMain::RemovePersistentFolder(const QString& dir) {
    if (m_folderList->remove(QStringLiteral("persistent"), dir) == FolderList::RemoveResult::Failed)
        return;
    toggleImage(TreeViewFolders, QStringLiteral("0|") + dir, 2);
}

void FormMain::LoadPersistentLinks() {
    for (const FolderList::Link& link : m_folderList->persistentLinks()) {
        Node curNode;
        try {
            // Links load at the top level with depth-0 keys.
            curNode = TreeViewFolders->Nodes.Add(QStringLiteral("0|") + link.path, link.name);
        } catch (const ControlError&) {
            return; // a second line for the same path ends the loading
        }
        // 10 is the base 8 with the persistent bit 2, as New Link would build for a persistent
        // path.
        curNode.setImage(10);
        // Each link is listed at once, so it needs no dummy or unpopulated tag.
        PopulateFolder(TreeViewFolders, curNode.Key());
    }
}

// ---------------------------------------------------------------- the menu

void FormMain::TreeViewFolders_MouseDown(int) {
    // Cleared on every press, so unless NodeClick sets it before the release, the menu treats the
    // press as off any node.
    selectedFolderKey.clear();
    // Drawing is paused from press to release and restored in MouseUp before anything else.
    TreeViewFolders->setRedraw(false);
}

void FormMain::TreeViewFolders_MouseUp(int button) {
    TreeViewFolders->setRedraw(true);
    // Only button 2 opens the menu; any other button ends here with drawing restored.
    if (button != 2) return;
    const bool onNode = !selectedFolderKey.isEmpty();
    // Depth 0 marks a link: New Link is offered off links (also off any node), and Remove and
    // Persistent only on a link.
    const bool link = onNode && keyDepth(selectedFolderKey) == 0;
    mTreeViewFoldersNew->setEnabled(!link);
    mTreeViewFoldersRemove->setEnabled(link);
    mTreeViewFoldersRefresh->setEnabled(onNode);
    mTreeViewFoldersOpen->setEnabled(onNode);
    mTreeViewFoldersPersistent->setEnabled(link);
    mTreeViewFoldersSkip->setEnabled(onNode);
    // Off a node the key is empty; the checks below are short-circuited by onNode, so no query is
    // made.
    const QString dir = keyPath(selectedFolderKey);
    mTreeViewFoldersPersistent->setChecked(onNode && isPersistentFolder(dir));
    mTreeViewFoldersSkip->setChecked(onNode && isSkipFolder(dir));
    popupMenu(mTreeViewFolders);
}

void FormMain::mTreeViewFoldersRemove_Click() {
    // Only the tree node goes; the folder list file is not changed here.
    if (TreeViewFolders->Nodes.contains(selectedFolderKey))
        TreeViewFolders->Nodes.Remove(selectedFolderKey);
    selectedFolderKey.clear();
}

void FormMain::mTreeViewFoldersOpen_Click() {
    // With no node under the pointer, Open is disabled, so the key normally names a node.
    const QString path = keyPath(selectedFolderKey);
    if (!openWithDesktop(path, true))
        showMessage(QStringLiteral("The file manager could not show ") + path);
}

void FormMain::mTreeViewFoldersSkip_Click() {
    if (!TreeViewFolders->Nodes.contains(selectedFolderKey)) return;
    const QString dir = keyPath(selectedFolderKey);
    const QString dirName = TreeViewFolders->Nodes(selectedFolderKey).Text();
    // The file's current state decides: a skip folder is removed from the list, any other folder
    // is added under its node text.
    if (isSkipFolder(dir))
        RemoveSkipFolder(dir);
    else
        AddSkipFolder(dir, dirName);
}

void FormMain::mTreeViewFoldersPersistent_Click() {
    if (!TreeViewFolders->Nodes.contains(selectedFolderKey)) return;
    const QString dir = keyPath(selectedFolderKey);
    const QString dirName = TreeViewFolders->Nodes(selectedFolderKey).Text();
    // Same toggle as Skip, for the persistent list.
    if (isPersistentFolder(dir))
        RemovePersistentFolder(dir);
    else
        AddPersistentFolder(dir, dirName);
}

// ---------------------------------------------------------------- New Link

void FormMain::mTreeViewFoldersNew_Click() {
    // The main window stays disabled until the dialog's ok or cancel re-enables it, which ends the
    // wait below.
    setEnabled(false);
    // One dialog is made and reused; with no node selected, its boxes keep what they held last
    // time.
    if (!formNewLink) formNewLink = new FormNewLink(this);
    FormNewLink* dlg = formNewLink;
    if (!selectedFolderKey.isEmpty()) {
        const QString path = keyPath(selectedFolderKey);
        dlg->TextPath->setText(path);
        // The path's last part: "/home/ann/Old/" gives "Old", "/" gives "".
        QString name = path.left(path.size() - 1);
        while (name.contains(QLatin1Char('/'))) name = name.mid(name.indexOf(QLatin1Char('/')) + 1);
        dlg->TextName->setText(name);
    }
    dlg->show();
    // The window handle exists only once shown, so the transient parent is set after show().
    if (dlg->windowHandle() && windowHandle())
        dlg->windowHandle()->setTransientParent(windowHandle());
    dlg->raise();
    dlg->activateWindow();
    dlg->TextName->setFocus(Qt::OtherFocusReason);
    dlg->TextName->selectAll();
    // Wait for ok or cancel: the dialog's handlers, the timer and repaints
    // run meanwhile, and no CPU is used.
    while (!isEnabled() && formNewLink) {
        // A fresh loop per turn quits on the answer or on the dialog's destruction; the outer
        // condition then decides whether to wait again.
        QEventLoop wait;
        connect(dlg, &FormNewLink::answered, &wait, &QEventLoop::quit);
        connect(dlg, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    setEnabled(true);
    // Cancel leaves newLinkKey empty; nothing is added after an unload either.
    if (Module1::newLinkKey.isEmpty() || m_unloaded) return;
    // The key from the dialog is "0|" + path, so the node becomes a top-level link.
    Node curNode = TreeViewFolders->Nodes.Add(Module1::newLinkKey, Module1::newLinkName);
    curNode.setImage(8);
    const QString path = keyPath(Module1::newLinkKey);
    if (isPersistentFolder(path)) curNode.setImage(curNode.Image() ^ 2);
    if (isSkipFolder(path)) curNode.setImage(curNode.Image() ^ 4);
    // PopulateFolder then lists it at once and sets the tag to populated.
    curNode.setTag(kUnpopulated);
    PopulateFolder(TreeViewFolders, Module1::newLinkKey);
}

// The dialog is a window of its own, so that disabling the main window while
// it is open does not disable it too; it stays in front of the main window.
FormNewLink::FormNewLink(FormMain* main) : QDialog(nullptr), m_main(main) {
    setObjectName(QStringLiteral("FormNewLink"));
    setWindowTitle(QStringLiteral("New Link"));
    // With CustomizeWindowHint and only a title hint, the window has no close or other title-bar
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(main->windowIcon());
    // The size and place are in twips, converted at the layout's scale.
    setFixedSize(twipsToPixelsX(5745), twipsToPixelsY(1785));
    move(twipsToPixelsX(3825), twipsToPixelsY(4365));
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    setTwipsGeometry(Frame1, 0, 0, 4575, 1695);
    LabelName = new QLabel(QStringLiteral("Name"), Frame1);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->move(twipsToPixelsX(120), twipsToPixelsY(240));
    LabelPath = new QLabel(QStringLiteral("Path"), Frame1);
    LabelPath->setObjectName(QStringLiteral("LabelPath"));
    LabelPath->move(twipsToPixelsX(120), twipsToPixelsY(960));
    TextName = new QLineEdit(Frame1);
    TextName->setObjectName(QStringLiteral("TextName"));
    TextName->setAccessibleName(QStringLiteral("Name"));
    setTwipsGeometry(TextName, 120, 480, 4335, 285);
    TextPath = new QLineEdit(Frame1);
    TextPath->setObjectName(QStringLiteral("TextPath"));
    TextPath->setAccessibleName(QStringLiteral("Path"));
    setTwipsGeometry(TextPath, 120, 1200, 4335, 285);
    LabelName->setBuddy(TextName);
    LabelPath->setBuddy(TextPath);
    OKButton = new QPushButton(QStringLiteral("ok"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    setTwipsGeometry(OKButton, 4680, 120, 975, 375);
    // Enter presses ok; cancel never becomes the default.
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton = new QPushButton(QStringLiteral("cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    setTwipsGeometry(CancelButton, 4680, 600, 975, 375);
    setTabOrder(TextName, TextPath);
    setTabOrder(TextPath, OKButton);
    setTabOrder(OKButton, CancelButton);
    // Load: nothing typed yet.
    OKButton->setEnabled(false);
    connect(TextName, &QLineEdit::textChanged, this, &FormNewLink::textChanged);
    connect(TextPath, &QLineEdit::textChanged, this, &FormNewLink::textChanged);
    connect(OKButton, &QPushButton::clicked, this, &FormNewLink::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &FormNewLink::CancelButton_Click);
}

void FormNewLink::textChanged() {
    // Either box alone is enough, since OKButton_Click fills the empty one from the other.
    OKButton->setEnabled(!TextName->text().isEmpty() || !TextPath->text().isEmpty());
}

void FormNewLink::reject() {
    // Escape goes through cancel, so the results are cleared and the wait ends.
    CancelButton_Click();
}

void FormNewLink::closeEvent(QCloseEvent* e) {
    // Only ok and cancel close the dialog.
    e->ignore();
}

void FormNewLink::CancelButton_Click() {
    // Empty results tell mTreeViewFoldersNew_Click to add nothing.
    Module1::newLinkName.clear();
    Module1::newLinkKey.clear();
    m_main->setEnabled(true);
    hide();
    Q_EMIT answered();
}

void FormNewLink::warn(const QString& text, QLineEdit* focus) {
    showMessage(text, QStringLiteral("Warning"));
    focus->setFocus(Qt::OtherFocusReason);
    focus->deselect();
}

void FormNewLink::OKButton_Click() {
    // Nothing happens while both boxes are empty and ok is disabled.
    if (!OKButton->isEnabled()) return;
    QString name = TextName->text();
    QString path = TextPath->text();
    if (path.isEmpty()) {
        // Name only: "Docs" becomes name and path "Docs/", which then resolves against the current
        // folder.
        if (!name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
        path = name;
    }
    // Path only: "/tmp" gives name "/tmp" and path "/tmp/".
    if (name.isEmpty()) name = path;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // "~" is the home folder; any other path not starting with "/" is
    // relative to the current folder.
    if (path == QLatin1String("~/") || path.startsWith(QLatin1String("~/"))) {
        // "~" and "~/x" both reach here once a '/' is added: mid(1) keeps "/" or "/x" after the
        // home path.
        path = QDir::homePath() + path.mid(1);
    } else if (!path.startsWith(QLatin1Char('/'))) {
        const QString cwd = currentFolder();
        path = cwd.endsWith(QLatin1Char('/')) ? cwd + path : cwd + QLatin1Char('/') + path;
    }
    // cleanPath drops the trailing '/' and resolves "..": "/home/ann/../bob/" gives "/home/bob",
    // restored to "/home/bob/".
    path = QDir::cleanPath(path);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // A failure to enter the folder is taken as no such path.
    if (!setCurrentFolder(path)) {
        // Focus goes to the box the path came from: the name box when the path box was left empty.
        warn(QStringLiteral("No such path."), TextPath->text().isEmpty() ? TextName : TextPath);
        return;
    }
    const QString key = QStringLiteral("0|") + path;
    // A path already linked at the top level is refused.
    if (Module1::NodeExists(m_main->TreeViewFolders, key)) {
        warn(QStringLiteral("Path already exists."),
             TextPath->text().isEmpty() ? TextName : TextPath);
        return;
    }
    // The name check: the names of the links, case regarded.
    for (Node n = m_main->TreeViewFolders->Nodes.Count() ? m_main->TreeViewFolders->Nodes(1)
                                                         : Node();
         n; n = n.Next()) {
        // The walk starts at the first node and follows Next, so only top-level links are
        // compared; an empty tree gives a null node and no check.
        if (n.Text() == name) {
            warn(QStringLiteral("Name already exists."),
                 TextName->text().isEmpty() ? TextPath : TextName);
            return;
        }
    }
    // The results go back through Module1, where mTreeViewFoldersNew_Click reads them after the
    // wait.
    Module1::newLinkName = name;
    Module1::newLinkKey = key;
    // Re-enabling the main window is what ends its wait loop.
    m_main->setEnabled(true);
    hide();
    Q_EMIT answered();
}

} // namespace pelto
