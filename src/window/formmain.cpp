#include "window/formmain.h"

#include "window/formabout.h"
#include "window/module1.h"
#include "engine/prefs.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/folderlist.h"
#include "window/formnewlink.h"
#include "window/desktop.h"
#include "platform/platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>

namespace pelto {

// ---------------------------------------------------------------- Module1

namespace Module1 {
QString newLinkName;
QString newLinkKey;
QSystemTrayIcon* trayIcon = nullptr;

bool NodeExists(TreeView* tv, const QString& key) {
    if (key.isEmpty()) return false;
    try {
        tv->Nodes(key);
        return true;
    } catch (const ControlError& e) {
        if (e.number() == ErrInvalidKey) {
            showMessage(QStringLiteral("INVALID KEY!"));
            return true;
        }
        return e.number() != ErrElementNotFound;
    }
}

int keyDepth(const QString& key) {
    int depth = 0;
    for (QChar c : key) {
        if (c.unicode() < '0' || c.unicode() > '9') break;
        depth = depth * 10 + (c.unicode() - '0');
    }
    return depth;
}

QString keyPath(const QString& key) {
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    return bar < 0 ? key : key.mid(bar + 1);
}
} // namespace Module1

// ---------------------------------------------------------------- check boxes

int CheckBox::Value() const {
    switch (checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    default:
        return 2;
    }
}

void CheckBox::setValue(int value) {
    if (value < 0 || value > 2)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    setCheckState(value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

void CheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// ---------------------------------------------------------------- helpers

namespace {
QFont makeFont(const char* family, double points, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void centreOnScreen(QWidget* w) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}
} // namespace

// ---------------------------------------------------------------- About

FormAbout::FormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About Pelto"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ImageList::windowIcons().picture(1));
    setFixedSize(twipsToPixelsX(4335), twipsToPixelsY(1440));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(231, 190, 50));
    setPalette(pal);
    auto* box = new QFrame(this);
    setTwipsGeometry(box, 120, 120, 2535, 855);
    box->setStyleSheet(
        QStringLiteral("QFrame { border: 2px solid rgb(0, 0, 64); background: transparent; }"));
    LabelName = new QLabel(QStringLiteral("Pelto"), this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    setTwipsGeometry(LabelName, 240, 120, 2415, 855);
    LabelName->setFont(makeFont("Tahoma", 36, true));
    LabelName->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128); background: transparent;"));
    LabelVersion = new QLabel(QStringLiteral("v") + QStringLiteral(PELTO_VERSION), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    setTwipsGeometry(LabelVersion, 2640, 120, 1695, 255);
    LabelVersion->setFont(makeFont("Arial", 12, true));
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelVersion->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    centreOnScreen(this);
}

// ---------------------------------------------------------------- composition

namespace {
int g_trayAvailable = -1;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QColor colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(makeFont("Arial", 9.75, true));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QLineEdit* makeBox(QWidget* parent, const char* name, const QString& accessible) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessible);
    return t;
}
} // namespace

void FormMain::setTrayAvailable(int available) {
    g_trayAvailable = available;
}

bool FormMain::trayAvailable() {
    if (g_trayAvailable >= 0) return g_trayAvailable > 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

FormMain::FormMain(QWidget* parent) : QWidget(parent), m_folderList(new FolderList()) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Pelto"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ImageList::windowIcons().picture(1));
    setFixedSize(twipsToPixelsX(13980), twipsToPixelsY(10215));
    // The form's own font, which every control without one of its own takes.
    setFont(makeFont("MS Sans Serif", 8.25, false));
    buildControls();
    buildMenus();
    connectHandlers();
    popupMenu = [](QMenu* m) { m->exec(QCursor::pos()); };
    isForeground = [this] { return isActiveWindow(); };
}

FormMain::~FormMain() {
    // A walk that is still running reads this window's state: end it.
    searchState = StopRequested;
    if (Module1::trayIcon) {
        delete Module1::trayIcon;
        Module1::trayIcon = nullptr;
    }
    delete formNewLink;
}

