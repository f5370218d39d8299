/*
 * Keeps the rule of each search control in one table, kRules, and builds two things from it: the
 * controls' tooltips and the help window's page. setRuleTips finds each control below a window by
 * its objectName and gives it tipOf's text, which is the rule followed by the shared sentence on
 * terms or sizes. It then copies a box's tooltip to any label whose buddy is that box. FormHelp
 * writes the shared sentences once at the top and then one row for each rule whose control the
 * window holds. After those comes the table of shortcuts, shown in a read-only browser.
 */
#include "window/formhelp.h"

#include "controls/common.h"
#include "window/codes.h"
#include "window/layout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace pelto {

namespace {
// What the name boxes and the size boxes have in common: their tooltips say
// it after their own rule, the help window once above them.
enum class Shared { None, Terms, Size };
// Said after the rule in the tooltip of each name box, and once in the help's opening paragraph
// instead of in every row.
const char* const kTerms = "Terms are separated by blanks; a term without * or ? matches "
                           "anywhere in the name; case is ignored.";
const char* const kSize = "Bytes, or a number with K, M or G (1.5M); the limit itself is "
                          "included.";

// One row of the table. control must equal the widget's objectName exactly: a name that differs
// leaves that control with no tooltip and no row in the help.
struct ControlRule {
    const char* control; // objectName
    const char* caption; // as the help lists it
    const char* rule;
    Shared shared;
};

// In the order of the window, top to bottom.
const ControlRule kRules[] = {
    {"TextAND", "ALL", "Every term must be in the name.", Shared::Terms},
    {"TextNOT", "NONE", "No term may be in the name.", Shared::Terms},
    {"TextOR", "ANY", "At least one term must be in the name (empty: any name).", Shared::Terms},
    {"TextMin", "Minimum size", "Files of at least this size.", Shared::Size},
    {"TextMax", "Maximum size", "Files of at most this size.", Shared::Size},
    {"ComboModified", "Modified",
     "Results modified in this time: today (from midnight), the last 7, 30 or 365 days "
     "(counted back from now), or a custom range of days. A folder that is a result passes on "
     "its own time.",
     Shared::None},
    {"CheckModifiedFrom", "from", "With a custom range: modified on the day beside it or later.",
     Shared::None},
    {"CheckModifiedTo", "to",
     "With a custom range: modified on the day beside it (the whole day) or earlier.",
     Shared::None},
    {"TextContains", "Containing text",
     "Files whose text holds this in a line; only files are then results. Case is ignored "
     "unless Match case is ticked.",
     Shared::None},
    {"CheckMatchCase", "Match case", "The containing text matches only in the same case.",
     Shared::None},
    {"CheckRegex", "Regular expression",
     "The containing text is a regular expression, matched within a line.", Shared::None},
    {"CheckBinary", "Include binary files",
     "Also searches files with a NUL byte near their start, which are otherwise passed over.",
     Shared::None},
    {"CheckHidden", "Search hidden folders",
     "Folders whose names start with \".\" are not searched unless this is ticked; ticked, "
     "the folder tree lists them too.",
     Shared::None},
    {"CommandBegin", "Search",
     "Searches the folder selected in the folder tree (Enter in a box does the same); Stop "
     "ends a search early.",
     Shared::None},
    {"CommandFilter", "Filter",
     "Narrows the rows shown to those that pass what you type in the boxes, without a new "
     "search; Finished shows every row again.",
     Shared::None},
    {"CheckFindDir", "Find folders", "Folders whose names match are results too.", Shared::None},
    {"CheckRecursive", "Recurse subfolders", "Searches the subfolders too, all the way down.",
     Shared::None},
    {"CheckAbbr", "Abbr. folder names",
     "Shows a path below the searched folder as /.../ and the rest.", Shared::None},
    {"CheckListFilesinGoodDirs", "Contents of folders",
     "With Find folders: everything in a folder whose name matches is a result.", Shared::None},
    {"CheckMinTray", "Exit to Tray",
     "Closing the window keeps Pelto in the notification area; Ctrl+Q or the icon's Exit ends "
     "it.",
     Shared::None},
};

// Joins the rule and its shared sentence with one space. For TextMin this gives "Files of at least
// this size. Bytes, or a number with K, M or G (1.5M); ...". A rule with Shared::None comes back
// alone.
QString tipOf(const ControlRule& r) {
    QString tip = QString::fromUtf8(r.rule);
    if (r.shared == Shared::Terms) tip += QLatin1Char(' ') + QString::fromUtf8(kTerms);
    if (r.shared == Shared::Size) tip += QLatin1Char(' ') + QString::fromUtf8(kSize);
    return tip;
}

// Pairs of key and meaning. They are tied to no control, so the help lists every pair whatever the
// window holds.
const char* const kShortcuts[][2] = {
    {"Enter", "in a box or the folder tree: Search"},
    {"Alt+S, Alt+F", "Search (or Stop), Filter (or Finished)"},
    {"Enter, double click", "in the results: open the file, or show the folder"},
    {"Ctrl+C", "in the results: copy the full paths"},
    {"Ctrl+A", "in the grid: select every row"},
    {"Menu key, Shift+F10", "the menu of the folder tree or the results"},
    {"F1", "this help"},
    {"Ctrl+Q", "quit Pelto, even with Exit to Tray ticked"},
};
} // namespace

