/*
 * Answers the guided calibration's questions with module reads through the device library. Each
 * method hands back a result code, and the two with an output argument fill it only when that code
 * is VEYRA_OK. The full scale and the calibration points are asked up to three times, while
 * reading() makes one query.
 */
#include "LibraryScale.h"

#include "ModuleBackup.h"
#include "ModuleReading.h"
#include "ModuleStatus.h"
#include "ReadingWait.h"
#include "ReplyArea.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

const std::array<std::uint32_t, 3> LibraryCalibrationScale::kWeightStudy = {
    CMD_WEIGHT_STUDY_0, CMD_WEIGHT_STUDY_1, CMD_WEIGHT_STUDY_2};

CalibrationScale::Query LibraryCalibrationScale::reading()
{
    const ReadingQuery query = queryWeight();
    return {query.result, query.sample};
}

int LibraryCalibrationScale::readFullScale(FullScale& fullScale)
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    const int result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); },
        kPatientReadTries);
    if (result == VEYRA_OK)
        fullScale = {status.as<TModuleStatus>().FullValue, status.as<TModuleStatus>().FullType};
    return result;
}

int LibraryCalibrationScale::readCalPoints(CalPoints& points)
{
    const ModuleReadout& read = moduleReadout<CMD_READ_CAL_POINTS>();
    const ModuleReading reading = readModule(read);
    if (reading.result != VEYRA_OK)
        return reading.result;
    // calPointsIn() looks under the read's own key, as in a backup, so the bare reading is wrapped
    // under that key first.
    const QJsonObject json{{Readout::keyText(read.key), readingJson(reading.fields)}};
    points = calPointsIn(json).value_or(CalPoints{});
    return VEYRA_OK;
}
