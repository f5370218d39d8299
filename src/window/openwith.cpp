/*
 * Implements Open With through GIO and the desktop portal. A single path goes to the portal's
 * OpenURI.OpenFile with "ask" set. A PortalRequest listens on the request's predicted object path
 * for the Response signal and hands Opened, Cancelled or NoPortal to its callback once; on
 * NoPortal the program's own dialog is shown. Several paths go straight to the dialog, which lists
 * applicationsFor's results with the default first and calls launch with the chosen id. The
 * DesktopApps instance lives in a function-local static that desktopApps() fills on first use and
 * setDesktopApps replaces.
 */
#include "window/openwith.h"

#include "platform/platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

namespace pelto {

namespace {

// ---------------------------------------------------------------- GIO

// Owns a GObject reference (or a GList of them, or a g_malloc'd string).
template <typename T> struct GPtr {
    // Copying is deleted, so one owner alone releases the pointer, with g_object_unref, when it
    // goes out of scope.
    T* p = nullptr;
    explicit GPtr(T* ptr = nullptr) : p(ptr) {}
    GPtr(const GPtr&) = delete;
    GPtr& operator=(const GPtr&) = delete;
    ~GPtr() {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Owns a GList returned by g_app_info_get_all*. The destructor unrefs every element and frees the
// list. A null list is an empty GList, which g_list_free_full accepts.
struct AppList {
    GList* list = nullptr;
    explicit AppList(GList* l) : list(l) {}
    AppList(const AppList&) = delete;
    AppList& operator=(const AppList&) = delete;
    ~AppList() { g_list_free_full(list, g_object_unref); }
};

// Maps a null C string from a GIO getter to a null QString.
QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// The content type (a MIME type here) of the file or folder at `path`,
// from its name and, where the name does not tell, its first bytes.
QByteArray contentTypeOf(const QString& path) {
    // The path is handed to GIO as the bytes encodeName gives for it.
    GPtr<GFile> file(g_file_new_for_path(encodeName(path).constData()));
    // Only the content-type attribute is asked for. Errors are dropped through the null GError,
    // and a failed query leaves info null.
    GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
    // A failed query, or a file with no type, counts as generic binary data.
    return type ? QByteArray(type) : QByteArray("application/octet-stream");
}

// Copies what the dialog needs out of a GAppInfo: its id, its display name, and its icon
// serialized with g_icon_to_string. iconOf reads the icon back either as an absolute path or as a
// theme name.
DesktopApp describe(GAppInfo* app, bool isDefault) {
    DesktopApp out;
    out.id = fromUtf8(g_app_info_get_id(app));
    out.name = fromUtf8(g_app_info_get_display_name(app));
    if (GIcon* icon = g_app_info_get_icon(app)) { // owned by the application
        gchar* text = g_icon_to_string(icon);
        out.icon = fromUtf8(text);
        // g_icon_to_string returns a newly allocated string that the caller frees.
        g_free(text);
    }
    out.isDefault = isDefault;
    return out;
}

// ---------------------------------------------------------------- the portal

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// How long the portal may take to take the request (its start included);
// the user's choice afterwards takes as long as it takes.
constexpr int kPortalTimeoutMs = 10000;

// One request to the portal: waits for its Response signal and hands the
// answer over once.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The connection is held by value. done runs at most once, from finish.
    PortalRequest(QDBusConnection bus, std::function<void(DesktopApps::PortalAnswer)> done)
        : m_bus(std::move(bus)), m_done(std::move(done)) {}

    // Moves the Response subscription to `path`. The same path returns true and changes nothing.
    // Otherwise any earlier subscription is dropped first, so a request never listens on two
    // paths. The return value says whether the bus accepted the new match.
    bool listenAt(const QString& path) {
        if (path == m_path) return true;
        if (!m_path.isEmpty())
            m_bus.disconnect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"),
                             this, SLOT(response(uint, QVariantMap)));
        m_path = path;
        return m_bus.connect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"),
                             this, SLOT(response(uint, QVariantMap)));
    }

