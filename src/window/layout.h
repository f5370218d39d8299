// Fonts and placement shared by the windows.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace pelto {

// A font by family, size in points and weight.
QFont makeFont(const char* family, double points, bool bold);

// The contrast ratio of two colours as WCAG 2 defines it: from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `colour` as it is drawn on `background`: unchanged on a light background;
// on a dark one, of the same hue, lightened until the contrast is at least
// 4.5:1.
QColor readableOn(const QColor& colour, const QColor& background);

// Moves a window to the middle of the primary screen's free area.
void centreOnScreen(QWidget* w);

} // namespace pelto
