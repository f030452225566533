// A drop-down list that says when its list is about to open, so that its
// owner can bring the items up to date first (the DropDown event of a combo box).
#pragma once

#include <QComboBox>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;

    void showPopup() override;

  signals:
    void DropDown();
};