    void finish(DesktopApps::PortalAnswer answer) {
        if (!m_path.isEmpty())
            m_bus.disconnect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"),
                             this, SLOT(response(uint, QVariantMap)));
        m_path.clear();
        // m_done is moved out and cleared before the call, so any later finish finds nothing to
        // call.
        auto done = std::move(m_done);
        m_done = nullptr;
        // deleteLater only queues the deletion for the event loop, so the object stays valid for
        // the rest of this call.
        deleteLater();
        if (done) done(answer);
    }

public Q_SLOTS:
    // 0: the file opened; 1: the user cancelled; anything else: the portal
    // could not ask (no chooser of its own), so the program asks itself.
    void response(uint code, const QVariantMap&) {
        finish(code == 0   ? DesktopApps::PortalAnswer::Opened
               : code == 1 ? DesktopApps::PortalAnswer::Cancelled
                           : DesktopApps::PortalAnswer::NoPortal);
    }

private:
    QDBusConnection m_bus;
    QString m_path;
    std::function<void(DesktopApps::PortalAnswer)> m_done;
};

// The window's handle as the portal wants it ("x11:" and its id in hex), or
// empty where the platform has none to give.
QString parentWindowHandle(QWidget* parent) {
    // A handle is given only under Qt's xcb (X11) platform. Elsewhere, and without a parent, the
    // portal gets an empty string.
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb")) return QString();
    // The window id is written in hex: an id of 0x3a00007 gives "x11:3a00007".
    return QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
}

class SystemDesktopApps final : public DesktopApps {
public:
    // An empty address means the session bus. Any other address opens a private connection named
    // kConnection, which the destructor closes.
    explicit SystemDesktopApps(QString busAddress) : m_busAddress(std::move(busAddress)) {}
    ~SystemDesktopApps() override {
        if (!m_busAddress.isEmpty()) QDBusConnection::disconnectFromBus(kConnection);
    }

