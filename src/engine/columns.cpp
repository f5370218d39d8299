#include "engine/columns.h"

#include "platform/platform.h"

#include <QLocale>
#include <cmath>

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

QString elapsedText(std::int64_t ms) {
    return groupingLocale().toString(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" seconds");
}

QString ResultTexts::pathCell(std::string_view folderPath) const {
    const QString path = decodeName(folderPath.data(), qsizetype(folderPath.size()));
    return abbreviate ? QStringLiteral("/.../") + path.mid(searchRoot.size()) : path;
}

QString ResultTexts::cell(const ResultStore& store, ResultStore::Index i, int col) const {
    switch (col) {
    case 0: {
        const std::string_view n = store.name(i);
        return decodeName(n.data(), qsizetype(n.size()));
    }
    case 1: {
        if (store.isFolder(i)) return QStringLiteral("[Dir]");
        const std::string_view n = store.name(i);
        return FileExtension(decodeName(n.data(), qsizetype(n.size())));
    }
    case 2:
        return pathCell(store.folderPathCached(store.folder(i)));
    case 3:
        return store.isFolder(i) || !store.sizeKnown(i) ? QString() : sizeCellText(store.size(i));
    case 4:
        return store.isFolder(i) || !store.sizeKnown(i) ? QString()
                                                        : QString::number(store.size(i));
    default:
        return QString();
    }
}

} // namespace pelto
