// The module as the guided calibration reaches it through the device library, for veyractl and
// the window alike: its readings, its full scale and its calibration points are read here; how
// a learning point is sent (inside the unprotected state, recorded) is the front end's.
#pragma once

#include "GuidedCalibration.h"

#include <array>
#include <cstdint>

class LibraryCalibrationScale : public CalibrationScale {
  public:
    // The learning commands of points 0, 1 and 2.
    static const std::array<std::uint32_t, 3> kWeightStudy;

    // One query of the reading; safe on any thread, as the reads below.
    [[nodiscard]] Query reading() override;
    [[nodiscard]] int readFullScale(FullScale& fullScale) override;
    [[nodiscard]] int readCalPoints(CalPoints& points) override;
};
