// Open With: the user chooses the application a result opens with. The
// desktop's own chooser is asked first (its portal on the session bus); where
// none answers, a dialog lists the applications registered for the file's
// type, the default first. Applications start without a shell and without a
// command line built from a name.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace pelto {

// An application the desktop knows (a desktop entry).
struct DesktopApp {
    QString id;   // the desktop entry's id ("org.example.Viewer.desktop")
    QString name; // as the user reads it
    QString icon; // a theme icon's name or an image file's path; may be empty
    bool isDefault = false;
};

// The desktop's applications and its chooser, as the window reaches them; a
// test stands in its own.
class DesktopApps {
public:
    virtual ~DesktopApps() = default;
    enum class PortalAnswer {
        Opened,    // the user chose an application and the file opened in it
        Cancelled, // the user closed the desktop's chooser
        NoPortal,  // no chooser answered: the program asks itself
    };
    // Asks the desktop's chooser to let the user pick an application for
    // `path` and open it there. `done` runs from the event loop, also when
    // no chooser answers; `parent` is the window the chooser belongs to.
    virtual void openWithChooser(const QString& path, QWidget* parent,
                                 std::function<void(PortalAnswer)> done) = 0;
    // The applications registered for the types of all the files and
    // folders at `paths` (each one's), the default first: the first's
    // default, where it opens the others too.
    virtual QList<DesktopApp> applicationsFor(const QStringList& paths) = 0;
    // Starts the application `appId` with the files, handed over together
    // (an application that takes one file at a time starts once for each).
    // False, with the reason in `error`, when it could not start.
    virtual bool launch(const QString& appId, const QStringList& paths, QString* error) = 0;
};

// The desktop's applications through GIO, and its chooser through the portal
// on the session bus, or on the bus at `busAddress` when given.
std::unique_ptr<DesktopApps> makeDesktopApps(const QString& busAddress = QString());
// The service the window uses: the desktop's own unless replaced.
DesktopApps& desktopApps();
// Replaces the service (tests); null brings back the desktop's own.
void setDesktopApps(std::unique_ptr<DesktopApps> apps);

// Open With for files and folders: for one, the desktop's chooser, else the
// dialog (FormOpenWith), which shows without blocking and starts the
// application the user picks; for several, the dialog (the desktop's chooser
// takes one file at a time), listing the applications that open them all,
// and the one picked gets them all. Failures are shown as messages.
void openWith(const QStringList& paths, QWidget* parent);

} // namespace pelto
