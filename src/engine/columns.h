// The result columns and the texts the views show for a result: cell texts,
// the results tree's size text, and the numbers of the status bar, all
// written as the user's locale writes them. Shared by the window and
// pelto-find.
#pragma once

#include "engine/resultstore.h"

#include <QString>
#include <cstdint>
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
// Numbers as the user's locale writes them, always with digit grouping.
QString groupedNumber(qint64 n);

// A result's five grid texts, as a row shows them: name, type ("[Dir]" for a
// folder, else the extension), path (abbreviated to "/.../" and the part
// below the search root when asked), size text and size in bytes (both
// empty for a folder, and for a file whose size could not be read).
struct ResultTexts {
    bool abbreviate = false;
    QString searchRoot; // ends in "/"
    QString cell(const ResultStore& store, ResultStore::Index i, int col) const;
    // The path column's text of a folder's results, from the folder's path.
    QString pathCell(std::string_view folderPath) const;
};

} // namespace pelto
