#include "window/searchcommand.h"

#include "controls/grid.h"
#include "controls/treeview.h"
#include "engine/criteria.h"
#include "engine/folderlist.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/codes.h"
#include "window/maincontrols.h"
#include "window/module1.h"
#include "window/resultviews.h"
#include "window/tray.h"
#include "window/windowsink.h"

#include "engine/searchrunner.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>

namespace pelto {

namespace {
// focusIndex: the five boxes are 0 to 4, the folder tree comes after them,
// then the containing text.
constexpr int kFocusFolderTree = 5;
constexpr int kFocusContains = 6;
// How often the bytes a search of contents has read are shown.
constexpr int kBytesShownMs = 250;

QString bytesReadText(std::int64_t bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat) +
           QStringLiteral(" read");
}
} // namespace

// A running search: the walk on its worker thread, with its own copies of
// the criteria, options, bounds and skip list, so that nothing the window
// does meanwhile changes the search; and the window's side of it.
struct SearchCommand::Run {
    SearchRunner runner;
    std::int64_t startMs = 0;
    std::unique_ptr<WindowSink> sink;
    std::deque<WalkBatch> waiting; // taken from the runner, not yet applied
    bool applyPosted = false;
    bool walkEnded = false;
    bool contents = false; // a search of contents
    QTimer bytesShown;     // shows the bytes read, while it runs
};

SearchCommand::SearchCommand(QWidget& window, MainControls& controls, ResultViews& views)
    : m_window(window), m_ui(controls), m_views(views), m_results(std::make_shared<ResultStore>()) {
}

SearchCommand::~SearchCommand() = default;

void SearchCommand::setLocked(bool locked) {
    MainControls& f = m_ui;
    QWidget* inputs[] = {f.CommandFilter, f.TreeViewFolders, f.LabelAnd,
                         f.LabelNot,      f.LabelOr,         f.LabelBounds,
                         f.TextAND,       f.TextNOT,         f.TextOR,
                         f.TextMax,       f.TextMin,         f.CheckFindDir,
                         f.CheckAbbr,     f.CheckRecursive,  f.CheckListFilesinGoodDirs,
                         f.CheckHidden,   f.CheckMinTray,    f.LabelContains,
                         f.TextContains,  f.CheckMatchCase,  f.CheckRegex,
                         f.CheckBinary};
    for (QWidget* w : inputs) w->setEnabled(!locked);
    // Without a notification area "Exit to Tray" stays greyed.
    if (!Tray::notificationAreaAvailable()) f.CheckMinTray->setEnabled(false);
}

void SearchCommand::CommandBegin_Click() {
    const Node selected = m_ui.TreeViewFolders->SelectedItem();
    if (!selected) {
        m_ui.statusBar->setPanelText(1, QStringLiteral("Pick a folder in the folder tree first."));
        return;
    }
    m_searchRoot = Module1::keyPath(selected.Key());
    if (m_searchState == Idle) {
        // The text inside files, compiled before anything changes: a
        // pattern that is not one is told, and nothing starts.
        ContentsText contents(m_ui.TextContains->text(),
                              {m_ui.CheckMatchCase->isChecked(), m_ui.CheckRegex->isChecked(),
                               m_ui.CheckBinary->isChecked()});
        if (contents.given() && !contents.pattern()) {
            m_ui.statusBar->setPanelText(
                1, QStringLiteral("Not a regular expression: ") + contents.error());
            return;
        }
        startSearch(std::move(contents));
    } else if (m_searchState == Searching) {
        m_ui.CommandBegin->setEnabled(false);
        m_searchState = StopRequested;
        m_run->runner.stop();
    }
}

