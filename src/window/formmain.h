// The main window: its controls and menus, start-up and shut-down, and the
// wiring of the controls' events to the parts that handle them. Each part
// owns its state:
//   SearchCommand  the Search command, the walk it drives, status texts, icon
//   FolderTree     the folder tree, its link commands and the New Link dialog
//   ResultViews    the grid and the results tree, sorting, opening, filter mode
//   Tray           the notification-area icon, the window's hiding, the timer
#pragma once

#include "window/maincontrols.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace pelto {

class FolderTree;
class FormAbout;
class FormHelp;
class ResultViews;
class SearchCommand;
class Tray;

class FormMain : public QWidget, public MainControls {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Start-up: lays out, shows the window, adds the tray icon, applies the
    // saved ticks and loads the persistent links.
    void Load();

    // A folder given from outside the window: see FolderTree::addFolderLink.
    bool AddFolderLink(const QString& path);
    // Whether the window has been unloaded (closed for good, not to the tray).
    bool isUnloaded() const { return m_unloaded; }

    // ---- the parts
    SearchCommand& search() { return *m_search; }
    FolderTree& folders() { return *m_folders; }
    ResultViews& views() { return *m_views; }
    Tray& tray() { return *m_tray; }

    void CommandAbout_Click();
    // F1, and "Help" in the result views' menus: the rules and the keys.
    void mHelp_Click();

Q_SIGNALS:
    // A search has ended and the window is at rest again.
    void searchFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void applyLabelColours();
    void Unload(bool& cancel);
    void writePrefs();

    QPointer<FormAbout> m_formAbout;
    QPointer<FormHelp> m_formHelp;
    // In the order they need each other.
    std::unique_ptr<FolderTree> m_folders;
    std::unique_ptr<ResultViews> m_views;
    std::unique_ptr<SearchCommand> m_search;
    std::unique_ptr<Tray> m_tray;
    bool m_unloaded = false;
};

} // namespace pelto
