// prefs.dat: one line of digits, the values of the option boxes (0 unticked,
// 1 ticked, 2 greyed) in the order Find folders, Recurse subfolders, Abbr.
// folder names, Contents of folders, Exit to Tray, then Search hidden
// folders. The sixth came later, and the line keeps its five characters while
// that box is unticked: a line of five reads as it always did (the sixth box
// unticked), and a reader that knows five boxes reads the first five of six.
#pragma once

#include <QString>

namespace pelto {

constexpr int kPrefCount = 6;
// The five boxes a line has always held: when they are usable, the start-up
// goes on to the links whatever the sixth holds.
constexpr int kFirstPrefCount = 5;

// The values a line gives, in order: a missing character or one that is no
// digit reads as 0. Returns how many are usable: a digit from 3 to 9 is no
// box's value and ends the reading there.
int parsePrefsLine(const QString& line, int values[kPrefCount]);
// The values from the file; a missing file reads as "11111". One that cannot
// be read, or is no regular file, gives none after a message that names it;
// an empty one gives none silently.
int readPrefs(const QString& path, int values[kPrefCount]);
QString prefsLine(const int values[kPrefCount]);
// Writes the line beside the file and renames it over it (through a link, to
// its target; a read-only file is left as it is). 0 or an error number, with
// the system's reason in `reason` when given.
int writePrefs(const QString& path, const QString& scratchPath, const int values[kPrefCount],
               QString* reason = nullptr);

} // namespace pelto
