// What the window tests share: a fresh data folder, small trees made on
// disk, and hooks that answer message boxes and menus and record openings.
#pragma once

#include "blockedlisting.h"
#include "controls/grid.h"
#include "controls/treeview.h"
#include "platform/folderread.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/desktop.h"
#include "window/foldertree.h"
#include "window/formmain.h"
#include "window/layout.h"
#include "window/module1.h"
#include "window/resultviews.h"
#include "window/searchcommand.h"
#include "window/tray.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {

// Writes a file of `size` bytes (sparse), making its folders.
inline void makeFile(const QString& path, qint64 size = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = pelto::encodeName(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, p.constData());
    if (size > 0) QVERIFY(::ftruncate(fd, size) == 0);
    ::close(fd);
}

inline void makeFolder(const QString& path) {
    QVERIFY(QDir().mkpath(path));
}

inline void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The first data row of a grid that shows `name`, or -1.
inline qint64 rowNumber(pelto::Grid* g, const QString& name) {
    for (qint64 r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, 0) == name) return r;
    return -1;
}
// Where a click on a grid row falls, the row scrolled into sight first.
inline QPoint rowPoint(pelto::Grid* g, qint64 row) {
    if (!g->RowIsVisible(row)) g->setTopRow(row);
    const QRect r = g->rowRect(row);
    if (!r.isValid()) qWarning("row %lld is not on screen", row);
    return QPoint(20, r.center().y());
}
inline void clickRow(pelto::Grid* g, qint64 row, Qt::KeyboardModifiers mods = {},
                     Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(g->viewport(), b, mods, rowPoint(g, row));
}
inline void clickHeader(pelto::Grid* g, int col, Qt::MouseButton b = Qt::LeftButton) {
    QHeaderView* h = g->horizontalHeader();
    QTest::mouseClick(h->viewport(), b, {},
                      QPoint(h->sectionViewportPosition(col) + 8, h->height() / 2));
}

// The texts of a grid column, data rows only.
inline QStringList column(pelto::Grid* g, int col) {
    QStringList out;
    for (qint64 r = 1; r < g->Rows(); ++r) out << g->TextMatrix(r, col);
    return out;
}

inline QByteArray readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A dark colour scheme as desktops ship them: light text on dark grey.
inline QPalette darkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Highlight, QColor(42, 130, 218));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    return p;
}

// Starts a search as a click on Search does, and waits until it has wound up.
inline void runSearch(pelto::FormMain& w) {
    QSignalSpy done(&w, &pelto::FormMain::searchFinished);
    w.search().CommandBegin_Click();
    if (w.search().searchState() != 0) QVERIFY(done.wait(60000));
}

// Waits until a search that a click or a key started has wound up.
inline void waitForSearch(pelto::FormMain& w) {
    if (w.search().searchState() == 0) return;
    QSignalSpy done(&w, &pelto::FormMain::searchFinished);
    QVERIFY(done.wait(60000));
}

// Makes the listing of one folder wait, as a stalled network mount does,
// until release() or the end of the scope.
inline ino_t inodeOf(const QString& folder) {
    struct stat st {};
    if (::stat(pelto::encodeName(folder).constData(), &st) != 0) qFatal("no folder to block");
    return st.st_ino;
}
class BlockedListing : public BlockedListingOf {
public:
    explicit BlockedListing(const QString& folder) : BlockedListingOf(inodeOf(folder)) {}
};

