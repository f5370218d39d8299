/*
 * Turns one result's fields into the texts that views and exports show, and writes numbers, sizes
 * and times as the user's locale does. ResultFields::of gathers a store row's fields.
 * ResultTexts::appendCell writes a column's bytes, and cell and pathCell decode those bytes for
 * the grid. cellNumber gives the values that number-sorted columns order by. The locales are built
 * once, on first use, in function-local statics. kColumnSpecs must hold one row per Column in
 * enumerator order, because columnSpec indexes it by the enumerator's value.
 */
#include "engine/columns.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace pelto {

QString FileExtension(const QString& name) {
    // The text after the last period: "a.tar.gz" gives "gz"; a name without a period, or ending in
    // one, gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString AddBackslash(const QString& path) {
    // Appends a forward slash, whatever the name says.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

namespace {
// The user's locale, with digit grouping even where it is off by default.
const QLocale& groupingLocale() {
    static const QLocale loc = [] {
        QLocale l;
        // Clearing OmitGroupSeparator forces separators even in a locale that turns them off by
        // default.
        l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
        return l;
    }();
    return loc;
}
const QLocale& plainLocale() {
    static const QLocale loc = [] {
        QLocale l;
        // Setting OmitGroupSeparator keeps sizeNodeText's values near the top of a unit, such as
        // 1048575 / 1024 written "1024.0", free of a separator.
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
    // Below 1 KiB the plain byte count is shown; 0 shows only the unit, " b  ".
    if (size < 1024)
        return (size == 0 ? QString() : QString::number(size)) + QStringLiteral(" b  ");
    double n;
    const char* unit;
    // The unit follows powers of 1024: 1536 bytes is 1.5 Kb, and 2^20 bytes and up are Mb.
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
    // The marker moves one blank per 100 files searched and wraps after 30 blanks. For 250
    // searched, 2.5 rounds to the even 2 under the default rounding mode, giving two blanks.
    const qint64 m = qint64(std::nearbyint(double(searched) / 100.0)) % 30; // ties to even
    return QString(m, QLatin1Char(' ')) + QStringLiteral("---");
}

QString unreadText(qint64 folders, qint64 files) {
    auto some = [](qint64 n, const char* one, const char* many) {
        return groupedNumber(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QString text;
    // With folders 1 and files 3 this builds "1 folder and 3 files could not be read"; with both 0
    // the text stays empty.
    if (folders) text = some(folders, "folder", "folders");
    if (folders && files) text += QStringLiteral(" and ");
    if (files) text += some(files, "file", "files");
    return text.isEmpty() ? text : text + QStringLiteral(" could not be read");
}

QString elapsedText(std::int64_t ms) {
    // 420 ms becomes 0.42, giving "0.42 seconds", grouped for long runs.
    return groupingLocale().toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" seconds");
}

void appendIsoTime(std::int64_t time, std::string& out) {
    if (time == kNoTime) return;
    const time_t t = time_t(time);
    struct tm local;
    if (!::localtime_r(&t, &local)) return; // past any year a calendar holds
    char buf[64];
    char* p = buf;
    // Writes the sign first and then zero-pads the digits to `width`: put(7, 2) gives "07" and
    // put(-5, 4) gives "-0005".
    auto put = [&p](long long n, int width) {
        if (n < 0) {
            *p++ = '-';
            n = -n;
        }
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, n);
        for (auto len = r.ptr - digits; len < width; ++len) *p++ = '0';
        p = std::copy(digits, r.ptr, p);
    };
    // tm_year counts from 1900 and tm_mon from 0. The long long addition keeps a large tm_year
    // from overflowing int.
    put(local.tm_year + 1900LL, 4);
    *p++ = '-';
    put(local.tm_mon + 1, 2);
    *p++ = '-';
    put(local.tm_mday, 2);
    *p++ = 'T';
    put(local.tm_hour, 2);
    *p++ = ':';
    put(local.tm_min, 2);
    *p++ = ':';
    put(local.tm_sec, 2);
    // tm_gmtoff is in seconds east of UTC: 3600 gives "+01:00", and -19800 gives "-05:30".
    long offset = local.tm_gmtoff;
    *p++ = offset < 0 ? '-' : '+';
    offset = std::abs(offset);
    put(offset / 3600, 2);
    *p++ = ':';
    put(offset / 60 % 60, 2);
    if (offset % 60) { // a local mean time of old, to the second
        *p++ = ':';
        put(offset % 60, 2);
    }
    out.append(buf, size_t(p - buf));
}

namespace {
QDateTime localTime(std::int64_t time) {
    return QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
}
const QLocale& systemLocale() {
    // QLocale::system() is used rather than the default-constructed QLocale the grouping locales
    // start from.
    static const QLocale loc = QLocale::system();
    return loc;
}
} // namespace

QString shortTimeText(std::int64_t time) {
    if (time == kNoTime) return QString();
    return systemLocale().toString(localTime(time), QLocale::ShortFormat);
}

QString longTimeText(std::int64_t time) {
    if (time == kNoTime) return QString();
    const QDateTime t = localTime(time);
    if (!t.isValid()) return QString();
    std::string iso;
    appendIsoTime(time, iso);
    // The time of day and offset as the ISO text has them: "14:05:09+01:00".
    const size_t at = iso.find('T');
    const QString clock =
        at == std::string::npos ? QString() : QString::fromLatin1(iso.substr(at + 1));
    return systemLocale().toString(t.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           clock.left(8) + QLatin1Char(' ') + clock.mid(8);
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

// The rows are in enumerator order, because columnSpec indexes this table by int(c).
const ColumnSpec kColumnSpecs[] = {
    {Column::Name, "File Name", kLeft, SortKey::Name, "name", "name", false},
    {Column::Type, "Type", Qt::AlignCenter, SortKey::Few, "type", "type", false},
    {Column::Path, "Path", kLeft, SortKey::Few, "folder", "folder", false},
    {Column::Size, "Size", kRight, SortKey::Text, nullptr, nullptr, true},
    {Column::SizeBytes, "", kLeft, SortKey::Number, "size", "size", true},
    {Column::Modified, "Modified", kLeft, SortKey::Text, nullptr, nullptr, false},
    {Column::ModifiedTime, "", kLeft, SortKey::Number, nullptr, nullptr, true},
    {Column::Line, "Line", kLeft, SortKey::Text, nullptr, nullptr, false},
    {Column::FullPath, "", kLeft, SortKey::Text, "full path", "path", false},
    {Column::ModifiedIso, "", kLeft, SortKey::Number, "modified", "modified", false},
};
// This checks only the count of rows, not their order.
static_assert(std::size(kColumnSpecs) == size_t(Column::ModifiedIso) + 1);

ResultFields ResultFields::of(const ResultStore& store, ResultStore::Index i) {
    return {store.name(i),      store.folderPathCached(store.folder(i)),
            store.size(i),      store.isFolder(i),
            store.sizeKnown(i), store.lineNumber(i),
            store.line(i),      store.modified(i)};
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
    // Cuts the root's byte length off the folder. With root "/home/ann/" and folder
    // "/home/ann/src/" this gives "/.../src/". A folder shorter than the root leaves only the
    // marker.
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
        // A folder, or a file whose size is unknown, gets an empty cell; a size of 0 is empty too,
        // through sizeCellText.
        if (hasSize(r)) out += sizeCellText(r.size).toStdString();
        break;
    case Column::SizeBytes:
        // Plain digits without grouping, and unlike Size, 0 is written as "0".
        if (hasSize(r)) appendNumber(r.size, out);
        break;
    case Column::Modified:
        out += shortTimeText(r.modified).toStdString();
        break;
    case Column::ModifiedTime:
        if (r.modified != kNoTime) out += std::to_string(r.modified);
        break;
    case Column::Line:
        out += r.line;
        break;
    case Column::FullPath:
        // The folder ends in "/", so joining the two gives the whole path.
        out += r.folder;
        out += r.name;
        break;
    case Column::ModifiedIso:
        appendIsoTime(r.modified, out);
        break;
    }
}

QString ResultTexts::toolTip(Column c, const ResultFields& r) {
    // The line's number, and the line whole (a cell may cut it short).
    if (c == Column::Line) return lineToolTip(r);
    return c == Column::Modified ? longTimeText(r.modified) : QString();
}

QString ResultTexts::cell(Column c, const ResultFields& r) const {
    // A name needs no formatting, so it is decoded straight from the field without a copy.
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
    // Only the Path heading changes, and only when paths are abbreviated, naming the root they are
    // shortened from.
    return c == Column::Path && m_abbreviate ? h + QStringLiteral(": ") + m_root : h;
}

bool cellNumber(Column c, const ResultFields& r, double& value) {
    switch (c) {
    case Column::SizeBytes:
        // `value` is set even when the cell is empty, so callers must go by the return value.
        value = double(r.size);
        return hasSize(r);
    case Column::ModifiedTime:
    case Column::ModifiedIso:
        value = double(r.modified);
        return r.modified != kNoTime;
    default:
        return false;
    }
}

QString fileNodeText(const ResultFields& r) {
    // An unknown size is shown as 0, so only the unit " b  " comes before the name.
    return sizeNodeText(r.sizeKnown ? r.size : 0) +
           decodeName(r.name.data(), qsizetype(r.name.size()));
}

QString folderNodeText(std::string_view name, std::int64_t count) {
    QString t = decodeName(name.data(), qsizetype(name.size()));
    // A negative count means the count is left off.
    if (count >= 0) t += QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
    return t;
}

QString lineToolTip(const ResultFields& r) {
    // A line number of 0 or less gives an empty tooltip.
    if (r.lineNumber <= 0) return QString();
    return QStringLiteral("Line ") + groupedNumber(r.lineNumber) + QStringLiteral(": ") +
           decodeName(r.line.data(), qsizetype(r.line.size()));
}

} // namespace pelto
