/*
 * Converts the prefs file's single line into box values and back. readPrefs reads the first line,
 * or uses "11111" when the file is missing, and passes it to parsePrefsLine. writePrefs builds the
 * line with prefsLine and replaces the file's contents with it.
 */
#include "engine/prefs.h"

#include "platform/platform.h"

#include <QStringList>

namespace pelto {

int parsePrefsLine(const QString& line, int values[kPrefCount]) {
    for (int i = 0; i < kPrefCount; ++i) {
        const QChar c = i < line.size() ? line.at(i) : QChar();
        const int v = c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
        // A digit above 2 stops the reading here, so values from position i on keep whatever the
        // caller put in them.
        if (v > 2) return i;
        values[i] = v;
    }
    return kPrefCount;
}

int readPrefs(const QString& path, int values[kPrefCount]) {
    QString line = QStringLiteral("11111");
    TextFile file;
    int err = file.open(path, TextFile::Input);
    if (err == ErrFileNotFound) return parsePrefsLine(line, values);
    if (!err) err = file.readLine(line);
    if (err == ErrInputPastEnd) return 0; // an empty file: no line to apply
    if (err) {
        showMessage(fileErrorMessage(err, path, file.reason()));
        return 0;
    }
    return parsePrefsLine(line, values);
}

QString prefsLine(const int values[kPrefCount]) {
    QString line;
    for (int i = 0; i < kPrefCount; ++i) line += QString::number(values[i]);
    // An unticked sixth box leaves the line as it was before there was one.
    if (values[kPrefCount - 1] == 0) line.chop(1);
    return line;
}

int writePrefs(const QString& path, const QString& scratchPath, const int values[kPrefCount],
               QString* reason) {
    return replaceFileContents(path, scratchPath, QStringList{prefsLine(values)}, reason);
}

} // namespace pelto