    void openWithChooser(const QString& path, QWidget* parent,
                         std::function<void(PortalAnswer)> done) override {
        QDBusConnection bus = m_busAddress.isEmpty()
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(m_busAddress, kConnection);
        // The portal wants the file as a descriptor; O_PATH opens without
        // reading, so a FIFO or an unreadable file does not block or fail.
        const int fd = ::open(encodeName(path).constData(), O_PATH | O_CLOEXEC);
        // Without a bus or a descriptor the answer is NoPortal. It is posted through a zero-length
        // timer, so done runs from the event loop and never inside this call.
        if (!bus.isConnected() || fd < 0) {
            if (fd >= 0) ::close(fd);
            QTimer::singleShot(0, [done = std::move(done)] { done(PortalAnswer::NoPortal); });
            return;
        }
        const QDBusUnixFileDescriptor file(fd); // holds its own copy
        ::close(fd);
        // The request's object path is known before the call, so its answer
        // cannot come before the program listens for it.
        const QString token = QStringLiteral("pelto%1").arg(++m_requests);
        // The request path is built from the connection's unique name without its leading ':' and
        // with each '.' replaced by '_'. ":1.42" becomes "1_42", giving
        // /org/freedesktop/portal/desktop/request/1_42/pelto3.
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // The request deletes itself in finish.
        auto* request = new PortalRequest(bus, std::move(done));
        request->listenAt(kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                          token);
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.OpenURI"),
            QStringLiteral("OpenFile"));
        // "ask" requests the desktop's chooser even where a default exists. "handle_token" is the
        // token the predicted request path ends in.
        const QVariantMap options{{QStringLiteral("ask"), true},
                                  {QStringLiteral("handle_token"), token}};
        call << parentWindowHandle(parent) << QVariant::fromValue(file) << options;
        // The watcher is a child of the request and goes with it. The timeout covers only this
        // call, not the user's choice afterwards.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kPortalTimeoutMs), request);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                         [request](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             // The reply carries the request object's path. An error means no
                             // portal took the call.
                             const QDBusPendingReply<QDBusObjectPath> reply = *w;
                             if (reply.isError()) {
                                 request->finish(PortalAnswer::NoPortal);
                                 return;
                             }
                             // An older portal chooses the path itself.
                             if (!request->listenAt(reply.value().path()))
                                 request->finish(PortalAnswer::NoPortal);
                         });
    }

    // Each distinct content type is looked up once. Applications of the first type are kept in
    // GIO's order when every other type's list holds an equal one. Example: a .txt and a .md give
    // two types, and only applications listed for both remain.
    QList<DesktopApp> applicationsFor(const QStringList& paths) override {
        // No paths give no applications. types[0] below needs at least one path.
        if (paths.isEmpty()) return {};
        QList<QByteArray> types;
        for (const QString& p : paths)
            if (const QByteArray t = contentTypeOf(p); !types.contains(t)) types << t;
        // Those of the first type, in its order, that every other type has.
        AppList all(g_app_info_get_all_for_type(types[0].constData()));
        // AppList can be neither copied nor moved, so the vector holds it through unique_ptr.
        std::vector<std::unique_ptr<AppList>> others;
        for (qsizetype i = 1; i < types.size(); ++i)
            others.push_back(
                std::make_unique<AppList>(g_app_info_get_all_for_type(types[i].constData())));
        // With a single type, `others` is empty and all_of over nothing is true, so every
        // application of that type passes.
        auto opensAll = [&](GAppInfo* app) {
            return std::all_of(others.begin(), others.end(), [app](const auto& list) {
                for (GList* l = list->list; l; l = l->next)
                    if (g_app_info_equal(app, static_cast<GAppInfo*>(l->data))) return true;
                return false;
            });
        };
        // FALSE: the default need not support URIs.
        GPtr<GAppInfo> byDefault(g_app_info_get_default_for_type(types[0].constData(), FALSE));
        const bool defaultListed =
            byDefault && g_app_info_get_id(byDefault.get()) && opensAll(byDefault.get());
        QList<DesktopApp> out;
        if (defaultListed) out << describe(byDefault.get(), true);
        for (GList* l = all.list; l; l = l->next) {
            auto* app = static_cast<GAppInfo*>(l->data);
            if (!g_app_info_get_id(app)) continue; // not a desktop entry: no way to name it
            if (defaultListed && g_app_info_equal(app, byDefault.get())) continue;
            if (opensAll(app)) out << describe(app, false);
        }
        return out;
    }

    // The id is looked up first among the applications of the first path's type. Only when it is
    // absent there is g_app_info_get_all called and searched. `app` points into whichever list
    // found it, and both lists live until the function returns.
    bool launch(const QString& appId, const QStringList& paths, QString* error) override {
        // No files means nothing to start, which counts as success.
        if (paths.isEmpty()) return true;
        const QByteArray id = appId.toUtf8();
        // Among the first file type's applications first, then among all.
        AppList forType(g_app_info_get_all_for_type(contentTypeOf(paths[0]).constData()));
        GAppInfo* app = find(forType.list, id);
        AppList everyApp(app ? nullptr : g_app_info_get_all());
        if (!app) app = find(everyApp.list, id);
        if (!app) {
            if (error) *error = QStringLiteral("the application is no longer installed");
            return false;
        }
        // The files by their names' bytes, in the order given.
        GList* files = nullptr;
        // Walking backwards and prepending builds the list in the given order in linear time.
        for (auto p = paths.crbegin(); p != paths.crend(); ++p)
            files = g_list_prepend(files, g_file_new_for_path(encodeName(*p).constData()));
        GError* failure = nullptr;
        // The launch gets no launch context. A failure fills `failure` with GIO's message.
        const bool ok = g_app_info_launch(app, files, nullptr, &failure);
        g_list_free_full(files, g_object_unref);
        if (!ok) {
            // Without a GError the reason stays empty, and the dialog's message then has no ":
            // reason" part.
            if (error) *error = failure ? fromUtf8(failure->message) : QString();
            if (failure) g_error_free(failure);
        }
        return ok;
    }

private:
    // Desktop ids are compared byte for byte. An application without an id never matches.
    static GAppInfo* find(GList* apps, const QByteArray& id) {
        for (GList* l = apps; l; l = l->next) {
            auto* app = static_cast<GAppInfo*>(l->data);
            const char* appId = g_app_info_get_id(app);
            if (appId && id == appId) return app;
        }
        return nullptr;
    }

    static inline const QString kConnection = QStringLiteral("pelto-portal");
    QString m_busAddress;
    // Counts requests for the token. It starts at 0, so the first token is pelto1.
    unsigned m_requests = 0;
};

// The one slot that desktopApps and setDesktopApps share. The function-local static is created on
// first use.
std::unique_ptr<DesktopApps>& service() {
    static std::unique_ptr<DesktopApps> apps;
    return apps;
}

// ---------------------------------------------------------------- the dialog

