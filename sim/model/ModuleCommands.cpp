// The numbered module commands: one table says which are protected and which handler
// answers; the data block each takes and the size of each reply are the tool's own
// module command table. One small handler per command; a read of one number of the
// module's state is just a row.
#include "Module.h"

#include "Bytes.h"
#include "ModuleRanges.h"
#include "uDefineCmd.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivsim {

namespace {

using Data = std::span<const std::uint8_t>;

// Only the status is filled in, so a refused command carries no result bytes.
Reply fail(Status status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

Reply integerReply(std::int32_t value)
{
    Reply reply;
    veyra::proto::putI32(reply.result, value);
    return reply;
}

// Text in the fixed-size reply of the read `code`: cut to the size, zero-filled behind.
Reply fixedText(const std::string& text, std::uint32_t code)
{
    const auto size = static_cast<std::size_t>(cmdReplySize(code));
    Reply reply;
    reply.result.assign(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), reply.result.begin());
    return reply;
}

// Most significant byte first: 100000 is 0x000186A0 and goes out as 00 01 86 A0. The shift has to
// be signed, since the loop ends when it drops from 0 to -8.
void putU32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads four bytes without checking the length, so the caller must pass at least that many.
std::uint32_t getU32BigEndian(Data b)
{
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

// Serial number text of a 14-byte block: up to its first zero byte.
std::string serialFromBlock(Data block)
{
    // Without a zero byte the search stops at the end of the block, and all 14 characters become
    // the text.
    const auto end = std::find(block.begin(), block.end(), std::uint8_t{0});
    return std::string(block.begin(), end);
}

// Both ends belong to the range.
bool inRange(std::int32_t value, int lo, int hi)
{
    return value >= lo && value <= hi;
}

} // namespace

// A row of the handler table. All handlers share one signature, so each gets the number and the
// data block even if it uses neither.
struct Module::CommandEntry {
    std::uint32_t code;
    // A row with true here is refused for as long as m_unprotected is false.
    bool isProtected;
    Reply (Module::*handler)(std::int32_t, Data);
};

// Checks run in a fixed order: unknown code, protection, block size, and only then the handler
// with its own range checks. A protected command with a block of the wrong size therefore answers
// Protected while the module is locked, and BadArgument once it is unlocked.
Reply Module::command(std::uint32_t code, std::int32_t value, Data data)
{
    // Searched from top to bottom by code, so the order of the rows carries no meaning, but a
    // second row with the same code would never be reached.
    static const CommandEntry kTable[] = {
        {CMD_SET_BAUD_RATE, false, &Module::cmdSetBaudRate},
        {CMD_SET_WIND_LEVEL, false, &Module::cmdSetWindLevel},
        {CMD_SET_COUNTRY, false, &Module::cmdSetCountry},
        {CMD_SET_FULL_SCALE, true, &Module::cmdSetFullScale},
        {CMD_SET_FULL_SCALE_TYPE, true, &Module::cmdSetFullScaleType},
        {CMD_SET_PRECISION, true, &Module::cmdSetPrecision},
        {CMD_WEIGHT_STUDY_0, true, &Module::cmdWeightStudy0},
        {CMD_WEIGHT_STUDY_1, true, &Module::cmdWeightStudy1},
        {CMD_WEIGHT_STUDY_2, true, &Module::cmdWeightStudy2},
        {CMD_TEMP_STUDY_0, true, &Module::cmdTempStudy0},
        {CMD_TEMP_STUDY_1, true, &Module::cmdTempStudy1},
        {CMD_TEMP_STUDY_2, true, &Module::cmdTempStudy2},
        {CMD_CLEAR_GRAVITY, true, &Module::cmdClearGravity},
        {CMD_SET_GRAVITY, true, &Module::cmdSetGravity},
        {CMD_CLEAR_TEMP_COMP, true, &Module::cmdClearTempComp},
        {CMD_ENABLE_TEMP_COMP, true, &Module::cmdEnableTempComp},
        {CMD_DISABLE_TEMP_COMP, true, &Module::cmdDisableTempComp},
        {CMD_ENTER_TEMP_STUDY, true, &Module::cmdEnterTempStudy},
        {CMD_EXIT_TEMP_STUDY, true, &Module::cmdExitTempStudy},
        {CMD_FALL_REPAIR, true, &Module::cmdFallRepair},
        {CMD_CLEAR_ALL_PARAMS, true, &Module::cmdClearAllParams},
        {CMD_READ_STATUS, false, &Module::cmdReadStatus},
        {CMD_READ_CERT_VERSION, false, &Module::cmdReadCertVersion},
        {CMD_READ_VERSION, false, &Module::cmdReadVersion},
        {CMD_READ_GRAVITY, false, &Module::cmdReadGravity},
        {CMD_READ_SEND_MODE, false, &Module::cmdReadSendMode},
        {CMD_READ_AD_SN, false, &Module::cmdReadAdSn},
        {CMD_READ_MODULE_SN, false, &Module::cmdReadModuleSn},
        {CMD_READ_CAL_POINTS, false, &Module::cmdReadCalPoints},
        {CMD_ENTER_UNPROTECT, false, &Module::cmdEnterUnprotect},
        {CMD_EXIT_UNPROTECT, false, &Module::cmdExitUnprotect},
        {CMD_SET_WORK_MODE, false, &Module::cmdSetWorkMode},
        {CMD_SET_AD_SN, true, &Module::cmdSetAdSn},
        {CMD_SET_MODULE_SN, true, &Module::cmdSetModuleSn},
    };
    // Reads of one number of the module's state, unprotected: a row each.
    struct IntegerRead {
        std::uint32_t code;
        std::int32_t (*value)(const Module&);
    };
    // The lambdas capture nothing and so convert to plain function pointers. Written inside a
    // member function, they have its access to the module's fields.
    static constexpr IntegerRead kIntegerReads[] = {
        {CMD_READ_COUNTRY, [](const Module& m) { return m.m_region; }},
        {CMD_READ_WIND_LEVEL, [](const Module& m) { return m.m_windLevel; }},
        {CMD_READ_SOFT_SWITCH, [](const Module& m) { return m.m_unprotected ? 1 : 0; }},
        {CMD_READ_SEAL, [](const Module& m) { return m.m_seal; }},
        {CMD_READ_WORK_MODE, [](const Module& m) { return m.m_workMode; }},
        {CMD_READ_FALL_REPAIR, [](const Module& m) { return m.m_calibration.repairValue(); }},
    };
    const auto* entry = std::find_if(std::begin(kTable), std::end(kTable),
                                     [code](const CommandEntry& e) { return e.code == code; });
    const auto* read = std::find_if(std::begin(kIntegerReads), std::end(kIntegerReads),
                                    [code](const IntegerRead& r) { return r.code == code; });
    // A code found here is answered here, even if the handler table had a row for it too, and it
    // skips the protection check.
    const bool isRead = read != std::end(kIntegerReads);
    // Having a row above is not enough: the code must also be in the tool's command table, which
    // gives the size of its data block.
    const ModuleCommand* shape = findModuleCommand(code);
    if ((entry == std::end(kTable) && !isRead) || !shape)
        return fail(Status::Unknown);
    // The test of isRead must come first: for an integer read, entry is normally the end of the
    // table and must not be dereferenced.
    if (!isRead && entry->isProtected && !m_unprotected)
        return fail(Status::Protected);
    // The size must match exactly. Handlers that cut up the block, such as cmdSetGravity, rely on
    // this and do not check again.
    if (data.size() != static_cast<std::size_t>(shape->dataSize))
        return fail(Status::BadArgument);
    return isRead ? integerReply(read->value(*this)) : (this->*entry->handler)(value, data);
}

Reply Module::cmdSetBaudRate(std::int32_t value, Data)
{
    // Rates are numbered from 1, so value 1 picks element 0. A value of 0 has to be refused here,
    // or the index below would wrap round.
    if (!inRange(value, 1, static_cast<int>(kModuleBaudRates.size())))
        return fail(Status::BadArgument);
    Reply reply;
    // The handler switches nothing itself; the new rate only travels back in the reply.
    reply.newBaud = kModuleBaudRates[static_cast<std::size_t>(value - 1)];
    return reply;
}

Reply Module::cmdSetWindLevel(std::int32_t value, Data)
{
    if (!inRange(value, 0, kWindLevelHighest))
        return fail(Status::BadArgument);
    // Stored before updateFilter, which takes no argument and so cannot be told the new level.
    m_windLevel = value;
    updateFilter();
    return {};
}

Reply Module::cmdSetCountry(std::int32_t value, Data)
{
    if (!inRange(value, 0, kRegionHighest))
        return fail(Status::BadArgument);
    m_region = value;
    return {};
}

Reply Module::cmdSetFullScale(std::int32_t value, Data)
{
    if (!m_metrology.setFullValue(value))
        return fail(Status::BadArgument);
    // Reached only when the new value was accepted; a refused one leaves the noise as it was.
    setNoiseShare(m_settings.noiseShare);
    return {};
}

Reply Module::cmdSetFullScaleType(std::int32_t value, Data)
{
    if (!m_metrology.setFullType(value))
        return fail(Status::BadArgument);
    setNoiseShare(m_settings.noiseShare);
    return {};
}

Reply Module::cmdSetPrecision(std::int32_t value, Data)
{
    return m_metrology.setSolution(value) ? Reply{} : fail(Status::BadArgument);
}

// Learns one of the calibration points 0 to 2 from the present reading. Point 0 is the empty
// platform and accepts only the value 0; the other two need a value within the study range.
// Nothing is changed until the value, the stability and the calibration have all agreed.
Reply Module::weightStudy(int index, std::int32_t value)
{
    if (index == 0 ? value != 0 : !inRange(value, kStudyPointLowest, kStudyPointHighest))
        return fail(Status::BadArgument);
    if (!stableNow())
        return fail(Status::NotStable);
    // The value counts steps of the metrology's magnitude: with a magnitude of 0.001 kg, 5000
    // would mean 5 kg.
    const double kg = value * m_metrology.magnitudeKg();
    if (m_calibration.learn(index, m_signal.filteredAd(), kg) != LearnResult::Ok)
        return fail(Status::OutOfRange); // out of order with the other points, or too close
    if (index == 0) {                    // a learned zero is a fresh power-on zero as well
        // The three fields change together. While m_hasPowerOnZero is false the reports show the
        // state 'F', so learning the zero also ends that cause of it.
        m_zeroAd = m_calibration.zeroAd();
        m_powerOnZeroAd = m_zeroAd;
        m_hasPowerOnZero = true;
    }
    return {};
}

Reply Module::cmdWeightStudy0(std::int32_t value, Data)
{
    return weightStudy(0, value);
}
Reply Module::cmdWeightStudy1(std::int32_t value, Data)
{
    return weightStudy(1, value);
}
Reply Module::cmdWeightStudy2(std::int32_t value, Data)
{
    return weightStudy(2, value);
}

// Works only between cmdEnterTempStudy and cmdExitTempStudy; outside them a valid value gets Busy,
// even when the reading is unstable.
Reply Module::tempStudy(int index, std::int32_t value)
{
    if (index == 0 ? value != 0 : !inRange(value, kStudyPointLowest, kStudyPointHighest))
        return fail(Status::BadArgument);
    if (!m_tempStudy)
        return fail(Status::Busy);
    if (!stableNow())
        return fail(Status::NotStable);
    // Only the temperature reading is kept; the value has served its purpose in the check above.
    m_tempPoints[index] = m_temperatureAd;
    return {};
}

Reply Module::cmdTempStudy0(std::int32_t value, Data)
{
    return tempStudy(0, value);
}
Reply Module::cmdTempStudy1(std::int32_t value, Data)
{
    return tempStudy(1, value);
}
Reply Module::cmdTempStudy2(std::int32_t value, Data)
{
    return tempStudy(2, value);
}

Reply Module::cmdClearGravity(std::int32_t, Data)
{
    m_calibration.clearGravity();
    return {};
}

Reply Module::cmdSetGravity(std::int32_t, Data data)
{
    // Bytes 0 to 3 hold the place of calibration, bytes 4 to 7 the place of use.
    const std::uint32_t calibrationPlace = getU32BigEndian(data.first(4));
    const std::uint32_t usePlace = getU32BigEndian(data.subspan(4, 4));
    // Both places are checked before either is stored, so one bad number leaves the old pair in
    // force. The casts to signed numbers also wait for this check.
    if (!Calibration::gravityInRange(calibrationPlace) || !Calibration::gravityInRange(usePlace))
        return fail(Status::BadArgument);
    m_calibration.setGravity(static_cast<std::int32_t>(calibrationPlace),
                             static_cast<std::int32_t>(usePlace));
    return {};
}

Reply Module::cmdClearTempComp(std::int32_t, Data)
{
    // Compensation is switched off along with the points, so it does not stay on with points that
    // have just been zeroed.
    m_tempComp = false;
    std::fill(std::begin(m_tempPoints), std::end(m_tempPoints), 0);
    return {};
}

Reply Module::cmdEnableTempComp(std::int32_t, Data)
{
    m_tempComp = true;
    return {};
}

Reply Module::cmdDisableTempComp(std::int32_t, Data)
{
    // The learned points stay, so compensation can be enabled again without a new study;
    // cmdClearTempComp is the one that drops them.
    m_tempComp = false;
    return {};
}

Reply Module::cmdEnterTempStudy(std::int32_t, Data)
{
    m_tempStudy = true;
    return {};
}

Reply Module::cmdExitTempStudy(std::int32_t, Data)
{
    // Points taken so far are kept.
    m_tempStudy = false;
    return {};
}

Reply Module::cmdFallRepair(std::int32_t, Data)
{
    if (!stableNow())
        return fail(Status::NotStable);
    // A refused repair returns before the zero fields below are touched.
    if (!m_calibration.repair(m_signal.filteredAd()))
        return fail(Status::ZeroRange); // the empty reading is too far from the learned zero
    // Read back from the calibration after the repair, then spread over the same three fields as
    // in weightStudy for point 0.
    m_zeroAd = m_calibration.zeroAd();
    m_powerOnZeroAd = m_zeroAd;
    m_hasPowerOnZero = true;
    return {};
}

// Clears settings, calibration and tare. The serial numbers, the work mode, the seal and the
// unprotected state are not assigned here.
Reply Module::cmdClearAllParams(std::int32_t, Data)
{
    // Both resets come first, because the zero further down is read from the calibration and has
    // to be the reset one.
    m_metrology.reset();
    m_calibration.reset();
    m_tempComp = false;
    m_tempStudy = false;
    std::fill(std::begin(m_tempPoints), std::end(m_tempPoints), 0);
    m_region = 0;
    m_windLevel = 0;
    updateFilter();
    setNoiseShare(m_settings.noiseShare);
    m_zeroAd = m_calibration.zeroAd();
    m_powerOnZeroAd = m_zeroAd;
    m_tareKg = 0.0;
    m_mode = WeighMode::Net;
    return {};
}

Reply Module::cmdReadStatus(std::int32_t, Data)
{
    Reply reply;
    // Six numbers in a fixed order, 24 bytes in all. The second is 1 while the module is
    // protected, the reverse of what CMD_READ_SOFT_SWITCH answers.
    for (std::int32_t v : {m_seal, m_unprotected ? 0 : 1, m_metrology.fullValue(), m_metrology.fullType(),
                           m_metrology.solution(), m_tempComp ? 1 : 0})
        veyra::proto::putI32(reply.result, v);
    return reply;
}

Reply Module::cmdReadCertVersion(std::int32_t, Data)
{
    return fixedText(displayVersion(), CMD_READ_CERT_VERSION);
}

Reply Module::cmdReadVersion(std::int32_t, Data)
{
    return fixedText(firmwareVersion(), CMD_READ_VERSION);
}

Reply Module::cmdReadGravity(std::int32_t, Data)
{
    Reply reply;
    // Place of calibration first, then place of use, the same order in which cmdSetGravity takes
    // them.
    veyra::proto::putI32(reply.result, m_calibration.gravityCalibration());
    veyra::proto::putI32(reply.result, m_calibration.gravityUse());
    return reply;
}

Reply Module::cmdReadSendMode(std::int32_t, Data)
{
    return fixedText(sendModeText(), CMD_READ_SEND_MODE);
}

Reply Module::cmdReadAdSn(std::int32_t, Data)
{
    return fixedText(m_adSerial, CMD_READ_AD_SN);
}
Reply Module::cmdReadModuleSn(std::int32_t, Data)
{
    return fixedText(m_moduleSerial, CMD_READ_MODULE_SN);
}

Reply Module::cmdReadCalPoints(std::int32_t, Data)
{
    Reply reply;
    for (const CalPoint& point : m_calibration.points()) {
        // Limited before the cast, as converting a double outside the range of the unsigned type
        // is undefined. A point at -3.2 is sent as 0, one at 100000.4 as 100000.
        const double ad = std::clamp(std::round(point.ad), 0.0, 4294967295.0);
        putU32BigEndian(reply.result, static_cast<std::uint32_t>(ad));
    }
    return reply;
}

Reply Module::cmdEnterUnprotect(std::int32_t, Data)
{
    // This is the flag that command() tests. The command's own row is unprotected, since otherwise
    // it could not be reached while the module is locked.
    m_unprotected = true;
    return {};
}

Reply Module::cmdExitUnprotect(std::int32_t, Data)
{
    m_unprotected = false;
    return {};
}

Reply Module::cmdSetWorkMode(std::int32_t value, Data)
{
    if (!inRange(value, 0, kWorkModeHighest))
        return fail(Status::BadArgument);
    // Also steers the live report: 0 selects the module text, other modes the factory report,
    // unless reportKind finds a reason for something else.
    m_workMode = value;
    return {};
}

Reply Module::cmdSetAdSn(std::int32_t, Data data)
{
    // A block that begins with a zero byte leaves the serial number empty.
    m_adSerial = serialFromBlock(data);
    return {};
}

Reply Module::cmdSetModuleSn(std::int32_t, Data data)
{
    m_moduleSerial = serialFromBlock(data);
    return {};
}

} // namespace kivsim
