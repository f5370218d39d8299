/*
 * Writes results as CSV. csvField escapes one field, putting an apostrophe before formula-like
 * text and applying RFC 4180 quoting. csvLine joins a row's fields in kExportColumns order.
 * writeResultsCsv writes the header and every row through replaceFile into a hidden scratch file
 * beside the target, asking `progress` every 2048 rows whether to go on.
 */
#include "window/resultexport.h"

#include "platform/platform.h"

#include <unistd.h>

namespace pelto {

namespace {
// Rows between two reports of progress.
constexpr qint64 kProgressStep = 2048;
} // namespace

QString csvField(QStringView text, bool number) {
    if (!number && !text.isEmpty()) {
        const QChar c = text.front();
        // The apostrophe is added and the text passed back with number=true, so only the quoting
        // step applies. "=1+2" becomes '=1+2, and -a,b becomes "'-a,b" in double quotes.
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
            c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            return csvField(QString(QLatin1Char('\'')) + text.toString(), true);
    }
    bool quote = false;
    for (QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    if (!quote) return text.toString();
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        // Each quote is doubled: a"b is written as "a""b".
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString csvLine(const ExportRow& row) {
    QString line;
    for (size_t i = 0; i < std::size(kExportColumns); ++i) {
        if (i > 0) line += QLatin1Char(',');
        line += csvField(row.fields[i], columnSpec(kExportColumns[i]).number);
    }
    return line;
}

int writeResultsCsv(const QString& path, qint64 count, const std::function<ExportRow(qint64)>& row,
                    const std::function<bool(qint64)>& progress, QString* reason) {
    // The scratch file lies beside the file, hidden, named after it.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For /home/u/r.csv in process 4242 the scratch file is /home/u/.r.csv.pelto-4242. A path with
    // no '/' gives slash -1, and the scratch file lands in the current folder.
    const QString scratch = path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) +
                            QStringLiteral(".pelto-") + QString::number(qint64(::getpid()));
    return replaceFile(
        path, scratch,
        [&](TextFile& out) {
            QString header;
            for (const Column c : kExportColumns)
                header +=
                    (header.isEmpty() ? "" : ",") + QString::fromLatin1(columnSpec(c).csvHeader);
            if (int e = out.writeLine(header)) return e;
            for (qint64 i = 0; i < count; ++i) {
                // Progress is asked at rows 0, 2048, 4096 and so on. A false answer stops the
                // writing before that row.
                if (i % kProgressStep == 0 && !progress(i)) return kExportCancelled;
                if (int e = out.writeLine(csvLine(row(i)))) return e;
            }
            // The final count is reported, but its answer is ignored, so a stop after the last row
            // no longer cancels.
            progress(count);
            return 0;
        },
        reason);
}

} // namespace pelto
