// The notification-area icon and the window's hiding to it and coming back;
// its menu (Restore, Exit); and the half-second timer, which records whether
// the window is in front and lets filter mode re-test the grid.
#pragma once

#include <QObject>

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

    // Whether the desktop has a notification area (tests decide: 0 or 1;
    // -1 asks the desktop).
    static void setTrayAvailable(int available);
    static bool trayAvailable();

    // Start-up: the icon, with its tip and menu, where the desktop has a
    // notification area.
    void addIcon();
    // Shut-down: the icon goes.
    void removeIcon();

    // The window's state changed: minimised, it lives in the notification area.
    void Form_Resize();
    // The icon's mouse messages: x is the code (kTrayLeftButtonUp,
    // kTrayRightButtonUp), y must be 0.
    void MouseMove(int button, int shift, int x, int y);
    void mPopRestore_Click();
    void mPopExit_Click();
    void Timer1_Timer();

    // Whether the tray menu's Exit asked the window to end.
    bool exitRequested() const { return m_exitRequested; }
    // Whether the window was in front at the last tick.
    bool wasForeground() const { return m_wasForeground; }

Q_SIGNALS:
    // Every tick of Timer1, after the foreground was recorded.
    void ticked();

private:
    QWidget& m_window;
    MainControls& m_ui;
    const FolderTree& m_folders;
    bool m_exitRequested = false;
    bool m_wasForeground = false;
};

} // namespace pelto