// A session bus of the test's own, with nothing on it that could start; a
// stand-in serves on it through the connection named "stand-in".
class PrivateBus {
public:
    bool start() {
        const QString exe = QStandardPaths::findExecutable("dbus-daemon");
        if (exe.isEmpty() || !m_dir.isValid()) return false;
        const QString conf = m_dir.path() + "/bus.conf";
        testing::writeText(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n<busconfig><type>session</type>"
                                 "<listen>unix:dir=" +
                                     m_dir.path().toUtf8() +
                                     "</listen><auth>EXTERNAL</auth>"
                                     "<policy context=\"default\"><allow send_destination=\"*\" "
                                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     "<allow own=\"*\"/></policy></busconfig>\n");
        m_daemon.start(exe, {"--config-file=" + conf, "--print-address", "--nofork"});
        if (!m_daemon.waitForStarted(10000)) return false;
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(10000)) return false;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus("stand-in");
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

// One window test's surroundings: a data folder of its own, message boxes
// answered and recorded, menus recorded (and an item chosen when asked),
// openings recorded instead of started, a notification area that is there
// or not as the test says.
struct Env {
    QTemporaryDir data;
    QTemporaryDir disk; // where the test's folder trees go
    QStringList messages;
    bool waitForLinks = true; // start() returns once the links show their first level
    QStringList menus;
    QString chooseItem; // objectName of the menu item to trigger
    QList<QPair<QString, bool>> opened;
    QStringList questions;         // asked with Yes and No
    bool answer = true;            // the answer given
    QString exportTo;              // the file a save dialog answers with (empty: cancel)
    bool notificationArea = false; // whether the desktop has one now
    std::unique_ptr<pelto::FormMain> form;
    bool timerWasRunning = false;

    Env() {
        pelto::setDataFolder(data.path());
        pelto::setMessageHook([this](const QString& text, const QString& title) {
            messages << (title.isEmpty() ? text : title + ": " + text);
        });
        pelto::setOpenHook([this](const QString& path, bool folder) {
            opened.append({path, folder});
            return true;
        });
        pelto::setQuestionHook([this](const QString& text) {
            questions << text;
            return answer;
        });
        pelto::setSaveFileHook([this](const QString&) { return exportTo; });
        // No desktop's file manager: a test that wants one gives its own bus.
        pelto::setFileManagerBus("unix:path=" + data.path() + "/no-bus");
        // No notification area unless the test gives one; it may come and go.
        pelto::Tray::setNotificationAreaHook([this] { return notificationArea; });
        // Filter mode's ticks are the test's to give.
        pelto::ResultViews::setFilterTicksByHand(true);
        // A screen where the window has its designed size, whatever the
        // test platform's screen is; a test may give a smaller one.
        pelto::setAvailableAreaHook([] { return QRect(0, 0, 2560, 1600); });
    }
    ~Env() {
        form.reset();
        pelto::setMessageHook(nullptr);
        pelto::setOpenHook(nullptr);
        pelto::setQuestionHook(nullptr);
        pelto::setSaveFileHook(nullptr);
        pelto::setFileManagerBus(QString());
        pelto::setDataFolder(QString());
        pelto::Tray::setNotificationAreaHook(nullptr);
        pelto::ResultViews::setFilterTicksByHand(false);
        pelto::setAvailableAreaHook(nullptr);
        pelto::setTwipsScale(1.0);
    }
    QString root() const { return disk.path() + "/"; }
    QString dataFile(const QString& name) const { return data.path() + "/" + name; }

    // A window with the ticks given and one persistent link, started.
    pelto::FormMain& startOn(const QString& link, const QByteArray& ticks,
                             const QByteArray& name = "Disk") {
        writeText(dataFile("prefs.dat"), ticks + "\r\n");
        writeText(dataFile("folders.dat"),
                  "persistent," + pelto::encodeName(link) + "," + name + "\r\n");
        return start();
    }

    pelto::FormMain& start() {
        form = std::make_unique<pelto::FormMain>();
        form->popupMenu = [this](QMenu* m) {
            QStringList items;
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                items << QString("%1%2%3").arg(a->objectName(), a->isEnabled() ? "" : " disabled",
                                               a->isChecked() ? " checked" : "");
            }
            menus << m->objectName() + ": " + items.join(", ");
            if (!chooseItem.isEmpty())
                for (QAction* a : m->actions())
                    if (a->objectName() == chooseItem && a->isEnabled()) {
                        chooseItem.clear();
                        a->trigger();
                        break;
                    }
        };
        form->Load();
        // The links' first levels, read off the window's thread.
        if (waitForLinks &&
            !QTest::qWaitFor([this] { return !form->folders().listingLinks(); }, 30000))
            qWarning("the links' first levels did not arrive");
        // Ticks are the test's to give.
        timerWasRunning = form->Timer1->isActive();
        form->Timer1->stop();
        return *form;
    }
};

} // namespace testing
