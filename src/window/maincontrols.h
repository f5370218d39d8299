// The main window's controls and menus as its parts reach them (each
// widget's objectName is its name here), and the two things the platform
// decides that the parts ask about.
#pragma once

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace pelto {

class CheckBox;
class Grid;
class StatusBar;
class TreeView;

struct MainControls {
    TreeView* TreeViewFolders;
    // Inside the folder tree while it has no link: how to add one.
    QLabel* LabelFoldersHint;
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

    // ---- what the platform decides, settable by tests
    // Whether the window counts as in front (default: it is the active window).
    std::function<bool()> isForeground;
    // Shows a popup menu; the default shows it at the pointer and waits.
    std::function<void(QMenu*)> popupMenu;
};

} // namespace pelto
