// The results saved as CSV (RFC 4180, UTF-8): a header line, then one line
// per row with the columns an export writes (kExportColumns: name, type,
// folder, full path and size in bytes). A text that a spreadsheet would
// take for a formula is written with a single quote before it.
#pragma once

#include "engine/columns.h"

#include <QString>
#include <functional>
#include <iterator>

namespace pelto {

// One row as it is written: the texts of kExportColumns, in order. Names
// hold their bytes as decodeName() gives them, so a name that is not valid
// UTF-8 is written as its own bytes.
struct ExportRow {
    QString fields[std::size(kExportColumns)];
};

// A field as CSV writes it: a text that starts with "=", "+", "-", "@", a
// tab or a carriage return, which a spreadsheet would run as a formula,
// after a single quote (numbers are written as they are); then between
// double quotes, each quote doubled, when it holds a comma, a quote or a
// line break; else as it is.
QString csvField(QStringView text, bool number = false);
// A row's line, without its line ending.
QString csvLine(const ExportRow& row);

// What writeResultsCsv returns when `progress` stopped it.
constexpr int kExportCancelled = -1;
// Writes the header and rows 0 to count - 1 to `path`, through a scratch
// file renamed over it at the end: a failure or a stop leaves whatever was
// there before, and no part of the new file. `progress` is told how many
// rows are written, now and then; false stops the writing. Returns 0 or an
// error number (kExportCancelled for a stop), `reason` what the system said.
int writeResultsCsv(const QString& path, qint64 count, const std::function<ExportRow(qint64)>& row,
                    const std::function<bool(qint64)>& progress, QString* reason);

} // namespace pelto
