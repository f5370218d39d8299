/*
 * Turns pelto-find's command line into FindOptions. parseArguments walks the arguments once: flags
 * go straight into the options, while the criterion texts, times and contents settings are kept
 * aside. Only after every argument is read are the combinations checked and the criteria built
 * from them. isSizeText vets --min and --max texts as they arrive, and parseWhen turns --newer and
 * --older into seconds since the epoch, all measured from one "now". The returned Parsed value
 * tells the caller whether to search, show help or version, or report the message left in error.
 */
#include "cli/options.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstring>

namespace pelto::cli {

// The text behind --help. Every option it lists is one that parseArguments below recognizes, so a
// new option needs an entry in both places.
const char* const kUsage =
    "usage: pelto-find [OPTION]... [--] FOLDER...\n"
    "\n"
    "Searches each FOLDER in turn as Pelto's Search command does and prints one\n"
    "record per result, the results of all together, sorted by name unless --sort\n"
    "or --unsorted says otherwise. A FOLDER's \".\" and \"..\" parts are resolved in\n"
    "its text (a/b/../c/ is a/c/). The status texts (found / searched, and the time\n"
    "taken) go to standard error.\n"
    "\n"
    "Criteria:\n"
    "  --all TEXT          every term of TEXT must match the name\n"
    "  --none TEXT         no term of TEXT may match the name\n"
    "  --any TEXT          at least one term of TEXT must match the name (terms are\n"
    "                      separated by blanks; * and ? are wildcards, a term\n"
    "                      without one matches anywhere in the name, case is\n"
    "                      ignored)\n"
    "  --min SIZE          files of at least SIZE bytes\n"
    "  --max SIZE          files of at most SIZE bytes (SIZE: a number with an\n"
    "                      optional unit K, M or G, as 1.5M; a file whose size\n"
    "                      cannot be read fails every bound)\n"
    "  --newer WHEN        files and folders modified at WHEN or after\n"
    "  --older WHEN        files and folders modified before WHEN (WHEN: a date\n"
    "                      YYYY-MM-DD, meaning its local midnight; a local date\n"
    "                      and time YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS; or an\n"
    "                      age, a whole number and one unit m, h, d or w, as 90m,\n"
    "                      12h, 3d or 2w, meaning that long before now; an entry\n"
    "                      whose time cannot be read fails every bound)\n"
    "  --contains TEXT     files whose text holds TEXT in a line (case is ignored,\n"
    "                      by Unicode; files are read as UTF-8, or as UTF-16 when\n"
    "                      they start with its byte-order mark). Only files are\n"
    "                      then results; a file that cannot be read is told on\n"
    "                      standard error\n"
    "  --match-case        with --contains: case counts\n"
    "  --regex             with --contains: TEXT is a regular expression (PCRE2\n"
    "                      syntax), matched within a line\n"
    "  --binary            with --contains: also search files with a NUL byte in\n"
    "                      their first 8 KiB (otherwise passed over as binary)\n"
    "  --find-folders      folders whose names match are results too\n"
    "  --recurse           search the subfolders too\n"
    "  --contents          with --find-folders: everything in a matching folder\n"
    "                      is a result\n"
    "  --hidden            search hidden folders too (folders whose names start\n"
    "                      with \".\" are passed over unless this is given)\n"
    "  --list FILE         the folder list file whose skip entries apply\n"
    "                      (default: Pelto's own); a named file must exist and be\n"
    "                      readable\n"
    "\n"
    "Output:\n"
    "  --sort COLUMN       sort by name, type, path, size or modified;\n"
    "                      COLUMN:desc sorts descending\n"
    "  --unsorted          write each result as it is found (the walk's order)\n"
    "  --paths             write the full path of each result alone\n"
    "  --json              write one JSON object per result (JSON Lines) with the\n"
    "                      keys name, type, folder, path, size, modified and\n"
    "                      is_folder. folder ends in \"/\"; type is \"[Dir]\" for a\n"
    "                      folder, else the name's extension; size is a number of\n"
    "                      bytes, or null for a folder and for a file whose size\n"
    "                      could not be read; modified is the local time in ISO\n"
    "                      8601 with the offset, 2026-12-13T14:05:09+01:00, or\n"
    "                      null where it could not be read. A byte of a name that\n"
    "                      is not valid UTF-8 is written as the escape \\udcXX\n"
    "                      (XX the byte in hex), so decoding with Python's\n"
    "                      surrogateescape gives every byte back. With\n"
    "                      --contains also line_number and line:\n"
    "                      the first matching line, cut to 200 characters\n"
    "  -0                  end each record with NUL instead of a newline\n"
    "  --abbreviate        write the path column as \"/.../\" and the part below\n"
    "                      FOLDER (one FOLDER only)\n"
    "  --tree              after the results, a line \"--\" and the results tree:\n"
    "                      depth, key, text and image of each node, tab-separated\n"
    "                      (one FOLDER only)\n"
    "\n"
    "Without --paths or --json a record is six fields, tab-separated: name, type,\n"
    "path, size and size in bytes (both sizes empty for a folder and for a file\n"
    "whose size could not be read), and the modification time as --json writes it\n"
    "(empty where it could not be read). --tree goes with these fields only.\n"
    "\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "  --                  end of the options: the arguments after it are FOLDERs\n"
    "\n"
    "Exit status: 0 after a search; 1 after a search in which a folder could not\n"
    "be listed, a size or time could not be read or a file's text could not be\n"
    "read (each told on standard error), the output could not be written, or\n"
    "Pelto's own list could not be read; 2 on a usage error (a --contains pattern\n"
    "that does not compile among them), a FOLDER that is missing or not a\n"
    "folder, or a --list file that cannot be read.\n";

// Accepts an empty text, meaning no bound, or a number the size boxes would read. A number is
// optional blanks, an optional '+', digits with an optional fraction, an optional exponent,
// blanks, then an optional unit. The text is upper-cased first, so "1.5m" and "2kb" pass. Example:
// " 1.5e3 KB" skips the blank, reads 1.5, then E3, skips the blank and ends on the unit "KB":
// true. "-5" fails because no digit is found at '-'.
bool isSizeText(const QString& text) {
    if (text.isEmpty()) return true;
    const QString t = text.toUpper();
    const qsizetype n = t.size();
    qsizetype i = 0;
    // The window passes over these blanks in a number.
    auto blank = [&](qsizetype k) {
        return k < n &&
               (t[k] == QLatin1Char(' ') || t[k] == QLatin1Char('\t') || t[k] == QLatin1Char('\n'));
    };
    auto digit = [&](qsizetype k) {
        return k < n && t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9');
    };
    while (blank(i)) ++i;
    if (i < n && t[i] == QLatin1Char('+')) ++i;
    // Set by a digit in either the whole part or the fraction, so "5." and ".5" pass but "." alone
    // does not.
    bool digits = false;
    while (digit(i)) ++i, digits = true;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (digit(i)) ++i, digits = true;
    }
    if (!digits) return false;
    // An exponent needs at least one digit after its optional sign: "1e" and "1e+" fail.
    if (i < n && t[i] == QLatin1Char('E')) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    while (blank(i)) ++i;
    // A unit must end the text: the window takes it only from the very end.
    const QStringView unit = QStringView(t).mid(i);
    return unit.isEmpty() || unit == u"K" || unit == u"KB" || unit == u"M" || unit == u"MB" ||
           unit == u"G" || unit == u"GB";
}

