#include "window/desktop.h"

#include "platform/platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace pelto {

namespace {
OpenHook& openHook() {
    static OpenHook hook;
    return hook;
}
} // namespace

void setOpenHook(OpenHook hook) {
    openHook() = std::move(hook);
}

bool openWithDesktop(const QString& path, bool asFolder) {
    if (auto& hook = openHook()) return hook(path, asFolder);
    // The URL carries the name's own bytes, percent-encoded, so a name that is
    // not valid UTF-8 still names the right file.
    const QByteArray bytes = encodeName(path);
    const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void installMessageBox() {
    setMessageHook([](const QString& text, const QString& title) {
        QMessageBox box(QMessageBox::NoIcon,
                        title.isEmpty() ? QApplication::applicationDisplayName() : title, text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

} // namespace pelto
