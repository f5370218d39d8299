// How pelto-find writes a result: the grid's columns, a bare path, or a JSON
// object with the columns an export writes (engine/columns.h). Every writer
// works on the typed fields of a result (its name and folder as bytes, its
// size, whether it is a folder and whether its size is known) and appends
// bytes to a buffer; no text is parsed back.
#pragma once

#include "engine/columns.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelto::cli {

using pelto::ResultFields;

enum class Format {
    Columns, // the grid's columns, tab-separated
    Paths,   // the full path alone
    Json,    // one JSON object (JSON Lines)
};

class RowWriter {
public:
    // `searchRoot` (ending in "/") is what --abbreviate cuts from the path
    // column; `end` ends every record ('\n', or '\0' for -0).
    // `lines`: a search of contents, whose JSON records also hold the first
    // matching line ("line_number", "line").
    RowWriter(Format format, bool abbreviate, const QString& searchRoot, char end,
              bool lines = false);
    void write(const ResultFields& r, std::string& out) const;

private:
    void columns(const ResultFields& r, std::string& out) const;
    void json(const ResultFields& r, std::string& out) const;
    Format m_format;
    ResultTexts m_shown;    // the columns as the grid shows them
    ResultTexts m_exported; // paths whole, for --json
    char m_end;
    bool m_lines;
};

// Appends `bytes` as the inside of a JSON string: quotes, backslashes and
// control characters escaped, valid UTF-8 as it is, and every byte that is
// not part of valid UTF-8 as the escape \udcXX (XX the byte), so that a
// reader that decodes with surrogateescape gets every byte back.
void appendJsonText(std::string_view bytes, std::string& out);

} // namespace pelto::cli