// Tries the age form first, then the date form. It returns false, leaving out untouched, when
// neither matches or the date or time does not exist. On success out holds seconds since the
// epoch. Example: "3d" with now = 1,000,000 gives 1,000,000 - 3 * 86400 = 740,800.
bool parseWhen(const QString& text, std::int64_t now, std::int64_t& out) {
    // An age: digits and one unit.
    static const QRegularExpression age(QStringLiteral("^([0-9]{1,12})([mhdw])$"));
    if (const QRegularExpressionMatch m = age.match(text); m.hasMatch()) {
        const std::int64_t n = m.captured(1).toLongLong();
        const char unit = char(m.captured(2)[0].unicode());
        // The pattern admits only m, h, d or w, so anything reaching the last branch is a week.
        const std::int64_t seconds = unit == 'm'   ? 60
                                     : unit == 'h' ? 3600
                                     : unit == 'd' ? 86400
                                                   : 604800;
        out = now - n * seconds; // at most 10^12 weeks: far from overflowing
        return true;
    }
    static const QRegularExpression date(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})(?: ([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?$"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch()) return false;
    // The pattern lets any two digits through, so QDate decides. 2025-02-30 or month 13 is invalid
    // here and returns false.
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid()) return false;
    if (m.captured(4).isEmpty()) {
        out = startOfLocalDay(day);
        return true;
    }
    // Seconds default to 0 when left out. QTime then rejects an hour of 24 or more and a minute or
    // second of 60 or more.
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(),
                      m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!clock.isValid()) return false;
    // The date and time are read in the machine's local zone, matching the usage text's "local
    // date and time".
    out = QDateTime(day, clock, Qt::LocalTime).toSecsSinceEpoch();
    return true;
}

