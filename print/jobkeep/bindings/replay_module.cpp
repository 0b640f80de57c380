/*
 * Loads the replay engine, starts it to get a root, and forwards job, journal, document and
 * preview calls to its entries. The constructor binds the entries and stores the root; calls on
 * the engine as a whole pass root_, the others pass a job or journal handle that an earlier call
 * gave. Except for a null job in ReplaySetJob, the wrappers call their entry without testing it,
 * so callers must know that the library is loaded. After Release nothing is bound any more.
 */
#include "bindings/replay_module.h"

namespace jobkeep {

namespace {

// Positions in the list given to Load. kUnused34 has to keep its place: without it kInitPreview
// would move from 13 to 12 and pick ordinal 34 instead of 40.
enum ReplayEntry : std::size_t {
  kInitialize, kRelease, kGetLastStatus, kCreateJob, kCloseJob, kSetJob, kOpenJournal, kCloseJournal,
  kCreateDoc, kCloseDoc, kResetDoc, kPrintSheet, kUnused34, kInitPreview, kGetPreviewBits,
};

}  // namespace

CReplayModule::CReplayModule(const ReplayInitBlock* block) {
  // Ordinal 34 is bound but never called, so the engine need not export it.
  if (!library_.Load("replaycore.dll", {{1, true}, {2, true}, {3, true}, {10, true}, {11, true}, {12, true}, {20, true},
                                        {21, true}, {30, true}, {31, true}, {32, true}, {33, true}, {34, false},
                                        {40, true}, {41, true}})) {
    return;
  }
  // Load succeeded, so this entry is bound. If the engine gives a null root the library stays
  // loaded, so loaded() alone does not prove that the engine started; root() does.
  root_ = library_.Entry<ReplayRoot (*)(const ReplayInitBlock*)>(kInitialize)(block);
}

// The engine's release entry must run before Unload, while its code is still mapped. Clearing
// root_ turns a second call into a no-op. The destructor only unloads, so the release entry is
// reached through this method alone.
void CReplayModule::Release() {
  if (root_ == nullptr) return;
  library_.Entry<DWORD (*)(ReplayRoot)>(kRelease)(root_);
  root_ = nullptr;
  library_.Unload();
}

int CReplayModule::ReplayGetLastStatus() {
  return library_.Entry<int (*)(ReplayRoot)>(kGetLastStatus)(root_);
}

ReplayJobHandle CReplayModule::ReplayCreateJob(const char* printer_name, const ReplayJobParams* params) {
  return library_.Entry<ReplayJobHandle (*)(ReplayRoot, const char*, const ReplayJobParams*)>(kCreateJob)(
      root_, printer_name, params);
}

BOOL CReplayModule::ReplayCloseJob(ReplayJobHandle job) {
  return library_.Entry<BOOL (*)(ReplayJobHandle)>(kCloseJob)(job);
}

BOOL CReplayModule::ReplaySetJob(ReplayJobHandle job, int command) {
  // Tested before the entry is fetched, so a null job gives 0 even when no library is loaded.
  if (job == nullptr) return 0;
  return library_.Entry<BOOL (*)(ReplayJobHandle, int)>(kSetJob)(job, command);
}

ReplayJournalHandle CReplayModule::ReplayOpenJournal(ReplayJobHandle job, const char* path) {
  return library_.Entry<ReplayJournalHandle (*)(ReplayJobHandle, const char*)>(kOpenJournal)(job, path);
}

BOOL CReplayModule::ReplayCloseJournal(ReplayJournalHandle journal) {
  return library_.Entry<BOOL (*)(ReplayJournalHandle)>(kCloseJournal)(journal);
}

BOOL CReplayModule::ReplayCreateDoc(ReplayJobHandle job, const ReplayDocInfo* info, HGLOBAL props) {
  return library_.Entry<BOOL (*)(ReplayJobHandle, const ReplayDocInfo*, HGLOBAL)>(kCreateDoc)(job, info, props);
}

BOOL CReplayModule::ReplayCloseDoc(ReplayJobHandle job) {
  return library_.Entry<BOOL (*)(ReplayJobHandle)>(kCloseDoc)(job);
}

BOOL CReplayModule::ReplayResetDoc(ReplayJobHandle job, HGLOBAL props) {
  return library_.Entry<BOOL (*)(ReplayJobHandle, HGLOBAL)>(kResetDoc)(job, props);
}

BOOL CReplayModule::ReplayPrintSheet(ReplayJobHandle job, ReplayJournalHandle const* journals, WORD count,
                                     const ReplaySheetInfo* sheet) {
  return library_.Entry<BOOL (*)(ReplayJobHandle, ReplayJournalHandle const*, WORD, const ReplaySheetInfo*)>(
      kPrintSheet)(job, journals, count, sheet);
}

BOOL CReplayModule::ReplayInitPreview(ReplayJobHandle job, HGLOBAL props, const PreviewRequest* request,
                                      PreviewGeometry* geometry) {
  return library_.Entry<BOOL (*)(ReplayJobHandle, HGLOBAL, const PreviewRequest*, PreviewGeometry*)>(kInitPreview)(
      job, props, request, geometry);
}

BOOL CReplayModule::ReplayGetPreviewBits(ReplayJobHandle job, BYTE* buffer, DWORD size,
                                         ReplayJournalHandle const* journals, WORD count,
                                         const ReplaySheetInfo* sheet) {
  return library_.Entry<BOOL (*)(ReplayJobHandle, BYTE*, DWORD, ReplayJournalHandle const*, WORD,
                                 const ReplaySheetInfo*)>(kGetPreviewBits)(job, buffer, size, journals, count, sheet);
}

}  // namespace jobkeep
