// A result's five grid texts, made from its record when they are shown,
// sorted or asked for.
#pragma once

#include "engine/resultstore.h"

#include <QString>

namespace pelto {

// A result's five grid texts, as a row shows them: name, type ("[Dir]" for a
// folder, else the extension), path (abbreviated to "/.../" and the part
// below the search root when asked), size text and size in bytes (both
// empty for a folder, and for a file whose size could not be read).
struct ResultTexts {
    bool abbreviate = false;
    QString searchRoot; // ends in "/"
    QString cell(const ResultStore& store, ResultStore::Index i, int col) const;
};

} // namespace pelto
