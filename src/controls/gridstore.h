// The grid's rows and the model its view reads: private to the grid's
// sources (grid.cpp, gridinput.cpp).
#pragma once

#include "controls/arena.h"
#include "controls/grid.h"
#include "engine/resultsort.h"

#include <QAbstractTableModel>
#include <unordered_map>
#include <vector>

namespace pelto {

inline constexpr int kRowTwips = kRowHeightShown;
inline constexpr Qt::Alignment kGridLeft = Qt::AlignLeft | Qt::AlignVCenter;

// The rows of the grid, and what of them the view knows. Each data row is
// one 32-bit reference in the grid's order: a row of its own texts (kept in
// a table, their characters in an arena; a cell that repeats the cell above
// it shares its text), or a record of the result store, whose texts are made
// when asked for. Sorting and hiding move and mark only the references.
//
// The view sees only the rows that are shown. While painting is stopped,
// rows appended are announced when it resumes; anything else that changes
// rows (a sort, hiding, dropping) resets the view once, when it next may.
class GridStore : public QAbstractTableModel {
public:
    // Bit 31: the row is hidden. Bit 30: a row of texts, whose index in
    // m_textRows the low bits give; else a record, less m_base.
    using Ref = quint32;
    static constexpr Ref kHidden = 0x80000000u, kText = 0x40000000u, kIndex = 0x3FFFFFFFu;
    static_assert(kIndex == ResultSort::kPositionBits);
    static constexpr Ref kBlank = kText | kIndex; // a row whose cells are all empty
    struct TextRow {
        StrRef cells[Grid::kCols];
        quint8 colour[Grid::kCols] = {};
    };

