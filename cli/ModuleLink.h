// The serial link for one veyractl run: opened through the library, checked
// with a read of the status record, closed when the run ends.
#pragma once

#include "ModuleReading.h"

#include <QString>

#include <chrono>

class ModuleLink {
  public:
    ModuleLink() = default;
    ~ModuleLink();
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    // Tamo_Open with the open text; 1 on success, else the library's code.
    [[nodiscard]] int open(const QString& openText);
    // Reads the status record until the module answers. A module may miss the very
    // first request after the port opens, so a time-out is tried again a few times.
    [[nodiscard]] int awaitModule();
    // Reads the status record once, waiting at most `wait` (less than the library's own
    // time-out): without an answer by then the port is closed, which ends the library's
    // wait, and the result is VEYRA_ERR_TIMEOUT.
    [[nodiscard]] int answerWithin(std::chrono::milliseconds wait);
    void close();

  private:
    bool m_open = false;
};
