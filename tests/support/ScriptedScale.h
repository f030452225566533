// The test double answering as a load cell under a module that learns its points: a
// reading query (Tamo_GetResult) weighs what lies on the platform by the points learned, the
// status gives the full scale, the calibration points are read back, and each learning
// command learns the counts of the load on it. The status tells whether the module was
// unprotected by the commands that enter and leave the state. Installed on the double's calls, on whatever
// thread makes them; the test places loads from its own.
#pragma once

#include "DoubleRecorder.h"
#include "ModuleValues.h"
#include "ScriptedModule.h"
#include "uDefineCmd.h"

#include <QString>

#include <cmath>
#include <mutex>
#include <vector>

class ScriptedScale {
  public:
    // 20000 counts a kg over 100000 at no load; the module's points at 7.5 and 15 kg of a 15 kg
    // scale, learned right.
    ScriptedScale()
    {
        doubleRecorder().onEveryCall([this](const veyradouble::Call& call) { answer(call); });
    }
    ~ScriptedScale() { doubleRecorder().onEveryCall(nullptr); }
    ScriptedScale(const ScriptedScale&) = delete;
    ScriptedScale& operator=(const ScriptedScale&) = delete;

    void place(double kg)
    {
        std::lock_guard lock(m_mutex);
        m_loadKg = kg;
    }
    // Readings are unstable ("U") while set.
    void setSettling(bool settling)
    {
        std::lock_guard lock(m_mutex);
        m_settling = settling;
    }
    [[nodiscard]] ModuleValues::CalPoints points()
    {
        std::lock_guard lock(m_mutex);
        return pointsLocked();
    }
    // The learning commands' values in the order they came (0 for the zero).
    [[nodiscard]] std::vector<int> learned()
    {
        std::lock_guard lock(m_mutex);
        return m_learned;
    }
    // The report text of what the platform weighs now.
    [[nodiscard]] QString report()
    {
        std::lock_guard lock(m_mutex);
        return reportLocked();
    }

  private:
    void answer(const veyradouble::Call& call)
    {
        std::lock_guard lock(m_mutex);
        if (call.name == "Tamo_GetResult") {
            const QByteArray text = reportLocked().toLatin1();
            doubleRecorder().scriptResultText({text.begin(), text.end()});
        } else if (call.name == veyradouble::Recorder::kModuleSend) {
            switch (call.code) {
            case CMD_READ_STATUS:
                doubleRecorder().scriptReply(CMD_READ_STATUS,
                                             statusReply(StatusRecord{.softProtect = m_unprotected ? 0 : 1}));
                break;
            case CMD_ENTER_UNPROTECT:
            case CMD_EXIT_UNPROTECT:
                m_unprotected = call.code == CMD_ENTER_UNPROTECT;
                break;
            case CMD_READ_CAL_POINTS:
                doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, calPointsReply(pointsLocked()));
                break;
            case CMD_WEIGHT_STUDY_0:
            case CMD_WEIGHT_STUDY_1:
            case CMD_WEIGHT_STUDY_2:
                learn(call.code, call.ints.empty() ? 0 : call.ints.front());
                break;
            default:
                break;
            }
        }
    }
    void learn(std::uint32_t code, int value)
    {
        m_learned.push_back(value);
        const double counts = countsNow();
        if (code == CMD_WEIGHT_STUDY_0) { // the whole curve moves with the zero
            const double shift = counts - m_zero;
            m_zero += shift;
            m_half += shift;
            m_full += shift;
        } else if (code == CMD_WEIGHT_STUDY_1) {
            m_half = counts;
            m_halfKg = value;
        } else {
            m_full = counts;
            m_fullKg = value;
        }
    }
    [[nodiscard]] double countsNow() const { return 100000 + 20000 * m_loadKg; }
    [[nodiscard]] double weighedKg() const
    {
        const double counts = countsNow();
        if (counts <= m_half)
            return (counts - m_zero) / (m_half - m_zero) * m_halfKg;
        return m_halfKg + (counts - m_half) / (m_full - m_half) * (m_fullKg - m_halfKg);
    }
    [[nodiscard]] QString reportLocked() const
    {
        return QStringLiteral("N,%1,,kg,%2,0.000,%2")
            .arg(m_settling ? QStringLiteral("U") : QStringLiteral("S"))
            .arg(weighedKg(), 0, 'f', 3);
    }
    [[nodiscard]] ModuleValues::CalPoints pointsLocked() const
    {
        return {std::uint32_t(std::lround(m_zero)), std::uint32_t(std::lround(m_half)),
                std::uint32_t(std::lround(m_full))};
    }

    std::mutex m_mutex;
    double m_loadKg = 0;
    bool m_settling = false;
    bool m_unprotected = false;
    double m_zero = 100000, m_half = 250000, m_full = 400000;
    double m_halfKg = 7.5, m_fullKg = 15;
    std::vector<int> m_learned;
};
