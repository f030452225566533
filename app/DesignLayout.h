// Applies the design properties that a Qt form cannot express natively.
//
// The form (uMain.ui) carries them as dynamic properties:
//   fontPx (int)            font height in pixels; children inherit it
//   fontBold (bool)         bold or plain font
//   fontColor, backgroundColor (text "#rrggbb")
//   backgroundRole (text)   a palette role painted behind the control
//   anchors (text)          edges of the parent that the control follows on
//                           resize: any of left, top, right, bottom
//                           (left,top when absent)
//   align = "client"        the control fills its parent
//   autoSize (bool)         the label fits its text
//   designText (text)       the edit text of an editable combo box
//   tabSize (size)          size of each tab of a page control
#pragma once

class QWidget;

namespace DesignLayout {

// Applies the properties to `root` and every widget below it. Call once, after setupUi.
void apply(QWidget* root);

// Re-fits a label marked autoSize to its text.
void fitAutoSize(QWidget* label);

} // namespace DesignLayout
