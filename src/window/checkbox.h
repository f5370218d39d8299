// A check box holding 0 (unticked), 1 (ticked) or 2 (greyed); a click
// toggles between 0 and 1.
#pragma once

#include <QCheckBox>

namespace pelto {

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    int Value() const;
    void setValue(int value); // ControlError 380 for any other value

protected:
    void nextCheckState() override;
};

} // namespace pelto
