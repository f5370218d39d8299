/*
 * Maps the box's three Qt states to 0, 1 and 2 and back, refusing any other number, and makes a
 * click move only between unticked and ticked.
 */
#include "window/checkbox.h"

#include "controls/common.h"

namespace pelto {

namespace {
constexpr int kUnticked = 0;
constexpr int kTicked = 1;
constexpr int kGreyed = 2;
} // namespace

int CheckBox::Value() const {
    switch (checkState()) {
    case Qt::Unchecked:
        return kUnticked;
    case Qt::Checked:
        return kTicked;
    default:
        return kGreyed;
    }
}

void CheckBox::setValue(int value) {
    if (value < kUnticked || value > kGreyed)
        throw ControlError(ErrInvalidPropertyValue, QStringLiteral("Invalid property value"));
    setCheckState(value == kUnticked ? Qt::Unchecked
                  : value == kTicked ? Qt::Checked
                                     : Qt::PartiallyChecked);
}

// A click on a greyed box ticks it, because every state but ticked becomes ticked.
void CheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace pelto
