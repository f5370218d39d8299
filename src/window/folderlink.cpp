// A link for a folder given from outside the window: Pelto's command line,
// and through it the desktop's "Open with" on a folder.
#include "controls/treeview.h"
#include "window/formmain.h"
#include "window/formnewlink.h"
#include "window/module1.h"

#include <QDir>
#include <QLineEdit>

namespace pelto {

bool FormMain::AddFolderLink(const QString& path) {
    QString dir = QDir::cleanPath(path);
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    QString key = QStringLiteral("0|") + dir;
    if (!Module1::NodeExists(TreeViewFolders, key)) {
        // The folder goes through the New Link dialog's ok, unseen, so that it
        // meets the same checks and the same warnings. The boxes then get
        // back what the user last left in them.
        if (!formNewLink) formNewLink = new FormNewLink(this);
        FormNewLink* dlg = formNewLink;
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
        Node curNode = TreeViewFolders->Nodes.Add(key, Module1::newLinkName);
        curNode.setImage(8);
        const QString linkPath = Module1::keyPath(key);
        if (isPersistentFolder(linkPath)) curNode.setImage(curNode.Image() ^ 2);
        if (isSkipFolder(linkPath)) curNode.setImage(curNode.Image() ^ 4);
        curNode.setTag(QStringLiteral("unpopulated"));
        PopulateFolder(TreeViewFolders, key);
    }
    Node link = TreeViewFolders->Nodes(key);
    TreeViewFolders->setSelectedItem(link);
    link.EnsureVisible();
    return true;
}

} // namespace pelto
