#include "window/layout.h"

#include "controls/common.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "window/checkbox.h"
#include "window/maincontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pelto {

QFont makeFont(const char* family, double points, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points * twipsScale());
    f.setBold(bold);
    return f;
}

namespace {
double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background) {
    if (luminance(background) >= 0.18) return colour; // a light background
    const QColor hsl = colour.toHsl();
    QColor c = colour;
    int l = hsl.lightness();
    while (contrastRatio(c, background) < 4.5 && l < 255) {
        l = std::min(l + 5, 255);
        c = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), l);
    }
    return c;
}

namespace {
std::function<QRect()> g_availableArea;
} // namespace

void setAvailableAreaHook(std::function<QRect()> hook) {
    g_availableArea = std::move(hook);
}

QRect availableArea() {
    if (g_availableArea) return g_availableArea();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

double fitScale(QSize design, QSize frame, QSize area) {
    if (design.isEmpty() || area.isEmpty()) return 1.0;
    const double sx = double(area.width() - frame.width()) / design.width();
    const double sy = double(area.height() - frame.height()) / design.height();
    return std::clamp(std::min(sx, sy), 0.25, 1.0);
}

void centreOnScreen(QWidget* w) {
    const QRect r = availableArea();
    if (r.isEmpty()) return;
    // The frame the window manager adds is known once the window is shown.
    const QSize frame = w->frameGeometry().size() - w->geometry().size();
    const QSize outer = w->size() + (frame.isValid() ? frame : QSize(0, 0));
    w->move(r.left() + (r.width() - outer.width()) / 2,
            r.top() + (r.height() - outer.height()) / 2);
}

// ---------------------------------------------------------------- arrangement

namespace {
int tx(int twips) {
    return twipsToPixelsX(twips);
}
int ty(int twips) {
    return twipsToPixelsY(twips);
}

// The designed places, in twips: the folder tree 6975 wide, the options frame
// at 7080 and 2775 high, the results tree at 8160. Inside the frame: labels
// at 120 (735 wide), boxes at 960 on rows 600 apart, the check boxes at 4560,
// the "?" button at 6480, 120 from the frame's right edge.
constexpr int kTreeWidth = 6975, kOptionsLeft = 7080, kTopHeight = 2775, kResultsLeft = 8160;
constexpr int kMargin = 120, kLabelWidth = 735, kBoxLeft = 960, kRowGap = 225;
constexpr int kChecksLeft = 4560, kBoxesRight = 4335, kRightWidth = 6735 - 4560;
constexpr int kButtonWidth = 1455, kButtonHeight = 375, kAboutSize = 255;
// Between the views, and between the top row and the views.
constexpr int kViewsHandle = 60;

// Watches the more criteria's frame for rows added or taken away.
class MoreCriteriaWatch : public QObject {
public:
    explicit MoreCriteriaWatch(MainControls& c) : QObject(c.FrameMoreCriteria), m_c(c) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
            QMetaObject::invokeMethod(
                this, [this] { updateMoreCriteria(m_c); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, e);
    }

private:
    MainControls& m_c;
};

void openMoreCriteria(MainControls& c, bool open) {
    c.CommandMoreCriteria->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (c.FrameMoreCriteria->isVisibleTo(c.FrameOptions) == open) return;
    // The top row grows or shrinks by what the rows take; the views give or
    // take the difference.
    // (Activating the frame's layout brings its rows' hints up to date.)
    c.FrameOptions->layout()->activate();
    const int before = c.FrameOptions->sizeHint().height();
    c.FrameMoreCriteria->setVisible(open);
    c.FrameOptions->layout()->activate();
    const int delta = c.FrameOptions->sizeHint().height() - before;
    QList<int> sizes = c.SplitterMain->sizes();
    if (sizes.size() == 2 && sizes[0] > 0) {
        sizes[0] += delta;
        sizes[1] -= delta;
        c.SplitterMain->setSizes(sizes);
    }
}
} // namespace

void arrangeMainWindow(QWidget* form, MainControls& c) {
    // The options frame: the criteria (a label and its box on each row) on
    // the left, growing with the frame; Search, Filter and the options on the
    // right.
    auto* criteria = new QGridLayout;
    criteria->setObjectName(QStringLiteral("LayoutCriteria"));
    criteria->setHorizontalSpacing(tx(kBoxLeft - kMargin - kLabelWidth));
    criteria->setVerticalSpacing(ty(kRowGap));
    criteria->setColumnMinimumWidth(0, tx(kLabelWidth));
    criteria->setColumnMinimumWidth(1, tx(kBoxesRight - kBoxLeft) / 2);
    criteria->setColumnStretch(1, 1);
    const std::pair<QLabel*, QLineEdit*> rows[] = {
        {c.LabelAnd, c.TextAND}, {c.LabelNot, c.TextNOT}, {c.LabelOr, c.TextOR}};
    for (int r = 0; r < 3; ++r) {
        criteria->addWidget(rows[r].first, r, 0);
        criteria->addWidget(rows[r].second, r, 1);
    }
    for (QLineEdit* box : {c.TextAND, c.TextNOT, c.TextOR, c.TextMin, c.TextMax})
        box->setMinimumHeight(ty(kButtonHeight));
    auto* bounds = new QHBoxLayout;
    bounds->setSpacing(tx(105));
    bounds->addWidget(c.TextMin, 1);
    bounds->addWidget(c.LabelBounds);
    bounds->addWidget(c.TextMax, 1);
    c.LabelBounds->setMinimumWidth(std::max(tx(975), c.LabelBounds->sizeHint().width()));
    c.TextMin->setMinimumWidth(tx(600));
    c.TextMax->setMinimumWidth(tx(600));
    criteria->addLayout(bounds, 3, 1);
    criteria->addWidget(c.CommandMoreCriteria, 4, 1, Qt::AlignLeft);
    criteria->addWidget(c.FrameMoreCriteria, 5, 0, 1, 2);
    criteria->setRowStretch(6, 1);
    c.LayoutMoreCriteria->setContentsMargins(0, 0, 0, 0);
    c.LayoutMoreCriteria->setHorizontalSpacing(criteria->horizontalSpacing());
    c.LayoutMoreCriteria->setVerticalSpacing(criteria->verticalSpacing());
    c.LayoutMoreCriteria->setColumnStretch(1, 1);
    // Row 0: the modification date, its range's days beside it.
    auto* range = new QHBoxLayout(c.FrameModifiedRange);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(tx(105));
    for (QWidget* w : std::initializer_list<QWidget*>{c.CheckModifiedFrom, c.DateModifiedFrom,
                                                      c.CheckModifiedTo, c.DateModifiedTo})
        range->addWidget(w);
    c.FrameModifiedRange->hide();
    auto* dates = new QHBoxLayout;
    dates->setSpacing(tx(105));
    dates->addWidget(c.ComboModified);
    dates->addWidget(c.FrameModifiedRange);
    dates->addStretch(1);
    c.LayoutMoreCriteria->addWidget(c.LabelModified, 0, 0);
    c.LayoutMoreCriteria->addLayout(dates, 0, 1);
    // The text inside files: the box, and under it how it is matched.
    c.TextContains->setMinimumHeight(ty(kButtonHeight));
    c.LayoutMoreCriteria->addWidget(c.LabelContains, 1, 0);
    c.LayoutMoreCriteria->addWidget(c.TextContains, 1, 1);
    auto* ticks = new QHBoxLayout;
    ticks->setSpacing(tx(kRowGap));
    for (QWidget* tick : {c.CheckMatchCase, c.CheckRegex, c.CheckBinary}) ticks->addWidget(tick);
    ticks->addStretch(1);
    c.LayoutMoreCriteria->addLayout(ticks, 2, 1);
    c.FrameMoreCriteria->hide();
    // The control shows from the first start when there are rows to open.
    c.CommandMoreCriteria->setVisible(c.LayoutMoreCriteria->count() > 0);
    c.CommandMoreCriteria->setCheckable(true);
    c.CommandMoreCriteria->setAutoRaise(true);
    c.CommandMoreCriteria->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    c.CommandMoreCriteria->setArrowType(Qt::RightArrow);
    QObject::connect(c.CommandMoreCriteria, &QToolButton::toggled, c.FrameMoreCriteria,
                     [&c](bool open) { openMoreCriteria(c, open); });
    c.FrameMoreCriteria->installEventFilter(new MoreCriteriaWatch(c));

    auto* right = new QGridLayout;
    right->setSpacing(0);
    right->setColumnMinimumWidth(0, tx(kRightWidth));
    for (QPushButton* b : {c.CommandBegin, c.CommandFilter})
        b->setMinimumSize(tx(kButtonWidth), ty(kButtonHeight));
    right->addWidget(c.CommandBegin, 0, 0, Qt::AlignRight);
    right->setRowMinimumHeight(1, ty(kRowGap));
    right->addWidget(c.CommandFilter, 2, 0, Qt::AlignRight);
    int row = 3;
    for (CheckBox* box :
         {c.CheckFindDir, c.CheckRecursive, c.CheckAbbr, c.CheckListFilesinGoodDirs, c.CheckHidden})
        right->addWidget(box, row++, 0);
    right->setRowMinimumHeight(row++, ty(60));
    auto* last = new QHBoxLayout;
    last->setSpacing(tx(105));
    last->addWidget(c.CheckMinTray, 1);
    c.CommandAbout->setFixedSize(tx(kAboutSize), ty(kAboutSize));
    last->addWidget(c.CommandAbout, 0, Qt::AlignBottom);
    right->addLayout(last, row++, 0);
    right->setRowStretch(row, 1);

    auto* frame = new QHBoxLayout(c.FrameOptions);
    // The frame's own border and caption take part of the designed margins.
    const QMargins own = c.FrameOptions->contentsMargins();
    frame->setContentsMargins(
        std::max(0, tx(kMargin) - own.left()), std::max(0, ty(240) - own.top()),
        std::max(0, tx(kMargin) - own.right()), std::max(0, ty(kMargin) - own.bottom()));
    frame->setSpacing(0);
    frame->addLayout(criteria, 1);
    // The boxes keep their width: a caption longer than the ticks' designed
    // column (a small scale, a wide font) takes what it needs from the gap.
    const int overflow = right->sizeHint().width() - tx(kRightWidth);
    frame->addSpacing(std::max(tx(kMargin) / 2, tx(kChecksLeft - kBoxesRight) - overflow));
    frame->addLayout(right, 0);

    // The window: the folder tree and the options above, the views below, the
    // status bar along the bottom edge.
    auto splitter = [form](const char* name, Qt::Orientation o, int handle) {
        auto* s = new QSplitter(o, form);
        s->setObjectName(QString::fromLatin1(name));
        s->setChildrenCollapsible(false);
        s->setHandleWidth(std::max(1, handle));
        return s;
    };
    c.SplitterTop = splitter("SplitterTop", Qt::Horizontal, tx(kOptionsLeft - kTreeWidth));
    c.SplitterTop->addWidget(c.TreeViewFolders);
    c.SplitterTop->addWidget(c.FrameOptions);
    c.SplitterResults = splitter("SplitterResults", Qt::Horizontal, tx(kViewsHandle));
    c.SplitterResults->addWidget(c.FileGrid);
    c.SplitterResults->addWidget(c.TreeViewResults);
    c.SplitterResults->setStretchFactor(0, 3);
    c.SplitterResults->setStretchFactor(1, 2);
    c.SplitterMain = splitter("SplitterMain", Qt::Vertical, ty(kViewsHandle));
    c.SplitterMain->addWidget(c.SplitterTop);
    c.SplitterMain->addWidget(c.SplitterResults);
    c.SplitterMain->setStretchFactor(0, 0);
    c.SplitterMain->setStretchFactor(1, 1);
    auto* window = new QVBoxLayout(form);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(c.SplitterMain, 1);
    // The status bar's panels may run past a narrow window: they do not
    // decide its width.
    c.statusBar->setFixedHeight(ty(375));
    c.statusBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    window->addWidget(c.statusBar);

    form->resize(tx(kFormWidthTwips), ty(kFormHeightTwips));
    updateMoreCriteria(c); // the rows the window has: CommandMoreCriteria takes its room
    window->activate();
    const int top = std::max(ty(kTopHeight), c.FrameOptions->sizeHint().height());
    c.SplitterMain->setSizes({top, c.SplitterMain->height() - top - ty(kViewsHandle)});
    const int tree = tx(kTreeWidth);
    c.SplitterTop->setSizes({tree, c.SplitterTop->width() - tree - c.SplitterTop->handleWidth()});
    const int grid = tx(kResultsLeft) - c.SplitterResults->handleWidth();
    c.SplitterResults->setSizes(
        {grid, c.SplitterResults->width() - grid - c.SplitterResults->handleWidth()});
}

void updateMoreCriteria(MainControls& c) {
    QGridLayout* more = c.LayoutMoreCriteria;
    bool rows = false;
    int labels = tx(kLabelWidth);
    for (QLabel* l : {c.LabelAnd, c.LabelNot, c.LabelOr})
        labels = std::max(labels, l->sizeHint().width());
    for (int i = 0; i < more->count(); ++i) {
        QWidget* w = more->itemAt(i)->widget();
        if (!w) continue;
        rows = true;
        int row, col, rowSpan, colSpan;
        more->getItemPosition(i, &row, &col, &rowSpan, &colSpan);
        if (col == 0 && colSpan == 1) labels = std::max(labels, w->sizeHint().width());
    }
    more->setColumnMinimumWidth(0, labels);
    if (auto* criteria = c.FrameOptions->findChild<QGridLayout*>(QStringLiteral("LayoutCriteria")))
        criteria->setColumnMinimumWidth(0, labels);
    if (!rows) c.CommandMoreCriteria->setChecked(false);
    c.CommandMoreCriteria->setVisible(rows);
    // The splitter above makes room for the frame's new height.
    c.FrameOptions->layout()->activate();
    c.FrameOptions->updateGeometry();
}

namespace {
// Follows the grid's width with Name and Path (see keepColumnsFilling).
class ColumnsFollowGrid : public QObject {
public:
    explicit ColumnsFollowGrid(Grid* grid)
        : QObject(grid), m_grid(grid), m_width(grid->viewport()->width()) {
        grid->viewport()->installEventFilter(this);
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
            if (!m_adjusting) m_taken = 0;
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) follow();
        return false;
    }

private:
    void follow() {
        const int width = m_grid->viewport()->width(), change = width - m_width;
        m_width = width;
        const int used = m_grid->horizontalHeader()->length();
        int by = 0; // pixels
        if (change > 0)
            by = std::max(0, std::min(change, width - used));
        else if (change < 0)
            by = -std::max(0, std::min({-change, m_taken, used - width}));
        if (by == 0) return;
        const int name = by * 3 / 7;
        m_adjusting = true;
        for (const auto& [col, px] : {std::pair{Column::Name, name}, {Column::Path, by - name}})
            m_grid->setColWidth(int(col), m_grid->ColWidth(int(col)) + pixelsToTwipsX(px));
        m_adjusting = false;
        m_taken += by;
    }

    Grid* m_grid;
    int m_width;     // the viewport's width last seen
    int m_taken = 0; // pixels Name and Path took since a width was last set otherwise
    bool m_adjusting = false;
};
} // namespace

