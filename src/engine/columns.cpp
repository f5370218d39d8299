#include "engine/columns.h"

#include "platform/platform.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace pelto {

QString FileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString AddBackslash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

namespace {
// The user's locale, with digit grouping even where it is off by default.
const QLocale& groupingLocale() {
    static const QLocale loc = [] {
        QLocale l;
        l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
        return l;
    }();
    return loc;
}
const QLocale& plainLocale() {
    static const QLocale loc = [] {
        QLocale l;
        l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
        return l;
    }();
    return loc;
}
} // namespace

QString groupedNumber(qint64 n) {
    return groupingLocale().toString(n);
}

QString sizeCellText(std::uint64_t size) {
    return size == 0 ? QString() : groupingLocale().toString(qulonglong(size));
}

QString sizeNodeText(std::uint64_t size) {
    if (size < 1024)
        return (size == 0 ? QString() : QString::number(size)) + QStringLiteral(" b  ");
    double n;
    const char* unit;
    if (size < 1048576) {
        n = double(size) / 1024.0, unit = " Kb  ";
    } else if (size < 1073741824) {
        n = double(size) / 1048576.0, unit = " Mb  ";
    } else {
        n = double(size) / 1073741824.0, unit = " Gb  ";
    }
    return plainLocale().toString(n, 'f', 1) + QLatin1String(unit);
}

QString foundSearchedText(qint64 found, qint64 searched) {
    return QStringLiteral("found / searched:     ") + groupedNumber(found) + QStringLiteral(" / ") +
           groupedNumber(searched);
}

QString progressMarker(qint64 searched) {
    const qint64 m = qint64(std::nearbyint(double(searched) / 100.0)) % 30; // ties to even
    return QString(m, QLatin1Char(' ')) + QStringLiteral("---");
}

QString unreadText(qint64 folders, qint64 files) {
    auto some = [](qint64 n, const char* one, const char* many) {
        return groupedNumber(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QString text;
    if (folders) text = some(folders, "folder", "folders");
    if (folders && files) text += QStringLiteral(" and ");
    if (files) text += some(files, "file", "files");
    return text.isEmpty() ? text : text + QStringLiteral(" could not be read");
}

QString elapsedText(std::int64_t ms) {
    return groupingLocale().toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" seconds");
}

// ---------------------------------------------------------------- the columns

namespace {
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr std::string_view kAbbreviation = "/.../";

void appendNumber(std::uint64_t n, std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, size_t(res.ptr - buf));
}
bool hasSize(const ResultFields& r) {
    return !r.isFolder && r.sizeKnown;
}
} // namespace

const ColumnSpec kColumnSpecs[] = {
    {Column::Name, "File Name", kLeft, SortKey::Name, "name", "name", false},
    {Column::Type, "Type", Qt::AlignCenter, SortKey::Few, "type", "type", false},
    {Column::Path, "Path", kLeft, SortKey::Few, "folder", "folder", false},
    {Column::Size, "Size", kRight, SortKey::Text, nullptr, nullptr, true},
    {Column::SizeBytes, "", kLeft, SortKey::Number, "size", "size", true},
    {Column::FullPath, "", kLeft, SortKey::Text, "full path", "path", false},
};
static_assert(std::size(kColumnSpecs) == size_t(Column::FullPath) + 1);

ResultFields ResultFields::of(const ResultStore& store, ResultStore::Index i) {
    return {store.name(i),      store.folderPathCached(store.folder(i)),
            store.size(i),      store.isFolder(i),
            store.sizeKnown(i), store.lineNumber(i),
            store.line(i)};
}

ResultTexts::ResultTexts(bool abbreviate, const QString& searchRoot)
    : m_abbreviate(abbreviate), m_root(searchRoot),
      m_rootBytes(encodeName(searchRoot).toStdString()) {}

void ResultTexts::appendPath(std::string_view folder, std::string& out) const {
    if (!m_abbreviate) {
        out += folder;
        return;
    }
    out += kAbbreviation;
    out += folder.substr(std::min(m_rootBytes.size(), folder.size()));
}

void ResultTexts::appendCell(Column c, const ResultFields& r, std::string& out) const {
    switch (c) {
    case Column::Name:
        out += r.name;
        break;
    case Column::Type:
        if (r.isFolder) {
            out += "[Dir]";
        } else if (const size_t dot = r.name.rfind('.'); dot != std::string_view::npos) {
            out += r.name.substr(dot + 1);
        }
        break;
    case Column::Path:
        appendPath(r.folder, out);
        break;
    case Column::Size:
        if (hasSize(r)) out += sizeCellText(r.size).toStdString();
        break;
    case Column::SizeBytes:
        if (hasSize(r)) appendNumber(r.size, out);
        break;
    case Column::FullPath:
        out += r.folder;
        out += r.name;
        break;
    }
}

QString ResultTexts::cell(Column c, const ResultFields& r) const {
    if (c == Column::Name) return decodeName(r.name.data(), qsizetype(r.name.size()));
    std::string bytes;
    appendCell(c, r, bytes);
    return decodeName(bytes.data(), qsizetype(bytes.size()));
}

QString ResultTexts::pathCell(std::string_view folderPath) const {
    std::string bytes;
    appendPath(folderPath, bytes);
    return decodeName(bytes.data(), qsizetype(bytes.size()));
}

QString ResultTexts::heading(Column c) const {
    const QString h = QString::fromLatin1(columnSpec(c).heading);
    return c == Column::Path && m_abbreviate ? h + QStringLiteral(": ") + m_root : h;
}

bool cellNumber(Column c, const ResultFields& r, double& value) {
    switch (c) {
    case Column::SizeBytes:
        value = double(r.size);
        return hasSize(r);
    default:
        return false;
    }
}

QString fileNodeText(const ResultFields& r) {
    return sizeNodeText(r.sizeKnown ? r.size : 0) +
           decodeName(r.name.data(), qsizetype(r.name.size()));
}

QString folderNodeText(std::string_view name, std::int64_t count) {
    QString t = decodeName(name.data(), qsizetype(name.size()));
    if (count >= 0) t += QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
    return t;
}

QString lineToolTip(const ResultFields& r) {
    if (r.lineNumber <= 0) return QString();
    return QStringLiteral("Line ") + groupedNumber(r.lineNumber) + QStringLiteral(": ") +
           decodeName(r.line.data(), qsizetype(r.line.size()));
}

} // namespace pelto
