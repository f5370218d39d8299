// The New Link dialog: a name and a path for a new link of the folder tree.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelto {

class TreeView;

class FormNewLink : public QDialog {
    Q_OBJECT
public:
    // `owner`: the window that waits for the answer, disabled meanwhile and
    // enabled again by ok or cancel; `links`: the tree whose links a new
    // one must not repeat.
    FormNewLink(QWidget* owner, TreeView* links);

    QGroupBox* Frame1;
    QLabel *LabelName, *LabelPath;
    QLineEdit *TextName, *TextPath;
    QPushButton *OKButton, *CancelButton;

    void OKButton_Click();
    void CancelButton_Click();

Q_SIGNALS:
    // ok or cancel has given the answer and enabled the main window.
    void answered();

protected:
    void reject() override; // Esc
    void closeEvent(QCloseEvent* e) override;

private:
    void textChanged();
    void warn(const QString& text, QLineEdit* focus);
    QWidget* m_owner;
    TreeView* m_links;
};

} // namespace pelto
