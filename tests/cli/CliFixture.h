// Runs veyractl in the test's own process against the scripted library, and
// writes what the double was asked as readable lines.
#pragma once

#include "BackupFiles.h"
#include "DoubleRecorder.h"
#include "Veyractl.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

struct CliOutcome {
    int exit = -1;
    QString out;
    QString err;
};

// One run of veyractl in this process, against the test double.
inline CliOutcome runCli(const QStringList& args)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliConsole console(&out, &err, false);
    CliOutcome outcome;
    outcome.exit = runVeyractl(QStringList{QStringLiteral("--library=" VEYRA_DOUBLE_PATH)} + args, console);
    outcome.out = QString::fromUtf8(out.data());
    outcome.err = QString::fromUtf8(err.data());
    return outcome;
}

inline QString hex(const std::vector<std::uint8_t>& bytes)
{
    QStringList parts;
    for (std::uint8_t b : bytes)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

// A call as one readable line: "send 0x40000000 20", "Tamo_PreTare -200", ...
inline QString described(const veyradouble::Call& call)
{
    const QString name = QString::fromStdString(call.name);
    if (call.name == "Tamo_ModuleSend") {
        QString text =
            QStringLiteral("send 0x%1 %2").arg(call.code, 8, 16, QLatin1Char('0')).arg(call.ints[0]);
        if (!call.data.empty())
            text += QStringLiteral(" [") + hex(call.data) + QLatin1Char(']');
        return call.hasReply ? text + QStringLiteral(" reply") : text;
    }
    QStringList parts{name};
    if (!call.text.empty())
        parts << QString::fromStdString(call.text);
    for (int value : call.ints)
        parts << QString::number(value);
    return parts.join(QLatin1Char(' '));
}

inline QStringList calls()
{
    QStringList lines;
    for (const veyradouble::Call& call : doubleRecorder().calls())
        lines << described(call);
    return lines;
}

inline const QString kOpen = QStringLiteral("Tamo_Open COM2:115200");
inline const QString kProbe = QStringLiteral("send 0x50020000 0 reply");
inline const QString kEnter = QStringLiteral("send 0x60000000 0");
inline const QString kLeave = QStringLiteral("send 0x60010000 0");
inline const QString kClose = QStringLiteral("Tamo_Close");

// The calls of a command between opening (with the check that the module answers) and closing.
inline QStringList linked(const QStringList& middle)
{
    return QStringList{kOpen, kProbe} + middle + QStringList{kClose};
}

inline QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The settable values as `info --json` shows them, and so as a backup holds them; the serial
// numbers are those of the double's module, whose reads answer nothing (both empty).
inline QJsonObject settingsJson(int workMode, int windLevel, int region, std::int32_t gravityCal,
                                std::int32_t gravityUse, int fullValue, int fullType, int precision)
{
    return moduleStateJson(ModuleValues{.workMode = workMode,
                                        .windLevel = windLevel,
                                        .region = region,
                                        .fullValue = fullValue,
                                        .fullType = fullType,
                                        .precision = precision,
                                        .gravityCalibration = gravityCal,
                                        .gravityUse = gravityUse,
                                        .moduleSn = QString(""),
                                        .adSn = QString("")});
}

// What a restore shows before its changes: the calibration points of both, the double's module
// all 0, a backup of settingsJson none.
inline const QStringList kCalPointsShown{"calPoints.module: zero 0, half 0, full 0", "calPoints.backup: none",
                                         "calPoints: not restored; they are learned on the scale"};

inline QString writeJson(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    return writeFile(dir.filePath(name), content);
}

// The fourteen reads of `info`, in their order.
inline const QStringList kInfoReads{
    "send 0x50020000 0 reply", "send 0x50040000 0 reply", "send 0x50030000 0 reply",
    "send 0x50000000 0 reply", "send 0x50010000 0 reply", "send 0x50050000 0 reply",
    "send 0x50060000 0 reply", "send 0x50070000 0 reply", "send 0x50090000 0 reply",
    "send 0x500a0000 0 reply", "send 0x500b0000 0 reply", "send 0x500c0000 0 reply",
    "send 0x500d0000 0 reply", "send 0x50080000 0 reply"};

// Waits (up to five seconds) until the double has been called with `name`, as a library's
// own thread would before it delivers reports.
inline void waitForCall(const std::string& name)
{
    for (int i = 0; i < 1000; ++i) {
        const auto names = doubleRecorder().callNames();
        if (std::find(names.begin(), names.end(), name) != names.end())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
