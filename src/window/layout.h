// Fonts and placement shared by the windows.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <functional>

class QWidget;

namespace pelto {

// A font by family, size in points (times the layout's scale) and weight.
QFont makeFont(const char* family, double points, bool bold);

// The contrast ratio of two colours as WCAG 2 defines it: from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `colour` as it is drawn on `background`: unchanged on a light background;
// on a dark one, of the same hue, lightened until the contrast is at least
// 4.5:1.
QColor readableOn(const QColor& colour, const QColor& background);

// The free area of the screen the windows open on (the primary screen's,
// less panels and docks). Tests may give one.
QRect availableArea();
void setAvailableAreaHook(std::function<QRect()> hook);
// The layout scale at which a window designed `design` pixels large, plus a
// frame of `frame` pixels that does not scale, fits `area`: at most 1.
double fitScale(QSize design, QSize frame, QSize area);

// Moves a window to the middle of the free area.
void centreOnScreen(QWidget* w);

} // namespace pelto
