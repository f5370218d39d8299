// The main window: its controls and menus, start-up and shut-down, and the
// wiring of the controls' events to the parts that handle them. Each part
// owns its state:
//   SearchCommand  the Search command, the walk it drives, status texts, icon
//   FolderTree     the folder tree, its link commands and the New Link dialog
//   ResultViews    the grid and the results tree, sorting, opening, filter mode
//   Tray           the notification-area icon, the window's hiding, the timer
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTimer;

namespace pelto {

class CheckBox;
class FolderTree;
class FormAbout;
class Grid;
class ResultViews;
class SearchCommand;
class StatusBar;
class Tray;
class TreeView;

class FormMain : public QWidget {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Start-up: lays out, shows the window, adds the tray icon, applies the
    // saved ticks and loads the persistent links.
    void Load();

    // ---- controls and menus, each with its objectName
    TreeView* TreeViewFolders;
    QGroupBox* FrameOptions;
    QLabel *LabelAnd, *LabelNot, *LabelOr, *LabelBounds;
    QLineEdit *TextAND, *TextNOT, *TextOR, *TextMin, *TextMax;
    QPushButton *CommandBegin, *CommandFilter, *CommandAbout;
    CheckBox *CheckFindDir, *CheckRecursive, *CheckAbbr, *CheckListFilesinGoodDirs, *CheckMinTray;
    Grid* FileGrid;
    TreeView* TreeViewResults;
    StatusBar* statusBar;
    QTimer* Timer1;
    QMenu *mFileGrid, *mTreeViewFolders, *mTreeViewResults, *mPopupSys;
    QAction *mFileGridOpen, *mTreeViewResultsOpen;
    QAction *mTreeViewFoldersNew, *mTreeViewFoldersRemove, *mTreeViewFoldersRefresh,
        *mTreeViewFoldersOpen, *mTreeViewFoldersPersistent, *mTreeViewFoldersSkip;
    QAction *mPopRestore, *mPopExit;

    // ---- the parts
    SearchCommand& search() { return *m_search; }
    FolderTree& folders() { return *m_folders; }
    ResultViews& views() { return *m_views; }
    Tray& tray() { return *m_tray; }

    void CommandAbout_Click();

    // Whether shut-down has cleared the window (a wait that outlives it
    // must not touch the views).
    bool unloaded() const { return m_unloaded; }

    // ---- what the platform decides, settable by tests
    // Whether the window counts as in front (default: it is the active window).
    std::function<bool()> isForeground;
    // Shows a popup menu; the default shows it at the pointer and waits.
    std::function<void(QMenu*)> popupMenu;

Q_SIGNALS:
    // A search has ended and the window is at rest again.
    void searchFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void Unload(bool& cancel);
    void writePrefs();

    QPointer<FormAbout> m_formAbout;
    std::unique_ptr<SearchCommand> m_search;
    std::unique_ptr<FolderTree> m_folders;
    std::unique_ptr<ResultViews> m_views;
    std::unique_ptr<Tray> m_tray;
    bool m_unloaded = false;
};

} // namespace pelto