void FormMain::buildControls() {
    TreeViewFolders = new TreeView(this);
    TreeViewFolders->setObjectName(QStringLiteral("TreeViewFolders"));
    TreeViewFolders->setAccessibleName(QStringLiteral("Folders"));
    setTwipsGeometry(TreeViewFolders, 0, 0, 6975, 2775);

    FrameOptions = new QGroupBox(QStringLiteral("Options"), this);
    FrameOptions->setObjectName(QStringLiteral("FrameOptions"));
    setTwipsGeometry(FrameOptions, 7080, 0, 6855, 2775);
    QWidget* f = FrameOptions;

    LabelAnd = makeLabel(f, "LabelAnd", QStringLiteral("ALL"), QColor(0, 64, 0));
    setTwipsGeometry(LabelAnd, 120, 360, 735, 255);
    TextAND = makeBox(f, "TextAND", QStringLiteral("ALL"));
    setTwipsGeometry(TextAND, 960, 240, 3375, 375);
    LabelNot = makeLabel(f, "LabelNot", QStringLiteral("NONE"), QColor(128, 0, 0));
    setTwipsGeometry(LabelNot, 120, 960, 735, 255);
    TextNOT = makeBox(f, "TextNOT", QStringLiteral("NONE"));
    setTwipsGeometry(TextNOT, 960, 840, 3375, 375);
    LabelOr = makeLabel(f, "LabelOr", QStringLiteral("ANY"), QColor(0, 0, 128));
    setTwipsGeometry(LabelOr, 120, 1560, 735, 255);
    TextOR = makeBox(f, "TextOR", QStringLiteral("ANY"));
    setTwipsGeometry(TextOR, 960, 1440, 3375, 375);
    TextMin = makeBox(f, "TextMin", QStringLiteral("Minimum size"));
    setTwipsGeometry(TextMin, 960, 2040, 1095, 375);
    LabelBounds = makeLabel(f, "LabelBounds", QStringLiteral("<  size  <"),
                            palette().color(QPalette::WindowText));
    setTwipsGeometry(LabelBounds, 2160, 2100, 975, 375);
    TextMax = makeBox(f, "TextMax", QStringLiteral("Maximum size"));
    setTwipsGeometry(TextMax, 3240, 2040, 1095, 375);
    LabelAnd->setBuddy(TextAND);
    LabelNot->setBuddy(TextNOT);
    LabelOr->setBuddy(TextOR);

    CommandBegin = new QPushButton(QStringLiteral("&Search"), f);
    CommandBegin->setObjectName(QStringLiteral("CommandBegin"));
    CommandBegin->setFont(makeFont("MS Sans Serif", 9.75, true));
    setTwipsGeometry(CommandBegin, 4920, 240, 1455, 375);
    CommandFilter = new QPushButton(QStringLiteral("&Filter"), f);
    CommandFilter->setObjectName(QStringLiteral("CommandFilter"));
    setTwipsGeometry(CommandFilter, 4920, 840, 1455, 375);

    auto check = [f](const char* name, const char* caption, int top, int width) {
        auto* c = new CheckBox(QString::fromLatin1(caption), f);
        c->setObjectName(QString::fromLatin1(name));
        setTwipsGeometry(c, 4560, top, width, 375);
        return c;
    };
    CheckFindDir = check("CheckFindDir", "Find folders", 1200, 1815);
    CheckRecursive = check("CheckRecursive", "Recurse subfolders", 1440, 1815);
    CheckAbbr = check("CheckAbbr", "Abbr. folder names", 1680, 1695);
    CheckListFilesinGoodDirs = check("CheckListFilesinGoodDirs", "Contents of folders", 1920, 1815);
    CheckMinTray = check("CheckMinTray", "Exit to Tray", 2280, 1815);
    // Where the desktop's font is wider than the design's, a caption may take
    // the free room to its right instead of being cut.
    auto fit = [](CheckBox* c, int roomTwips) {
        const int room = twipsToPixelsX(roomTwips);
        if (c->sizeHint().width() > c->width())
            c->resize(std::min(c->sizeHint().width(), room), c->height());
    };
    for (CheckBox* c : {CheckFindDir, CheckRecursive, CheckAbbr, CheckListFilesinGoodDirs})
        fit(c, 6855 - 60 - 4560);
    fit(CheckMinTray, 6480 - 4560);

    CommandAbout = new QPushButton(QStringLiteral("?"), f);
    CommandAbout->setObjectName(QStringLiteral("CommandAbout"));
    CommandAbout->setAccessibleName(QStringLiteral("About"));
    CommandAbout->setFont(makeFont("MS Sans Serif", 8.25, true));
    setTwipsGeometry(CommandAbout, 6480, 2400, 255, 255);

    FileGrid = new Grid(this);
    FileGrid->setObjectName(QStringLiteral("FileGrid"));
    FileGrid->setAccessibleName(QStringLiteral("Results"));
    setTwipsGeometry(FileGrid, 0, 2760, 8175, 7095);
    FileGrid->setDesignWidth(8175);
    // The design-time format: "File Name | Type | Path | Size".
    const char* heads[4] = {"File Name", "Type", "Path", "Size"};
    for (int c = 0; c < 4; ++c) FileGrid->setTextMatrix(0, c, QString::fromLatin1(heads[c]));

    TreeViewResults = new TreeView(this);
    TreeViewResults->setObjectName(QStringLiteral("TreeViewResults"));
    TreeViewResults->setAccessibleName(QStringLiteral("Results tree"));
    setTwipsGeometry(TreeViewResults, 8160, 2760, 5775, 7095);

    statusBar = new StatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setGeometry(0, height() - twipsToPixelsY(375), width(), twipsToPixelsY(375));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);

    // Tab order: the folder tree, the boxes, the buttons and options, the views.
    QWidget* order[] = {TreeViewFolders, TextAND,        TextNOT,      TextOR,
                        TextMin,         TextMax,        CommandBegin, CommandFilter,
                        CheckFindDir,    CheckRecursive, CheckAbbr,    CheckListFilesinGoodDirs,
                        CheckMinTray,    CommandAbout,   FileGrid,     TreeViewResults};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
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
    mTreeViewFolders = menu("mTreeViewFolders", "&TreeViewFolders");
    mTreeViewFoldersNew = item(mTreeViewFolders, "mTreeViewFoldersNew", "&New Link");
    mTreeViewFoldersRemove = item(mTreeViewFolders, "mTreeViewFoldersRemove", "&Remove Link");
    mTreeViewFoldersRefresh = item(mTreeViewFolders, "mTreeViewFoldersRefresh", "Re&fresh");
    mTreeViewFoldersOpen = item(mTreeViewFolders, "mTreeViewFoldersOpen", "&Open");
    mTreeViewFolders->addSeparator()->setObjectName(QStringLiteral("divider"));
    mTreeViewFoldersPersistent =
        item(mTreeViewFolders, "mTreeViewFoldersPersistent", "&Persistent");
    mTreeViewFoldersPersistent->setCheckable(true);
    mTreeViewFoldersSkip = item(mTreeViewFolders, "mTreeViewFoldersSkip", "&Skip");
    mTreeViewFoldersSkip->setCheckable(true);
    mTreeViewResults = menu("mTreeViewResults", "&TreeViewResults");
    mTreeViewResultsOpen = item(mTreeViewResults, "mTreeViewResultsOpen", "&Open");
    mPopupSys = menu("mPopupSys", "&SysTray");
    mPopRestore = item(mPopupSys, "mPopRestore", "&Restore");
    mPopExit = item(mPopupSys, "mPopExit", "E&xit");
}

