#include "cli/output.h"

#include "engine/walk.h"
#include "platform/platform.h"

#include <charconv>

namespace pelto::cli {

namespace {
void appendNumber(std::uint64_t n, std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, size_t(res.ptr - buf));
}
} // namespace

std::string_view typeText(const ResultFields& r) {
    if (r.isFolder) return "[Dir]";
    const size_t dot = r.name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : r.name.substr(dot + 1);
}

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

RowWriter::RowWriter(Format format, bool abbreviate, const QString& searchRoot, char end)
    : m_format(format), m_abbreviate(abbreviate), m_root(encodeName(searchRoot).toStdString()),
      m_end(end) {}

void RowWriter::write(const ResultFields& r, std::string& out) const {
    switch (m_format) {
    case Format::Columns:
        columns(r, out);
        break;
    case Format::Paths:
        out += r.folder;
        out += r.name;
        break;
    case Format::Json:
        json(r, out);
        break;
    }
    out += m_end;
}

// The texts the grid shows for the result, cell by cell.
void RowWriter::columns(const ResultFields& r, std::string& out) const {
    out += r.name;
    out += '\t';
    out += typeText(r);
    out += '\t';
    if (m_abbreviate && r.folder.size() >= m_root.size()) {
        out += "/.../";
        out += r.folder.substr(m_root.size());
    } else {
        out += r.folder;
    }
    out += '\t';
    if (!r.isFolder && r.sizeKnown) {
        const QByteArray text = sizeCellText(r.size).toUtf8();
        out.append(text.constData(), size_t(text.size()));
        out += '\t';
        appendNumber(r.size, out);
    } else {
        out += '\t';
    }
}

void RowWriter::json(const ResultFields& r, std::string& out) const {
    out += "{\"name\":\"";
    appendJsonText(r.name, out);
    out += "\",\"type\":\"";
    appendJsonText(typeText(r), out);
    out += "\",\"folder\":\"";
    appendJsonText(r.folder, out);
    out += "\",\"path\":\"";
    appendJsonText(r.folder, out);
    appendJsonText(r.name, out);
    out += "\",\"size\":";
    if (!r.isFolder && r.sizeKnown)
        appendNumber(r.size, out);
    else
        out += "null";
    out += ",\"is_folder\":";
    out += r.isFolder ? "true" : "false";
    out += '}';
}

} // namespace pelto::cli
