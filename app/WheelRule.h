// Fields that the wheel changes only once the user has put the focus in them.
//
// Without the focus, a wheel turned over a number field or a drop-down goes on to the
// page beneath, which scrolls by its own rule; otherwise a turn meant for the page
// changes a value that the next button press sends.
#pragma once

class QWidget;

namespace WheelRule {

// Applies the rule to every number field and drop-down inside `page`.
void leaveWheelToPage(QWidget* page);

} // namespace WheelRule
