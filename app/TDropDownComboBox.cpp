/*
 * Emits the signal before the base call, so directly connected slots finish first.
 */
#include "TDropDownComboBox.h"

void TDropDownComboBox::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}
