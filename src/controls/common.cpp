/*
 * Holds the helpers the controls share. Colour numbers become QColors, and light backgrounds are
 * darkened on a dark palette. Twips convert to pixels through the primary screen's logical DPI
 * times one global scale. ControlPainting counts nested painting stops. The file and folder
 * pictures and the window icons are drawn by QPainter at several sizes. The status bar's panels
 * are QLabels, addressed from 1.
 */
#include "controls/common.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pelto {

QColor toQColor(Colour c, const QColor& systemDefault) {
    // With the top bit clear, the low byte is red, the next green and the third blue: RGB(255,
    // 128, 0) is 0x0080FF, which gives red 255, green 128, blue 0.
    if (c & 0x80000000u) return systemDefault;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Base).lightness() < 128;
}

QColor shownBackColour(const QColor& designed, const QPalette& palette) {
    // A dark designed colour (lightness under 128) is kept even on a dark palette. Otherwise, with
    // a Base of lightness 40, the shade gets lightness min(72, 110) = 72, and its saturation drops
    // to two fifths, so 200 becomes 80.
    if (!isDarkPalette(palette) || designed.lightness() < 128) return designed;
    const QColor hsl = designed.toHsl();
    const int lightness = std::min(palette.color(QPalette::Base).lightness() + 32, 110);
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation() * 2 / 5, lightness);
}

// ---------------------------------------------------------------- twips

namespace {
// One scale is shared by every conversion in both directions; only setTwipsScale changes it.
double g_twipsScale = 1.0;
double dpiX() {
    QScreen* s = QGuiApplication::primaryScreen();
    // With no primary screen, 96 DPI is assumed.
    return (s ? s->logicalDotsPerInchX() : 96.0) * g_twipsScale;
}
double dpiY() {
    QScreen* s = QGuiApplication::primaryScreen();
    return (s ? s->logicalDotsPerInchY() : 96.0) * g_twipsScale;
}
} // namespace

void setTwipsScale(double scale) {
    // A zero or negative scale falls back to 1, so the divisions in pixelsToTwips never divide by
    // zero.
    g_twipsScale = scale > 0 ? scale : 1.0;
}
double twipsScale() {
    return g_twipsScale;
}

int twipsToPixelsX(int twips) {
    // At 96 DPI and scale 1, 1440 twips gives 96 pixels; at scale 0.75 it gives 72.
    return int(std::lround(twips * dpiX() / 1440.0));
}
int twipsToPixelsY(int twips) {
    return int(std::lround(twips * dpiY() / 1440.0));
}
int pixelsToTwipsX(int pixels) {
    // The round trip can drift through rounding: 100 twips at 96 DPI is 6.67, so 7 pixels, which
    // reads back as 105 twips.
    return int(std::lround(pixels * 1440.0 / dpiX()));
}
int pixelsToTwipsY(int pixels) {
    return int(std::lround(pixels * 1440.0 / dpiY()));
}

void setTwipsGeometry(QWidget* w, int left, int top, int width, int height) {
    // Each value is rounded on its own, so the width is not right minus left rounded.
    w->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width),
                   twipsToPixelsY(height));
}

int keyAsciiOf(int key, const QString& text) {
    // These four keys get their codes whatever text they carry. Any other key gives the first
    // UTF-16 unit of its text, or 0 when it types nothing.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
    if (key == Qt::Key_Escape) return 27;
    if (key == Qt::Key_Backspace) return 8;
    if (key == Qt::Key_Tab) return 9;
    if (text.isEmpty()) return 0;
    return text.at(0).unicode();
}

// ---------------------------------------------------------------- painting

void ControlPainting::setRedraw(bool on) {
    if (!on) {
        // m_frozen counts the stops. Only the first one turns updates off.
        if (m_frozen++ == 0) m_view->setUpdatesEnabled(false);
        return;
    }
    // A resume with no stop pending is ignored, and inner resumes only count down. After two
    // stops, the first resume leaves 1 and returns; the second reaches 0 and goes on.
    if (m_frozen == 0 || --m_frozen > 0) return;
    // catchUp runs while updates are still off, so the view learns every change before the one
    // repaint.
    catchUp();
    m_view->setUpdatesEnabled(true);
    m_view->viewport()->update();
}

void ControlPainting::setMousePointer(Qt::CursorShape pointer) {
    m_mousePointer = pointer;
    // Unsetting the cursor lets the view fall back to the cursor it would have anyway, instead of
    // pinning an arrow on it.
    if (pointer == Qt::ArrowCursor)
        m_view->unsetCursor();
    else
        m_view->setCursor(pointer);
}

// ---------------------------------------------------------------- pictures

QIcon ImageList::picture(int index) const {
    // Numbered from 1: 0, a negative index or one past count() gives a null icon.
    if (index < 1 || index > m_images.size()) return QIcon();
    return m_images.at(index - 1);
}

