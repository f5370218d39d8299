// The notification-area icon and the window's hiding to it and coming back;
// its menu (Restore, Exit); and the half-second timer, which records whether
// the window is in front and follows the notification area as it comes and
// goes.
//
// The window hides only while the icon shows, since nothing else could bring
// it back: without a notification area, minimising only minimises, "Exit to
// Tray" is greyed and the close box ends Pelto.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QWidget;

namespace pelto {

class FolderTree;
struct MainControls;

class Tray : public QObject {
    Q_OBJECT
public:
    // `folders`: while its New Link dialog is open, the icon's clicks do nothing.
    Tray(QWidget& window, MainControls& controls, const FolderTree& folders);
    ~Tray() override;

    // Whether the desktop has a notification area now. Tests stand in for
    // the desktop with a hook of their own; null asks the desktop.
    static void setNotificationAreaHook(std::function<bool()> hook);
    static bool notificationAreaAvailable();

    // Start-up: the icon, with its tip and menu, where the desktop has a
    // notification area; "Exit to Tray" greyed where it has none.
    void addIcon();
    // Shut-down: the icon goes, and no longer follows the notification area.
    void removeIcon();
    // Whether the icon shows, so that a hidden window can be brought back.
    bool iconShown() const { return m_icon != nullptr; }
    // Looks at the notification area again: one that appeared gets the icon
    // and makes "Exit to Tray" available; one that went away takes the icon
    // with it, brings back a hidden window and greys "Exit to Tray".
    void followNotificationArea();
    // Whether the window may hide now: only while the icon shows.
    bool canHideWindow();

    // The window's state changed: minimised, it lives in the notification area.
    void Form_Resize();
    // A click on the icon: the left button (Trigger) hides the window or
    // brings it back, the right one (Context) shows the icon's menu.
    void TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason);
    void mPopRestore_Click();
    void mPopExit_Click();
    void Timer1_Timer();

    // Whether the tray menu's Exit (or Ctrl+Q) asked the window to end.
    bool exitRequested() const { return m_exitRequested; }
    // Whether the window was in front at the last tick.
    bool wasForeground() const { return m_wasForeground; }

private:
    void showIcon();
    void showExitToTray(bool available);

    QWidget& m_window;
    MainControls& m_ui;
    const FolderTree& m_folders;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_started = false; // between addIcon and removeIcon
    bool m_exitRequested = false;
    bool m_wasForeground = false;
};

} // namespace pelto
