#include "controls/common.h"
#include "platform/platform.h"
#include "window/checkbox.h"
#include "window/desktop.h"
#include "window/formmain.h"
#include "window/singleinstance.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// A control error that no handler caught is shown, not allowed to end the
// program from inside the event loop.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const pelto::ControlError& e) {
            pelto::showMessage(QStringLiteral("Pelto met an error: ") + e.description());
            return false;
        }
    }
};

const char kUsage[] = "Usage: pelto [FOLDER]...\n"
                      "Finds files and folders by name and size.\n"
                      "\n"
                      "Each FOLDER becomes a link in the folder tree for this run, and the last\n"
                      "one is selected. When Pelto is already running on this display, its\n"
                      "window comes forward and takes the folders instead.\n"
                      "\n"
                      "  -h, --help     show this help and end\n"
                      "  -v, --version  show the version and end\n";

// Answers --help and --version before any window system is needed.
// Returns -1 when the program is to go on.
int answerInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("pelto %s\n", PELTO_VERSION);
            return 0;
        }
    }
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    if (const int done = answerInformation(argc, argv); done >= 0) return done;
    // What the desktop gave this start to bring a window forward: the window
    // system takes it out of the environment as it starts.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    QByteArray activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    if (activationToken.isEmpty()) activationToken = startupId;
    // Qt takes its own options (-platform, -style ...) out of what it is
    // given: only what comes before "--". After it every argument is a folder.
    int ends = 1;
    while (ends < argc && std::strcmp(argv[ends], "--") != 0) ++ends;
    std::vector<char*> qtArguments(argv, argv + ends);
    qtArguments.push_back(nullptr);
    int qtCount = ends;
    Application app(qtCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("Pelto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelto"));
    QApplication::setApplicationVersion(QStringLiteral(PELTO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelto"));

    // The folders, as bytes: a name that is not UTF-8 still names its folder.
    QStringList folders;
    const QString here = pelto::currentFolder();
    for (int i = 1; i < qtCount; ++i) {
        if (qtArguments[size_t(i)][0] == '-') {
            std::fprintf(stderr, "pelto: unknown option %s\nTry 'pelto --help'.\n",
                         qtArguments[size_t(i)]);
            return 2;
        }
        folders << pelto::folderArgument(pelto::decodeName(QByteArray(qtArguments[size_t(i)])),
                                         here);
    }
    for (int i = ends + 1; i < argc; ++i)
        folders << pelto::folderArgument(pelto::decodeName(QByteArray(argv[i])), here);

    pelto::SingleInstance instance;
    QString error;
    switch (instance.start(folders, activationToken, &error)) {
    case pelto::SingleInstance::Start::HandedOver:
        pelto::SingleInstance::endLaunchFeedback(startupId);
        return 0;
    case pelto::SingleInstance::Start::Failed:
        pelto::SingleInstance::endLaunchFeedback(startupId);
        std::fprintf(stderr, "pelto: %s\n", error.toLocal8Bit().constData());
        return 1;
    case pelto::SingleInstance::Start::First:
        if (!error.isEmpty()) std::fprintf(stderr, "pelto: %s\n", error.toLocal8Bit().constData());
        break;
    }

    QApplication::setWindowIcon(pelto::ImageList::windowIcons().picture(1));
    pelto::installMessageBox();
    pelto::FormMain form;
    form.Load();
    instance.serve(&form);
    return app.exec();
}
