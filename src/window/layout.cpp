#include "window/layout.h"

#include "controls/common.h"

#include <QGuiApplication>
#include <QScreen>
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

} // namespace pelto
