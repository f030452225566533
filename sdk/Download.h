// Programme download: validates the whole file, then sends it in upgrade mode.
#pragma once

#include "Ops.h"
#include "Result.h"
#include "VeyraLib.h"

#include <string>

namespace veyra::sdk {

// Blocks until done. Events: -1 for a bad file; 3 on entering upgrade mode; 0 with bytes
// sent and image size (at most about one per percent, the last always); 1 or 2; -2 last.
[[nodiscard]] Result downloadProgramme(const char* path, proto::UpgradeTarget target,
                                       TDownloadCallBack callback);

} // namespace veyra::sdk
