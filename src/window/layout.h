// Fonts and placement shared by the windows, and the main window's
// arrangement: its layouts and splitters, and the arrangement the user left.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <functional>

class QWidget;

namespace pelto {

struct MainControls;
class Grid;

// The main window's designed client area, in twips: its size at the first start.
constexpr int kFormWidthTwips = 13980, kFormHeightTwips = 10215;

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

// ---- the main window's arrangement

// Puts the main window's controls, made but not placed, into layouts and
// splitters on `form`, and gives the window its designed size. At the first
// start every control has its designed place and size (at the layout's
// scale), or more where the desktop's fonts need it. As the window grows,
// the grid and the results tree take the room: the top row keeps its height,
// the boxes grow with the options frame. Check boxes and captions are never
// cut or overlaid: the window's minimum size is what they need.
void arrangeMainWindow(QWidget* form, MainControls& c);
// Shows CommandMoreCriteria while LayoutMoreCriteria holds rows, and lines
// their labels up with ALL, NONE and ANY. Runs by itself when a row's widget
// is added or taken away (at the next turn of the event loop).
void updateMoreCriteria(MainControls& c);

// From now on, as the grid grows, Name and Path take the room it gains (3 to
// 4, as at the first start) until its columns fill it; as it shrinks they
// give back what they took while the columns are wider than it. A width
// set otherwise (the user's drag, a restored arrangement) stays as given.
void keepColumnsFilling(Grid* grid);

// What the user left: the window's place and size and whether it was
// maximised, the three splitters, the grid's column widths, whether more
// criteria were open. Kept in an INI file of its own (`path`), replaced
// whole. A missing or damaged file, or a value that cannot be right, leaves
// the first start's arrangement for what it concerns.
// Before the window shows: its size and place, and maximised. Returns
// whether it was given a place (else it is to be centred).
bool restoreWindowPlace(QWidget* form, const QString& path);
// Once the window shows: the rest. Returns the width kept for the Line
// column (shown only for a search of contents), 0 for none.
int restoreArrangement(MainControls& c, const QString& path);
// `lineWidth`: the Line column's, shown or not. False when the file could
// not be written.
bool saveArrangement(const QWidget* form, const MainControls& c, const QString& path,
                     int lineWidth);

} // namespace pelto