    explicit GridStore(Grid* grid) : m_grid(grid) {
        m_palette.push_back(kWindowBackground);
        m_palette.push_back(kFolderRowBackColor);
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_viewCount);
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : Grid::kCols;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return QVariant();
        const size_t r = dataIndexOfViewRow(index.row());
        if (r >= m_rows.size()) return QVariant();
        const int c = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return text(r, c);
        case Qt::ToolTipRole: {
            // The size cell keeps its digits; its tip reads as a person would.
            if (gridColumn(c) == Column::Size) return sizeTip(r);
            // A record's time shows whole in its tip.
            const Ref ref = m_rows[r];
            if (isText(ref)) return QVariant();
            const QString tip =
                ResultTexts::toolTip(gridColumn(c), ResultFields::of(*m_source, recordOf(ref)));
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case Qt::TextAlignmentRole:
            return int(m_align[c]);
        case Qt::BackgroundRole: {
            const quint8 k = colourIndex(r, c);
            if (k == 0) return QVariant();
            return QBrush(shownBackColour(toQColor(m_palette[k], Qt::white), m_grid->palette()));
        }
        case Qt::ForegroundRole: // dark text on a light colour, the palette's own on a dark shade
            return colourIndex(r, c) == 0 || isDarkPalette(m_grid->palette()) ? QVariant()
                                                                              : QBrush(Qt::black);
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= Grid::kCols) return QVariant();
        if (role == Qt::DisplayRole) return m_grid->headingShown(section, m_header[section]);
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) return m_header[section];
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // ---- rows
    static bool isText(Ref r) { return r & kText; }
    static bool isHidden(Ref r) { return r & kHidden; }
    ResultStore::Index recordOf(Ref r) const { return m_base + ResultStore::Index(r & kIndex); }
    const TextRow* textRow(Ref r) const {
        if (!isText(r) || (r & kIndex) == kIndex) return nullptr;
        return &m_textRows[r & kIndex];
    }
    // A cell's text: a view of the row's own text, or of `scratch`, where a
    // record's text is made.
    QStringView cell(size_t r, int c, QString& scratch) const {
        const Ref ref = m_rows[r];
        if (!isText(ref)) {
            scratch = m_texts.cell(*m_source, recordOf(ref), gridColumn(c));
            return scratch;
        }
        const TextRow* t = textRow(ref);
        return t ? m_arena.view(t->cells[c]) : QStringView();
    }
    // "46.9 Kb", as the results tree writes sizes; nothing for a folder or a
    // size unknown.
    QVariant sizeTip(size_t r) const {
        const Ref ref = m_rows[r];
        std::uint64_t size = 0;
        if (!isText(ref)) {
            const ResultStore::Index rec = recordOf(ref);
            if (m_source->isFolder(rec) || !m_source->sizeKnown(rec)) return QVariant();
            size = m_source->size(rec);
        } else {
            // A row of plain texts has only its bytes column to tell.
            bool ok = false;
            size = text(r, int(Column::SizeBytes)).toULongLong(&ok);
            if (!ok) return QVariant();
        }
        return size == 0 ? QStringLiteral("0 b") : sizeNodeText(size).trimmed();
    }
    QString text(size_t r, int c) const {
        const Ref ref = m_rows[r];
        if (!isText(ref)) return m_texts.cell(*m_source, recordOf(ref), gridColumn(c));
        const TextRow* t = textRow(ref);
        return t ? m_arena.view(t->cells[c]).toString() : QString();
    }
    quint8 colourIndex(size_t r, int c) const {
        const Ref ref = m_rows[r];
        if (!isText(ref))
            return !hiddenInGrid(gridColumn(c)) && m_source->isFolder(recordOf(ref)) ? kFolderColour
                                                                                     : 0;
        const TextRow* t = textRow(ref);
        return t ? t->colour[c] : 0;
    }
    // Gives a row texts of its own (a record's row keeps its record).
    TextRow& ownTexts(size_t r) {
        const Ref ref = m_rows[r];
        if (isText(ref) && (ref & kIndex) != kIndex) return m_textRows[ref & kIndex];
        if (m_textRows.size() >= size_t(kIndex))
            throw ControlError(ErrOutOfMemory, QStringLiteral("Out of memory"));
        TextRow t;
        if (!isText(ref)) {
            const ResultStore::Index rec = recordOf(ref);
            for (int c = 0; c < Grid::kCols; ++c) {
                t.cells[c] = m_arena.add(m_texts.cell(*m_source, rec, gridColumn(c)));
                t.colour[c] = colourIndex(r, c);
            }
            m_recordOfText[quint32(m_textRows.size())] = rec;
        }
        m_textRows.push_back(t);
        m_rows[r] = (ref & kHidden) | kText | Ref(m_textRows.size() - 1);
        return m_textRows.back();
    }

    bool frozen() const { return m_grid->frozen(); }
    size_t dataIndexOfViewRow(qint64 v) const {
        return m_mapped ? size_t(m_map[size_t(v)]) : size_t(v);
    }

    quint8 paletteIndex(Colour c) {
        for (size_t i = 0; i < m_palette.size(); ++i)
            if (m_palette[i] == c) return quint8(i);
        if (m_palette.size() >= 255) return 0;
        m_palette.push_back(c);
        return quint8(m_palette.size() - 1);
    }

    StrRef store(int col, QStringView text) {
        if (text.isEmpty()) return StrRef();
        if (!m_textRows.empty()) {
            const StrRef above = m_textRows.back().cells[col];
            if (m_arena.view(above) == text) return above;
        }
        return m_arena.add(text);
    }

    void checkRoom(qint64 more) const {
        if (qint64(m_rows.size()) + more > Grid::kMaxDataRows ||
            qint64(m_textRows.size()) + 1 >= qint64(kIndex))
            throw ControlError(ErrOutOfMemory, QStringLiteral("Out of memory"));
    }

