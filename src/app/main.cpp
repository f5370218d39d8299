#include "app/formmain.h"
#include "controls/common.h"
#include "platform/desktop.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelto"));
    QApplication::setApplicationVersion(QStringLiteral(PELTO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelto"));
    QApplication::setWindowIcon(pelto::ImageList::windowIcons().picture(1));
    pelto::installMessageBox();
    pelto::FormMain form;
    form.Load();
    return app.exec();
}
