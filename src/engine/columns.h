// The result columns and the texts the views show for a result: cell texts,
// the results tree's size text, and the numbers of the status bar, all
// written as the user's locale writes them. Shared by the window and
// pelto-find.
#pragma once

#include "engine/resultstore.h"

#include <QString>
#include <QtCore/qnamespace.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelto {

QString FileExtension(const QString& name);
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
// "2 folders could not be read", "1 file could not be read", "1 folder and
// 3 files could not be read"; empty when both are 0.
QString unreadText(qint64 folders, qint64 files);
// A time (seconds since 1970) in local time, ISO 8601 with the offset:
// "2026-12-13T14:05:09+01:00". Nothing for kNoTime.
void appendIsoTime(std::int64_t time, std::string& out);
// The locale's short date and time ("12/13/26 2:05 PM"), and its long date
// with the time to the second and the offset; empty for kNoTime.
QString shortTimeText(std::int64_t time);
QString longTimeText(std::int64_t time);
// Numbers as the user's locale writes them, always with digit grouping.
QString groupedNumber(qint64 n);

// ---------------------------------------------------------------- the columns
//
// Every view and output of results takes its columns from here: the grid
// (headings, cells, alignments, sort), the results tree's node texts, the
// CSV export, Copy and pelto-find (its columns, --json and --paths). A
// column is named once, here; adding one is an enumerator, a row of
// kColumnSpecs, a case in appendCell and, when it sorts by value, in
// cellNumber.

// The grid's columns in their order, then the columns only exports write.
enum class Column : std::uint8_t {
    Name,         // as the folder listing gave it
    Type,         // "[Dir]" for a folder, else the text after the name's last period
    Path,         // the holding folder's path, ending in "/" (abbreviated when asked)
    Size,         // the size grouped as the locale writes it ("1,234"); empty for 0
    SizeBytes,    // the size in bytes, the grid's hidden column that sorts for Size
    Modified,     // the modification time, the locale's short date and time
    ModifiedTime, // the time in seconds since 1970, hidden, which sorts for Modified
    Line,         // a search of contents: the first matching line (shown only then)
    FullPath,     // the folder's path and the name
    ModifiedIso,  // the modification time in ISO 8601 with the offset, local time
};
// The grid has the columns before FullPath, the two hidden ones among them
// (each after the column it sorts for), and Line, which only a search of
// contents shows.
constexpr int kGridColumns = 8;
constexpr Column gridColumn(int position) {
    return Column(position);
}

// How a column's rows are put in order. Every way gives the order that
// sorting the cells' texts gives (sortedOrder in platform/sortorder.h):
// numbers compared as numbers, texts without regard to case, then with it.
enum class SortKey : std::uint8_t {
    Name,   // by the name's bytes, in runs of their first two characters
    Few,    // a few texts that repeat (types, paths): each sorted once, rows by rank
    Number, // a number or an empty cell (cellNumber): empty first, then by value
    Text,   // the cells' texts themselves
};

struct ColumnSpec {
    Column column;
    const char* heading;     // the grid's heading ("" for a hidden column)
    Qt::Alignment alignment; // in the grid
    SortKey sortKey;
    const char* csvHeader; // in the CSV export; null: not exported
    const char* jsonKey;   // in pelto-find --json; null: not written
    bool number;           // its cells are numbers: never quoted as text, a JSON number
};
extern const ColumnSpec kColumnSpecs[];
inline const ColumnSpec& columnSpec(Column c) {
    return kColumnSpecs[int(c)];
}
// A column the grid holds but never shows: its numbers sort for the column
// before it.
constexpr bool hiddenInGrid(Column c) {
    return c == Column::SizeBytes || c == Column::ModifiedTime;
}
// The column whose order a click on a shown column's heading gives.
constexpr Column sortedBy(Column shown) {
    return shown == Column::Size       ? Column::SizeBytes
           : shown == Column::Modified ? Column::ModifiedTime
                                       : shown;
}
// What the CSV export and pelto-find --json write, in order.
inline constexpr Column kExportColumns[] = {Column::Name,      Column::Type,
                                            Column::Path,      Column::FullPath,
                                            Column::SizeBytes, Column::ModifiedIso};
// What pelto-find writes for a result by default, tab-separated: the grid's
// columns but for the locale's date, and the time as exports write it.
inline constexpr Column kTextColumns[] = {Column::Name, Column::Type,      Column::Path,
                                          Column::Size, Column::SizeBytes, Column::ModifiedIso};
// Whether an empty cell of the column means "no value" (a JSON null): the
// numbers, and the time of an entry whose time could not be read.
inline bool emptyMeansNone(Column c) {
    return columnSpec(c).number || c == Column::ModifiedIso;
}

// The typed fields of one result, as a store or pelto-find's stream holds them.
struct ResultFields {
    std::string_view name;   // as the folder listing gave it
    std::string_view folder; // the holding folder's whole path, ending in "/"
    std::uint64_t size = 0;
    bool isFolder = false;
    bool sizeKnown = true;
    // A search of contents: the first matching line (its number, 0 for none).
    std::int64_t lineNumber = 0;
    std::string_view line = {};
    std::int64_t modified = kNoTime; // seconds since 1970
    static ResultFields of(const ResultStore& store, ResultStore::Index i);
};

// How the path column shows: whole, or abbreviated to "/.../" and the part
// below the search root. Exports always write it whole (ResultTexts()).
class ResultTexts {
public:
    ResultTexts() = default;
    ResultTexts(bool abbreviate, const QString& searchRoot); // the root ends in "/"
    bool abbreviates() const { return m_abbreviate; }
    const QString& searchRoot() const { return m_root; }

    // A cell's bytes: names and paths as the folder listing gave them, the
    // rest UTF-8. Empty where a row has no value (the sizes of a folder, or
    // of a file whose size could not be read).
    void appendCell(Column c, const ResultFields& r, std::string& out) const;
    // The same as the grid shows it.
    QString cell(Column c, const ResultFields& r) const;
    QString cell(const ResultStore& store, ResultStore::Index i, Column c) const {
        return cell(c, ResultFields::of(store, i));
    }
    // The path column's text of a folder's results, from the folder's path.
    QString pathCell(std::string_view folderPath) const;
    // A column's heading: "Path: /home/ann/" when the path is abbreviated.
    QString heading(Column c) const;
    // A cell's tooltip, where it says more than the cell: the whole date and
    // time of Modified, with seconds and the offset. Empty elsewhere.
    static QString toolTip(Column c, const ResultFields& r);

private:
    void appendPath(std::string_view folder, std::string& out) const;
    bool m_abbreviate = false;
    QString m_root;
    std::string m_rootBytes;
};

// A column's value as a number, for SortKey::Number; false for an empty cell.
bool cellNumber(Column c, const ResultFields& r, double& value);

// The results tree's node texts: a file's size ("1.5 Kb  ") and name; a
// folder's name and its count of results ("name (3)"; none when negative).
QString fileNodeText(const ResultFields& r);
QString folderNodeText(std::string_view name, std::int64_t count);
// A result's first matching line, for a tooltip: "Line 12: the text"; empty
// when the result has none (a search of names).
QString lineToolTip(const ResultFields& r);

} // namespace pelto
