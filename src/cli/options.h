// pelto-find's command line, read strictly: every mistake is a usage error
// with a message that names the option and the text.
#pragma once

#include "cli/output.h"
#include "engine/criteria.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace pelto::cli {

struct FindOptions {
    SearchCriteria criteria;
    QString listFile; // absolute; empty: Pelto's own list
    QStringList folders; // as given, in order
    bool findFolders = false, recurse = false, abbreviate = false, contents = false;
    bool hidden = false;
    bool tree = false, nul = false, sorted = true, ascending = true;
    Column sortColumn = Column::Name; // Name, Type, Path, SizeBytes or ModifiedTime
    Format format = Format::Columns;
};

enum class Parsed { Search, Help, Version, UsageError };

// Reads the arguments (argv[1] on). On a usage error `error` says what is wrong.
Parsed parseArguments(int argc, char** argv, FindOptions& options, std::string& error);

// Whether a size text is a number with an optional unit, as the window
// reads it: blanks, digits with an optional fraction and exponent, blanks,
// then K, KB, M, MB, G or GB in any case at the very end (the window reads a
// unit only there). The empty text (no bound) is one.
bool isSizeText(const QString& text);

// A --newer or --older value as seconds since 1970: a date "YYYY-MM-DD"
// (local midnight), a local date and time "YYYY-MM-DD HH:MM[:SS]", or an age
// before `now`: a whole number and one of m, h, d, w ("90m", "3d"). False for
// anything else.
bool parseWhen(const QString& text, std::int64_t now, std::int64_t& out);

extern const char* const kUsage;

} // namespace pelto::cli
