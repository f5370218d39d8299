/*
 * Builds the About dialog with a fixed size and laid out in twips, which setTwipsGeometry and
 * twipsToPixels convert to pixels. It is gold, with a framed program name and a version label
 * taken from PELTO_VERSION, and it is centred on the screen.
 */
#include "window/formabout.h"

#include "controls/common.h"
#include "window/codes.h"
#include "window/layout.h"

#include <QFrame>
#include <QLabel>

namespace pelto {

FormAbout::FormAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About Pelto"));
    // Title bar with a close button only, so there is no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ImageList::windowIcons().picture(kIconAtRest));
    setFixedSize(twipsToPixelsX(4335), twipsToPixelsY(1440));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(231, 190, 50));
    setPalette(pal);
    auto* box = new QFrame(this);
    setTwipsGeometry(box, 120, 120, 2535, 855);
    box->setStyleSheet(
        QStringLiteral("QFrame { border: 2px solid rgb(0, 0, 64); background: transparent; }"));
    LabelName = new QLabel(QStringLiteral("Pelto"), this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    // The name starts 120 twips further in than the frame but ends at the same right edge, 2655
    // twips.
    setTwipsGeometry(LabelName, 240, 120, 2415, 855);
    LabelName->setFont(makeFont("Tahoma", 36, true));
    LabelName->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128); background: transparent;"));
    // PELTO_VERSION must be a string literal for QStringLiteral to take it.
    LabelVersion = new QLabel(QStringLiteral("v") + QStringLiteral(PELTO_VERSION), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    setTwipsGeometry(LabelVersion, 2640, 120, 1695, 255);
    LabelVersion->setFont(makeFont("Arial", 12, true));
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelVersion->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    centreOnScreen(this);
}

} // namespace pelto
