// The help window (F1, and "Help" in the result views' menus): the rules of
// the search controls and the keyboard shortcuts. The same rules are the
// controls' tooltips, written once here.
#pragma once

#include <QDialog>

class QTextBrowser;
class QWidget;

namespace pelto {

// The rule of a search control, by its objectName, in one line; empty for a
// control that has none.
QString ruleOf(const QString& controlName);
// Gives every control below `window` that has a rule its rule as tooltip
// (a label with a buddy takes its box's).
void setRuleTips(QWidget* window);

class FormHelp : public QDialog {
    Q_OBJECT
public:
    // The rules listed are those of the controls `window` holds.
    explicit FormHelp(QWidget* window);
    QTextBrowser* TextHelp;
};

} // namespace pelto
