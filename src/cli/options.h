// pelto-find's command line, read strictly: every mistake is a usage error
// with a message that names the option and the text.
#pragma once

#include "cli/output.h"
#include "engine/criteria.h"

#include <QString>
#include <QStringList>
#include <string>

namespace pelto::cli {

struct FindOptions {
    SearchCriteria criteria;
    QString listFile; // absolute; empty: Pelto's own list
    QStringList folders; // as given, in order
    bool findFolders = false, recurse = false, abbreviate = false, contents = false;
    bool hidden = false;
    bool tree = false, nul = false, sorted = true, ascending = true;
    int sortColumn = 0; // a grid column: 0 name, 1 type, 2 path, 4 size in bytes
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

extern const char* const kUsage;

} // namespace pelto::cli
