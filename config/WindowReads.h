// The window's step for every read of the module readouts: send it, and log its lines
// or the caption and ": Fail!". Shared by the pages that read.
#pragma once

#include "ModuleReadouts.h"

class QAbstractButton;
class ResultLog;
namespace Ui {
class TfrmMain;
}

// Logs under the button's current caption; positions are named by the selectors' items
// as they stand (a language file may have re-labelled them).
void logModuleRead(ResultLog& log, const ModuleReadout& read, const QAbstractButton* button,
                   const Ui::TfrmMain* ui);
