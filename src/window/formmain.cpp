/*
 * Builds the main search window and passes its events on to four parts: FolderTree, ResultViews,
 * SearchCommand and Tray. Each part is created in the constructor with references to this form.
 * The constructor fixes the scale, then builds the controls, the label colours, the menus, the
 * connections and the tooltips, in that order. Load then sizes the grid and the status bar and
 * restores the saved arrangement. It also shows the window, adds the tray icon, reads the ticks
 * and the persistent links, and starts Timer1. A close goes through Unload, which may refuse it;
 * once Unload completes, m_unloaded lets any later close through at once. eventFilter catches
 * drops on the folder tree, and Enter and focus in the text boxes.
 */
#include "window/formmain.h"

#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/prefs.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/codes.h"
#include "window/foldertree.h"
#include "window/formabout.h"
#include "window/formhelp.h"
#include "window/layout.h"
#include "window/module1.h"
#include "window/resultviews.h"
#include "window/searchcommand.h"
#include "window/tray.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace pelto {

namespace {
// The arrangement the user left, beside prefs.dat.
const QString kArrangementFile = QStringLiteral("window.ini");
// Room for the title bar and borders the window manager adds, which do not
// scale: known only once the window is shown.
const QSize kFrameAllowance(16, 48);

// The labels' colours as designed, for a light background.
const QColor kAndColour(0, 64, 0), kNotColour(128, 0, 0), kOrColour(0, 0, 128);

// Only WindowText changes, in a copy of the label's own palette, so the label's other roles and
// any palette set before are kept.
void setTextColour(QLabel* l, const QColor& colour) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

// A centred, bold label in the designed colour. applyLabelColours later replaces the colour for
// ALL, NONE, ANY and the bounds label to suit the current background.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QColor colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(makeFont("Arial", 9.75, true));
    setTextColour(l, colour);
    return l;
}

// The objectName given here is the key kRules matches, so renaming a box also loses its tooltip
// and its help row.
QLineEdit* makeBox(QWidget* parent, const char* name, const QString& accessible) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessible);
    return t;
}

// The controls tell a mouse event's button, shift state and position; the
// window's handlers want the button.
template <typename Control, typename Part>
void connectButton(Control* control,
                   void (Control::*event)(Qt::MouseButton, Qt::KeyboardModifiers, int, int),
                   Part* part, void (Part::*handler)(Qt::MouseButton)) {
    // The modifiers and coordinates are dropped here, so a handler sees only which button was
    // used.
    QObject::connect(control, event, part,
                     [part, handler](Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
                         (part->*handler)(button);
                     });
}
} // namespace

// Forwards to the folder tree and returns its answer unchanged.
bool FormMain::AddFolderLink(const QString& path) {
    return m_folders->addFolderLink(path);
}

// The members are initialised in their declaration order in the class, not in this list's order.
// m_search reads *m_views and m_tray reads *m_folders, so m_views and m_folders must be declared
// before the parts that use them.
FormMain::FormMain(QWidget* parent)
    : QWidget(parent), m_folders(new FolderTree(*this, *this)), m_views(new ResultViews(*this)),
      m_search(new SearchCommand(*this, *this, *m_views)),
      m_tray(new Tray(*this, *this, *m_folders)) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Pelto"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ImageList::windowIcons().picture(kIconAtRest));
    // The designed size, at the desktop's font setting, may not fit the
    // screen: then every position, size and font shrinks by one factor.
    setTwipsScale(1.0);
    // The scale is first set to 1 so that twipsToPixels gives the size at design scale. fitScale
    // then compares that size plus the frame allowance with the available area and returns the
    // single factor that is applied to everything.
    setTwipsScale(fitScale(QSize(twipsToPixelsX(kFormWidthTwips), twipsToPixelsY(kFormHeightTwips)),
                           kFrameAllowance, availableArea().size()));
    // The form's own font, which every control without one of its own takes.
    setFont(makeFont("MS Sans Serif", 8.25, false));
    // buildControls must come first, because the later steps use its labels, boxes and buddies.
    // connectHandlers needs the actions that buildMenus creates.
    buildControls();
    applyLabelColours();
    buildMenus();
    connectHandlers();
    setRuleTips(this); // each search control says its rule
    // The search reads the links from the same list the folder tree keeps.
    m_search->setFolderList(&m_folders->folderList());
    // A null popupAt, the point (0,0), means the menu opens at the mouse. Any other point places
    // it there, for example when it is opened from the keyboard.
    popupMenu = [this](QMenu* m) { m->exec(popupAt.isNull() ? QCursor::pos() : popupAt); };
    isForeground = [this] { return isActiveWindow(); };
}

FormMain::~FormMain() {
    m_search->abandon();
}

