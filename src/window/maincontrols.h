// The main window's controls and menus as its parts reach them (each
// widget's objectName is its name here), and the two things the platform
// decides that the parts ask about.
#pragma once

#include <QPoint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QWidget;

namespace pelto {

class CheckBox;
class Grid;
class StatusBar;
class TreeView;

struct MainControls {
    TreeView* TreeViewFolders;
    // Inside the folder tree while it has no link: how to add one.
    QLabel* LabelFoldersHint;
    QPushButton* CommandAddHome; // below the hint: New Link for the home folder
    QGroupBox* FrameOptions;
    QLabel *LabelAnd, *LabelNot, *LabelOr, *LabelBounds;
    QLineEdit *TextAND, *TextNOT, *TextOR, *TextMin, *TextMax;
    QPushButton *CommandBegin, *CommandFilter, *CommandAbout;
    CheckBox *CheckFindDir, *CheckRecursive, *CheckAbbr, *CheckListFilesinGoodDirs, *CheckHidden,
        *CheckMinTray;
    Grid* FileGrid;
    TreeView* TreeViewResults;
    StatusBar* statusBar;
    QTimer* Timer1;
    QMenu *mFileGrid, *mTreeViewFolders, *mTreeViewResults, *mPopupSys;
    QAction *mFileGridOpen, *mFileGridOpenWith, *mFileGridShow, *mFileGridCopyPath,
        *mFileGridCopyName, *mFileGridTrash, *mFileGridExport;
    QAction *mTreeViewResultsOpen, *mTreeViewResultsOpenWith, *mTreeViewResultsShow,
        *mTreeViewResultsCopyPath, *mTreeViewResultsCopyName, *mTreeViewResultsTrash;
    QAction *mTreeViewFoldersNew, *mTreeViewFoldersRemove, *mTreeViewFoldersRefresh,
        *mTreeViewFoldersOpen, *mTreeViewFoldersPersistent, *mTreeViewFoldersSkip;
    QAction *mPopRestore, *mPopExit;
    QAction* mQuit; // Ctrl+Q in the window
    // The help window: F1 in the window, and an item of each result view's menu.
    QAction *mHelp, *mFileGridHelp, *mTreeViewResultsHelp;

    // ---- the window's arrangement (layout.h): the splitters the user drags,
    // SplitterTop between the folder tree and the options, SplitterResults
    // between the grid and the results tree, SplitterMain between the two.
    QSplitter *SplitterTop, *SplitterResults, *SplitterMain;
    // More rows of criteria, below the size bounds: a row is a label in
    // column 0 of LayoutMoreCriteria and its box in column 1. They show when
    // the user opens CommandMoreCriteria, which shows only while there are
    // rows to open.
    QToolButton* CommandMoreCriteria;
    QWidget* FrameMoreCriteria;
    // The text inside files, and how it is matched; an empty box sets none.
    QLabel* LabelContains;
    QLineEdit* TextContains;
    QCheckBox *CheckMatchCase, *CheckRegex, *CheckBinary;
    QGridLayout* LayoutMoreCriteria;
    // Row 0: the modification date. A choice in DateChoice's order and, for
    // a custom range (FrameModifiedRange, shown only then), a first and a
    // last day, each applying while ticked.
    QLabel* LabelModified;
    QComboBox* ComboModified;
    QWidget* FrameModifiedRange;
    QCheckBox *CheckModifiedFrom, *CheckModifiedTo;
    QDateEdit *DateModifiedFrom, *DateModifiedTo;

    // ---- what the platform decides, settable by tests
    // Whether the window counts as in front (default: it is the active window).
    std::function<bool()> isForeground;
    // Shows a popup menu; the default shows it at popupAt, or at the pointer
    // when that is null, and waits.
    std::function<void(QMenu*)> popupMenu;
    // Where a menu opened from the keyboard shows (global coordinates).
    QPoint popupAt;
    void popupMenuAt(QMenu* menu, const QPoint& at) {
        popupAt = at;
        popupMenu(menu);
        popupAt = QPoint();
    }
};

} // namespace pelto