void keepColumnsFilling(Grid* grid) {
    new ColumnsFollowGrid(grid);
}

namespace {
const QString kGeometry = QStringLiteral("Window/geometry");
const QString kMaximised = QStringLiteral("Window/maximized");
const QString kColumns = QStringLiteral("Grid/columnWidths");
// Apart from the others: the Line column is hidden but for a search of
// contents, and a file of an older Pelto reads as before.
const QString kLineColumn = QStringLiteral("Grid/lineWidth");
const QString kMore = QStringLiteral("Criteria/moreOpen");
QString splitterKey(const QSplitter* s) {
    return QStringLiteral("Splitters/") + s->objectName();
}

QString numbers(const QList<int>& values) {
    QStringList parts;
    for (int v : values) parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}
// `count` whole numbers from `min` to `max`, or none.
QList<int> numbers(const QVariant& text, int count, int min, int max) {
    const QStringList parts = text.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != count) return {};
    QList<int> values;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < min || v > max) return {};
        values << v;
    }
    return values;
}
// A width or height no screen has.
constexpr int kHuge = 100000;
// The grid's columns whose widths are kept, in order.
constexpr int kShownColumns[] = {int(Column::Name), int(Column::Type), int(Column::Path),
                                 int(Column::Size), int(Column::Modified)};
} // namespace

