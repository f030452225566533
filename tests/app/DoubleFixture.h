// Loads the test double of VeyraSDK through the tool's own loader and hands
// the test its recorder.
#pragma once

#include "VeyraDouble.h"
#include "VeyraLibrary.h"
#include "uMain.h"

#include <QComboBox>
#include <QLibrary>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// Loads the double on the first call only and keeps its recorder in a static, so all tests of one
// program share one record and newShownWindow() has to clear it. Each failed step ends the program
// through qFatal, so callers need no check.
inline veyradouble::Recorder& doubleRecorder()
{
    static veyradouble::Recorder* recorder = [] {
        const QString path = QStringLiteral(VEYRA_DOUBLE_PATH);
        if (const QString problem = VeyraLibrary::loadFrom({path}); !problem.isEmpty())
            qFatal("cannot load the test double: %s", qPrintable(problem));
        // Destroying a QLibrary does not unload it, so the recorder stays valid after this local
        // is gone.
        QLibrary library(path); // the same image the loader opened
        if (!library.load())
            qFatal("cannot open the test double: %s", qPrintable(library.errorString()));
        auto instance = reinterpret_cast<VeyraDouble_Instance_t>(library.resolve("VeyraDouble_Instance"));
        if (!instance)
            qFatal("the test double exports no VeyraDouble_Instance");
        return instance();
    }();
    return *recorder;
}

// A fresh, shown main window; the double's record starts after its start-up.
inline std::unique_ptr<TfrmMain> newShownWindow()
{
    doubleRecorder().reset();
    auto window = std::make_unique<TfrmMain>();
    window->show();
    // Only a warning: the test goes on with the window unexposed.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    doubleRecorder().reset();
    return window;
}

// Searches all descendants, and the type must match as well as the name; a miss ends the program,
// so the result is never null.
template <typename T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

inline QStringList logLines(QWidget* window)
{
    const QString text = control<QPlainTextEdit>(window, "mmoLog")->toPlainText();
    // Splitting an empty string would give one empty line, so an empty log is returned as no
    // lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Copies the values in the host's byte order: {1, 2} gives 01 00 00 00 02 00 00 00 on a
// little-endian machine.
inline std::vector<std::uint8_t> int32Bytes(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}
