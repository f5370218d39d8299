#include "window/module1.h"

#include "controls/treeview.h"
#include "platform/platform.h"
#include "window/codes.h"

namespace pelto::Module1 {

bool NodeExists(TreeView* tv, const QString& key) {
    if (key.isEmpty()) return false;
    try {
        tv->Nodes(key);
        return true;
    } catch (const ControlError& e) {
        if (e.number() == ErrInvalidKey) {
            showMessage(QStringLiteral("INVALID KEY!"));
            return true;
        }
        return e.number() != ErrElementNotFound;
    }
}

int keyDepth(const QString& key) {
    int depth = 0;
    for (QChar c : key) {
        if (c.unicode() < '0' || c.unicode() > '9') break;
        depth = depth * 10 + (c.unicode() - '0');
    }
    return depth;
}

QString keyPath(const QString& key) {
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.mid(bar + 1);
}

void toggleExpandedPicture(Node node) {
    node.setImage(node.Image() ^ kPictureExpandedBit);
}

} // namespace pelto::Module1
