// The tool as a user meets it: the real window (offscreen) with the real
// libVeyraSDK from build/bin, talking to kivsim on a private port directory.
#pragma once

#include "Harness.h"
#include "uMain.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ToolHarness {
  public:
    // Starts kivsim on COM2 with `simArgs` added, then a fresh, shown window. With
    // `traceRequests` kivsim writes a line for every request it receives (simRequests()).
    explicit ToolHarness(const std::vector<std::string>& simArgs = {}, bool traceRequests = false);
    ~ToolHarness();
    ToolHarness(const ToolHarness&) = delete;
    ToolHarness& operator=(const ToolHarness&) = delete;

    [[nodiscard]] bool ready() const { return m_sim->ready() && m_window; }
    [[nodiscard]] TfrmMain& window() { return *m_window; }
    [[nodiscard]] veyra::test::Simulator& sim() { return *m_sim; }

    template <typename T> [[nodiscard]] T* control(const char* name) const
    {
        T* found = m_window->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    // Clicks a button with the mouse, as the user does (it takes the focus first).
    void click(const char* button);
    // Opens a drop-down list and picks `item` with the keyboard, as the user does.
    void choose(const char* list, const QString& item);
    [[nodiscard]] QString label(const char* name) const { return control<QLabel>(name)->text(); }
    [[nodiscard]] QStringList log() const;

    // Clicks "打开" and waits until the log says so and the first module report is shown.
    [[nodiscard]] bool open();
    // Waits, turning the event loop, until `holds` is true of the label's text.
    [[nodiscard]] bool waitLabel(const char* name, const std::function<bool(const QString&)>& holds,
                                 int timeoutMs = 15000);
    [[nodiscard]] bool waitLabelIs(const char* name, const QString& text, int timeoutMs = 15000)
    {
        return waitLabel(
            name, [&](const QString& shown) { return shown == text; }, timeoutMs);
    }
    // Waits until the module reports a stable weight.
    [[nodiscard]] bool waitStable(int timeoutMs = 15000);

    // The requests kivsim has received so far, one trace line each (needs traceRequests).
    [[nodiscard]] QStringList simRequests() const;
    // The directory private to this harness, for files a test hands to the tool.
    [[nodiscard]] QString privateDir() const { return QString::fromStdString(m_dir.path()); }

    // With VEYRA_SCREENSHOTS=DIR: the widget as drawn (or the part of it in `area`, even where
    // a scroll area hides it) saved as DIR/name.png; nothing otherwise.
    static void screenshot(QWidget* widget, const QString& name, const QRect& area = QRect());
    [[nodiscard]] static QString screenshotsDir() { return qEnvironmentVariable("VEYRA_SCREENSHOTS"); }

  private:
    veyra::test::RuntimeDir m_dir; // first: the simulator and the library look here
    std::unique_ptr<veyra::test::Simulator> m_sim;
    std::string m_traceFile; // kivsim's standard error when requests are traced
    std::unique_ptr<TfrmMain> m_window;
};
