// The Search command: starts a search from the selected folder, stops it on
// request, and reports it when it ends; the state of the running (or last)
// search; the boxes' Enter key and the focus that returns to the box last
// used.
//
// A search has two halves that share nothing but this object's members:
// startSearch() fixes the criteria, options, bounds and skip list, prepares
// the views and starts the walk; finishSearch() winds it up whenever the walk
// has ended, and windUp() once the rows are sorted. Between them the window's
// sink (WindowSink) carries what the walk finds into the views, a batch to a
// turn of the event loop.
#pragma once

#include "engine/criteria.h"
#include "engine/resultstore.h"
#include "engine/walk.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QWidget;

namespace pelto {

class FolderList;
class ResultViews;
struct MainControls;
class WindowSink;

class SearchCommand : public QObject {
    Q_OBJECT
public:
    // `views`: where the results go and how they are sorted.
    SearchCommand(QWidget& window, MainControls& controls, ResultViews& views);
    ~SearchCommand() override;

    // A click on Search starts a search from the selected folder; a click on
    // Stop asks the running one to end before its next entry.
    void CommandBegin_Click();
    // A key in a box or the folder tree: Enter searches, unless filter mode
    // is on (then it is swallowed all the same).
    void textKeyPress(int& keyAscii);
    // Results left the views: the found count shown goes down by `count`.
    void resultsRemoved(qint64 count);
    // A box (0 ALL, 1 NONE, 2 ANY, 3 minimum, 4 maximum), the folder tree
    // (5) or the containing text (6) got the focus: remembered while no
    // search runs.
    void textGotFocus(QLineEdit* box, int index);
    void TreeViewFolders_GotFocus();

    // Shut-down: a running search is asked to stop and the window closes
    // once it has wound up. Answers whether a search was running.
    bool stopForClose();
    // The window goes away: a walk still running must end.
    void abandon();

    // The folder list file whose skip entries the searches pass over.
    void setFolderList(FolderList* list) { m_folderList = list; }
    // The results of the last (or running) search.
    const ResultStore& results() const { return *m_results; }

    // ---- the search's state
    enum SearchStateValue { Idle = 0, Searching = 1, StopRequested = 2 };
    int searchState() const { return m_searchState; }
    // The running (or last) search's root, ending in "/", and its counts
    // as the status bar last showed them.
    const QString& rootPath() const { return m_rootPath; }
    qint64 foundCount() const { return m_foundCount; }
    qint64 searchedCount() const { return m_searchedCount; }
    const QString& searchRoot() const { return m_searchRoot; }
    bool abbreviated() const { return m_abbreviated; }
    int focusIndex() const { return m_focusIndex; }

Q_SIGNALS:
    void searchFinished();

private:
    void startSearch(ContentsText contents);
    void showBytesRead();
    void startWalk(WalkRequest request);
    void takeBatches();
    void applyBatch();
    void finishSearch();
    void windUp();
    void tellUnread(const std::vector<std::pair<std::string, int>>& errors);
    void setLocked(bool locked);

    QWidget& m_window;
    MainControls& m_ui;
    ResultViews& m_views;
    int m_searchState = Idle;
    QString m_rootPath;
    qint64 m_foundCount = 0, m_searchedCount = 0;
    QString m_searchRoot;
    bool m_abbreviated = false;
    int m_focusIndex = 0;

    // The running search.
    struct Run;
    std::unique_ptr<Run> m_run;
    // Every result of the last search (or the running one), as the walk
    // recorded them.
    std::shared_ptr<ResultStore> m_results;
    // The list whose skip entries searches pass over.
    FolderList* m_folderList = nullptr;
    bool m_closeAfterSearch = false;
};

} // namespace pelto