void SearchCommand::startSearch(ContentsText contents) {
    MainControls& f = m_ui;
    Grid* grid = f.FileGrid;
    TreeView* tree = f.TreeViewResults;
    f.CommandBegin->setText(QStringLiteral("&Stop"));
    m_searchState = Searching;
    setLocked(true);
    f.statusBar->setPanelText(3, QString());
    const bool abbr = f.CheckAbbr->Value() != 0;
    m_views.startResults(m_searchRoot, abbr);
    m_views.showLines(contents.given());
    // The views, cleared, have let go of the last search's records.
    m_results = std::make_shared<ResultStore>();
    m_views.setResultStore(m_results.get());
    QCoreApplication::processEvents();
    grid->setRedraw(false);
    tree->setRedraw(false);

    m_abbreviated = abbr;
    m_rootPath = AddBackslash(m_searchRoot);
    m_foundCount = 0;
    m_searchedCount = 0;
    WalkRequest request;
    request.rootPath = m_rootPath;
    // The boxes as typed: nothing in them is refused.
    request.criteria = SearchCriteria::fromTexts(f.TextAND->text(), f.TextNOT->text(),
                                                 f.TextOR->text(), f.TextMin->text(),
                                                 f.TextMax->text());
    request.criteria.contents = std::move(contents);
    request.criteria.modified = Module1::chosenDates(f, QDateTime::currentSecsSinceEpoch());
    request.options.recurse = f.CheckRecursive->Value() == 1;
    request.options.findFolders = f.CheckFindDir->Value() != 0;
    request.options.contentsOfFolders = f.CheckListFilesinGoodDirs->Value() != 0;
    request.options.hiddenFolders = f.CheckHidden->Value() != 0;
    // The skip list as it stands now holds for the whole search.
    const SkipSet skip = m_folderList ? m_folderList->skipSet() : SkipSet();
    if (!skip.empty())
        request.isSkipFolder = [skip](const QString& dir) { return skip.contains(dir); };
    m_run = std::make_unique<Run>();
    m_run->startMs = monotonicMs();
    m_run->contents = request.criteria.contents.given();
    grid->setMousePointer(Qt::WaitCursor);
    tree->setMousePointer(Qt::WaitCursor);
    const QString& root = m_rootPath;
    Node curNode = tree->Nodes.Add(root, root);
    curNode.setExpanded(true);
    // The root's node shows whether its whole path passes the name terms
    // (a folder is no result of a search of contents).
    const bool rootMatches = !m_run->contents && request.criteria.passesName(root);
    curNode.setImage(rootMatches ? kPictureFolderResult | kPictureExpandedBit
                                 : kPictureFolder | kPictureExpandedBit);
    f.CommandBegin->setFocus(Qt::OtherFocusReason);
    m_run->sink = std::make_unique<WindowSink>(m_window, f, *m_results, curNode);
    startWalk(std::move(request));
}

// The walk runs on its own thread; what it finds is applied as it comes in,
// between the window's other events. When it has ended, or was let go of
// after a stop, the search winds up.
void SearchCommand::startWalk(WalkRequest request) {
    SearchRunner& runner = m_run->runner;
    connect(&runner, &SearchRunner::batchesReady, this, &SearchCommand::takeBatches);
    connect(&runner, &SearchRunner::finished, this, [this] {
        m_run->walkEnded = true;
        takeBatches();
    });
    runner.start(std::move(request));
    if (m_run->contents) {
        m_run->bytesShown.setInterval(kBytesShownMs);
        connect(&m_run->bytesShown, &QTimer::timeout, this, &SearchCommand::showBytesRead);
        m_run->bytesShown.start();
    }
}

void SearchCommand::showBytesRead() {
    if (m_run) m_ui.statusBar->setPanelText(3, bytesReadText(m_run->runner.bytesRead()));
}

// Batches are applied one to a turn of the event loop: when the window falls
// behind a fast walk, a key or a click waits for one batch, not for all
// that came meanwhile.
void SearchCommand::takeBatches() {
    for (WalkBatch& b : m_run->runner.takeBatches()) m_run->waiting.push_back(std::move(b));
    if (m_run->applyPosted) return;
    m_run->applyPosted = true;
    QTimer::singleShot(0, this, &SearchCommand::applyBatch);
}

void SearchCommand::applyBatch() {
    if (!m_run) return; // the window went away meanwhile
    Run& run = *m_run;
    run.applyPosted = false;
    if (!run.waiting.empty()) {
        std::vector<WalkBatch> one;
        one.push_back(std::move(run.waiting.front()));
        run.waiting.pop_front();
        run.sink->apply(std::move(one));
        m_foundCount = run.sink->found();
        m_searchedCount = run.sink->searched();
    }
    if (!run.waiting.empty()) {
        run.applyPosted = true;
        QTimer::singleShot(0, this, &SearchCommand::applyBatch);
    } else if (run.walkEnded) {
        m_foundCount = run.runner.foundCount();
        m_searchedCount = run.runner.searchedCount();
        finishSearch();
    }
}

void SearchCommand::finishSearch() {
    if (!m_run) return; // the window went away meanwhile
    MainControls& f = m_ui;
    Grid* grid = f.FileGrid;
    m_run->sink->done();
    if (grid->Rows() > 1) grid->setRow(1);
    grid->setMousePointer(Qt::ArrowCursor);
    // A million rows take most of a second to sort: the window goes on
    // meanwhile, and the search ends when they are in order.
    m_views.sortAsLastChosen([self = QPointer<SearchCommand>(this)] {
        if (self) self->windUp();
    });
}