void FormMain::buildControls() {
    TreeViewFolders = new TreeView(this);
    TreeViewFolders->setObjectName(QStringLiteral("TreeViewFolders"));
    TreeViewFolders->setAccessibleName(QStringLiteral("Folders"));
    // The empty tree says how to fill it. Clicks go through to the tree.
    LabelFoldersHint = new QLabel(
        QStringLiteral("No folders yet. Right-click here and choose New Link, or drop a folder "
                       "here from a file manager."),
        TreeViewFolders->viewport());
    LabelFoldersHint->setObjectName(QStringLiteral("LabelFoldersHint"));
    LabelFoldersHint->setWordWrap(true);
    LabelFoldersHint->setAlignment(Qt::AlignCenter);
    LabelFoldersHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelFoldersHint->setForegroundRole(QPalette::PlaceholderText);
    CommandAddHome = new QPushButton(QStringLiteral("Add your home folder"),
                                     TreeViewFolders->viewport());
    CommandAddHome->setObjectName(QStringLiteral("CommandAddHome"));
    {
        // The stretches above and below keep the hint and the button centred vertically in the
        // empty tree, 12 pixels from its edges.
        auto* hintLayout = new QVBoxLayout(TreeViewFolders->viewport());
        hintLayout->setContentsMargins(12, 12, 12, 12);
        hintLayout->addStretch(1);
        hintLayout->addWidget(LabelFoldersHint);
        hintLayout->addWidget(CommandAddHome, 0, Qt::AlignHCenter);
        hintLayout->addStretch(1);
    }
    // Drops are accepted on the viewport, where eventFilter receives them. Without this call no
    // drag would reach the filter.
    TreeViewFolders->viewport()->setAcceptDrops(true);

    FrameOptions = new QGroupBox(QStringLiteral("Options"), this);
    FrameOptions->setObjectName(QStringLiteral("FrameOptions"));
    QWidget* f = FrameOptions;

    LabelAnd = makeLabel(f, "LabelAnd", QStringLiteral("ALL"), kAndColour);
    TextAND = makeBox(f, "TextAND", QStringLiteral("ALL"));
    LabelNot = makeLabel(f, "LabelNot", QStringLiteral("NONE"), kNotColour);
    TextNOT = makeBox(f, "TextNOT", QStringLiteral("NONE"));
    LabelOr = makeLabel(f, "LabelOr", QStringLiteral("ANY"), kOrColour);
    TextOR = makeBox(f, "TextOR", QStringLiteral("ANY"));
    TextMin = makeBox(f, "TextMin", QStringLiteral("Minimum size"));
    // It starts in the window's text colour, and applyLabelColours sets it again so that it
    // follows a change of palette.
    LabelBounds = makeLabel(f, "LabelBounds", QStringLiteral("<  size  <"),
                            palette().color(QPalette::WindowText));
    TextMax = makeBox(f, "TextMax", QStringLiteral("Maximum size"));
    // With these buddies setRuleTips gives each coloured label its box's tooltip. LabelBounds has
    // no buddy, so it gets no tooltip.
    LabelAnd->setBuddy(TextAND);
    LabelNot->setBuddy(TextNOT);
    LabelOr->setBuddy(TextOR);

    // CommandBegin and CommandFilter have no accessible name of their own: a
    // screen reader reads their caption as it changes, without the "&".
    CommandBegin = new QPushButton(QStringLiteral("&Search"), f);
    CommandBegin->setObjectName(QStringLiteral("CommandBegin"));
    CommandBegin->setFont(makeFont("MS Sans Serif", 9.75, true));
    CommandFilter = new QPushButton(QStringLiteral("&Filter"), f);
    CommandFilter->setObjectName(QStringLiteral("CommandFilter"));

    auto check = [f](const char* name, const char* caption) {
        auto* c = new CheckBox(QString::fromLatin1(caption), f);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    CheckFindDir = check("CheckFindDir", "Find folders");
    CheckRecursive = check("CheckRecursive", "Recurse subfolders");
    CheckAbbr = check("CheckAbbr", "Abbr. folder names");
    CheckListFilesinGoodDirs = check("CheckListFilesinGoodDirs", "Contents of folders");
    CheckHidden = check("CheckHidden", "Search hidden folders");
    CheckMinTray = check("CheckMinTray", "Exit to Tray");

    CommandAbout = new QPushButton(QStringLiteral("?"), f);
    CommandAbout->setObjectName(QStringLiteral("CommandAbout"));
    CommandAbout->setAccessibleName(QStringLiteral("About"));
    CommandAbout->setFont(makeFont("MS Sans Serif", 8.25, true));

    FileGrid = new Grid(this);
    FileGrid->setObjectName(QStringLiteral("FileGrid"));
    FileGrid->setAccessibleName(QStringLiteral("Results"));
    FileGrid->setDesignWidth(8175);
    // The headings: "File Name | Type | Path | Size | Modified".
    for (int c = 0; c < kGridColumns; ++c)
        FileGrid->setTextMatrix(0, c, QString::fromLatin1(columnSpec(gridColumn(c)).heading));

    TreeViewResults = new TreeView(this);
    TreeViewResults->setObjectName(QStringLiteral("TreeViewResults"));
    TreeViewResults->setAccessibleName(QStringLiteral("Results tree"));
    // A double click opens a node; the expand sign opens a folder's branch.
    TreeViewResults->setExpandsOnDoubleClick(false);

    statusBar = new StatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));

    CommandMoreCriteria = new QToolButton(f);
    CommandMoreCriteria->setObjectName(QStringLiteral("CommandMoreCriteria"));
    CommandMoreCriteria->setText(QStringLiteral("More criteria"));
    FrameMoreCriteria = new QWidget(f);
    FrameMoreCriteria->setObjectName(QStringLiteral("FrameMoreCriteria"));
    // The grid layout only belongs to the frame here; arrangeMainWindow places the criteria in it.
    LayoutMoreCriteria = new QGridLayout(FrameMoreCriteria);
    // The modification date: any time at each start (the choice is not kept).
    QWidget* more = FrameMoreCriteria;
    LabelModified = new QLabel(QStringLiteral("&Modified:"), more);
    LabelModified->setObjectName(QStringLiteral("LabelModified"));
    ComboModified = new QComboBox(more);
    ComboModified->setObjectName(QStringLiteral("ComboModified"));
    ComboModified->setAccessibleName(QStringLiteral("Modified"));
    ComboModified->addItems({QStringLiteral("any time"), QStringLiteral("today"),
                             QStringLiteral("last 7 days"), QStringLiteral("last 30 days"),
                             QStringLiteral("last 365 days"), QStringLiteral("custom range")});
    LabelModified->setBuddy(ComboModified);
    FrameModifiedRange = new QWidget(more);
    FrameModifiedRange->setObjectName(QStringLiteral("FrameModifiedRange"));
    auto day = [this](const char* check, const char* caption, const char* edit,
                      const char* accessible, QCheckBox*& box, QDateEdit*& date) {
        box = new QCheckBox(QString::fromLatin1(caption), FrameModifiedRange);
        box->setObjectName(QString::fromLatin1(check));
        // Both days start at today's date. They only count once their box is ticked.
        date = new QDateEdit(QDate::currentDate(), FrameModifiedRange);
        date->setObjectName(QString::fromLatin1(edit));
        date->setAccessibleName(QString::fromLatin1(accessible));
        date->setCalendarPopup(true);
    };
    day("CheckModifiedFrom", "from", "DateModifiedFrom", "Modified from", CheckModifiedFrom,
        DateModifiedFrom);
    day("CheckModifiedTo", "to", "DateModifiedTo", "Modified to (the whole day)", CheckModifiedTo,
        DateModifiedTo);
    LabelContains = new QLabel(QStringLiteral("Contains:"), more);
    LabelContains->setObjectName(QStringLiteral("LabelContains"));
    LabelContains->setAlignment(Qt::AlignCenter);
    TextContains = makeBox(more, "TextContains", QStringLiteral("Containing text"));
    TextContains->setPlaceholderText(QStringLiteral("Containing text"));
    LabelContains->setBuddy(TextContains);
    auto tick = [more](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromLatin1(caption), more);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    CheckMatchCase = tick("CheckMatchCase", "Match case");
    CheckRegex = tick("CheckRegex", "Regular expression");
    CheckBinary = tick("CheckBinary", "Include binary files");
    // This must come after every control above exists, since it positions all of them.
    arrangeMainWindow(this, *this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1 ticks every 500 ms once Load starts it, and each tick goes to the tray.
    Timer1->setInterval(500);

    // Tab order: the folder tree, the boxes, the buttons and options, the views.
    QWidget* order[] = {TreeViewFolders, TextAND,        TextNOT,      TextOR,
                        TextMin,         TextMax,        CommandBegin, CommandFilter,
                        CheckFindDir,    CheckRecursive, CheckAbbr,    CheckListFilesinGoodDirs,
                        CheckHidden,     CheckMinTray,   CommandAbout, FileGrid,
                        TreeViewResults};
    // setTabOrder links each control to the next one in the array. The second chain then starts at
    // TextMax and ends at CommandBegin, which breaks the direct link from TextMax to CommandBegin
    // and inserts the criteria between them.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // More criteria follow the size bounds.
    QWidget* criteria[] = {TextMax,          CommandMoreCriteria, ComboModified,  CheckModifiedFrom,
                           DateModifiedFrom, CheckModifiedTo,     DateModifiedTo, TextContains,
                           CheckMatchCase,   CheckRegex,          CheckBinary,    CommandBegin};
    for (size_t i = 0; i + 1 < std::size(criteria); ++i) setTabOrder(criteria[i], criteria[i + 1]);
}

