// The preview run of the replay thread: the preview is started, pages are
// announced to its frame as the journal grows, and its answer decides
// whether the job prints.
#pragma once

#include "bindings/replay_module.h"
#include "platform/win_types.h"
#include "preview/preview_job.h"

namespace jobkeep {

// 0 to go on and print, else the stop answer's result: 1 the preview was
// cancelled, 0x8000 memory ran out.
DWORD RunPreviewSession(PreviewJob& job, CReplayModule& engine);

}  // namespace jobkeep
