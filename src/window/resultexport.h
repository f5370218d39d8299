// The results saved as CSV (RFC 4180, UTF-8): a header line, then one line
// per row with its name, type, folder, full path and size in bytes.
#pragma once

#include <QString>
#include <functional>

namespace pelto {

// One row as it is written. Names hold their bytes as decodeName() gives
// them, so a name that is not valid UTF-8 is written as its own bytes.
struct ExportRow {
    QString name, type, folder, fullPath, size;
};

// A field as CSV writes it: between double quotes, each quote doubled, when
// it holds a comma, a quote or a line break; else as it is.
QString csvField(QStringView text);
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
