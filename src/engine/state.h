// What the walk, the Search command and the result views share.
#pragma once

#include <QString>

namespace pelto {

// The running (or last) search's parameters and counters.
struct SearchParams {
    bool recurse = false;     // "Recurse subfolders" held exactly 1 at the start
    qint64 foundCount = 0;    // results found so far
    qint64 searchedCount = 0; // entries examined so far
    QString andText;          // ALL
    QString notText;          // NONE
    QString orText;           // ANY
    QString rootPath;         // searchRoot with a trailing "/"
};

enum SearchStateValue { Idle = 0, Searching = 1, StopRequested = 2 };

} // namespace pelto
