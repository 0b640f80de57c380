// Resource and control ids of the queue window and its About box.
#pragma once

#include "platform/win_types.h"

namespace jobkeep {

enum QueueWindowId : UINT {
  kQueueDialogTemplate = 30020,
  kCancelButton = 30021,
  kPauseResumeButton = 30022,
  kRestartButton = 30023,
  kHelpButton = 30024,
  kBitmapStrip = 30025,
  kJobList = 30026,

  kAboutDialogTemplate = 30010,
  kAboutProductLine = 30011,
  kAboutSecondLine = 30012,

  kAboutMenuText = 30100,
  kFirstColumnTitle = 30101,  // 30101 to 30105
  kListTooltip = 30106,       // 30106 to 30110: the list, then buttons 30021 to 30024
  kCloseConfirmText = 30111,
  kAboutProductName = 30112,
  kAboutSecondLineText = 30113,
  kAboutCaption = 30114,
  kCloseConfirmCaption = 30124,

  kFirstRowIcon = 30000,  // 30000 to 30003: printing, paused, waiting, printer error
  kWindowIcon = 30004,
  kProgramIcon = 128,
  kBitmapStripImage = 7300,

  kAboutSystemCommand = 16,  // system commands 16 to 31 open the About box
  kQueueTimer = 1,
};

}  // namespace jobkeep