// ---------------------------------------------------------------- wiring

void FormMain::connectHandlers() {
    connect(CommandBegin, &QPushButton::clicked, this, &FormMain::CommandBegin_Click);
    connect(CommandFilter, &QPushButton::clicked, this, &FormMain::CommandFilter_Click);
    connect(CommandAbout, &QPushButton::clicked, this, &FormMain::CommandAbout_Click);
    for (QLineEdit* box : {TextAND, TextNOT, TextOR, TextMin, TextMax}) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, &FormMain::textChanged);
    }
    // CommandBegin and CommandFilter have no accessible name of their own: a
    // screen reader reads their caption as it changes, without the "&".
    TreeView* tf = TreeViewFolders;
    connect(tf, &TreeView::Expand, this, &FormMain::TreeViewFolders_Expand);
    connect(tf, &TreeView::Collapse, this, &FormMain::TreeViewFolders_Collapse);
    connect(tf, &TreeView::NodeClick, this, &FormMain::TreeViewFolders_NodeClick);
    connect(tf, &TreeView::MouseDown, this,
            [this](int b, int, int, int) { TreeViewFolders_MouseDown(b); });
    connect(tf, &TreeView::MouseUp, this,
            [this](int b, int, int, int) { TreeViewFolders_MouseUp(b); });
    connect(tf, &TreeView::KeyPress, this, &FormMain::textKeyPress);
    connect(tf, &TreeView::GotFocus, this, [this] {
        if (searchState == Idle) focusIndex = 5;
    });
    connect(tf, &TreeView::BeforeLabelEdit, this, [](bool&) {});
    connect(mTreeViewFoldersNew, &QAction::triggered, this, &FormMain::mTreeViewFoldersNew_Click);
    connect(mTreeViewFoldersRemove, &QAction::triggered, this,
            &FormMain::mTreeViewFoldersRemove_Click);
    connect(mTreeViewFoldersRefresh, &QAction::triggered, this,
            &FormMain::mTreeViewFoldersRefresh_Click);
    connect(mTreeViewFoldersOpen, &QAction::triggered, this, &FormMain::mTreeViewFoldersOpen_Click);
    connect(mTreeViewFoldersPersistent, &QAction::triggered, this,
            &FormMain::mTreeViewFoldersPersistent_Click);
    connect(mTreeViewFoldersSkip, &QAction::triggered, this, &FormMain::mTreeViewFoldersSkip_Click);

    Grid* g = FileGrid;
    connect(g, &Grid::Click, this, &FormMain::FileGrid_Click);
    connect(g, &Grid::MouseDown, this, [this](int b, int, int, int) { FileGrid_MouseDown(b); });
    connect(g, &Grid::MouseUp, this, [this](int b, int, int, int) { FileGrid_MouseUp(b); });
    connect(g, &Grid::SelChange, this, &FormMain::FileGrid_SelChange);
    connect(g, &Grid::RowColChange, this, &FormMain::FileGrid_RowColChange);
    connect(mFileGridOpen, &QAction::triggered, this, &FormMain::mFileGridOpen_Click);
    TreeView* tr = TreeViewResults;
    connect(tr, &TreeView::MouseDown, this,
            [this](int b, int, int, int) { TreeViewResults_MouseDown(b); });
    connect(tr, &TreeView::MouseUp, this,
            [this](int b, int, int, int) { TreeViewResults_MouseUp(b); });
    connect(tr, &TreeView::NodeClick, this, &FormMain::TreeViewResults_NodeClick);
    connect(tr, &TreeView::Expand, this, [](Node n) { n.setImage(n.Image() ^ 1); });
    connect(tr, &TreeView::Collapse, this, [](Node n) { n.setImage(n.Image() ^ 1); });
    connect(tr, &TreeView::BeforeLabelEdit, this, [](bool& cancel) { cancel = true; });
    connect(mTreeViewResultsOpen, &QAction::triggered, this, &FormMain::mTreeViewResultsOpen_Click);

    connect(mPopRestore, &QAction::triggered, this, &FormMain::mPopRestore_Click);
    connect(mPopExit, &QAction::triggered, this, &FormMain::mPopExit_Click);
    connect(Timer1, &QTimer::timeout, this, &FormMain::Timer1_Timer);
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        int keyAscii = keyAsciiOf(k->key(), k->text());
        if (keyAscii == 13) {
            textKeyPress(keyAscii);
            return true; // the key does not reach the box
        }
    } else if (event->type() == QEvent::FocusIn) {
        QLineEdit* boxes[5] = {TextAND, TextNOT, TextOR, TextMin, TextMax};
        for (int i = 0; i < 5; ++i)
            if (boxes[i] == box) textGotFocus(box, i);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- start-up

void FormMain::Load() {
    // 2. The grid: whole rows, column widths in proportion to its width.
    FileGrid->setSelectionModeCode(1);
    const double W = FileGrid->Width();
    const double parts[4] = {3, 1, 4, 2};
    for (int c = 0; c < 4; ++c) FileGrid->setColWidth(c, int(std::nearbyint(W * parts[c] / 11.0)));
    FileGrid->setColWidth(4, 0);
    FileGrid->setRows(1);
    FileGrid->setCol(0);
    FileGrid->setColSel(3);
    // 3. The status bar: three panels.
    statusBar->addPanel();
    statusBar->addPanel();
    statusBar->setPanelWidth(1, 4000);
    statusBar->setPanelWidth(2, 2000);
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
    // 5. On screen before any file is read, centred.
    centreOnScreen(this);
    show();
    repaint();
    // 6. The notification-area icon.
    if (trayAvailable() && !Module1::trayIcon) {
        Module1::trayIcon = new QSystemTrayIcon(windowIcon());
        Module1::trayIcon->setToolTip(QStringLiteral("Pelto"));
        Module1::trayIcon->setContextMenu(mPopupSys);
        connect(Module1::trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger) MouseMove(0, 0, 514, 0);
                    if (r == QSystemTrayIcon::Context) MouseMove(0, 0, 517, 0);
                });
        Module1::trayIcon->show();
    }
    // 7-10. The ticks and the links; any error ends the sequence silently.
    {
        int values[kPrefCount];
        const int usable = readPrefs(dataFile(QStringLiteral("prefs.dat")), values);
        CheckBox* boxes[kPrefCount] = {CheckFindDir, CheckRecursive, CheckAbbr,
                                       CheckListFilesinGoodDirs, CheckMinTray};
        for (int i = 0; i < usable; ++i) boxes[i]->setValue(values[i]);
        // A file that cannot be read, or a value no box can hold, ends the
        // sequence silently: the links are not loaded.
        if (usable == kPrefCount) LoadPersistentLinks();
    }
    // 11. The first link selected, collapsed.
    if (TreeViewFolders->Nodes.Count() > 0) {
        Node first = TreeViewFolders->Nodes(1);
        TreeViewFolders->setSelectedItem(first);
        first.setExpanded(false);
    }
    Timer1->start();
}

