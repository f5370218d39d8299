#include "window/tray.h"

#include "window/checkbox.h"
#include "window/foldertree.h"
#include "window/formhelp.h"
#include "window/maincontrols.h"

#include <QLineEdit>
#include <QMenu>
#include <QWidget>

namespace pelto {

namespace {
std::function<bool()> g_notificationArea;
} // namespace

void Tray::setNotificationAreaHook(std::function<bool()> hook) {
    g_notificationArea = std::move(hook);
}

bool Tray::notificationAreaAvailable() {
    return g_notificationArea ? g_notificationArea() : QSystemTrayIcon::isSystemTrayAvailable();
}

Tray::Tray(QWidget& window, MainControls& controls, const FolderTree& folders)
    : m_window(window), m_ui(controls), m_folders(folders) {}

Tray::~Tray() {
    removeIcon();
}

void Tray::addIcon() {
    m_started = true;
    followNotificationArea();
    // Greyed from the start where there is no notification area; its saved
    // tick is kept for a desktop that has one.
    if (!m_icon) showExitToTray(false);
}

void Tray::showIcon() {
    m_icon = std::make_unique<QSystemTrayIcon>(m_window.windowIcon(), this);
    m_icon->setToolTip(QStringLiteral("Pelto"));
    m_icon->setContextMenu(m_ui.mPopupSys);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &Tray::TrayIcon_Activated);
    m_icon->show();
}

void Tray::removeIcon() {
    m_started = false;
    if (!m_icon) return;
    m_icon->hide();
    m_icon.reset();
}

void Tray::showExitToTray(bool available) {
    // Enabled only while the other options are (not during a search).
    m_ui.CheckMinTray->setEnabled(available && m_ui.CheckFindDir->isEnabled());
    m_ui.CheckMinTray->setToolTip(
        available ? ruleOf(m_ui.CheckMinTray->objectName())
                  : QStringLiteral(
                        "This desktop has no notification area: closing the window ends Pelto."));
}

void Tray::followNotificationArea() {
    if (!m_started) return;
    const bool available = notificationAreaAvailable();
    if (available == iconShown()) return;
    if (available) {
        showIcon();
        showExitToTray(true);
        return;
    }
    m_icon->hide();
    m_icon.reset();
    showExitToTray(false);
    // Nothing else would bring a hidden window back.
    if (!m_window.isVisible()) mPopRestore_Click();
}

bool Tray::canHideWindow() {
    followNotificationArea();
    return iconShown();
}

void Tray::Form_Resize() {
    // Minimised, the window lives in the notification area. Without one it
    // stays a minimised window, so that it can always be brought back.
    if ((m_window.windowState() & Qt::WindowMinimized) && canHideWindow()) m_window.hide();
}

void Tray::TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason) {
    if (m_folders.newLinkOpen()) return;
    QWidget& f = m_window;
    if (reason == QSystemTrayIcon::Trigger) {
        if ((f.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) || !f.isVisible() ||
            !m_wasForeground)
            mPopRestore_Click();
        else
            f.setWindowState(f.windowState() | Qt::WindowMinimized);
    } else if (reason == QSystemTrayIcon::Context) {
        f.raise();
        f.activateWindow();
        // The desktop shows the icon's menu itself where it can.
        if (!m_icon || !m_icon->contextMenu()) m_ui.popupMenu(m_ui.mPopupSys);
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
    followNotificationArea();
    // There is no taskbar window to tell apart here: every tick records.
    m_wasForeground = m_ui.isForeground();
}

} // namespace pelto
