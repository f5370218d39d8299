// The numbers the window hands to its controls or gets from the desktop,
// each named once.
#pragma once

#include <QtCore/qnamespace.h>

namespace pelto {

// Node pictures of the image list, one numbering for both trees.
constexpr int kPictureFile = 1;          // a file of the results tree
constexpr int kPictureFolder = 8;        // a folder, collapsed
constexpr int kPictureExpandedBit = 1;   // added while a folder is expanded
constexpr int kPicturePersistentBit = 2; // the folder is a persistent link
constexpr int kPictureSkipBit = 4;       // the folder is on the skip list
constexpr int kPictureFolderResult = 16; // a results-tree folder that is a result itself
// A link read from the list at start-up: a persistent folder.
constexpr int kPictureLink = kPictureFolder | kPicturePersistentBit;

// The window icons of the second image list: 1 at rest, 1 to 3 while searching.
constexpr int kIconAtRest = 1;

// The tray icon's mouse messages, as the desktop's clicks are translated.
constexpr int kTrayLeftButtonUp = 514;
constexpr int kTrayRightButtonUp = 517;

// Mouse pointers of the views.
constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;

// The key code of Enter.
constexpr int kKeyReturn = 13;

// Keys as KeyDown gives them (a Qt key code and the shift state).
constexpr int kShiftNone = 0, kShiftShift = 1, kShiftCtrl = 2;
inline bool isEnterKey(int keyCode, int shift) {
    return (keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter) && shift == kShiftNone;
}
// The Menu key, or Shift+F10: the focused view's menu.
inline bool isMenuKey(int keyCode, int shift) {
    return (keyCode == Qt::Key_Menu && shift == kShiftNone) ||
           (keyCode == Qt::Key_F10 && shift == kShiftShift);
}
inline bool isCopyKey(int keyCode, int shift) {
    return keyCode == Qt::Key_C && shift == kShiftCtrl;
}

} // namespace pelto
