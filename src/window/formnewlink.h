// The New Link dialog: a name and a path for a new link of the folder tree.
#pragma once

#include <QDialog>
#include <functional>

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
    QPushButton *OKButton, *CancelButton, *BrowseButton;

    void OKButton_Click();
    void CancelButton_Click();
    // Offers a folder chooser starting at the typed path (or the home folder
    // when that is no folder); the folder chosen goes into the path box.
    void BrowseButton_Click();

    // Asks the user for a folder, starting at `start`; an empty answer is a
    // cancel. Tests answer it themselves; the default is the desktop's
    // folder chooser.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    static void setFolderChooser(FolderChooser chooser);

    // Moves the dialog to the middle of the main window.
    void centreOnOwner();

Q_SIGNALS:
    // ok or cancel has given the answer and enabled the main window.
    void answered();

protected:
    void reject() override;                   // Esc
    void closeEvent(QCloseEvent* e) override; // the window manager's close: cancel
    void showEvent(QShowEvent* e) override;

private:
    void textChanged();
    QString typedFolder() const;
    void warn(const QString& text, QLineEdit* focus);
    QWidget* m_owner;
    TreeView* m_links;
};

} // namespace pelto