namespace {

QPixmap canvas(int size) {
    QPixmap pm(size, size);
    // The background is transparent, so only the antialiased shapes show.
    pm.fill(Qt::transparent);
    return pm;
}

void drawPage(QPainter& p, int s) {
    // Every picture is laid out on a 16-unit grid; u is one unit in pixels, 2 at 32 px.
    const qreal u = s / 16.0;
    QPainterPath page;
    page.moveTo(3 * u, 1 * u);
    page.lineTo(10 * u, 1 * u);
    page.lineTo(13.5 * u, 4.5 * u);
    page.lineTo(13.5 * u, 15 * u);
    page.lineTo(3 * u, 15 * u);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 100, 120), u));
    p.setBrush(QColor(250, 251, 253));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(10 * u, 1 * u);
    fold.lineTo(10 * u, 4.5 * u);
    fold.lineTo(13.5 * u, 4.5 * u);
    p.setBrush(QColor(215, 222, 235));
    p.drawPath(fold);
    p.setPen(QPen(QColor(160, 170, 190), u));
    // Three text lines at y 7, 9 and 11.
    for (int y = 7; y <= 12; y += 2) p.drawLine(QPointF(5 * u, y * u), QPointF(11.5 * u, y * u));
}

// A folder, closed or open, in the given colour.
void drawFolder(QPainter& p, int s, bool open, const QColor& body) {
    const qreal u = s / 16.0;
    const QColor edge = body.darker(160);
    QPainterPath back;
    back.moveTo(1 * u, 3 * u);
    back.lineTo(6 * u, 3 * u);
    back.lineTo(7.5 * u, 4.5 * u);
    back.lineTo(15 * u, 4.5 * u);
    back.lineTo(15 * u, 14 * u);
    back.lineTo(1 * u, 14 * u);
    back.closeSubpath();
    p.setPen(QPen(edge, u));
    p.setBrush(body.darker(115));
    p.drawPath(back);
    // An open folder gets a slanted, lighter front panel; a closed one a flat rectangle in the
    // body colour.
    if (open) {
        QPainterPath front;
        front.moveTo(3 * u, 7 * u);
        front.lineTo(15.5 * u, 7 * u);
        front.lineTo(13.5 * u, 14 * u);
        front.lineTo(1 * u, 14 * u);
        front.closeSubpath();
        p.setBrush(body.lighter(115));
        p.drawPath(front);
    } else {
        p.setBrush(body);
        p.drawRect(QRectF(1 * u, 6 * u, 14 * u, 8 * u));
    }
}

// A small mark in the folder's lower right corner.
void drawBadge(QPainter& p, int s, const QColor& fill, int kind) {
    const qreal u = s / 16.0;
    // A 7-unit circle from 8.5 to 15.5, so it stays inside the 16-unit square.
    QRectF r(8.5 * u, 8.5 * u, 7 * u, 7 * u);
    p.setPen(QPen(Qt::white, u));
    p.setBrush(fill);
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, 1.4 * u, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    if (kind == 0) { // persistent: a pin head and its point
        p.drawLine(QPointF(c.x(), c.y() - 2 * u), QPointF(c.x(), c.y() + 2 * u));
        p.drawLine(QPointF(c.x() - 1.7 * u, c.y() - 1 * u),
                   QPointF(c.x() + 1.7 * u, c.y() - 1 * u));
    } else if (kind == 1) { // skip: a bar across
        p.drawLine(QPointF(c.x() - 2 * u, c.y()), QPointF(c.x() + 2 * u, c.y()));
    } else { // a result: a tick
        p.drawLine(QPointF(c.x() - 2 * u, c.y()), QPointF(c.x() - 0.5 * u, c.y() + 1.6 * u));
        p.drawLine(QPointF(c.x() - 0.5 * u, c.y() + 1.6 * u),
                   QPointF(c.x() + 2.2 * u, c.y() - 1.8 * u));
    }
}

