/*
 * Turns each started job into calls on the replay engine. ReplayThreadProc makes a fresh
 * CReplayTask per start; Run settles the preview and picks a print path by mode, and the path asks
 * the job for sheets, gathers their properties and journals and prints them into engine documents.
 * The outcome travels in result_, and the thread loop aborts the job when it is nonzero. A sheet
 * must be fetched before its inputs, and a document created before anything is printed into it.
 */
#include "replay/replay_thread.h"

#include <new>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {

namespace {

// The longest wait before a cursor that answered "not now" is asked again.
constexpr DWORD kAskAgainMs = 1000;

}  // namespace

int ReplayThreadProc(ReplayControl& job, CReplayModule& engine) {
  while (job.WaitReplayStart()) {
    CReplayTask task(job, engine);
    try {
      task.Run();
    } catch (const std::bad_alloc&) {
      // Running out of memory while journals or texts are gathered costs this job only: the done
      // signal still goes out and the thread waits for the next start.
      job.Abort(2, kReplayNoMemory);
      job.SignalReplayDone();
      continue;
    }
    if (task.result() != kReplayOk) {
      job.NoteReplayFailure(task.engine_status(), task.output_error(), task.output());
      job.Abort(2, task.result());
    }
    job.SignalReplayDone();
  }
  return 0;
}

void CReplayTask::Run() {
  result_ = kReplayOk;
  if (job_.IsPreviewRequested()) {
    const DWORD preview = job_.RunPreview();
    if (preview != kReplayOk) {
      result_ = preview;
      return;
    }
    // PassSequencer::NextSheet answers kStepWait while kStatePreviewHold is set, so the hold has
    // to end before a print path asks for its first sheet.
    job_.EndPreviewHold();
  }
  replay_job_ = job_.GetReplayJob();
  if (replay_job_ == nullptr) {
    result_ = kReplayFailed;
    return;
  }
  switch (job_.GetReplayMode()) {
    case kReplayToPort: PrintToPort(); break;
    case kReplayToFile: PrintToFile(); break;
    case kReplayCopyDocuments: PrintCopyDocuments(); break;
    default: result_ = kReplayFailed; break;
  }
}

// Only kStepWait is absorbed here; kStepNoMemory comes back as it is, and the callers turn it into
// kReplayFailed.
WORD CReplayTask::NextSheet() {
  WORD answer;
  while ((answer = job_.NextReplaySheet()) == kStepWait) job_.WaitForOutput(kAskAgainMs);
  return answer;
}

bool CReplayTask::SheetInputs(HGLOBAL* props, std::vector<ReplayJournalHandle>* journals) {
  *props = job_.GetCurrentSheetProps();
  // The count limit matches the WORD passed to ReplayPrintSheet: 65,536 journals would narrow to
  // 0.
  if (*props == nullptr || !job_.GetCurrentJournals(journals) || journals->size() > 0xFFFF) {
    // A draw-command file the engine cannot open leaves its status.
    engine_status_ = engine_.ReplayGetLastStatus();
    result_ = kReplayFailed;
    return false;
  }
  return true;
}

// The engine leaves the system's error only when it could not open the
// document's output; asking for its status clears the error, so it is read first.
bool CReplayTask::CreateDoc(const ReplayDocInfo& info, HGLOBAL props) {
  // Clears what earlier calls on this thread left, so a stale error is not blamed on the output.
  SetLastError(ERROR_SUCCESS);
  engine_.ReplayCreateDoc(replay_job_, &info, props);
  const DWORD error = GetLastError();
  if (!EngineFailed()) return true;
  if (error != ERROR_SUCCESS) {
    output_error_ = error;
    // Copied, since info only points into the caller's ReplayDocText, which is gone when the
    // failure is reported.
    output_ = info.output_file != nullptr ? info.output_file : "";
  }
  return false;
}

// Copies and position come from the replay cursor, so this has to follow the NextReplayPass that
// gave kStepGo. One tile gives flags 0x01, four give 0x03.
ReplaySheetInfo CReplayTask::PassSheetInfo() {
  ReplaySheetInfo info = {};
  info.reserved0 = sizeof info;
  info.flags = 0x01 | (job_.GetTileCount() > 1 ? 0x02 : 0);
  info.copies = job_.GetReplayCopies();
  info.first_placement = job_.GetReplayPosition();
  return info;
}

int CReplayTask::PrintToPort() {
  for (;;) {
    const WORD sheet = NextSheet();
    if (sheet == kStepNoMore) return Finish();
    if (sheet != kStepGo) {
      result_ = kReplayFailed;
      return 0;
    }
    HGLOBAL props = nullptr;
    std::vector<ReplayJournalHandle> journals;
    if (!SheetInputs(&props, &journals)) return 0;
    for (;;) {
      const WORD pass = job_.NextReplayPass();
      // The high bit covers kStepNoMore (0x8000) and kStepNoMemory (0x8002) alike. Either ends
      // just this sheet; the next NextSheet decides whether the job goes on.
      if (pass & 0x8000) break;
      if (pass == kStepWait) {
        job_.WaitForOutput(kAskAgainMs);
        continue;
      }
      ReplayDocText text;
      if (!job_.GetDocInfo(&text)) {
        result_ = kReplayFailed;
        return 0;
      }
      const ReplayDocInfo info = text.Info();
      if (!CreateDoc(info, props)) {
        result_ = kReplayEngineFailed;
        return 0;
      }
      const ReplaySheetInfo sheet_info = PassSheetInfo();
      job_.ResetCopyProgress();
      engine_.ReplayPrintSheet(replay_job_, journals.data(), static_cast<WORD>(journals.size()), &sheet_info);
      // The status is read before the close can change it, and the document is closed whether or
      // not the pass failed.
      const bool failed = EngineFailed();
      engine_.ReplayCloseDoc(replay_job_);
      job_.CompleteCopies();
      if (failed) {
        result_ = kReplayEngineFailed;
        return 0;
      }
    }
  }
}

