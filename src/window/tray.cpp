#include "window/tray.h"

#include "window/codes.h"
#include "window/foldertree.h"
#include "window/maincontrols.h"
#include "window/module1.h"

#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace pelto {

namespace {
int g_trayAvailable = -1;
} // namespace

void Tray::setTrayAvailable(int available) {
    g_trayAvailable = available;
}

bool Tray::trayAvailable() {
    if (g_trayAvailable >= 0) return g_trayAvailable > 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

Tray::Tray(QWidget& window, MainControls& controls, const FolderTree& folders)
    : m_window(window), m_ui(controls), m_folders(folders) {}

Tray::~Tray() {
    removeIcon();
}

void Tray::addIcon() {
    if (!trayAvailable() || Module1::trayIcon) return;
    Module1::trayIcon = new QSystemTrayIcon(m_window.windowIcon());
    Module1::trayIcon->setToolTip(QStringLiteral("Pelto"));
    Module1::trayIcon->setContextMenu(m_ui.mPopupSys);
    connect(Module1::trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger) MouseMove(0, 0, kTrayLeftButtonUp, 0);
                if (r == QSystemTrayIcon::Context) MouseMove(0, 0, kTrayRightButtonUp, 0);
            });
    Module1::trayIcon->show();
}

void Tray::removeIcon() {
    if (!Module1::trayIcon) return;
    Module1::trayIcon->hide();
    delete Module1::trayIcon;
    Module1::trayIcon = nullptr;
}

void Tray::Form_Resize() {
    // Minimised, the window lives in the notification area. Without one it
    // stays a minimised window, so that it can always be brought back.
    if ((m_window.windowState() & Qt::WindowMinimized) && trayAvailable() && Module1::trayIcon)
        m_window.hide();
}

void Tray::MouseMove(int, int, int x, int y) {
    if (y != 0 || m_folders.newLinkOpen()) return;
    QWidget& f = m_window;
    const int code = x;
    if (code == kTrayLeftButtonUp) {
        if ((f.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) || !f.isVisible() ||
            !m_wasForeground)
            mPopRestore_Click();
        else
            f.setWindowState(f.windowState() | Qt::WindowMinimized);
    } else if (code == kTrayRightButtonUp) {
        f.raise();
        f.activateWindow();
        // The desktop shows the icon's menu itself where it can.
        if (!Module1::trayIcon || !Module1::trayIcon->contextMenu()) m_ui.popupMenu(m_ui.mPopupSys);
    }
}

void Tray::mPopRestore_Click() {
    QWidget& f = m_window;
    f.setWindowState(f.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    f.show();
    f.raise();
    f.activateWindow();
    if (m_ui.TextAND->isEnabled()) m_ui.TextAND->setFocus(Qt::OtherFocusReason);
}

void Tray::mPopExit_Click() {
    m_exitRequested = true;
    m_window.close();
}

void Tray::Timer1_Timer() {
    // There is no taskbar window to tell apart here: every tick records.
    m_wasForeground = m_ui.isForeground();
    Q_EMIT ticked(); // filter mode re-tests the grid if it has pending changes
}

} // namespace pelto
