#include "window/singleinstance.h"

#include "controls/treeview.h"
#include "platform/platform.h"
#include "window/foldertree.h"
#include "window/formmain.h"
#include "window/formnewlink.h"
#include "window/tray.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#ifdef PELTO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace pelto {

// A request on the socket: a 32-bit big-endian length, then the body: the
// tag, the activation token the desktop gave the later start (may be
// empty), then each folder's bytes, every part ended by a NUL (which no path
// holds). The answer is kAnswer once the request has arrived whole.
namespace {
const QByteArray kTag = QByteArrayLiteral("pelto-request-1");
const QByteArray kAnswer = QByteArrayLiteral("OK");
constexpr qint64 kMaxBody = 1 << 20;

QByteArray requestBytes(const QByteArray& token, const QStringList& folders) {
    QByteArray body = kTag + '\0' + token + '\0';
    for (const QString& folder : folders) body += encodeName(folder) + '\0';
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

// The display this process shows its windows on, as a file name part. The
// screen number of an X display is dropped: ":0" and ":0.0" are one desktop.
QString displayName() {
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb")) {
        display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon < 0 ? 0 : colon);
        if (colon >= 0 && dot > colon) display.truncate(dot);
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    } else {
        display = platform;
    }
    for (QChar& c : display)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            c = QLatin1Char('_');
    return display;
}
} // namespace

QString folderArgument(const QString& argument, const QString& currentFolder) {
    QString path = argument;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = currentFolder + QLatin1Char('/') + path;
    path = QDir::cleanPath(path);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    stopListening();
}

namespace {
QString reasonOf(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Whether `folder` is a folder of this user's that nobody else may enter.
bool isPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The user id of the process at the other end of a local socket, or -1.
qint64 peerUid(qintptr descriptor) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return -1;
    return qint64(cred.uid);
}

// The folder for the socket. A socket in a folder that others may write
// could be theirs: they would take this start's folders and its token.
QString socketFolder(QString* why) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!runtime.isEmpty() && runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 &&
        isPrivateFolder(st))
        return decodeName(runtime);
    // A folder of Pelto's own in the temporary folder, made private. One
    // that is there already must be a folder (not a link) and this user's.
    const QByteArray own =
        encodeName(QDir::tempPath()) + "/pelto-" + QByteArray::number(qint64(::geteuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        if (why) *why = decodeName(own) + QStringLiteral(": ") + reasonOf(err);
        return {};
    }
    if (::lstat(own.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (why) *why = decodeName(own) + QStringLiteral(" is not a folder of this user's");
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(own.constData(), 0700) != 0) {
        const int err = errno;
        if (why) *why = decodeName(own) + QStringLiteral(": ") + reasonOf(err);
        return {};
    }
    return decodeName(own);
}
} // namespace

QString SingleInstance::socketPath(QString* why) {
    const QString folder = socketFolder(why);
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/pelto-") + QString::number(::geteuid()) + QLatin1Char('-') +
           displayName();
}

SingleInstance::Start SingleInstance::start(const QStringList& folders,
                                            const QByteArray& activationToken, QString* error) {
    m_waiting = folders;
    QString why;
    const QString path = socketPath(&why);
    if (path.isEmpty()) {
        // Starts alone: no other start can be told from an impostor.
        if (error) *error = QStringLiteral("Later starts of Pelto will not find this one: ") + why;
        return Start::First;
    }
    // Two starts at once: one becomes the running Pelto, the other finds it.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.tryLock(kAnswerTimeoutMs);

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
        if (peerUid(socket.socketDescriptor()) != qint64(::geteuid())) {
            // Whoever listens is not this user's Pelto: it gets nothing.
            socket.abort();
            if (error)
                *error = QStringLiteral("Later starts of Pelto will not find this one: ") +
                         QStringLiteral("another user listens on ") + path;
            return Start::First;
        }
        socket.write(requestBytes(activationToken, folders));
        socket.flush();
        const QDeadlineTimer deadline(kAnswerTimeoutMs);
        QByteArray answer;
        while (answer.size() < kAnswer.size() && socket.waitForReadyRead(deadline.remainingTime()))
            answer += socket.readAll();
        if (answer.startsWith(kAnswer)) {
            m_waiting.clear();
            return Start::HandedOver;
        }
        if (error) *error = QStringLiteral("Pelto is already running but does not answer.");
        return Start::Failed;
    }
    // Nobody listens: a socket file left by a Pelto that ended without
    // closing it goes, and this start takes its place.
    if (!listen(path, error) && error)
        error->prepend(QStringLiteral("Later starts of Pelto will not find this one: "));
    return Start::First;
}

