// The About box.
#pragma once

#include <QDialog>

class QLabel;

namespace pelto {

class FormAbout : public QDialog {
    Q_OBJECT
public:
    explicit FormAbout(QWidget* parent = nullptr);
    QLabel *LabelName, *LabelVersion;
};

} // namespace pelto
