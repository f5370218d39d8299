// A link for a folder given from outside the window: Pelto's command line,
// and through it the desktop's "Open with" on a folder; a folder dropped on
// the tree. The hint the empty tree shows.
#include "controls/treeview.h"
#include "window/foldertree.h"
#include "window/formnewlink.h"
#include "window/maincontrols.h"
#include "window/module1.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace pelto {

bool FolderTree::addFolderLink(const QString& path) {
    QString dir = QDir::cleanPath(path);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    QString key = QStringLiteral("0|") + dir;
    TreeView* tree = m_ui.TreeViewFolders;
    if (!Module1::NodeExists(tree, key)) {
        // The folder goes through the New Link dialog's ok, unseen, so that it
        // meets the same checks and the same warnings. The boxes then get
        // back what the user last left in them.
        if (!m_formNewLink) m_formNewLink = new FormNewLink(&m_window, tree);
        FormNewLink* dlg = m_formNewLink;
        const QString keptName = dlg->TextName->text();
        const QString keptPath = dlg->TextPath->text();
        // The name is the path's last part, as New Link fills it from a node.
        const QString name = dir.left(dir.size() - 1).section(QLatin1Char('/'), -1);
        dlg->TextName->setText(name);
        dlg->TextPath->setText(dir);
        Module1::newLinkKey.clear();
        dlg->OKButton_Click();
        dlg->TextName->setText(keptName);
        dlg->TextPath->setText(keptPath);
        if (Module1::newLinkKey.isEmpty()) return false;
        key = Module1::newLinkKey;
        // Then as the New command adds the dialog's answer.
        Node curNode = tree->Nodes.Add(key, Module1::newLinkName);
        markUnpopulated(curNode, Module1::keyPath(key));
        PopulateFolder(tree, key);
    }
    Node link = tree->Nodes(key);
    tree->setSelectedItem(link);
    link.EnsureVisible();
    return true;
}

void FolderTree::TreeViewFolders_DragDrop(const QStringList& paths) {
    for (const QString& path : paths) addFolderLink(path);
}

void FolderTree::updateHint() {
    m_ui.LabelFoldersHint->setVisible(m_ui.TreeViewFolders->Nodes.Count() == 0);
}

} // namespace pelto
