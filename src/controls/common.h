// What the tree, the grid, the image lists and the status bar share: colours
// as the program writes them, control errors, twips, the node pictures and
// the status bar.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QVector>
#include <stdexcept>

class QAbstractItemView;
class QLabel;
class QPalette;
class QWidget;

namespace pelto {

// A colour number: red + 256 * green + 65536 * blue. Numbers with the top
// bit set name the system's colours; kWindowBackground is the normal
// background of a list or tree, which a new node reads as its BackColor.
using Colour = quint32;
constexpr Colour RGB(int r, int g, int b) {
    return Colour(r & 0xFF) | Colour(g & 0xFF) << 8 | Colour(b & 0xFF) << 16;
}
constexpr Colour kWindowBackground = 0x80000005u;
QColor toQColor(Colour c, const QColor& systemDefault);
// A palette is dark when its Base is darker than mid-grey.
bool isDarkPalette(const QPalette& palette);
// A fixed light background as it shows on a palette: itself on a light one;
// on a dark one, a dark shade of the same hue, so the palette's own text
// reads on it and the row does not glare.
QColor shownBackColour(const QColor& designed, const QPalette& palette);

// Errors raised by the controls, with their numbers.
enum ControlErrorNumber {
    ErrElementNotFound = 35601, // no node has that key
    ErrKeyNotUnique = 35602,    // the key is already in the tree
    ErrInvalidKey = 35603,      // the text cannot serve as a key
    ErrOutOfMemory = 7,
    ErrSubscriptOutOfRange = 9,
    ErrInvalidPropertyValue = 380,
};
class ControlError : public std::runtime_error {
public:
    ControlError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number),
          m_description(description) {}
    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// 1440 twips to the inch: pixels = twips x logical DPI / 1440, times the
// layout's scale: 1, or less where the window must shrink to fit its screen.
void setTwipsScale(double scale);
double twipsScale();
int twipsToPixelsX(int twips);
int twipsToPixelsY(int twips);
int pixelsToTwipsX(int pixels);
int pixelsToTwipsY(int pixels);
// Places a widget by a rectangle given in twips.
void setTwipsGeometry(QWidget* w, int left, int top, int width, int height);

// The character code of a key press (13 for Enter, 27 for Esc, 8 for
// Backspace), or 0 for a key that types no character.
int keyAsciiOf(int key, const QString& text);

// What the grid and the trees share: painting stopped and resumed (the
// redraw switch; stops nest, and only the last resume paints), and the
// mouse pointer.
class ControlPainting {
public:
    // Stops (false) or resumes (true) painting; changes made meanwhile show
    // at the next paint.
    void setRedraw(bool on);
    bool redraw() const { return m_frozen == 0; }
    // The pointer over the control: Qt::ArrowCursor is the view's own.
    void setMousePointer(Qt::CursorShape pointer);
    Qt::CursorShape MousePointer() const { return m_mousePointer; }

protected:
    explicit ControlPainting(QAbstractItemView* view) : m_view(view) {}
    ~ControlPainting() = default;
    bool frozen() const { return m_frozen > 0; }
    // Tells the view what changed while painting was stopped; called as
    // painting resumes, before anything shows.
    virtual void catchUp() = 0;

private:
    QAbstractItemView* m_view;
    int m_frozen = 0;
    Qt::CursorShape m_mousePointer = Qt::ArrowCursor;
};

// Pictures by index, numbered from 1.
class ImageList {
public:
    int count() const { return int(m_images.size()); }
    void add(const QIcon& icon) { m_images.append(icon); }
    QIcon picture(int index) const; // a null icon for an index outside the list
    // The node pictures shared by both trees: 1 a file; 8 to 15 a folder
    // (+1 open, +2 persistent, +4 skip); 16 and 17 a folder that is a result.
    static const ImageList& nodePictures();
    // The window's icons: 1 normal, 2 and 3 alternating while a search runs.
    static const ImageList& windowIcons();

private:
    QVector<QIcon> m_images;
};

// A status bar of panels side by side along the bottom edge.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    int panelCount() const { return int(m_panels.size()); }
    void addPanel(); // Panels.Add
    // Panels(i), numbered from 1.
    int panelWidth(int i) const; // twips, as in force
    void setPanelWidth(int i, int twips);
    QString panelText(int i) const;
    // A panel's tooltip goes with its text: setting the text clears it.
    void setPanelText(int i, const QString& text);
    void setPanelToolTip(int i, const QString& text);
    QLabel* panelLabel(int i) const;

private:
    void checkIndex(int i) const;
    QVector<QLabel*> m_panels;
};

} // namespace pelto