int CReplayTask::PrintToFile() {
  std::unique_ptr<CPrintPropsModule> props_module = job_.NewPrintPropsModule();
  if (!props_module) {
    result_ = kReplayFailed;
    return 0;
  }
  // The first sheet is fetched ahead of the loop because the single document is created with its
  // properties; the loop's first round prints that same sheet.
  WORD sheet = NextSheet();
  if (sheet == kStepNoMore) return Finish();
  if (sheet != kStepGo) {
    result_ = kReplayFailed;
    return 0;
  }
  HGLOBAL props = job_.GetCurrentSheetProps();
  if (props == nullptr) {
    result_ = kReplayFailed;
    return 0;
  }
  // A copy is kept because the properties belong to the sheet, which the cursor may release when
  // it moves on.
  HGLOBAL kept = props_module->CopyPrintProperties(props);
  ReplayDocText text;
  if (!job_.GetDocInfo(&text)) {
    if (kept != nullptr) props_module->ReleasePrintProperties(kept);
    result_ = kReplayFailed;
    return 0;
  }
  const ReplayDocInfo info = text.Info();
  if (!CreateDoc(info, props)) {
    if (kept != nullptr) props_module->ReleasePrintProperties(kept);
    result_ = kReplayEngineFailed;
    return 0;
  }
  while (result_ == kReplayOk) {
    std::vector<ReplayJournalHandle> journals;
    if (!SheetInputs(&props, &journals)) break;
    // A sheet with other print properties changes them inside the one document.
    if (kept != nullptr && !props_module->IsSameProperty(kept, props, 0)) engine_.ReplayResetDoc(replay_job_, props);
    if (kept != nullptr) props_module->ReleasePrintProperties(kept);
    kept = props_module->CopyPrintProperties(props);
    for (;;) {
      const WORD pass = job_.NextReplayPass();
      if (pass & 0x8000) break;
      if (pass == kStepWait) {
        job_.WaitForOutput(kAskAgainMs);
        continue;
      }
      const ReplaySheetInfo sheet_info = PassSheetInfo();
      job_.ResetCopyProgress();
      engine_.ReplayPrintSheet(replay_job_, journals.data(), static_cast<WORD>(journals.size()), &sheet_info);
      job_.CompleteCopies();
      if (EngineFailed()) {
        result_ = kReplayEngineFailed;
        break;
      }
    }
    if (result_ != kReplayOk) break;
    sheet = NextSheet();
    if (sheet == kStepNoMore) {
      engine_.ReplayCloseDoc(replay_job_);
      break;
    }
    if (sheet != kStepGo) result_ = kReplayFailed;
  }
  if (kept != nullptr) props_module->ReleasePrintProperties(kept);
  return Finish();
}

// Prints each sheet once per round, with no pass loop. last_sheet holds the sheet that opened the
// round, so its return marks the next one: sheets 0 1 2 0 1 2 open documents at the first and
// second 0.
int CReplayTask::PrintCopyDocuments() {
  int last_sheet = -1;
  bool open = false;
  for (;;) {
    const WORD sheet = NextSheet();
    if (sheet == kStepNoMore) break;
    if (sheet != kStepGo) {
      result_ = kReplayFailed;
      break;
    }
    HGLOBAL props = nullptr;
    std::vector<ReplayJournalHandle> journals;
    if (!SheetInputs(&props, &journals)) break;
    ReplaySheetInfo sheet_info = {};
    sheet_info.reserved0 = sizeof sheet_info;
    sheet_info.copies = 1;
    const int current = job_.GetReplaySheet();
    if (last_sheet == -1 || last_sheet == current) {
      // A job round begins: one document per round.
      ReplayDocText text;
      if (!job_.GetDocInfo(&text)) {
        result_ = kReplayFailed;
        break;
      }
      if (open) {
        engine_.ReplayCloseDoc(replay_job_);
        job_.CountReplayDocument();
        // Cleared before the create, so that a failing CreateDoc does not lead to a second close
        // and count below.
        open = false;
      }
      const ReplayDocInfo info = text.Info();
      if (!CreateDoc(info, props)) {
        result_ = kReplayEngineFailed;
        break;
      }
      open = true;
      last_sheet = current;
    }
    job_.ResetCopyProgress();
    engine_.ReplayPrintSheet(replay_job_, journals.data(), static_cast<WORD>(journals.size()), &sheet_info);
    if (EngineFailed()) {
      result_ = kReplayEngineFailed;
      break;
    }
    job_.CompleteCopies();
  }
  if (open) {
    engine_.ReplayCloseDoc(replay_job_);
    job_.CountReplayDocument();
  }
  return Finish();
}

}  // namespace jobkeep