// Handles one argument at a time and returns at the first problem, so --help after a bad option
// still ends in UsageError. A repeated option overwrites its earlier value: the last one wins. The
// checks that need the whole line come after the loop, and o.criteria is only filled once they
// pass.
Parsed parseArguments(int argc, char** argv, FindOptions& o, std::string& error) {
    bool haveFolder = false, optionsEnded = false;
    QString all, none, any, min, max, contains;
    bool haveContains = false;
    ContentsOptions contents;
    // Holds the last of --match-case, --regex and --binary that was seen, so the error after the
    // loop can name it.
    const char* contentsOption = nullptr; // one that needs --contains
    std::int64_t newer = kNoTime, older = kNoTime;
    // Read once, so every age on one command line counts back from the same instant.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        // Takes the next argument as the value and advances i past it, so the value is never read
        // as an option. A value that starts with '-' is taken as it stands: "--all -x" searches
        // for "-x". With nothing left it sets error and returns false.
        auto value = [&](QString& into) {
            if (i + 1 >= argc) {
                error = std::string(a) + " needs a value";
                return false;
            }
            into = decodeName(QByteArray(argv[++i]));
            return true;
        };
        // Any argument after "--", any argument not starting with '-', and a lone "-" are all
        // folders. Each is decoded from bytes by decodeName.
        if (optionsEnded || a[0] != '-' || a[1] == 0) {
            o.folders << decodeName(QByteArray(a));
            haveFolder = true;
        } else if (is("--")) {
            optionsEnded = true;
        } else if (is("--help") || is("-h")) {
            return Parsed::Help;
        } else if (is("--version")) {
            return Parsed::Version;
        } else if (is("--all") || is("--none") || is("--any")) {
            // The same test picks which of the three texts receives the value.
            if (!value(is("--all") ? all : is("--none") ? none : any))
                return Parsed::UsageError;
        } else if (is("--min") || is("--max")) {
            QString& into = is("--min") ? min : max;
            if (!value(into)) return Parsed::UsageError;
            // Checked here rather than after the loop, so the error shows the offending text
            // exactly as given.
            if (!isSizeText(into)) {
                error = std::string(a) + ": not a size: \"" + encodeName(into).toStdString() +
                        "\" (a number with an optional unit K, M or G)";
                return Parsed::UsageError;
            }
        } else if (is("--newer") || is("--older")) {
            QString when;
            if (!value(when)) return Parsed::UsageError;
            // The result goes into newer or older according to the option's name. On failure that
            // variable may still hold an earlier value, but the function returns at once.
            if (!parseWhen(when, now, is("--newer") ? newer : older)) {
                error = std::string(a) + ": not a date, a date and time or an age: \"" +
                        encodeName(when).toStdString() +
                        "\" (YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], or a number and m, h, d or w)";
                return Parsed::UsageError;
            }
        } else if (is("--list")) {
            if (!value(o.listFile)) return Parsed::UsageError;
            // An empty name is refused before the current folder is prefixed, since that would
            // turn it into the folder itself.
            if (o.listFile.isEmpty()) {
                error = "--list needs a file name";
                return Parsed::UsageError;
            }
            // Relative to the folder pelto-find was started in, whose name
            // is bytes that need not be UTF-8.
            if (!o.listFile.startsWith(QLatin1Char('/')))
                o.listFile = currentFolder() + QLatin1Char('/') + o.listFile;
        } else if (is("--contains")) {
            if (!value(contains)) return Parsed::UsageError;
            if (contains.isEmpty()) {
                error = "--contains needs a text";
                return Parsed::UsageError;
            }
            haveContains = true;
        } else if (is("--match-case")) {
            contents.matchCase = true, contentsOption = a;
        } else if (is("--regex")) {
            contents.regex = true, contentsOption = a;
        } else if (is("--binary")) {
            contents.binary = true, contentsOption = a;
        } else if (is("--find-folders")) {
            o.findFolders = true;
        } else if (is("--recurse")) {
            o.recurse = true;
        } else if (is("--abbreviate")) {
            o.abbreviate = true;
        } else if (is("--contents")) {
            o.contents = true;
        } else if (is("--hidden")) {
            o.hidden = true;
        } else if (is("--tree")) {
            o.tree = true;
        } else if (is("-0")) {
            o.nul = true;
        } else if (is("--paths")) {
            o.format = Format::Paths;
        } else if (is("--json")) {
            o.format = Format::Json;
        } else if (is("--unsorted")) {
            o.sorted = false;
        } else if (is("--sort")) {
            QString how;
            if (!value(how)) return Parsed::UsageError;
            // Turns sorting back on, so between --sort and --unsorted the later one decides.
            o.sorted = true;
            // A trailing ":desc" (five characters) is chopped before the column is compared.
            // "size:desc" becomes "size", sorted descending. "name:asc" matches no column and is
            // an error.
            o.ascending = !how.endsWith(QLatin1String(":desc"));
            if (!o.ascending) how.chop(5);
            if (how == QLatin1String("name"))
                o.sortColumn = Column::Name;
            else if (how == QLatin1String("type"))
                o.sortColumn = Column::Type;
            else if (how == QLatin1String("path"))
                o.sortColumn = Column::Path;
            else if (how == QLatin1String("size"))
                o.sortColumn = Column::SizeBytes;
            else if (how == QLatin1String("modified"))
                o.sortColumn = Column::ModifiedTime;
            else {
                error =
                    "--sort takes name, type, path, size or modified, with :desc for descending";
                return Parsed::UsageError;
            }
        } else {
            error = std::string("unknown option ") + a;
            return Parsed::UsageError;
        }
    }
    // From here the checks run in a fixed order, and only the first that fails is reported.
    if (!haveFolder) {
        error = "no FOLDER given";
        return Parsed::UsageError;
    }
    // When both --tree and --abbreviate are given with several folders, the message names --tree.
    if (o.folders.size() > 1 && (o.tree || o.abbreviate)) {
        error = std::string(o.tree ? "--tree" : "--abbreviate") +
                " shows the results below one FOLDER: give only one";
        return Parsed::UsageError;
    }
    if (o.format != Format::Columns && o.tree) {
        error = "--tree goes with the column output only, not with --paths or --json";
        return Parsed::UsageError;
    }
    // Catches --match-case, --regex or --binary given without any --contains.
    if (contentsOption && !haveContains) {
        error = std::string(contentsOption) + " goes with --contains";
        return Parsed::UsageError;
    }
    // Every size was checked above: read as the window reads its boxes.
    o.criteria = SearchCriteria::fromTexts(all, none, any, min, max);
    // An absent --newer or --older leaves kNoTime in its variable, and that value is what goes to
    // between as the missing bound.
    o.criteria.modified = DateRange::between(newer, older);
    if (haveContains) {
        // The contents criterion is built only when --contains was given. A null pattern() means
        // the text did not compile, and that is reported as a usage error along with the
        // compiler's own message.
        o.criteria.contents = ContentsText(contains, contents);
        if (!o.criteria.contents.pattern()) {
            error = "--contains: not a pattern: \"" + encodeName(contains).toStdString() + "\" (" +
                    o.criteria.contents.error().toStdString() + ")";
            return Parsed::UsageError;
        }
    }
    // Reached only when every argument and combination passed; o is then ready for the search.
    return Parsed::Search;
}

} // namespace pelto::cli
