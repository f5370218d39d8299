// One Pelto per user and display. The first start listens on a local socket
// named after the user and the display; a later start hands its request (bring
// the window forward, add these folders as links) to it and ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLocalSocket;
class QSocketNotifier;

namespace pelto {

class FormMain;

// The folder a command-line argument names, as New Link reads a path: "/..."
// as it is, "~" and "~/..." under the home folder, anything else under
// `currentFolder`. Cleaned, ending with "/".
QString folderArgument(const QString& argument, const QString& currentFolder);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        First,      // no Pelto was running: this one now listens and runs
        HandedOver, // the running Pelto took the request: this start ends
        Failed,     // a Pelto runs but did not answer, or the socket could not be made
    };
    // Hands `folders` (absolute paths, as folderArgument makes them) to the
    // Pelto that runs for this user and display, or becomes that Pelto. A
    // socket left behind by a Pelto that died is replaced. `activationToken`
    // is what the desktop gave this start to bring a window forward
    // (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID); the running Pelto uses it.
    // `error` tells what failed.
    Start start(const QStringList& folders, const QByteArray& activationToken = {},
                QString* error = nullptr);

    // A start that shows no window of its own ends the desktop's launch
    // feedback (the busy pointer of an X11 desktop) itself.
    static void endLaunchFeedback(const QByteArray& startupId);

    // From now on requests go to `form`: its window comes forward (from the
    // tray too) and each folder becomes a link, the last one selected. The
    // folders of this start, when it is the first, go there too. While the
    // folder tree cannot take a link (a search runs, New Link is open), the
    // folders wait for it.
    void serve(FormMain* form);

    // The socket's path: a private folder of the user's (the runtime folder
    // when it is the user's own with mode 0700, else "pelto-UID" made 0700 in
    // the temporary folder), the user id and the display. Empty when no such
    // folder can be had: that start neither finds nor is found. `why` tells.
    static QString socketPath(QString* why = nullptr);

    // How long a start waits for the running Pelto's answer.
    static constexpr int kAnswerTimeoutMs = 3000;
    // How soon listening resumes after the process ran out of descriptors.
    static constexpr int kAcceptRetryMs = 100;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Request {
        QByteArray activationToken;
        QStringList folders;
    };
    bool listen(const QString& path, QString* error);
    void acceptPending();
    void accept(QLocalSocket* socket);
    void take(const Request& request);
    void addWaitingFolders();
    void stopListening();

    int m_listener = -1; // the listening socket, or -1
    QByteArray m_socketFile;
    quint64 m_socketDev = 0, m_socketIno = 0; // the file bound, not one that replaced it
    QSocketNotifier* m_notifier = nullptr;
    QPointer<FormMain> m_form;
    QStringList m_waiting; // folders the tree could not take yet
    bool m_adding = false; // folders are being added (a message may be showing)
};

} // namespace pelto