// The last name of a path ("c.txt" of "/a/b/c.txt", "b" of "/a/b/").
QString lastNameOf(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // With no '/', lastIndexOf gives -1 and the whole name is returned. "/" alone survives the
    // loop and gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An absolute path loads that image file. Any other text is a theme icon name, and empty text
// gives a null icon.
QIcon iconOf(const DesktopApp& app) {
    if (app.icon.isEmpty()) return QIcon();
    if (app.icon.startsWith(QLatin1Char('/'))) return QIcon(app.icon);
    return QIcon::fromTheme(app.icon);
}

void showDialog(const QStringList& paths, QWidget* parent) {
    QList<DesktopApp> apps = desktopApps().applicationsFor(paths);
    // stable_partition moves default entries to the front and keeps the rest in their order.
    std::stable_partition(apps.begin(), apps.end(),
                          [](const DesktopApp& a) { return a.isDefault; });
    // What the messages and the dialog call the files.
    const bool one = paths.size() == 1;
    // `these` names a single path in full or counts several: "the 3 selected results".
    const QString these =
        one ? paths[0] : QStringLiteral("the %1 selected results").arg(paths.size());
    if (apps.isEmpty()) {
        showMessage(one ? QStringLiteral("No application is registered to open ") + these
                        : QStringLiteral("No application is registered to open all %1 selected "
                                         "results")
                              .arg(paths.size()));
        return;
    }
    // The dialog deletes itself on close and is window-modal. open() returns at once, so the
    // handlers below capture what they need by value.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("FormOpenWith"));
    dialog->setWindowTitle(QStringLiteral("Open With"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* label =
        new QLabel(one ? QStringLiteral("Choose the application to open \u201C%1\u201D with:")
                             .arg(lastNameOf(paths[0]))
                       : QStringLiteral("Choose the application to open %1 with:").arg(these),
                   dialog);
    label->setObjectName(QStringLiteral("LabelOpenWith"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("ListApplications"));
    list->setAccessibleName(QStringLiteral("Applications"));
    list->setIconSize(QSize(24, 24));
    for (const DesktopApp& app : apps) {
        auto* item = new QListWidgetItem(
            iconOf(app), app.isDefault ? app.name + QStringLiteral(" (default)") : app.name, list);
        // The id rides in UserRole, so the accepted handler launches by id and not by the name
        // shown.
        item->setData(Qt::UserRole, app.id);
    }
    // Row 0 holds the default when there is one, so pressing Open with no further click picks it.
    list->setCurrentRow(0);
    label->setBuddy(list);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Open)->setObjectName(QStringLiteral("OpenButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Activating an item with a double-click or Enter accepts, as Open does.
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    // Open is disabled while no item is current.
    QObject::connect(list, &QListWidget::currentItemChanged, dialog,
                     [buttons](QListWidgetItem* current) {
                         buttons->button(QDialogButtonBox::Open)->setEnabled(current != nullptr);
                     });
    // paths and these are copied into the handler because the dialog outlives this function.
    QObject::connect(dialog, &QDialog::accepted, dialog, [list, paths, these] {
        const QListWidgetItem* chosen = list->currentItem();
        if (!chosen) return;
        QString error;
        if (!desktopApps().launch(chosen->data(Qt::UserRole).toString(), paths, &error))
            showMessage(chosen->text() + QStringLiteral(" could not open ") + these +
                        (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    });
    // The dialog is at least 360 by 320.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(360, 320)));
    dialog->open();
    list->setFocus(Qt::OtherFocusReason);
}

} // namespace

std::unique_ptr<DesktopApps> makeDesktopApps(const QString& busAddress) {
    return std::make_unique<SystemDesktopApps>(busAddress);
}

// Creates the GIO and session-bus service on first use, and again after setDesktopApps(nullptr).
DesktopApps& desktopApps() {
    if (!service()) service() = makeDesktopApps();
    return *service();
}

void setDesktopApps(std::unique_ptr<DesktopApps> apps) {
    service() = std::move(apps);
}

void openWith(const QStringList& paths, QWidget* parent) {
    if (paths.isEmpty()) return;
    // The portal's OpenFile takes one file, so several paths go straight to the dialog.
    if (paths.size() > 1) {
        showDialog(paths, parent);
        return;
    }
    // QPointer turns null if the parent window is destroyed before the portal answers, and the
    // fallback dialog is then not shown.
    const QPointer<QWidget> owner(parent);
    desktopApps().openWithChooser(paths[0], parent,
                                  [paths, owner](DesktopApps::PortalAnswer answer) {
                                      // Opened and Cancelled end here, because the user already
                                      // chose in the desktop's chooser.
                                      if (answer != DesktopApps::PortalAnswer::NoPortal || !owner)
                                          return;
                                      showDialog(paths, owner);
                                  });
}

} // namespace pelto

#include "openwith.moc"