// ---------------------------------------------------------------- shut-down

void FormMain::closeEvent(QCloseEvent* e) {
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
    if (CheckMinTray->Value() != 0) cancel = !exitRequested;
    if (cancel) {
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    if (searchState != Idle) {
        // The walk runs beneath this call: ask it to stop, and close when the
        // search has wound up, before the views are cleared.
        m_closeAfterSearch = true;
        if (searchState == Searching) {
            CommandBegin->setEnabled(false);
            searchState = StopRequested;
        }
        cancel = true;
        return;
    }
    if (formNewLink && formNewLink->isVisible()) formNewLink->CancelButton_Click();
    writePrefs();
    delete formNewLink;
    if (formAbout) formAbout->close();
    hide();
    TreeViewFolders->Nodes.Clear();
    TreeViewResults->Nodes.Clear();
    FileGrid->Clear();
    Timer1->stop();
    if (Module1::trayIcon) {
        Module1::trayIcon->hide();
        delete Module1::trayIcon;
        Module1::trayIcon = nullptr;
    }
    m_unloaded = true;
}

void FormMain::writePrefs() {
    const int values[kPrefCount] = {CheckFindDir->Value(), CheckRecursive->Value(),
                                    CheckAbbr->Value(), CheckListFilesinGoodDirs->Value(),
                                    CheckMinTray->Value()};
    // Written beside the old file and renamed over it: a failure leaves the
    // old ticks, never a damaged file.
    const QString path = dataFile(QStringLiteral("prefs.dat"));
    QString reason;
    const int err = pelto::writePrefs(path, dataFile(QStringLiteral("prefs.tmp")), values, &reason);
    if (err)
        showMessage(QStringLiteral("The options could not be saved: ") + errorDescription(err) +
                    QStringLiteral(" (") + path + QStringLiteral(": ") + reason + QLatin1Char(')'));
}

void FormMain::CommandAbout_Click() {
    if (!formAbout) formAbout = new FormAbout(this);
    formAbout->show();
    formAbout->raise();
}

// ---------------------------------------------------------------- tray and timer

void FormMain::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) Form_Resize();
}

