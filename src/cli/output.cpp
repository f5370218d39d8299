#include "cli/output.h"

#include "platform/platform.h"

namespace pelto::cli {

void appendJsonText(std::string_view bytes, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    const char* s = bytes.data();
    const qsizetype n = qsizetype(bytes.size());
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const qsizetype at = i;
            const char32_t cp = nextCodePoint(s, n, i);
            if (i == at + 1 && cp == char32_t(0xDC00 + c)) { // a byte outside valid UTF-8
                out += "\\udc";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                // A valid multi-byte sequence is copied unchanged, and i is already past it.
                out.append(s + at, size_t(i - at));
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
}

RowWriter::RowWriter(Format format, bool abbreviate, const QString& searchRoot, char end,
                     bool lines)
    : m_format(format), m_shown(abbreviate, searchRoot), m_end(end), m_lines(lines) {}

void RowWriter::write(const ResultFields& r, std::string& out) const {
    switch (m_format) {
    case Format::Columns:
        columns(r, out);
        break;
    case Format::Paths:
        m_exported.appendCell(Column::FullPath, r, out);
        break;
    case Format::Json:
        json(r, out);
        break;
    }
    out += m_end;
}

// The texts the grid shows for the result, cell by cell, and its time.
void RowWriter::columns(const ResultFields& r, std::string& out) const {
    // sep starts at 0 so that no tab goes before the first cell.
    char sep = 0;
    for (const Column c : kTextColumns) {
        if (sep) out += sep;
        sep = '\t';
        m_shown.appendCell(c, r, out);
    }
}

// The columns an export writes; a number column without a value is null.
void RowWriter::json(const ResultFields& r, std::string& out) const {
    std::string cell;
    // '{' opens the object before the first key, and every later key is preceded by ','.
    char sep = '{';
    for (const Column c : kExportColumns) {
        const ColumnSpec& described = columnSpec(c);
        out += sep;
        sep = ',';
        out += '"';
        out += described.jsonKey;
        out += "\":";
        cell.clear();
        m_exported.appendCell(c, r, cell);
        // A cell is written bare only for number columns, so number values must already be valid
        // JSON numbers.
        if (cell.empty() && emptyMeansNone(c)) {
            out += "null";
        } else if (described.number) {
            out += cell;
        } else {
            out += '"';
            appendJsonText(cell, out);
            out += '"';
        }
    }
    out += ",\"is_folder\":";
    out += r.isFolder ? "true" : "false";
    // The line fields are added only for a search of contents.
    if (m_lines) {
        out += ",\"line_number\":";
        out += std::to_string(r.lineNumber);
        out += ",\"line\":\"";
        appendJsonText(r.line, out);
        out += '"';
    }
    out += '}';
}

} // namespace pelto::cli
