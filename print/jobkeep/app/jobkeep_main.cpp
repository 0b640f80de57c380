// The job-queue program: its one application object and the export table
// through which the replay engine reports progress (ordinal 100).
#include "app/queue_app.h"
#include "platform/exports.h"
#include "platform/framework/program_entry.h"

namespace {

jobkeep::CQueueApp the_queue_app;

int SpoolerSetReplayProgress(void* context, const jobkeep::ProgressPair* copies, const jobkeep::ProgressPair* bands,
                             DWORD bytes) {
  return the_queue_app.SetReplayProgress(context, copies, bands, bytes);
}

}  // namespace

// A start it refuses ends with status 1; its usage needs no machine.
const framework::FrameworkProgram framework::kFrameworkProgram{"jobkeep", 1, true};

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