void SearchCommand::windUp() {
    if (!m_run) return; // abandoned meanwhile
    MainControls& f = m_ui;
    TreeView* tree = f.TreeViewResults;
    tree->setMousePointer(Qt::ArrowCursor);
    const std::int64_t endMs = monotonicMs();
    f.statusBar->setPanelText(
        1, foundSearchedText(m_foundCount, m_searchedCount));
    f.statusBar->setPanelText(2, elapsedText(endMs - m_run->startMs));
    // A search of contents shows what it read, unless something could not
    // be read (a file's text among them): that is told instead.
    if (m_run->contents)
        f.statusBar->setPanelText(3, bytesReadText(m_run->runner.bytesRead()));
    tellUnread(m_run->sink->errors());
    const QString failure = m_run->runner.failure();
    m_run.reset();
    m_window.setWindowIcon(ImageList::windowIcons().picture(kIconAtRest));
    f.CommandBegin->setText(QStringLiteral("&Search"));
    f.CommandBegin->setEnabled(true);
    setLocked(false);
    if (!(m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
        m_window.isVisible()) {
        QWidget* inputs[kFocusContains + 1] = {f.TextAND, f.TextNOT,         f.TextOR,
                                               f.TextMin, f.TextMax,         f.TreeViewFolders,
                                               f.TextContains};
        if (m_focusIndex >= 0 && m_focusIndex <= kFocusContains)
            inputs[m_focusIndex]->setFocus(Qt::OtherFocusReason);
    }
    m_searchState = Idle;
    Q_EMIT searchFinished();
    if (!failure.isEmpty()) showMessage(QStringLiteral("The search could not start: ") + failure);
    if (m_closeAfterSearch) {
        m_closeAfterSearch = false;
        QTimer::singleShot(0, &m_window, &QWidget::close);
    }
}

// What could not be read is told once, at the end: how many in the status
// bar, which and why in its tooltip.
void SearchCommand::tellUnread(const std::vector<std::pair<std::string, int>>& errors) {
    if (errors.empty()) return;
    constexpr int kNamed = 20;
    qint64 folders = 0;
    QStringList lines;
    for (const auto& [path, err] : errors) {
        const bool folder = !path.empty() && path.back() == '/';
        folders += folder;
        if (lines.size() == kNamed) continue;
        const std::string_view shown(path.data(), path.size() - (folder && path.size() > 1));
        lines << decodeName(shown.data(), qsizetype(shown.size())) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(walkErrorText(err));
    }
    const qint64 files = qint64(errors.size()) - folders;
    if (qint64(errors.size()) > kNamed)
        lines << QStringLiteral("and ") + groupedNumber(qint64(errors.size()) - kNamed) +
                     QStringLiteral(" more.");
    StatusBar* bar = m_ui.statusBar;
    bar->setPanelText(3, unreadText(folders, files));
    bar->setPanelToolTip(3, lines.join(QLatin1Char('\n')));
}

bool SearchCommand::stopForClose() {
    if (m_searchState == Idle) return false;
    m_closeAfterSearch = true;
    if (m_searchState == Searching) {
        m_ui.CommandBegin->setEnabled(false);
        m_searchState = StopRequested;
        m_run->runner.stop();
    }
    return true;
}

void SearchCommand::abandon() {
    if (m_searchState == Idle) return;
    m_searchState = StopRequested;
    m_ui.FileGrid->settleSort(); // its thread reads the store
    m_run.reset();               // the runner stops the walk and lets go of it
}

void SearchCommand::resultsRemoved(qint64 count) {
    m_foundCount = std::max<qint64>(0, m_foundCount - count);
    m_ui.statusBar->setPanelText(1, foundSearchedText(m_foundCount, m_searchedCount));
}

void SearchCommand::textKeyPress(int& keyAscii) {
    if (keyAscii != QChar::CarriageReturn) return;
    if (!m_views.filterMode()) CommandBegin_Click();
    keyAscii = 0;
}

void SearchCommand::textGotFocus(QLineEdit* box, int index) {
    if (m_searchState == Idle) m_focusIndex = index;
    box->selectAll();
}

void SearchCommand::TreeViewFolders_GotFocus() {
    if (m_searchState == Idle) m_focusIndex = kFocusFolderTree;
}

} // namespace pelto
