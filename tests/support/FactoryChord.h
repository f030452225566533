// The factory chord, Ctrl+Alt+Shift and the window's chord key, pressed as the technician does.
#pragma once

#include "uMain.h"

#include <QTest>

inline constexpr Qt::KeyboardModifiers kFactoryChordModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// Presses the chord with the focus in `window` (the main window), which reveals the factory
// controls of the settings page.
inline void pressFactoryChord(QWidget* window)
{
    QTest::keyClick(window, TfrmMain::kChordKey, kFactoryChordModifiers);
}
