// The main window: the folder tree, the criteria and options, the results
// grid and tree, the status bar; the state they share; and every command.
#pragma once

#include "engine/state.h"

#include <QCheckBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTimer;
class QSystemTrayIcon;

namespace pelto {

class FolderList;
class FormAbout;
class FormNewLink;
class Grid;
class Node;
class StatusBar;
class TreeView;
class WindowSink;

// A check box holding 0 (unticked), 1 (ticked) or 2 (greyed); a click
// toggles between 0 and 1.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    int Value() const;
    void setValue(int value); // ControlError 380 for any other value

protected:
    void nextCheckState() override;
};

class FormMain : public QWidget {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Start-up: lays out, shows the window, adds the tray icon, applies the
    // saved ticks and loads the persistent links.
    void Load();

    // ---- controls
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
    QPointer<FormNewLink> formNewLink;
    QPointer<FormAbout> formAbout;

    // ---- state (search)
    SearchParams searchParams;
    int searchState = 0;
    QString searchRoot;
    bool abbreviated = false;
    int sortCol = 0;
    bool sortAscending = true;
    int focusIndex = 0;
    // ---- state (links)
    QString selectedFolderKey;
    // ---- state (result views)
    QString quoteChar = QStringLiteral("\"");
    QString highlightKey, gridOpenPath, resultsOpenKey;
    bool gridMouseDown = false, resultsRightDown = false;
    // ---- state (filter)
    int filterOn = 0, filterDirty = 0;
    QString savedAnd, savedNot, savedOr, savedMin, savedMax;
    // ---- state (shell)
    bool exitRequested = false;
    bool wasForeground = false;

    // ---- folder tree and folder list file
    void PopulateFolder(TreeView* TV, const QString& levelDir);
    bool isSkipFolder(const QString& dir);
    bool isPersistentFolder(const QString& dir);
    void AddSkipFolder(const QString& dir, const QString& dirName);
    void AddPersistentFolder(const QString& dir, const QString& dirName);
    void RemoveSkipFolder(const QString& dir);
    void RemovePersistentFolder(const QString& dir);
    void LoadPersistentLinks();
    // A folder given from outside the window (the command line): adds it as
    // a link that is not persistent, with New Link's checks and warnings,
    // and selects it; a link the folder already has is only selected.
    // Answers whether the folder's link is now selected.
    bool AddFolderLink(const QString& path);
    // Whether the window has been unloaded (closed for good, not to the tray).
    bool isUnloaded() const { return m_unloaded; }
    FolderList& folderList() { return *m_folderList; }

    // ---- commands, as the controls and menus run them
    void CommandBegin_Click();
    void CommandFilter_Click();
    void CommandAbout_Click();
    void mTreeViewFoldersNew_Click();
    void mTreeViewFoldersRemove_Click();
    void mTreeViewFoldersRefresh_Click();
    void mTreeViewFoldersOpen_Click();
    void mTreeViewFoldersPersistent_Click();
    void mTreeViewFoldersSkip_Click();
    void mFileGridOpen_Click();
    void mTreeViewResultsOpen_Click();
    void mPopRestore_Click();
    void mPopExit_Click();
    void Timer1_Timer();
    // The tray icon's mouse messages: 514 left button up, 517 right button up.
    void MouseMove(int button, int shift, int x, int y);

    // ---- what the platform decides, settable by tests
    // Whether the desktop has a notification area for the tray icon.
    static void setTrayAvailable(int available); // -1: ask the desktop
    static bool trayAvailable();
    // Whether the window counts as in front (default: it is the active window).
    std::function<bool()> isForeground;
    // Shows a popup menu; the default shows it at the pointer and waits.
    std::function<void(QMenu*)> popupMenu;

    QString fullPathOfRow(qint64 row) const;

Q_SIGNALS:
    void searchFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WindowSink;
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void Unload(bool& cancel);
    void Form_Resize();
    void writePrefs();
    void setLocked(bool locked);
    void runSearch();
    void textKeyPress(int& keyAscii);
    void textGotFocus(QLineEdit* box, int index);
    void textChanged();
    // folder tree
    void TreeViewFolders_Expand(Node node);
    void TreeViewFolders_Collapse(Node node);
    void TreeViewFolders_NodeClick(Node node);
    void TreeViewFolders_MouseDown(int button);
    void TreeViewFolders_MouseUp(int button);
    void toggleImage(TreeView* tv, const QString& key, int bits);
    // result views
    void FileGrid_Click();
    void gridClickHandling();
    void headerClick();
    void highlightNode(const QString& key);
    void openPath(const QString& path);
    void FileGrid_MouseDown(int button);
    void FileGrid_MouseUp(int button);
    void FileGrid_SelChange();
    void FileGrid_RowColChange();
    void TreeViewResults_MouseDown(int button);
    void TreeViewResults_MouseUp(int button);
    void TreeViewResults_NodeClick(Node node);
    void filterPass();
    void applySortRule();

    std::unique_ptr<FolderList> m_folderList;
    bool m_unloaded = false;
    bool m_closeAfterSearch = false;
};

} // namespace pelto
