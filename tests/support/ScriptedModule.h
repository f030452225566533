// The test double scripted to answer as a module holding `ModuleValues`: the replies of the
// reads the window and veyractl make, queued per command in the double.
#pragma once

#include "DoubleRecorder.h"
#include "ModuleValues.h"
#include "uDefineCmd.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// The module's 24-byte status record.
struct StatusRecord {
    int seal = 0;
    int softProtect = 1; // 0: the module is unprotected
    int fullValue = 15;
    int fullType = 4;
    int solution = 5;
    int tempComp = 0;
};

inline std::vector<std::uint8_t> statusReply(const StatusRecord& s = {})
{
    return int32Bytes({s.seal, s.softProtect, s.fullValue, s.fullType, s.solution, s.tempComp});
}

inline std::vector<std::uint8_t> statusReply(const ModuleValues& m)
{
    return statusReply(
        StatusRecord{.fullValue = m.fullValue, .fullType = m.fullType, .solution = m.precision});
}

// A serial number's reply: its characters, the rest of the area left as it was.
inline std::vector<std::uint8_t> textReply(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return {bytes.begin(), bytes.end()};
}

// Three unsigned counts, each most significant byte first.
inline std::vector<std::uint8_t> calPointsReply(const ModuleValues::CalPoints& points)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : {points.zero, points.half, points.full})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(std::uint8_t(value >> shift));
    return bytes;
}

// The replies of the window's "读取模块设置": work mode, wind level, region, gravity, status.
inline void scriptReadIn(const ModuleValues& m)
{
    doubleRecorder().scriptReply(CMD_READ_WORK_MODE, int32Bytes({m.workMode}));
    doubleRecorder().scriptReply(CMD_READ_WIND_LEVEL, int32Bytes({m.windLevel}));
    doubleRecorder().scriptReply(CMD_READ_COUNTRY, int32Bytes({m.region}));
    doubleRecorder().scriptReply(CMD_READ_GRAVITY, int32Bytes({m.gravityCalibration, m.gravityUse}));
    doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply(m));
}

// The replies of every read of a backup or a restore's plan; `statusReads` status records,
// for the reads of the unprotected state a restore makes besides. Reads left unscripted
// answer zeros, and serial numbers the module has none of, nothing.
inline void scriptModuleState(const ModuleValues& m, int statusReads = 1)
{
    for (int i = 0; i < statusReads; ++i)
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply(m));
    doubleRecorder().scriptReply(CMD_READ_COUNTRY, int32Bytes({m.region}));
    doubleRecorder().scriptReply(CMD_READ_WIND_LEVEL, int32Bytes({m.windLevel}));
    doubleRecorder().scriptReply(CMD_READ_WORK_MODE, int32Bytes({m.workMode}));
    doubleRecorder().scriptReply(CMD_READ_AD_SN, textReply(m.adSn.value_or(QString())));
    doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(m.moduleSn.value_or(QString())));
    doubleRecorder().scriptReply(CMD_READ_GRAVITY, int32Bytes({m.gravityCalibration, m.gravityUse}));
    if (m.calPoints)
        doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, calPointsReply(*m.calPoints));
}
