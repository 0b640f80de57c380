// CReplayModule: the journal replay engine, bound by ordinal, with the replay
// root that ReplayInitialize gives. Handles of jobs, journals and the root are
// opaque to the program.
#pragma once

#include "bindings/ordinal_library.h"
#include "common/replaycore/replaycore.h"

namespace jobkeep {

using ReplayRoot = void*;
using ReplayJobHandle = void*;
using ReplayJournalHandle = void*;

class CReplayModule {
 public:
  explicit CReplayModule(const ReplayInitBlock* block);
  virtual ~CReplayModule() = default;
  CReplayModule(const CReplayModule&) = delete;
  CReplayModule& operator=(const CReplayModule&) = delete;

  // ReplayRelease and unloading, both only when there is a replay root.
  void Release();
  ReplayRoot root() const { return root_; }
  bool loaded() const { return library_.loaded(); }

  virtual int ReplayGetLastStatus();
  virtual ReplayJobHandle ReplayCreateJob(const char* printer_name, const ReplayJobParams* params);
  virtual BOOL ReplayCloseJob(ReplayJobHandle job);
  virtual BOOL ReplaySetJob(ReplayJobHandle job, int command);
  virtual ReplayJournalHandle ReplayOpenJournal(ReplayJobHandle job, const char* path);
  virtual BOOL ReplayCloseJournal(ReplayJournalHandle journal);
  virtual BOOL ReplayCreateDoc(ReplayJobHandle job, const ReplayDocInfo* info, HGLOBAL props);
  virtual BOOL ReplayCloseDoc(ReplayJobHandle job);
  virtual BOOL ReplayResetDoc(ReplayJobHandle job, HGLOBAL props);
  virtual BOOL ReplayPrintSheet(ReplayJobHandle job, ReplayJournalHandle const* journals, WORD count,
                                const ReplaySheetInfo* sheet);
  virtual BOOL ReplayInitPreview(ReplayJobHandle job, HGLOBAL props, const PreviewRequest* request,
                                 PreviewGeometry* geometry);
  virtual BOOL ReplayGetPreviewBits(ReplayJobHandle job, BYTE* buffer, DWORD size, ReplayJournalHandle const* journals,
                                    WORD count, const ReplaySheetInfo* sheet);

 protected:
  // For test doubles that stand in for the engine.
  CReplayModule() = default;

 private:
  OrdinalLibrary library_;
  ReplayRoot root_ = nullptr;
};

}  // namespace jobkeep
