// NodeExists, and what both trees do with folder node keys and pictures.
#pragma once

#include <QString>
#include <cstdint>

namespace pelto {

class DateRange;
class Node;
class TreeView;
struct MainControls;

namespace Module1 {

// Whether the tree has a node with this key. An empty key answers false
// without a lookup; a key the tree calls invalid shows "INVALID KEY!" and
// counts as existing.
bool NodeExists(TreeView* tv, const QString& key);

// The parts of a folder node key "depth|path": the depth (0 for a link,
// 0 when the key starts with no digit) and the path after the first "|"
// (the whole key when it has none).
int keyDepth(const QString& key);
QString keyPath(const QString& key);

// Every expand and collapse of a folder node, in either tree, flips the
// expanded bit of its picture.
void toggleExpandedPicture(Node node);

// The date the user chose under "More criteria", at `now` (seconds since
// 1970): what the search and filter mode ask of each result's time.
DateRange chosenDates(const MainControls& c, std::int64_t now);
} // namespace Module1

} // namespace pelto