    void append(const QStringView* cells, int count) {
        checkRoom(1);
        TextRow rec;
        for (int c = 0; c < Grid::kCols && c < count; ++c) rec.cells[c] = store(c, cells[c]);
        m_textRows.push_back(rec);
        pushRow(kText | Ref(m_textRows.size() - 1));
        appended();
    }
    void pushRow(Ref ref) {
        m_rows.push_back(ref);
        if (m_mapped) m_map.push_back(quint32(m_rows.size() - 1));
    }
    qint64 shownCount() const { return m_mapped ? qint64(m_map.size()) : qint64(m_rows.size()); }
    // Announces rows just appended, unless the view must wait for them.
    void appended() {
        const qint64 shown = shownCount();
        if (frozen() || m_resetPending || shown <= m_viewCount) return;
        beginInsertRows(QModelIndex(), int(m_viewCount), int(shown - 1));
        m_viewCount = shown;
        endInsertRows();
    }

    // Brings the view up to date: announces appended rows, or resets it.
    void flush() {
        if (m_resetPending) {
            beginResetModel();
            rebuildMap();
            m_viewCount = shownCount();
            m_resetPending = false;
            endResetModel();
            return;
        }
        const qint64 shown = shownCount();
        if (shown > m_viewCount) {
            beginInsertRows(QModelIndex(), int(m_viewCount), int(shown - 1));
            m_viewCount = shown;
            endInsertRows();
        }
    }
    void requestReset() {
        m_resetPending = true;
        if (!frozen()) flush();
    }
    void rebuildMap() {
        m_map.clear();
        if (m_hiddenCount == 0) {
            m_mapped = false;
            std::vector<quint32>().swap(m_map);
            return;
        }
        m_mapped = true;
        m_map.reserve(m_rows.size() - size_t(m_hiddenCount));
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (!isHidden(m_rows[i])) m_map.push_back(quint32(i));
    }
    void dropTexts() {
        m_textRows.clear();
        m_arena.clear();
        m_recordOfText.clear();
    }

    // Grid row of a view row, and back (-1 when the row is hidden).
    qint64 gridRowOfViewRow(qint64 v) const { return qint64(dataIndexOfViewRow(v)) + 1; }
    qint64 viewRowOfGridRow(qint64 row) const {
        if (row < 1 || row > qint64(m_rows.size())) return -1;
        const quint32 d = quint32(row - 1);
        if (!m_mapped) return qint64(d) < m_viewCount ? qint64(d) : -1;
        auto it = std::lower_bound(m_map.begin(), m_map.end(), d);
        if (it == m_map.end() || *it != d) return -1;
        const qint64 v = it - m_map.begin();
        return v < m_viewCount ? v : -1;
    }

    void sort(int col, bool ascending);
    // True when every row is a record's, so a ResultSort can sort them.
    bool recordsOnly() const {
        if (!m_source) return false;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (isText(m_rows[i])) return false;
        return true;
    }
    // Puts row order[i] at i.
    void applyOrder(const std::vector<quint32>& order);

    static constexpr quint8 kFolderColour = 1; // m_palette[1]
    Grid* m_grid;
    ChunkedVector<Ref> m_rows;
    ChunkedVector<TextRow> m_textRows;
    Arena m_arena;
    std::unordered_map<quint32, ResultStore::Index> m_recordOfText; // rows given own texts
    const ResultStore* m_source = nullptr;
    ResultTexts m_texts;
    ResultStore::Index m_base = 0;
    mutable QString m_scratch[4]; // cellText's texts of records' rows
    mutable unsigned m_nextScratch = 0;
    QString m_header[Grid::kCols];
    quint8 m_headerColour[Grid::kCols] = {};
    Qt::Alignment m_align[Grid::kCols] = {kGridLeft, kGridLeft, kGridLeft, kGridLeft,
                                          kGridLeft, kGridLeft, kGridLeft, kGridLeft};
    std::vector<Colour> m_palette;
    std::vector<quint32> m_map;
    bool m_mapped = false;
    qint64 m_hiddenCount = 0;
    qint64 m_viewCount = 0;
    bool m_resetPending = false;
};

} // namespace pelto
