// The numbers the window hands to its controls, each named once, and the
// keys its views answer.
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

// Keys as KeyDown gives them: a Qt key code and the modifiers held. Only
// Shift, Ctrl and Alt make a key another command (the keypad's Enter is
// Enter).
inline Qt::KeyboardModifiers commandModifiers(Qt::KeyboardModifiers held) {
    return held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}
inline bool isEnterKey(int keyCode, Qt::KeyboardModifiers held) {
    return (keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter) &&
           commandModifiers(held) == Qt::NoModifier;
}
// The Menu key, or Shift+F10: the focused view's menu.
inline bool isMenuKey(int keyCode, Qt::KeyboardModifiers held) {
    return (keyCode == Qt::Key_Menu && commandModifiers(held) == Qt::NoModifier) ||
           (keyCode == Qt::Key_F10 && commandModifiers(held) == Qt::ShiftModifier);
}
inline bool isCopyKey(int keyCode, Qt::KeyboardModifiers held) {
    return keyCode == Qt::Key_C && commandModifiers(held) == Qt::ControlModifier;
}

} // namespace pelto