void FormMain::Form_Resize() {
    // Minimised, the window lives in the notification area. Without one it
    // stays a minimised window, so that it can always be brought back.
    if ((windowState() & Qt::WindowMinimized) && trayAvailable() && Module1::trayIcon) hide();
}

void FormMain::MouseMove(int, int, int x, int y) {
    if (y != 0 || (formNewLink && formNewLink->isVisible())) return;
    const int code = x;
    if (code == 514) {
        if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) || !isVisible() ||
            !wasForeground)
            mPopRestore_Click();
        else
            setWindowState(windowState() | Qt::WindowMinimized);
    } else if (code == 517) {
        raise();
        activateWindow();
        // The desktop shows the icon's menu itself where it can.
        if (!Module1::trayIcon || !Module1::trayIcon->contextMenu()) popupMenu(mPopupSys);
    }
}

void FormMain::mPopRestore_Click() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
    if (TextAND->isEnabled()) TextAND->setFocus(Qt::OtherFocusReason);
}

void FormMain::mPopExit_Click() {
    exitRequested = true;
    close();
}

void FormMain::Timer1_Timer() {
    // There is no taskbar window to tell apart here: every tick records.
    wasForeground = isForeground();
    if (filterOn == 1 && filterDirty == 1) filterPass();
}

} // namespace pelto
