// Opening files and folders with the desktop, and the message box.
#pragma once

#include <QString>
#include <functional>

namespace pelto {

// Opens a file with its default application, or shows a folder in the file
// manager. No command line is built and no shell is involved. Returns false
// when the desktop could not open it.
bool openWithDesktop(const QString& path, bool asFolder);

// Replaces the desktop (tests): the hook gets the path and whether it is to
// be shown as a folder, and answers whether that worked.
using OpenHook = std::function<bool(const QString& path, bool asFolder)>;
void setOpenHook(OpenHook hook);

// Makes showMessage() use a real message box with only OK and no icon.
void installMessageBox();

} // namespace pelto
