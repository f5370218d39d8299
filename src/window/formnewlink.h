// The New Link dialog: a name and a path for a new link of the folder tree.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelto {

class TreeView;

// A link as New Link adds it: its name and its key, "0|" and the folder's
// path ending in "/".
struct NewLink {
    QString name;
    QString key;
    bool keep = false; // "Keep this link": listed as persistent at once
};

// What New Link's checks make of a name and a path as typed (either may be
// empty, not both), or why they refuse them.
struct LinkCheck {
    enum Refusal { Accepted, NoSuchPath, PathExists, NameExists };
    Refusal refusal = Accepted;
    NewLink link;   // the link, when accepted
    QString folder; // the folder the path names, once it proved to be one
    // The warning a refusal shows ("No such path." ...).
    QString warning() const;
};
// The checks, in order: an empty path is taken from the name (which then
// gets a closing "/"), an empty name from the path; "~" is the home folder
// and any other path not starting with "/" lies in `base`; the folder must
// exist and be open to the process, no link of `links` may have its key,
// and none its name (case regarded). Nothing here changes the process's
// current folder, or any state.
LinkCheck checkNewLink(QString name, QString path, const QString& base, TreeView* links);

class FormNewLink : public QDialog {
    Q_OBJECT
public:
    // `owner`: the window that waits for the answer, disabled meanwhile and
    // enabled again by ok or cancel; `links`: the tree whose links a new
    // one must not repeat.
    FormNewLink(QWidget* owner, TreeView* links);

    // Shows the dialog, its name box focused and selected, and waits, idle,
    // with the owner disabled, for ok or cancel. Answers the link ok
    // accepted; nothing after cancel, or when the dialog went away meanwhile.
    std::optional<NewLink> ask();
    // The answer of the last ok or cancel.
    const std::optional<NewLink>& answer() const { return m_answer; }
    // Where a relative path lies: the process's current folder at first,
    // then the last folder a path named.
    const QString& baseFolder() const { return m_baseFolder; }

    QGroupBox* Frame1;
    QLabel *LabelName, *LabelPath;
    QLineEdit *TextName, *TextPath;
    QPushButton *OKButton, *CancelButton, *BrowseButton;
    // Unticked at first; the dialog lives for the run, so it keeps the
    // user's last choice.
    QCheckBox* CheckKeep;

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
    void answerWith(std::optional<NewLink> answer);
    QWidget* m_owner;
    TreeView* m_links;
    QString m_baseFolder;
    std::optional<NewLink> m_answer;
};

} // namespace pelto
