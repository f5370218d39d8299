/*
 * Gives the program its desktop services: message and question boxes, the save dialog, opening a
 * path with its default application, moving to the Trash, and showing items in the file manager.
 * Each interactive piece has a hook that tests can set, and when one is set it replaces the real
 * widget or service. Paths become file URIs built from the bytes encodeName gives, so names that
 * are not UTF-8 still reach the right file. showInFileManager asks the FileManager1 service
 * asynchronously, and it falls back to opening each holding folder through openWithDesktop when
 * there is no bus connection or the reply is an error.
 */
#include "window/desktop.h"

#include "platform/platform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QUrl>

#include <gio/gio.h>

namespace pelto {

namespace {
// Each hook lives in a function-local static, built on first call. An empty std::function means no
// hook, so the real dialog or service runs.
OpenHook& openHook() {
    static OpenHook hook;
    return hook;
}
QuestionHook& questionHook() {
    static QuestionHook hook;
    return hook;
}
SaveFileHook& saveFileHook() {
    static SaveFileHook hook;
    return hook;
}
// Empty means the session bus. Any other value is a D-Bus address reached through a private
// connection.
QString& fileManagerBus() {
    static QString address;
    return address;
}
// The name Qt keeps the private connection under, so connectToBus reuses it and setFileManagerBus
// can drop it.
const QString kFileManagerConnection = QStringLiteral("pelto-file-manager");
// How long the file manager may take to answer, starting up included.
constexpr int kFileManagerTimeoutMs = 5000;
} // namespace

void setQuestionHook(QuestionHook hook) {
    questionHook() = std::move(hook);
}

bool askYesNo(const QString& text) {
    // A set hook answers instead of the box, and no widget is made.
    if (auto& hook = questionHook()) return hook(text);
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Plain text, so a name holding "<" is shown as written and not read as markup.
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter does not confirm by accident.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setSaveFileHook(SaveFileHook hook) {
    saveFileHook() = std::move(hook);
}

QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggested) {
    if (auto& hook = saveFileHook()) return hook(suggested);
    return QFileDialog::getSaveFileName(parent, title, suggested,
                                        QStringLiteral("CSV files (*.csv);;All files (*)"));
}

QByteArray fileUri(const QString& path) {
    return "file://" + encodeName(path).toPercentEncoding("/");
}

void setFileManagerBus(const QString& address) {
    // Dropping the named connection makes the next fileManagerConnection connect to the new
    // address instead of reusing the old one.
    QDBusConnection::disconnectFromBus(kFileManagerConnection);
    fileManagerBus() = address;
}

namespace {
QDBusConnection fileManagerConnection() {
    if (fileManagerBus().isEmpty()) return QDBusConnection::sessionBus();
    // Connecting can fail; the caller checks isConnected and falls back.
    return QDBusConnection::connectToBus(fileManagerBus(), kFileManagerConnection);
}

// The folder that holds a file or folder ("/" for "/").
QString holdingFolder(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // For example, "/data/x/" is chopped to "/data/x", the last slash is at 5, and the result is
    // "/data/". A path with its only slash at 0, or with none, gives "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash + 1);
}

void openHoldingFolders(const QStringList& paths) {
    QStringList folders;
    for (const QString& p : paths) {
        const QString f = holdingFolder(p);
        // Files that share a folder open it only once.
        if (!folders.contains(f)) folders << f;
    }
    for (const QString& f : folders)
        if (!openWithDesktop(f, true))
            showMessage(QStringLiteral("The file manager could not show ") + f);
}
} // namespace

void showInFileManager(const QStringList& paths, QObject* context) {
    if (paths.isEmpty()) return;
    QStringList uris;
    for (QString p : paths) {
        while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
        uris << QString::fromLatin1(fileUri(p));
    }
    QDBusConnection bus = fileManagerConnection();
    if (!bus.isConnected()) {
        openHoldingFolders(paths);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URIs and a startup id, which is left empty here.
    call << uris << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [paths](QDBusPendingCallWatcher* w) {
                         // deleteLater, because the watcher is still inside its own finished
                         // signal.
                         w->deleteLater();
                         // paths was captured by value, so the fallback still has them after the
                         // caller returned. An error reply or a timeout after
                         // kFileManagerTimeoutMs both land here.
                         if (w->isError()) openHoldingFolders(paths);
                     });
}

void setOpenHook(OpenHook hook) {
    openHook() = std::move(hook);
}

bool openWithDesktop(const QString& path, bool asFolder) {
    if (auto& hook = openHook()) return hook(path, asFolder);
    // The URL carries the name's own bytes, percent-encoded, so a name that is
    // not valid UTF-8 still names the right file.
    const QUrl url = QUrl::fromEncoded(fileUri(path), QUrl::StrictMode);
    // isValid is false when StrictMode rejected the encoded URI, and then no opener is tried.
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool moveToTrash(const QString& path, QString* error) {
    const QByteArray bytes = encodeName(path);
    // GIO is given the raw bytes, not UTF-8 text.
    GFile* file = g_file_new_for_path(bytes.constData());
    GError* failure = nullptr;
    const bool ok = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (ok) return true;
    // GIO names the file in its message: the reason is what follows it.
    QString reason = failure ? QString::fromUtf8(failure->message) : QString();
    // The GError is freed once its message has been copied out.
    if (failure) g_error_free(failure);
    gchar* name = g_filename_display_name(bytes.constData());
    const QString named = QString::fromUtf8(name) + QStringLiteral(": ");
    g_free(name);
    // Keeps what follows "name: ". For example, the reason "Error trashing /tmp/a: Denied" becomes
    // "Denied". If the name is not found, the whole message stays.
    if (const qsizetype at = reason.indexOf(named); at >= 0) reason = reason.mid(at + named.size());
    if (error) *error = reason;
    return false;
}

void installMessageBox() {
    // The title bar's icon and buttons, and its font that may be larger.
    constexpr int kTitleAllowance = 160;
    // This lambda becomes the hook that setMessageHook stores; an empty title falls back to the
    // application's name.
    setMessageHook([](const QString& text, const QString& title) {
        QMessageBox box(QMessageBox::NoIcon,
                        title.isEmpty() ? QApplication::applicationDisplayName() : title, text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        // Wide enough for its title beside the frame's buttons: a short
        // text alone would cut the title to its first letter.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(box.fontMetrics().horizontalAdvance(box.windowTitle()) +
                                              kTitleAllowance,
                                          0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
        // Modal: showMessage returns only after OK.
        box.exec();
    });
}

} // namespace pelto