bool SingleInstance::listen(const QString& path, QString* error) {
    const QByteArray file = encodeName(path);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (size_t(file.size()) >= sizeof address.sun_path) {
        if (error) *error = path + QStringLiteral(": the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::unlink(file.constData());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(file.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        if (error) *error = path + QStringLiteral(": ") + reasonOf(err);
        if (fd >= 0) ::close(fd);
        return false;
    }
    struct stat bound;
    if (::lstat(file.constData(), &bound) == 0) {
        m_socketDev = bound.st_dev;
        m_socketIno = bound.st_ino;
    }
    m_listener = fd;
    m_socketFile = file;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending() {
    while (m_listener >= 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: the starts waiting are taken a
            // little later, and listening goes on.
            m_notifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, m_notifier,
                               [n = m_notifier] { n->setEnabled(true); });
            return;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        accept(socket);
    }
}

void SingleInstance::endLaunchFeedback(const QByteArray& startupId) {
#if defined(PELTO_HAVE_XCB) && QT_CONFIG(xcb)
    // The startup notification protocol: "remove: ID=..." with its NUL, in
    // pieces of 20 bytes, as client messages to the root windows.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (startupId.isEmpty() || !x11) return;
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom("_NET_STARTUP_INFO");
    const QByteArray message = QByteArrayLiteral("remove: ID=") + startupId + '\0';
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem;
         xcb_screen_next(&screen)) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = screen.data->root;
        for (qsizetype sent = 0; sent < message.size(); sent += 20) {
            ev.type = sent == 0 ? begin : more;
            std::memset(ev.data.data8, 0, 20);
            std::memcpy(ev.data.data8, message.constData() + sent,
                        size_t(std::min<qsizetype>(20, message.size() - sent)));
            xcb_send_event(c, 0, screen.data->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&ev));
        }
    }
    xcb_flush(c);
#else
    Q_UNUSED(startupId);
#endif
}

void SingleInstance::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A start that does not finish its request in time is dropped.
    QTimer::singleShot(kAnswerTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() < 4) return;
        const QByteArray head = socket->peek(4);
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        if (length > kMaxBody) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < 4 + length) return;
        if (m_form && m_form->isUnloaded()) {
            // Closing down: the start gets no answer and says so.
            stopListening();
            socket->abort();
            return;
        }
        socket->read(4);
        const QByteArray body = socket->read(length);
        QList<QByteArray> parts = body.split('\0');
        // The body ends with a NUL, so the last part is always empty.
        if (parts.size() < 3 || parts.first() != kTag || !parts.last().isEmpty()) {
            socket->abort();
            return;
        }
        socket->write(kAnswer);
        socket->flush();
        Request request;
        request.activationToken = parts.at(1);
        for (qsizetype i = 2; i + 1 < parts.size(); ++i)
            if (!parts.at(i).isEmpty()) request.folders << decodeName(parts.at(i));
        // Taken once this handler has returned: a message box runs an event
        // loop of its own, in which this connection may end and be deleted.
        QMetaObject::invokeMethod(
            this, [this, request] { take(request); }, Qt::QueuedConnection);
    });
}

void SingleInstance::serve(FormMain* form) {
    m_form = form;
    form->installEventFilter(this);
    form->TreeViewFolders->installEventFilter(this);
    addWaitingFolders();
}

void SingleInstance::take(const Request& request) {
    m_waiting += request.folders;
    if (!m_form) return;
    // The desktop lets a window come forward when it shows the token that
    // the desktop gave the start asking for it.
    if (!request.activationToken.isEmpty() &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", request.activationToken);
    m_form->tray().mPopRestore_Click();
    if (m_form->folders().formNewLink() && m_form->folders().formNewLink()->isVisible()) {
        m_form->folders().formNewLink()->raise();
        m_form->folders().formNewLink()->activateWindow();
    }
    addWaitingFolders();
}

namespace {
// One message for all the folders of a turn that are not there.
QString missingFoldersText(const QStringList& missing) {
    constexpr qsizetype kNamed = 3;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(kNamed, missing.size()); ++i) {
        QString shown = missing.at(i);
        if (shown.size() > 1 && shown.endsWith(QLatin1Char('/'))) shown.chop(1);
        lines << QStringLiteral("No such folder: ") + shown;
    }
    if (missing.size() > kNamed)
        lines << QStringLiteral("and %1 more.").arg(missing.size() - kNamed);
    return lines.join(QLatin1Char('\n'));
}
} // namespace

void SingleInstance::addWaitingFolders() {
    if (!m_form || m_waiting.isEmpty() || m_adding) return;
    // During a search and while New Link is open the folder tree takes no
    // link; it is enabled again when they end (see eventFilter).
    if (!m_form->TreeViewFolders->isEnabled()) return;
    // A warning's box runs an event loop, in which more folders may come:
    // they wait for this turn to end.
    m_adding = true;
    const QStringList folders = std::exchange(m_waiting, {});
    QStringList missing;
    for (const QString& folder : folders) {
        if (folderExists(folder))
            m_form->AddFolderLink(folder);
        else
            missing << folder;
    }
    if (!missing.isEmpty()) showMessage(missingFoldersText(missing));
    m_adding = false;
    if (!m_waiting.isEmpty()) QTimer::singleShot(0, this, &SingleInstance::addWaitingFolders);
}

void SingleInstance::stopListening() {
    if (m_listener < 0) return;
    delete m_notifier;
    m_notifier = nullptr;
    // The socket file goes unless another Pelto has put its own there.
    struct stat file;
    if (::lstat(m_socketFile.constData(), &file) == 0 && file.st_dev == m_socketDev &&
        file.st_ino == m_socketIno)
        ::unlink(m_socketFile.constData());
    ::close(m_listener);
    m_listener = -1;
}

bool SingleInstance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && m_form && watched == m_form)
        // Once the window has decided: closed for good, later starts find
        // no Pelto and start their own; gone to the tray, it stays found.
        QTimer::singleShot(0, this, [this] {
            if (m_form && m_form->isUnloaded()) stopListening();
        });
    if (event->type() == QEvent::EnabledChange && m_form && watched == m_form->TreeViewFolders &&
        m_form->TreeViewFolders->isEnabled() && !m_waiting.isEmpty())
        // Once the command that enabled it has finished.
        QTimer::singleShot(0, this, &SingleInstance::addWaitingFolders);
    return QObject::eventFilter(watched, event);
}

} // namespace pelto