QIcon makeIcon(const std::function<void(QPainter&, int)>& draw) {
    QIcon icon;
    // Each size is drawn afresh rather than scaled, and QIcon picks the closest one when shown.
    for (int s : {16, 24, 32, 48}) {
        QPixmap pm = canvas(s);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, s);
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon nodePicture(int index) {
    return makeIcon([index](QPainter& p, int s) {
        // Indexes below 8 are all the page picture.
        if (index < 8) {
            drawPage(p, s);
            return;
        }
        // 16 is a closed and 17 an open result folder: green, with a tick.
        if (index >= 16) {
            drawFolder(p, s, index & 1, QColor(120, 200, 120));
            drawBadge(p, s, QColor(30, 140, 60), 2);
            return;
        }
        // For 8 to 15, bit 0 of index minus 8 is open, bit 1 persistent and bit 2 skip. For 14,
        // bits is 6: a closed grey folder with a pin and a bar.
        const int bits = index - 8;
        const bool persistent = bits & 2, skip = bits & 4;
        drawFolder(p, s, bits & 1, skip ? QColor(200, 200, 200) : QColor(244, 200, 90));
        if (persistent && skip) {
            const qreal u = s / 16.0;
            p.save();
            // The pin badge moves 6 units left so it does not sit under the bar badge.
            p.translate(-6 * u, 0);
            drawBadge(p, s, QColor(40, 90, 200), 0);
            p.restore();
            drawBadge(p, s, QColor(200, 40, 40), 1);
        } else if (persistent) {
            drawBadge(p, s, QColor(40, 90, 200), 0);
        } else if (skip) {
            drawBadge(p, s, QColor(200, 40, 40), 1);
        }
    });
}

// The window icon: a folder under a magnifying glass whose lens changes
// colour while a search runs.
QIcon windowIcon(int index) {
    return makeIcon([index](QPainter& p, int s) {
        drawFolder(p, s, false, QColor(244, 200, 90));
        const qreal u = s / 16.0;
        // 1 is light blue, 2 green, and any other index orange. Index 3 also moves the glass 1.5
        // units left, so alternating 2 and 3 looks like motion.
        QColor lens = index == 1   ? QColor(200, 230, 255)
                      : index == 2 ? QColor(150, 255, 150)
                                   : QColor(255, 180, 120);
        const qreal shift = index == 3 ? -1.5 * u : 0;
        p.setPen(QPen(QColor(40, 40, 60), 2 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5 * u + shift, 10.5 * u), QPointF(15 * u + shift, 15 * u));
        p.setPen(QPen(QColor(40, 40, 60), 1.3 * u));
        p.setBrush(lens);
        p.drawEllipse(QRectF(4 * u + shift, 4 * u, 8 * u, 8 * u));
    });
}

} // namespace

const ImageList& ImageList::nodePictures() {
    // Built once, on the first call. QPixmap needs the application object, so the first call must
    // come after it exists.
    static const ImageList list = [] {
        ImageList l;
        // The list's position equals the index drawn, so picture(i) is nodePicture(i).
        for (int i = 1; i <= 17; ++i) l.add(nodePicture(i));
        return l;
    }();
    return list;
}

const ImageList& ImageList::windowIcons() {
    static const ImageList list = [] {
        ImageList l;
        for (int i = 1; i <= 3; ++i) l.add(windowIcon(i));
        return l;
    }();
    return list;
}

// ---------------------------------------------------------------- status bar

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    // The stretch goes in first; panels are inserted ahead of it, so they pack left and the
    // stretch fills the rest.
    layout->addStretch(1);
    addPanel();
}

void StatusBar::addPanel() {
    auto* label = new QLabel(this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // A new panel is one inch (1440 twips) wide.
    label->setFixedWidth(twipsToPixelsX(1440));
    // Named Panel1, Panel2, and so on, by its number.
    label->setObjectName(QStringLiteral("Panel%1").arg(m_panels.size() + 1));
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // Inserting at the panel count keeps the stretch last.
    layout->insertWidget(int(m_panels.size()), label);
    m_panels.append(label);
}

void StatusBar::checkIndex(int i) const {
    // Outside 1 to panelCount() this throws error 9.
    if (i < 1 || i > m_panels.size())
        throw ControlError(ErrSubscriptOutOfRange, QStringLiteral("Index out of bounds"));
}

int StatusBar::panelWidth(int i) const {
    checkIndex(i);
    // This is read back from the label's pixel width, so it is the rounded width in force, not the
    // twips last set.
    return pixelsToTwipsX(m_panels[i - 1]->width());
}

void StatusBar::setPanelWidth(int i, int twips) {
    checkIndex(i);
    // Negative widths become 0.
    m_panels[i - 1]->setFixedWidth(qMax(0, twipsToPixelsX(twips)));
}

QString StatusBar::panelText(int i) const {
    checkIndex(i);
    return m_panels[i - 1]->text();
}

void StatusBar::setPanelText(int i, const QString& text) {
    checkIndex(i);
    QLabel* l = m_panels[i - 1];
    l->setText(text);
    // A screen reader reads the panel by what it shows.
    l->setAccessibleName(text);
    // A tooltip set for an earlier text does not stay on the new one.
    l->setToolTip(QString());
}

void StatusBar::setPanelToolTip(int i, const QString& text) {
    checkIndex(i);
    m_panels[i - 1]->setToolTip(text);
}

QLabel* StatusBar::panelLabel(int i) const {
    checkIndex(i);
    // The label belongs to the status bar as its child.
    return m_panels[i - 1];
}

} // namespace pelto