// A linear scan of kRules in which the first matching name wins. A name that is not in the table
// gives an empty string, and setRuleTips relies on that to tell the controls that have a rule.
QString ruleOf(const QString& controlName) {
    for (const ControlRule& r : kRules)
        if (controlName == QLatin1String(r.control)) return tipOf(r);
    return QString();
}

// findChild searches recursively, so controls inside group boxes and frames are found too. A name
// the window lacks is skipped without notice.
void setRuleTips(QWidget* window) {
    for (const ControlRule& r : kRules)
        if (auto* w = window->findChild<QWidget*>(QLatin1String(r.control)))
            w->setToolTip(tipOf(r));
    // This must run after the first loop, because a label copies the tooltip that loop has just
    // set on its buddy. A label without a buddy, or whose buddy has no rule, keeps its own
    // tooltip.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() && !ruleOf(l->buddy()->objectName()).isEmpty())
            l->setToolTip(l->buddy()->toolTip());
}

// window is both the parent and the source of the rows. Only controls present under it at
// construction are listed, in kRules order.
FormHelp::FormHelp(QWidget* window) : QDialog(window) {
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QStringLiteral("Pelto Help"));
    setWindowIcon(ImageList::windowIcons().picture(kIconAtRest));
    TextHelp = new QTextBrowser(this);
    TextHelp->setObjectName(QStringLiteral("TextHelp"));
    // Clicking a link does not replace the page that is shown.
    TextHelp->setOpenLinks(false);
    QString html;
    // Adds one two-cell table row: a bold heading that keeps to the top of its cell, then the
    // text. Both are HTML-escaped, so a rule with quotes or "<" shows as written.
    auto row = [&html](const QString& head, const QString& text) {
        html += QStringLiteral("<tr><td valign=\"top\"><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(head.toHtmlEscaped(), text.toHtmlEscaped());
    };
    html += QStringLiteral("<h3>Searching</h3>");
    html += QStringLiteral("<p>Names: ALL, NONE and ANY hold terms. ") +
            QString::fromUtf8(kTerms).toHtmlEscaped() + QStringLiteral("</p><p>Sizes: ") +
            QString::fromUtf8(kSize).toHtmlEscaped() +
            QStringLiteral("</p><table cellspacing=\"2\">");
    // The rows keep kRules' order, which follows the window from top to bottom. A control that is
    // missing simply drops its row.
    for (const ControlRule& r : kRules)
        if (window->findChild<QWidget*>(QLatin1String(r.control)))
            row(QString::fromUtf8(r.caption), QString::fromUtf8(r.rule));
    html += QStringLiteral("</table><h3>Keys</h3><table cellspacing=\"2\">");
    for (const auto& k : kShortcuts) row(QString::fromUtf8(k[0]), QString::fromUtf8(k[1]));
    html += QStringLiteral("</table><p>The \"?\" button shows the version.</p>");
    TextHelp->setHtml(html);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextHelp);
    // The size is given in twips and converted with the current scale, so the help shrinks with
    // the main window when the screen is small.
    resize(twipsToPixelsX(9000), twipsToPixelsY(9000));
}

} // namespace pelto
