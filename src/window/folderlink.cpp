// A link for a folder given from outside the window: Pelto's command line,
// and through it the desktop's "Open with" on a folder; a folder dropped on
// the tree. The hint the empty tree shows.
#include "controls/treeview.h"
#include "platform/platform.h"
#include "window/foldertree.h"
#include "window/formnewlink.h"
#include "window/maincontrols.h"
#include "window/module1.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace pelto {

bool FolderTree::addFolderLink(const QString& path) {
    QString dir = QDir::cleanPath(path);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    QString key = QStringLiteral("0|") + dir;
    TreeView* tree = m_ui.TreeViewFolders;
    if (!Module1::NodeExists(tree, key)) {
        // The name is the path's last part, as New Link fills it from a node.
        const QString name = dir.left(dir.size() - 1).section(QLatin1Char('/'), -1);
        const LinkCheck check = checkNewLink(name, dir, QString(), tree);
        if (check.refusal != LinkCheck::Accepted) {
            showMessage(check.warning(), QStringLiteral("Warning"));
            return false;
        }
        addLink(check.link);
        key = check.link.key;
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
    const bool empty = m_ui.TreeViewFolders->Nodes.Count() == 0;
    m_ui.LabelFoldersHint->setVisible(empty);
    m_ui.CommandAddHome->setVisible(empty);
}

} // namespace pelto