bool restoreWindowPlace(QWidget* form, const QString& path) {
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) return false;
    QRect r = s.value(kGeometry).toRect();
    if (!r.isValid() || r.width() > kHuge || r.height() > kHuge) return false;
    const QRect area = availableArea();
    if (!area.isEmpty()) r.setSize(r.size().boundedTo(area.size()));
    // The window goes back where it was if the top of its client area is on
    // the screen, with room to grab it; else only its size comes back.
    const QRect top(r.left() + 40, r.top(), std::max(1, r.width() - 80), 1);
    const bool placed = area.isEmpty() || area.intersects(top);
    if (placed)
        form->setGeometry(r); // the client area, the frame around it
    else
        form->resize(r.size());
    if (s.value(kMaximised).toBool())
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return placed;
}

int restoreArrangement(MainControls& c, const QString& path) {
    updateMoreCriteria(c);
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) return 0;
    if (c.CommandMoreCriteria->isVisibleTo(c.FrameOptions))
        c.CommandMoreCriteria->setChecked(s.value(kMore).toBool());
    for (QSplitter* sp : {c.SplitterMain, c.SplitterTop, c.SplitterResults}) {
        const QList<int> sizes = numbers(s.value(splitterKey(sp)), 2, 1, kHuge);
        if (!sizes.isEmpty()) sp->setSizes(sizes);
    }
    // Widths in twips; a column dragged to nothing comes back narrow, not
    // hidden, so that it can be dragged wider again.
    // Name, type, path, size and modified (a file from before the Modified
    // column has the first four).
    QList<int> widths = numbers(s.value(kColumns), 5, 0, kHuge);
    if (widths.isEmpty()) widths = numbers(s.value(kColumns), 4, 0, kHuge);
    for (int k = 0; k < widths.size(); ++k)
        c.FileGrid->setColWidth(kShownColumns[k], std::max(widths[k], 150));
    const QList<int> line = numbers(s.value(kLineColumn), 1, 0, kHuge);
    return line.isEmpty() ? 0 : std::max(line[0], 150);
}

bool saveArrangement(const QWidget* form, const MainControls& c, const QString& path,
                     int lineWidth) {
    QSettings s(path, QSettings::IniFormat);
    s.clear();
    s.setValue(kGeometry, form->normalGeometry());
    s.setValue(kMaximised, form->isMaximized());
    for (const QSplitter* sp : {c.SplitterMain, c.SplitterTop, c.SplitterResults})
        s.setValue(splitterKey(sp), numbers(sp->sizes()));
    QList<int> widths;
    for (const int col : kShownColumns) widths << c.FileGrid->ColWidth(col);
    s.setValue(kColumns, numbers(widths));
    if (lineWidth > 0) s.setValue(kLineColumn, lineWidth);
    s.setValue(kMore, c.CommandMoreCriteria->isChecked());
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace pelto
