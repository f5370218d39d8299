// Fonts and placement shared by the windows.
#pragma once

#include <QFont>

class QWidget;

namespace pelto {

// A font by family, size in points and weight.
QFont makeFont(const char* family, double points, bool bold);

// Moves a window to the middle of the primary screen's free area.
void centreOnScreen(QWidget* w);

} // namespace pelto
