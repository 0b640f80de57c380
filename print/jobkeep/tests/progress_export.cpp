/*
 * Calls arriving at the export pass with their arguments unchanged to ForwardReplayProgress,
 * together with one static host built on first use, so tests and callback share the same object.
 */
#include "tests/progress_export.h"

#include "platform/exports.h"

namespace jobkeep::testing {

ReplayProgressHost& ProgressHost() {
  static ReplayProgressHost host;
  return host;
}

}  // namespace jobkeep::testing

namespace {

int SpoolerSetReplayProgress(void* context, const jobkeep::ProgressPair* copies, const jobkeep::ProgressPair* bands,
                             DWORD bytes) {
  return jobkeep::ForwardReplayProgress(jobkeep::testing::ProgressHost(), context, copies, bands, bytes);
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
