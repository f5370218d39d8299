/*
 * Helpers for the folder trees and the date criteria. NodeExists turns the tree's lookup errors
 * into a yes or no. keyDepth and keyPath split "depth|path" node keys. toggleExpandedPicture flips
 * a node picture's expanded bit, and chosenDates reads the "More criteria" date controls into a
 * range.
 */
#include "window/module1.h"

#include "controls/treeview.h"
#include "engine/criteria.h"
#include "platform/platform.h"
#include "window/codes.h"
#include "window/maincontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>

namespace pelto::Module1 {

DateRange chosenDates(const MainControls& c, std::int64_t now) {
    // currentIndex is -1 when the combo box has no current item, and max clamps that to 0, the
    // first choice.
    const auto choice = DateChoice(std::max(0, c.ComboModified->currentIndex()));
    if (choice != DateChoice::Range) return dateRangeOf(choice, now);
    // Only a range reads the date boxes. An unticked box passes a null QDate instead of its date.
    return dateRangeOf(choice, now,
                       c.CheckModifiedFrom->isChecked() ? c.DateModifiedFrom->date() : QDate(),
                       c.CheckModifiedTo->isChecked() ? c.DateModifiedTo->date() : QDate());
}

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
        // Only the leading digits count: "12|/a" gives 12, and "x3" gives 0.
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
