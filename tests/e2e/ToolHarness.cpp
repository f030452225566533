/*
 * Runs one simulator process and one main window per test and drives the window with synthetic
 * mouse and keyboard events. The constructor loads the device library, starts the simulator, then
 * shows the window; the destructor destroys the window before it closes the library's link. open
 * and waitStable both rest on waitLabel, which polls a label's text while the event loop turns.
 * Traced requests reach simRequests through a file in the private directory, read afresh at each
 * call.
 */
#include "ToolHarness.h"

#include "TypeAsUser.h"
#include "VeyraLibrary.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

void loadLibraryOnce()
{
    // A static's initialiser runs once, so later harnesses in the process share the library loaded
    // by the first. A failed load ends the whole test program through qFatal.
    static const bool loaded = [] {
        const QString problem = VeyraLibrary::loadFrom({QStringLiteral(VEYRA_SDK_PATH)});
        if (!problem.isEmpty())
            qFatal("cannot load the device library: %s", qPrintable(problem));
        return true;
    }();
    (void)loaded;
}

} // namespace

ToolHarness::ToolHarness(const std::vector<std::string>& simArgs, bool traceRequests)
{
    loadLibraryOnce();
    std::vector<std::string> args{"--port", "COM2", "--noise", "0"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    std::string program = VEYRA_KIVSIM_PATH;
    if (traceRequests) {
        // kivsim traces to its standard error: a shell sends that to a file, then becomes kivsim.
        m_traceFile = m_dir.path() + "/kivsim-trace.txt";
        args.push_back("--trace");
        // "sh" fills $0 and the trace path $1; after the shift, "$@" is the program with its
        // arguments, each still one word even if it holds spaces.
        args.insert(args.begin(), {"-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", m_traceFile, program});
        program = "/bin/sh";
    }
    m_sim = std::make_unique<veyra::test::Simulator>(program, args);
    m_window = std::make_unique<TfrmMain>();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("window not exposed");
}

ToolHarness::~ToolHarness()
{
    m_window.reset();
    // The window never closes the link; the next test starts from a closed library.
    (void)veyraSdk().Tamo_Close();
}

void ToolHarness::screenshot(QWidget* widget, const QString& name, const QRect& area)
{
    if (screenshotsDir().isEmpty())
        return;
    QCoreApplication::processEvents();
    const QPixmap picture = area.isNull() ? widget->grab() : widget->grab(area);
    if (!picture.save(QDir(screenshotsDir()).filePath(name + QStringLiteral(".png"))))
        qWarning("cannot save the screenshot %s", qPrintable(name));
}

void ToolHarness::click(const char* button)
{
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
}

void ToolHarness::choose(const char* list, const QString& item)
{
    chooseAsUser(m_window.get(), list, item);
}

QStringList ToolHarness::log() const
{
    const QString text = control<QPlainTextEdit>("mmoLog")->toPlainText();
    // Splitting an empty text would give one empty entry; returning an empty list keeps size()
    // equal to the number of lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool ToolHarness::open()
{
    click("btnComOpen");
    // Compares whole lines and does not wait, so the line must be in the log by the time the click
    // returns.
    if (!log().contains(QStringLiteral("Open Com OK!")))
        return false;
    // Every module report writes the status line, which is empty until the first.
    return waitLabel("lblState", [](const QString& shown) { return !shown.isEmpty(); });
}

bool ToolHarness::waitLabel(const char* name, const std::function<bool(const QString&)>& holds, int timeoutMs)
{
    QLabel* shown = control<QLabel>(name);
    return QTest::qWaitFor([&] { return holds(shown->text()); }, timeoutMs);
}

QStringList ToolHarness::simRequests() const
{
    QFile trace(QString::fromStdString(m_traceFile));
    if (m_traceFile.empty() || !trace.open(QIODevice::ReadOnly))
        return {};
    QStringList requests;
    for (const QString& line : QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral(" op 0x")))
            requests << line;
    return requests;
}

bool ToolHarness::waitStable(int timeoutMs)
{
    return waitLabel(
        "lblState", [](const QString& state) { return state.contains(QStringLiteral("重量稳定")); },
        timeoutMs);
}
