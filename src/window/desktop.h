// Opening files and folders with the desktop, and the message box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

namespace pelto {

// Opens a file with its default application, or shows a folder in the file
// manager. No command line is built and no shell is involved. Returns false
// when the desktop could not open it.
bool openWithDesktop(const QString& path, bool asFolder);

// Moves a file or folder (and all it holds) to the user's Trash, where the
// desktop's file manager finds it to restore it: the Trash in the user's
// data folder for a file on the home folder's disk, else the Trash at the
// top of the file's own disk. The name's own bytes are used, so a name that
// is not UTF-8 goes too. False, with the reason in `error`, when it could
// not go.
bool moveToTrash(const QString& path, QString* error);

// Replaces the desktop (tests): the hook gets the path and whether it is to
// be shown as a folder, and answers whether that worked.
using OpenHook = std::function<bool(const QString& path, bool asFolder)>;
void setOpenHook(OpenHook hook);

// Makes showMessage() use a real message box with only OK and no icon.
void installMessageBox();

// Asks a question with Yes and No; true for Yes.
bool askYesNo(const QString& text);
// Replaces the question box (tests): the hook gets the text and answers.
using QuestionHook = std::function<bool(const QString& text)>;
void setQuestionHook(QuestionHook hook);

// Asks where to save a file, offering `suggested`; empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggested);
// Replaces the file dialog (tests): the hook gets the suggested name and
// answers with the file's path, or empty for a cancel.
using SaveFileHook = std::function<QString(const QString& suggested)>;
void setSaveFileHook(SaveFileHook hook);

// The file URI of a path: "file://" and the path's own bytes,
// percent-encoded, so a name that is not UTF-8 still names its file.
QByteArray fileUri(const QString& path);

// Shows files and folders selected in the file manager, through the
// desktop's file-manager service on the session bus; where no such service
// answers (none registered, an error, no answer in time), the folders that
// hold them open as openWithDesktop opens a folder. Paths of folders may end
// in "/". Returns at once; the answer is waited for in the event loop, with
// `context` alive.
void showInFileManager(const QStringList& paths, QObject* context);
// The bus the file-manager service is asked on (tests): a D-Bus address, or
// empty for the session bus.
void setFileManagerBus(const QString& address);

} // namespace pelto
