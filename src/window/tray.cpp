#include "window/tray.h"

#include "window/codes.h"
#include "window/foldertree.h"
#include "window/formmain.h"
#include "window/module1.h"
#include "window/resultviews.h"

#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>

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

Tray::Tray(FormMain& form) : m_form(form) {}

Tray::~Tray() {
    removeIcon();
}

void Tray::addIcon() {
    if (!trayAvailable() || Module1::trayIcon) return;
    Module1::trayIcon = new QSystemTrayIcon(m_form.windowIcon());
    Module1::trayIcon->setToolTip(QStringLiteral("Pelto"));
    Module1::trayIcon->setContextMenu(m_form.mPopupSys);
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
    if ((m_form.windowState() & Qt::WindowMinimized) && trayAvailable() && Module1::trayIcon)
        m_form.hide();
}

void Tray::MouseMove(int, int, int x, int y) {
    if (y != 0 || m_form.folders().newLinkOpen()) return;
    FormMain& f = m_form;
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
        if (!Module1::trayIcon || !Module1::trayIcon->contextMenu()) f.popupMenu(f.mPopupSys);
    }
}

void Tray::mPopRestore_Click() {
    FormMain& f = m_form;
    f.setWindowState(f.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    f.show();
    f.raise();
    f.activateWindow();
    if (f.TextAND->isEnabled()) f.TextAND->setFocus(Qt::OtherFocusReason);
}

void Tray::mPopExit_Click() {
    m_exitRequested = true;
    m_form.close();
}

void Tray::Timer1_Timer() {
    // There is no taskbar window to tell apart here: every tick records.
    m_wasForeground = m_form.isForeground();
    m_form.views().filterTick();
}

} // namespace pelto
