#include "controls/common.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/desktop.h"
#include "window/formmain.h"

#include <QApplication>

namespace {
// A control error that no handler caught is shown, not allowed to end the
// program from inside the event loop.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const pelto::ControlError& e) {
            pelto::showMessage(QStringLiteral("Pelto met an error: ") + e.description());
            return false;
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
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