void FormMain::buildMenus() {
    auto menu = [this](const char* name, const char* title) {
        auto* m = new QMenu(QString::fromLatin1(title), this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [](QMenu* m, const char* name, const char* caption) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mFileGrid = menu("mFileGrid", "&FileGrid");
    mFileGridOpen = item(mFileGrid, "mFileGridOpen", "&Open");
    mFileGridOpenWith = item(mFileGrid, "mFileGridOpenWith", "Open &With...");
    mFileGridShow = item(mFileGrid, "mFileGridShow", "Show in &Folder");
    mFileGridCopyPath = item(mFileGrid, "mFileGridCopyPath", "Copy &Path");
    mFileGridCopyName = item(mFileGrid, "mFileGridCopyName", "Copy &Name");
    mFileGrid->addSeparator();
    mFileGridTrash = item(mFileGrid, "mFileGridTrash", "Move to &Trash");
    mFileGrid->addSeparator();
    mFileGridExport = item(mFileGrid, "mFileGridExport", "Export Results...");
    mFileGrid->addSeparator();
    mFileGridHelp = item(mFileGrid, "mFileGridHelp", "&Help");
    mTreeViewFolders = menu("mTreeViewFolders", "&TreeViewFolders");
    mTreeViewFoldersNew = item(mTreeViewFolders, "mTreeViewFoldersNew", "&New Link");
    mTreeViewFoldersRemove = item(mTreeViewFolders, "mTreeViewFoldersRemove", "&Remove Link");
    mTreeViewFoldersRefresh = item(mTreeViewFolders, "mTreeViewFoldersRefresh", "Re&fresh");
    mTreeViewFoldersOpen = item(mTreeViewFolders, "mTreeViewFoldersOpen", "&Open");
    // The separator is named so it can be found by that name.
    mTreeViewFolders->addSeparator()->setObjectName(QStringLiteral("divider"));
    mTreeViewFoldersPersistent =
        item(mTreeViewFolders, "mTreeViewFoldersPersistent", "&Persistent");
    // Both items are checkable, so the menu can show the chosen link's state with a tick.
    mTreeViewFoldersPersistent->setCheckable(true);
    mTreeViewFoldersSkip = item(mTreeViewFolders, "mTreeViewFoldersSkip", "&Skip");
    mTreeViewFoldersSkip->setCheckable(true);
    mTreeViewResults = menu("mTreeViewResults", "&TreeViewResults");
    mTreeViewResultsOpen = item(mTreeViewResults, "mTreeViewResultsOpen", "&Open");
    mTreeViewResultsOpenWith = item(mTreeViewResults, "mTreeViewResultsOpenWith", "Open &With...");
    mTreeViewResultsShow = item(mTreeViewResults, "mTreeViewResultsShow", "Show in &Folder");
    mTreeViewResultsCopyPath = item(mTreeViewResults, "mTreeViewResultsCopyPath", "Copy &Path");
    mTreeViewResultsCopyName = item(mTreeViewResults, "mTreeViewResultsCopyName", "Copy &Name");
    mTreeViewResults->addSeparator();
    mTreeViewResultsTrash = item(mTreeViewResults, "mTreeViewResultsTrash", "Move to &Trash");
    mTreeViewResults->addSeparator();
    mTreeViewResultsHelp = item(mTreeViewResults, "mTreeViewResultsHelp", "&Help");
    mPopupSys = menu("mPopupSys", "&SysTray");
    mPopRestore = item(mPopupSys, "mPopRestore", "&Restore");
    mPopExit = item(mPopupSys, "mPopExit", "E&xit");
    // Ctrl+Q ends Pelto from the window as the icon's Exit does.
    mQuit = new QAction(QStringLiteral("&Quit"), this);
    mQuit->setObjectName(QStringLiteral("mQuit"));
    mQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Added to the window itself, so the shortcut fires while any control inside the window has
    // focus.
    addAction(mQuit);
    // F1 opens the help window, wherever the focus is in the window.
    mHelp = new QAction(QStringLiteral("&Help"), this);
    mHelp->setObjectName(QStringLiteral("mHelp"));
    mHelp->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(mHelp);
}

// ---------------------------------------------------------------- wiring

void FormMain::connectHandlers() {
    // Raw pointers to the parts, which serve as receivers for the connections below. The parts
    // themselves stay owned by the form's members.
    SearchCommand* search = m_search.get();
    FolderTree* folders = m_folders.get();
    ResultViews* views = m_views.get();
    Tray* tray = m_tray.get();

    connect(CommandBegin, &QPushButton::clicked, search, &SearchCommand::CommandBegin_Click);
    connect(CommandFilter, &QPushButton::clicked, views, &ResultViews::CommandFilter_Click);
    connect(CommandAbout, &QPushButton::clicked, this, &FormMain::CommandAbout_Click);
    // A change of the tick goes to the folder tree, which can then list or drop hidden folders.
    connect(CheckHidden, &QCheckBox::stateChanged, folders, &FolderTree::hiddenFoldersChanged);
    // F1 and both result menus' Help open the same window.
    for (QAction* help : {mHelp, mFileGridHelp, mTreeViewResultsHelp})
        connect(help, &QAction::triggered, this, &FormMain::mHelp_Click);
    // The boxes' Enter and focus go through eventFilter().
    TextContains->installEventFilter(this); // Enter searches, as in the other boxes
    // Each name and size box passes Enter and focus to the search, and each edit goes to the
    // views. In filter mode an edit can then narrow the rows at once.
    for (QLineEdit* box : {TextAND, TextNOT, TextOR, TextMin, TextMax}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, views, &ResultViews::textChanged);
    }
    connect(search, &SearchCommand::searchFinished, this, &FormMain::searchFinished);
    // The date: the range's days show for a custom range; a day picked is
    // ticked; any change narrows the rows at once in filter mode.
    connect(ComboModified, &QComboBox::currentIndexChanged, this, [this, views](int index) {
        FrameModifiedRange->setVisible(index == int(DateChoice::Range));
        views->datesChanged();
    });
    // Picking a date in an unticked range box ticks it. setChecked(true) emits toggled, which
    // calls datesChanged, so either branch calls datesChanged exactly once.
    for (auto [box, date] : {std::pair{CheckModifiedFrom, DateModifiedFrom},
                             std::pair{CheckModifiedTo, DateModifiedTo}}) {
        connect(box, &QCheckBox::toggled, views, &ResultViews::datesChanged);
        connect(date, &QDateEdit::dateChanged, views, [box = box, views] {
            if (box->isChecked())
                views->datesChanged();
            else
                box->setChecked(true);
        });
    }

    TreeView* tf = TreeViewFolders;
    // Drops on the tree go through eventFilter(); its links decide the hint.
    tf->viewport()->installEventFilter(this);
    // Each change to the folder model's rows, and each reset, lets the folder tree decide again
    // whether the empty-tree hint shows.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(tf->model(), signal, folders, &FolderTree::updateHint);
    connect(tf->model(), &QAbstractItemModel::modelReset, folders, &FolderTree::updateHint);
    connect(tf, &TreeView::Expand, folders, &FolderTree::TreeViewFolders_Expand);
    connect(tf, &TreeView::Collapse, folders, &FolderTree::TreeViewFolders_Collapse);
    connect(tf, &TreeView::NodeClick, folders, &FolderTree::TreeViewFolders_NodeClick);
    connectButton(tf, &TreeView::MouseDown, folders, &FolderTree::TreeViewFolders_MouseDown);
    connectButton(tf, &TreeView::MouseUp, folders, &FolderTree::TreeViewFolders_MouseUp);
    // Key presses in the folder tree go to the search, so Enter there starts a search as it does
    // in the boxes.
    connect(tf, &TreeView::KeyPress, search, &SearchCommand::textKeyPress);
    connect(tf, &TreeView::KeyDown, folders, &FolderTree::TreeViewFolders_KeyDown);
    connect(tf, &TreeView::GotFocus, search, &SearchCommand::TreeViewFolders_GotFocus);
    connect(tf, &TreeView::BeforeLabelEdit, folders, &FolderTree::TreeViewFolders_BeforeLabelEdit);
    connect(mTreeViewFoldersNew, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersNew_Click);
    connect(CommandAddHome, &QPushButton::clicked, folders, &FolderTree::CommandAddHome_Click);
    connect(mTreeViewFoldersRemove, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersRemove_Click);
    connect(mTreeViewFoldersRefresh, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersRefresh_Click);
    connect(mTreeViewFoldersOpen, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersOpen_Click);
    connect(mTreeViewFoldersPersistent, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersPersistent_Click);
    connect(mTreeViewFoldersSkip, &QAction::triggered, folders,
            &FolderTree::mTreeViewFoldersSkip_Click);

    Grid* g = FileGrid;
    connect(g, &Grid::Click, views, &ResultViews::FileGrid_Click);
    connectButton(g, &Grid::MouseDown, views, &ResultViews::FileGrid_MouseDown);
    connectButton(g, &Grid::MouseUp, views, &ResultViews::FileGrid_MouseUp);
    connect(g, &Grid::SelChange, views, &ResultViews::FileGrid_SelChange);
    connect(g, &Grid::RowColChange, views, &ResultViews::FileGrid_RowColChange);
    connect(g, &Grid::DblClick, views, &ResultViews::FileGrid_DblClick);
    connect(g, &Grid::KeyDown, views, &ResultViews::FileGrid_KeyDown);
    // A drag started in the grid carries the mime data the views build from the selected rows.
    g->setDragSource([views] { return views->selectionMimeData(); });
    connect(mFileGridOpen, &QAction::triggered, views, &ResultViews::mFileGridOpen_Click);
    connect(mFileGridShow, &QAction::triggered, views, &ResultViews::mFileGridShow_Click);
    connect(mFileGridCopyPath, &QAction::triggered, views, &ResultViews::mFileGridCopyPath_Click);
    connect(mFileGridCopyName, &QAction::triggered, views, &ResultViews::mFileGridCopyName_Click);
    connect(mFileGridExport, &QAction::triggered, views, &ResultViews::mFileGridExport_Click);
    connect(mFileGridOpenWith, &QAction::triggered, views, &ResultViews::mFileGridOpenWith_Click);
    connect(mFileGridTrash, &QAction::triggered, views, &ResultViews::mFileGridTrash_Click);
    // When the views remove results, the search is told so it can keep its own count in step.
    connect(views, &ResultViews::resultsRemoved, search, &SearchCommand::resultsRemoved);
    TreeView* tr = TreeViewResults;
    connectButton(tr, &TreeView::MouseDown, views, &ResultViews::TreeViewResults_MouseDown);
    connectButton(tr, &TreeView::MouseUp, views, &ResultViews::TreeViewResults_MouseUp);
    connect(tr, &TreeView::NodeClick, views, &ResultViews::TreeViewResults_NodeClick);
    connect(tr, &TreeView::Expand, views, &ResultViews::TreeViewResults_Expand);
    connect(tr, &TreeView::Collapse, views, &ResultViews::TreeViewResults_Collapse);
    connect(tr, &TreeView::BeforeLabelEdit, views, &ResultViews::TreeViewResults_BeforeLabelEdit);
    connect(tr, &TreeView::DblClick, views, &ResultViews::TreeViewResults_DblClick);
    connect(tr, &TreeView::KeyDown, views, &ResultViews::TreeViewResults_KeyDown);
    connect(mTreeViewResultsOpen, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsOpen_Click);
    connect(mTreeViewResultsShow, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsShow_Click);
    connect(mTreeViewResultsCopyPath, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsCopyPath_Click);
    connect(mTreeViewResultsCopyName, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsCopyName_Click);
    connect(mTreeViewResultsOpenWith, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsOpenWith_Click);
    connect(mTreeViewResultsTrash, &QAction::triggered, views,
            &ResultViews::mTreeViewResultsTrash_Click);

    connect(mPopRestore, &QAction::triggered, tray, &Tray::mPopRestore_Click);
    connect(mPopExit, &QAction::triggered, tray, &Tray::mPopExit_Click);
    // Ctrl+Q takes the same path as the tray icon's Exit, so it ends the program even with Exit to
    // Tray ticked.
    connect(mQuit, &QAction::triggered, tray, &Tray::mPopExit_Click);
    connect(Timer1, &QTimer::timeout, tray, &Tray::Timer1_Timer);
}

namespace {
// The local folders (or files) a drag carries. A URI's path is its name's
// bytes, percent-encoded: they need not be UTF-8.
QStringList droppedPaths(const QMimeData* data) {
    // Each local URL's fully encoded path is ASCII. Percent-decoding it gives the raw name bytes,
    // for example "/tmp/a%20b" becomes "/tmp/a b", and decodeName turns those bytes into a
    // QString. Non-local URLs and null data add nothing.
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << decodeName(
                    QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return paths;
}
} // namespace

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    // Only drag and drop events on the folder tree's viewport are handled here. Every other event
    // on the viewport goes to the default filter.
    if (watched == TreeViewFolders->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(event);
            // A drag with no local path, or over a disabled tree, is refused. true is returned
            // either way, so the viewport's own drag handling never runs.
            if (droppedPaths(d->mimeData()).isEmpty() || !TreeViewFolders->isEnabled()) {
                d->ignore();
            } else {
                // The drop is offered as a link, because the folder tree adds links to the folders
                // rather than copying or moving them.
                d->setDropAction(Qt::LinkAction);
                d->accept();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(event);
            const QStringList paths = droppedPaths(d->mimeData());
            // The event is swallowed here but never accepted, so the source sees the drop as
            // refused.
            if (paths.isEmpty() || !TreeViewFolders->isEnabled()) return true;
            d->setDropAction(Qt::LinkAction);
            d->accept();
            m_folders->TreeViewFolders_DragDrop(paths);
            return true;
        }
        default:
            return QWidget::eventFilter(watched, event);
        }
    }
    // Besides the viewport, only line edits are handled here.
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        int keyAscii = keyAsciiOf(k->key(), k->text());
        // Enter maps to carriage return (13) and goes to the search instead of the box. Other keys
        // reach the box as usual.
        if (keyAscii == QChar::CarriageReturn) {
            m_search->textKeyPress(keyAscii);
            return true; // the key does not reach the box
        }
    } else if (event->type() == QEvent::FocusIn) {
        // The slot index is the number textGotFocus receives. Slot 5 is empty, so TextContains
        // reports 6, and a null slot never matches a real box.
        QLineEdit* boxes[7] = {TextAND, TextNOT, TextOR, TextMin, TextMax, nullptr, TextContains};
        for (int i = 0; i < 7; ++i)
            if (boxes[i] == box) m_search->textGotFocus(box, i);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- start-up

void FormMain::Load() {
    // 2. The grid: whole rows, column widths in proportion to its width.
    FileGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // W is the grid's width. The parts add up to 13.2 out of 14.2, with the raw size, the raw time
    // and the matching line kept at width 0. For W = 14200 the columns get 3000, 1000, 4000, 2000,
    // 0, 3200, 0 and 0.
    const double W = FileGrid->Width();
    // Name, type, path, size, (the raw size), modified, (the raw time), and
    // the matching line, shown only by a search of contents.
    const double parts[kGridColumns] = {3, 1, 4, 2, 0, 3.2, 0, 0};
    for (int c = 0; c < kGridColumns; ++c)
        FileGrid->setColWidth(c, int(std::nearbyint(W * parts[c] / 14.2)));
    // Modified shows a date and time whole, as the locale writes it (the
    // path gives up what that takes).
    const QFontMetrics metrics = FileGrid->fontMetrics();
    // The width a formatted sample time takes in the grid's font, plus three average characters of
    // margin, converted to twips.
    const int timeWidth = pixelsToTwipsX(
        metrics.horizontalAdvance(shortTimeText(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58))
                                                    .toSecsSinceEpoch())) +
        3 * metrics.averageCharWidth());
    const int modified = int(Column::Modified), path = int(Column::Path);
    // Only a shortfall moves width: for example, a timeWidth of 3500 against a Modified column of
    // 3200 gives more = 300. Modified then becomes 3500 and Path drops from 4000 to 3700, never
    // below 600.
    if (const int more = timeWidth - FileGrid->ColWidth(modified); more > 0) {
        FileGrid->setColWidth(modified, timeWidth);
        FileGrid->setColWidth(path, std::max(FileGrid->ColWidth(path) - more, 600));
    }
    // Only the heading row is left.
    FileGrid->setRows(1);
    FileGrid->setCol(0);
    FileGrid->setColSel(int(Column::Modified));
    // The size and place the user left the window in, if any.
    const bool placed = restoreWindowPlace(this, dataFile(kArrangementFile));
    // 3. The status bar: three panels.
    statusBar->addPanel();
    statusBar->addPanel();
    statusBar->setPanelWidth(1, 4000);
    statusBar->setPanelWidth(2, 2000);
    // The third panel takes the rest of the frame's width. For a frame of 9000 twips it gets 9000
    // - 4000 - 2000 = 3000.
    statusBar->setPanelWidth(3, pixelsToTwipsX(frameGeometry().width()) - statusBar->panelWidth(1) -
                                    statusBar->panelWidth(2));
    for (int i = 1; i <= 3; ++i) statusBar->setPanelText(i, QString());
    // 4. Empty boxes.
    TextAND->clear();
    TextNOT->clear();
    TextOR->clear();
    CommandBegin->setText(QStringLiteral("&Search"));
    TextMax->clear();
    TextMin->clear();
    // 5. On screen before any file is read, centred unless it has a place.
    if (!placed) centreOnScreen(this);
    show();
    if (!placed) centreOnScreen(this); // again, with the frame the window manager gave it
    // The saved arrangement is applied after show(), when the real geometry is known. It returns
    // the line width the views use.
    m_views->setLineWidth(restoreArrangement(*this, dataFile(kArrangementFile)));
    keepColumnsFilling(FileGrid);
    repaint();
    // 6. The notification-area icon. Without a notification area "Exit to
    // Tray" cannot work: it is greyed and closing ends the program.
    m_tray->addIcon();
    // 7-10. The ticks and the links; any error ends the sequence silently.
    {
        // usable is how many values were read, and the ticks are set from the first `usable` boxes
        // in this order. The order must match writePrefs, or the ticks would be restored to the
        // wrong boxes.
        int values[kPrefCount];
        const int usable = readPrefs(dataFile(QStringLiteral("prefs.dat")), values);
        CheckBox* boxes[kPrefCount] = {CheckFindDir, CheckRecursive, CheckAbbr,
                                       CheckListFilesinGoodDirs, CheckMinTray, CheckHidden};
        for (int i = 0; i < usable; ++i) boxes[i]->setValue(values[i]);
        // A file that cannot be read, or a value no box can hold among the
        // first five, ends the sequence silently: the links are not loaded.
        if (usable >= kFirstPrefCount) m_folders->LoadPersistentLinks();
    }
    // 11. The first link selected, collapsed.
    if (TreeViewFolders->Nodes.Count() > 0) {
        // Nodes is indexed from 1, so this is the first link.
        Node first = TreeViewFolders->Nodes(1);
        TreeViewFolders->setSelectedItem(first);
        first.setExpanded(false);
    }
    // The timer starts last, after the tray icon and the links are in place.
    Timer1->start();
}

