#include "window/resultexport.h"

#include "platform/platform.h"

#include <unistd.h>

namespace pelto {

namespace {
// Rows between two reports of progress.
constexpr qint64 kProgressStep = 2048;
} // namespace

QString csvField(QStringView text) {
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
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString csvLine(const ExportRow& row) {
    const QString* fields[5] = {&row.name, &row.type, &row.folder, &row.fullPath, &row.size};
    QString line;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) line += QLatin1Char(',');
        line += csvField(*fields[i]);
    }
    return line;
}

int writeResultsCsv(const QString& path, qint64 count, const std::function<ExportRow(qint64)>& row,
                    const std::function<bool(qint64)>& progress, QString* reason) {
    // The scratch file lies beside the file, hidden, named after it.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString scratch = path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) +
                            QStringLiteral(".pelto-") + QString::number(qint64(::getpid()));
    return replaceFile(
        path, scratch,
        [&](TextFile& out) {
            if (int e = out.writeLine(QStringLiteral("name,type,folder,full path,size"))) return e;
            for (qint64 i = 0; i < count; ++i) {
                if (i % kProgressStep == 0 && !progress(i)) return kExportCancelled;
                if (int e = out.writeLine(csvLine(row(i)))) return e;
            }
            progress(count);
            return 0;
        },
        reason);
}

} // namespace pelto
