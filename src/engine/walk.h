// The folder walk: lists a folder, tests every entry against the criteria,
// reports every result to a sink and descends into subfolders.
#pragma once

#include "engine/criteria.h"
#include "engine/state.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace pelto {

class FolderList;

// What the walk produces, told as it goes. The window fills its grid, its
// results tree, its status bar and its icon; pelto-find prints; tests record.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    // A result row: name, type, path, size text, raw size. `folder`: a
    // folder row, whose first four cells are coloured.
    virtual void addRow(const QString (&cells)[5], bool folder) = 0;
    // A node of the results tree, as the last child of the node `parentKey`.
    virtual void addNode(const QString& parentKey, const QString& key, const QString& text,
                         int image) = 0;
    // A walked folder's end: its node gets the count suffix (keep), or goes.
    virtual void finishFolder(const QString& key, qint64 count, bool keep) = 0;
    // Every 50 files: the two status texts.
    virtual void progress(const QString& panel1, const QString& panel2) = 0;
    // Every 500 files: the window icon to show (1, 2 or 3).
    virtual void icon(int index) = 0;
    // Every 1000 files: repaint and let queued events run (a stop request
    // can arrive here).
    virtual void eventPoint() = 0;
};

struct WalkOptions {
    bool findFolders = false;       // "Find folders"
    bool contentsOfFolders = false; // "Contents of folders"
    bool abbreviate = false;        // "Abbr. folder names"
};

class FolderWalk {
public:
    // `searchState` is read before every entry: StopRequested ends the walk.
    // `bounds`: the size bounds of the search, fixed while it runs.
    FolderWalk(SearchParams& params, const int& searchState, const QString& searchRoot,
               const WalkOptions& options, const SizeBounds& bounds, FolderList* skipList,
               WalkSink& sink);

    // Walks a folder whose node already exists; returns its result count.
    qint64 SearchFolder(const QString& folderPath, bool folderMatched, bool contentsMatch);

private:
    struct Folder;
    qint64 walk(Folder& folder, bool folderMatched, bool contentsMatch, dev_t dev, ino_t ino);
    void fileCounted();
    QString pathColumn(const QString& folderPath) const;

    SearchParams& m_params;
    const int& m_state;
    QString m_searchRoot;
    WalkOptions m_options;
    FolderList* m_skip;
    WalkSink& m_sink;
    PreparedCriteria m_criteria;
    SizeBounds m_bounds;
    std::vector<std::pair<unsigned long, unsigned long>> m_chain; // the folders being walked
};

// ---------------------------------------------------------------- the texts
QString FileExtension(const QString& name);
QString TrimAtNull(const QString& text);
QString AddBackslash(const QString& path); // appends "/" unless it ends in one
// "###,###,###,###,###": grouped, and empty for 0.
QString sizeCellText(std::uint64_t size);
// "500 b  ", "1.5 Kb  ", "4.7 Gb  " ...
QString sizeNodeText(std::uint64_t size);
// "found / searched:     F / S"
QString foundSearchedText(qint64 found, qint64 searched);
// The moving marker: blanks and "---".
QString progressMarker(qint64 searched);
// "0.42 seconds"
QString elapsedText(std::int64_t ms);
// Numbers as the user's locale writes them, always with digit grouping.
QString groupedNumber(qint64 n);

} // namespace pelto