// ---------------------------------------------------------------- shut-down

void FormMain::closeEvent(QCloseEvent* e) {
    // Unload has already run to the end, so a later close is accepted without asking again.
    if (m_unloaded) {
        e->accept();
        return;
    }
    bool cancel = false;
    Unload(cancel);
    if (cancel)
        e->ignore();
    else
        e->accept();
}

void FormMain::Unload(bool& cancel) {
    // The window goes to the notification area only while its icon shows.
    if (CheckMinTray->Value() != 0 && m_tray->canHideWindow()) cancel = !m_tray->exitRequested();
    if (cancel) {
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    // A search runs beneath this call: it is asked to stop, and the window
    // closes when it has wound up, before the views are cleared.
    if (m_search->stopForClose()) {
        cancel = true;
        return;
    }
    // The prefs and the arrangement are saved while the controls still hold their state, before
    // the views are cleared below.
    m_folders->closeNewLink();
    writePrefs();
    // The arrangement is a comfort: when it cannot be kept, the next start
    // has the first one, and nothing need be said.
    saveArrangement(this, *this, dataFile(kArrangementFile), m_views->lineWidth());
    // The help and About windows are children of this form, so they are closed along with it.
    if (m_formAbout) m_formAbout->close();
    if (m_formHelp) m_formHelp->close();
    hide();
    // The views are cleared only after hide(), so the emptying is never seen.
    TreeViewFolders->Nodes.Clear();
    TreeViewResults->Nodes.Clear();
    FileGrid->Clear();
    Timer1->stop();
    m_tray->removeIcon();
    // This is set last, so a close refused at any earlier step runs the whole sequence again next
    // time.
    m_unloaded = true;
}

void FormMain::writePrefs() {
    // The same box order as in Load: find folders, recurse, abbreviate, contents, tray, hidden.
    const int values[kPrefCount] = {CheckFindDir->Value(), CheckRecursive->Value(),
                                    CheckAbbr->Value(), CheckListFilesinGoodDirs->Value(),
                                    CheckMinTray->Value(), CheckHidden->Value()};
    // Written beside the old file and renamed over it: a failure leaves the
    // old ticks, never a damaged file.
    const QString path = dataFile(QStringLiteral("prefs.dat"));
    QString reason;
    const int err = pelto::writePrefs(path, dataFile(QStringLiteral("prefs.tmp")), values, &reason);
    // A nonzero error is reported with its description, the file and the reason writePrefs gave.
    // The close still goes on.
    if (err)
        showMessage(QStringLiteral("The options could not be saved: ") + errorDescription(err) +
                    QStringLiteral(" (") + path + QStringLiteral(": ") + reason + QLatin1Char(')'));
}

void FormMain::mHelp_Click() {
    // The help is built once, with this form as parent, and its rows reflect the controls the form
    // holds at that moment. Later calls only bring it forward and give it focus.
    if (!m_formHelp) m_formHelp = new FormHelp(this);
    m_formHelp->show();
    m_formHelp->raise();
    m_formHelp->activateWindow();
}

void FormMain::CommandAbout_Click() {
    // About is also built once and reused. Unlike the help, it is raised but not given focus.
    if (!m_formAbout) m_formAbout = new FormAbout(this);
    m_formAbout->show();
    m_formAbout->raise();
}

void FormMain::applyLabelColours() {
    // Dark green, red and blue, lightened where the colour scheme is dark.
    const QColor back = palette().color(QPalette::Window);
    // readableOn adjusts each designed colour against the window's background colour.
    setTextColour(LabelAnd, readableOn(kAndColour, back));
    setTextColour(LabelNot, readableOn(kNotColour, back));
    setTextColour(LabelOr, readableOn(kOrColour, back));
    setTextColour(LabelBounds, palette().color(QPalette::WindowText));
}

void FormMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The last panel takes what the first two leave of the window's width.
    if (statusBar->panelCount() == 3)
        statusBar->setPanelWidth(3, std::max(0, pixelsToTwipsX(frameGeometry().width()) -
                                                    statusBar->panelWidth(1) -
                                                    statusBar->panelWidth(2)));
}

void FormMain::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A minimise or restore is passed to the tray. A palette change, such as a switch to a dark
    // scheme, colours the labels again so they stay readable.
    if (e->type() == QEvent::WindowStateChange) m_tray->Form_Resize();
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
        applyLabelColours();
}

} // namespace pelto
