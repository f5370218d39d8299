/*
 * Makes one column's text for a result record: name, type, folder path, size text or byte count,
 * with any other column empty. Names and paths are decoded from the store's bytes.
 */
#include "controls/resulttexts.h"

#include "engine/walk.h"
#include "platform/platform.h"

namespace pelto {

QString ResultTexts::cell(const ResultStore& store, ResultStore::Index i, int col) const {
    switch (col) {
    case 0: {
        const std::string_view name = store.name(i);
        return decodeName(name.data(), qsizetype(name.size()));
    }
    case 1: {
        if (store.isFolder(i)) return QStringLiteral("[Dir]");
        // The bytes after the last "." decode as the text after it would.
        const std::string_view name = store.name(i);
        // The last dot picks the extension: "a.tar.gz" gives "gz"; no dot gives empty text.
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) return QString();
        return decodeName(name.data() + dot + 1, qsizetype(name.size() - dot - 1));
    }
    case 2: {
        const std::string& bytes = store.folderPathCached(store.folder(i));
        const QString path = decodeName(bytes.data(), qsizetype(bytes.size()));
        if (!abbreviate) return path;
        // Drops as many leading characters as searchRoot holds: root "/home/" and path "/home/a/"
        // give "/.../a/".
        return QStringLiteral("/.../") + path.mid(searchRoot.size());
    }
    case 3:
        // Folders and unread sizes leave both size columns empty.
        if (store.isFolder(i) || !store.sizeKnown(i)) return QString();
        return sizeCellText(store.size(i));
    case 4:
        if (store.isFolder(i) || !store.sizeKnown(i)) return QString();
        return QString::number(store.size(i));
    default:
        return QString();
    }
}

} // namespace pelto
