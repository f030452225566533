// Loads the test double of VeyraSDK through the tool's own loader and hands
// the test its recorder.
#pragma once

#include "DoubleRecorder.h"
#include "uMain.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

// A fresh, shown main window; the double's record starts after its start-up.
inline std::unique_ptr<TfrmMain> newShownWindow()
{
    doubleRecorder().reset();
    auto window = std::make_unique<TfrmMain>();
    // The double's unscripted status record reads as "no protection": a test that closes the
    // link is not stopped by the question unless it asks for it (tst_protection).
    window->setUnprotectedQuestion([](QWidget*) { return TfrmMain::UnprotectedAnswer::CloseAnyway; });
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    doubleRecorder().reset();
    return window;
}

template <typename T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// Waits until the window has taken every report fired so far: reports that come less than a
// screen frame after the last taken wait for the frame's timer.
inline void reportsTaken(QWidget* window)
{
    const auto* frame = window->findChild<QTimer*>(QStringLiteral("reportFrameTimer"));
    if (!frame)
        qFatal("no report frame timer");
    if (!QTest::qWaitFor([frame] { return !frame->isActive(); }, 5000))
        qWarning("reports not taken within 5 s");
}

inline QStringList logLines(QWidget* window)
{
    const QString text = control<QPlainTextEdit>(window, "mmoLog")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
