// The controller's answers to its workers and accessors: each reads or
// forwards under the controller lock.
#include <algorithm>
#include <cstring>

#include "controller/job_controller.h"
#include "preview/preview_run.h"

namespace jobkeep {

namespace {

// The buffer rules of the name accessors.
int CopyName(const std::string& name, char* buffer, DWORD size, DWORD* size_out) {
  // The terminator counts, so "LPT1:" needs 6 bytes. A buffer of 5 is left untouched and the call
  // gives 0 with 6 in size_out; a null buffer with a size_out is a size query and gives 1.
  const auto needed = static_cast<DWORD>(name.size() + 1);
  if (buffer == nullptr || size < needed) {
    if (size_out != nullptr) *size_out = needed;
    return buffer == nullptr && size_out != nullptr ? 1 : 0;
  }
  std::memcpy(buffer, name.c_str(), needed);
  if (size_out != nullptr) *size_out = needed;
  return 1;
}

}  // namespace

// The result is kept aside so that the output side is notified only after the new progress is in
// place.
int CJobController::SetReplayProgress(ProgressPair copies, ProgressPair bands, DWORD bytes) {
  const int result = sheets_.SetReplayProgress(copies, bands, bytes);
  NotifyOutput();
  return result;
}

int CJobController::GetPrinterName(char* buffer, DWORD size, DWORD* size_out) {
  LockGuard guard(lock_);
  return CopyName(printer_name_, buffer, size, size_out);
}

int CJobController::GetOutputName(char* buffer, DWORD size, DWORD* size_out) {
  LockGuard guard(lock_);
  // An empty output name falls back to the port name, here and in the string form below, so both
  // forms give the same answer. The copy runs under the lock because the source string belongs to
  // the controller.
  return CopyName(settings_.output_name.empty() ? port_name_ : settings_.output_name, buffer, size, size_out);
}

void CJobController::GetDocumentName(char* buffer, DWORD size) {
  // Size 0 must leave here: size - 1 below is unsigned and would wrap to a huge length.
  if (buffer == nullptr || size == 0) return;
  LockGuard guard(lock_);
  // Unlike the two buffer accessors above, this one cuts: a 10-character name in an 8-byte buffer
  // gives 7 characters and the terminator, and the caller is not told.
  const std::size_t length = std::min<std::size_t>(settings_.document_name.size(), size - 1);
  std::memcpy(buffer, settings_.document_name.data(), length);
  buffer[length] = '\0';
}

std::string CJobController::GetPrinterName() {
  LockGuard guard(lock_);
  return printer_name_;
}

std::string CJobController::GetOutputName() {
  LockGuard guard(lock_);
  return settings_.output_name.empty() ? port_name_ : settings_.output_name;
}

std::string CJobController::GetDocumentName() {
  LockGuard guard(lock_);
  return settings_.document_name;
}

DWORD CJobController::GetCopies() {
  LockGuard guard(lock_);
  return settings_.copies;
}

int CJobController::GetPagesPerSheet() {
  LockGuard guard(lock_);
  return settings_.pages_per_sheet;
}

int CJobController::GetTileCount() {
  LockGuard guard(lock_);
  return settings_.positions_per_sheet;
}

int CJobController::IsReverseOrder() {
  LockGuard guard(lock_);
  return settings_.reverse != 0;
}

bool CJobController::IsPreviewRequested() {
  LockGuard guard(lock_);
  return settings_.preview != 0;
}

int CJobController::IsProgressEnabled() {
  LockGuard guard(lock_);
  return settings_.publish_progress != 0;
}

int CJobController::IsCopyDocumentMode() {
  LockGuard guard(lock_);
  return settings_.copy_document != 0;
}

int CJobController::GetOutputMode() {
  LockGuard guard(lock_);
  return settings_.copy_document != 0 ? 2 : 0;
}

int CJobController::GetPortClass() {
  LockGuard guard(lock_);
  return settings_.port_class;
}

DWORD CJobController::GetOutputFlags() {
  LockGuard guard(lock_);
  return settings_.option_word;
}

// ReadJobOptions falls back to 1 when it cannot read this option, so the answer turns false only
// for an option read as 0.
bool CJobController::CancelsSpoolerJob() {
  LockGuard guard(lock_);
  return settings_.writer_option != 0;
}

void CJobController::GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source) {
  // One lock spans the three reads, so the values belong to the same state of the settings. A
  // caller passes null for a value it does not want.
  LockGuard guard(lock_);
  if (paper_size != nullptr) *paper_size = settings_.paper_size;
  if (media_type != nullptr) *media_type = settings_.media_type;
  if (default_source != nullptr) *default_source = settings_.default_source;
}

SYSTEMTIME CJobController::GetSpoolStartTime() {
  LockGuard guard(lock_);
  return spool_start_time_;
}

int CJobController::GetSheetsLoaded() { return sheets_.SheetsLoaded(); }

int CJobController::AllSheetsKnown() { return sheets_.AllSheetsKnown() ? 1 : 0; }

int CJobController::IsFollowingSpoolerJob() {
  LockGuard guard(lock_);
  return follow_spooler_job_ ? 1 : 0;
}

SplOpenOptions CJobController::GetOpenOptions() {
  LockGuard guard(lock_);
  return open_options_;
}

void CJobController::SetSpoolerJobId(DWORD id) {
  LockGuard guard(lock_);
  spooler_job_id_ = id;
}

DWORD CJobController::GetProgressJobId() {
  LockGuard guard(lock_);
  // While the preview hold flag is set the answer is 0, even if SetSpoolerJobId has already stored
  // an id; the stored id shows once the flag clears.
  return (sequencer_.flags() & kStatePreviewHold) ? 0 : spooler_job_id_;
}

ReplayJobHandle CJobController::GetReplayJob() {
  LockGuard guard(lock_);
  return replay_job_;
}

int CJobController::GetReplayMode() {
  LockGuard guard(lock_);
  // Tested before the port, so copying documents wins even when the job goes to a printer port.
  if (settings_.copy_document != 0) return kReplayCopyDocuments;
  return settings_.printer_port ? kReplayToPort : kReplayToFile;
}

// A cursor's end of the job marks it finished; an abort is not an end.
WORD CJobController::NextReplaySheet() {
  const WORD answer = sequencer_.NextSheet(PassSequencer::kReplay);
  if (answer == kStepNoMore && !IsAborting()) sequencer_.MarkReplayFinished();
  // Notified on every answer, kStepWait included. Only the output side holds back its notice on a
  // wait, and that is enough to keep the two from waking each other in a loop.
  NotifyOutput();
  return answer;
}

WORD CJobController::NextOutputSheet() {
  const WORD answer = sequencer_.NextSheet(PassSequencer::kOutput);
  if (answer == kStepNoMore && !IsAborting()) sequencer_.MarkOutputFinished();
  // Sheets the output side loaded are there for the replay side too.
  if (answer != kStepWait) NotifyReplay();
  return answer;
}

WORD CJobController::NextReplayPass() {
  const WORD answer = sequencer_.NextPass(PassSequencer::kReplay);
  NotifyOutput();
  return answer;
}
// A pass the output side begins or ends may open the pipe barrier for the
// replay side. An answer of "not now" wakes nobody: the two sides would
// otherwise wake each other without end; the replay finds such a change at
// its next ask.
WORD CJobController::NextOutputPass() {
  const WORD answer = sequencer_.NextPass(PassSequencer::kOutput);
  if (answer != kStepWait) NotifyReplay();
  return answer;
}

int CJobController::GetReplaySheet() {
  LockGuard guard(lock_);
  return sequencer_.Cursor(PassSequencer::kReplay).sheet;
}
DWORD CJobController::GetReplayCopies() {
  LockGuard guard(lock_);
  return sequencer_.Cursor(PassSequencer::kReplay).pass_copies;
}
DWORD CJobController::GetReplayPosition() {
  LockGuard guard(lock_);
  const int position = sequencer_.Cursor(PassSequencer::kReplay).position;
  // A negative cursor position is reported as 0; the plain cast would turn -1 into 4294967295.
  return position < 0 ? 0 : static_cast<DWORD>(position);
}
// This and GetCurrentSheet read the output cursor; the three accessors above read the replay
// cursor.
DWORD CJobController::GetPassCopies() {
  LockGuard guard(lock_);
  return sequencer_.Cursor(PassSequencer::kOutput).pass_copies;
}
int CJobController::GetCurrentSheet() {
  LockGuard guard(lock_);
  return sequencer_.Cursor(PassSequencer::kOutput).sheet;
}

bool CJobController::GetPageDataName(std::string* name) {
  LockGuard guard(lock_);
  DWORD size = 0;
  // The first call asks for the size and the second fills the buffer. One lock spans both, so no
  // other holder of the lock can change the name between them.
  if (!sheets_.GetPageDataName(nullptr, 0, &size) || size == 0) return false;
  std::string buffer(size, '\0');
  if (!sheets_.GetPageDataName(buffer.data(), size, &size)) return false;
  // Cuts the string at its first null: a 260-byte buffer holding "a.spl" becomes 5 characters.
  // Without this the padding would count in every later comparison or append.
  buffer.resize(std::strlen(buffer.c_str()));
  *name = std::move(buffer);
  return true;
}

bool CJobController::IsPassComplete() { return sheets_.IsPassComplete() != 0; }
void CJobController::CountCopySent() { sheets_.CountCopySent(); }
void CJobController::NoteCopyEnd(DWORD document) { sheets_.NoteCopyEnd(document); }
int CJobController::GetSheetsSent() { return sheets_.sheets_sent(); }
bool CJobController::HasUndrainedRound() { return sequencer_.HasUndrainedRound(); }
void CJobController::CountRoundDrained() { sequencer_.CountRoundDrained(); }
void CJobController::SetOutputProgress(DWORD bytes) { sheets_.SetOutputProgress(bytes); }
void CJobController::CountBytesTaken(DWORD length) { sheets_.CountBytesTaken(length); }
void CJobController::NoteDelivered(std::uint64_t printed) { sheets_.NoteDelivered(printed); }
void CJobController::NoteDocumentEnded(bool whole) { sheets_.NoteDocumentEnded(whole); }

DWORD CJobController::RunPreview() { return RunPreviewSession(*this, *replay_); }

void CJobController::EndPreviewHold() {
  // The hold ends before the notice, so the output side finds it lifted when it looks again.
  sheets_.EndPreviewHold();
  NotifyOutput();
}

HGLOBAL CJobController::GetCurrentSheetProps() { return sheets_.GetCurrentSheetProps(); }

bool CJobController::GetCurrentJournals(std::vector<ReplayJournalHandle>* journals) {
  LockGuard guard(lock_);
  DWORD count = 0;
  if (!sheets_.GetCurrentJournals(nullptr, 0, &count)) return false;
  // A count of 0 empties the vector and succeeds without a second call. If the first call fails
  // the vector keeps its old content; if the second fails it has already been resized, so its
  // content counts only when the answer is true.
  journals->assign(count, nullptr);
  return count == 0 || sheets_.GetCurrentJournals(journals->data(), count, &count) != 0;
}

bool CJobController::GetDocInfo(ReplayDocText* text) {
  LockGuard guard(lock_);
  DWORD size = 0;
  // An answer shorter than the fixed record is refused, because the copy below reads
  // sizeof(ReplayDocInfo) bytes.
  if (!sheets_.GetDocInfo(nullptr, 0, &size) || size < sizeof(ReplayDocInfo)) return false;
  std::vector<BYTE> buffer(size);
  if (!sheets_.GetDocInfo(buffer.data(), size, &size)) return false;
  ReplayDocInfo info;
  std::memcpy(&info, buffer.data(), sizeof info);
  // The record holds pointers to its texts, so they are copied into strings while the buffer lives
  // and the lock is held. A null name becomes empty; has_datatype keeps a null datatype apart from
  // an empty one.
  text->document_name = info.document_name != nullptr ? info.document_name : "";
  text->output_name = info.output_file != nullptr ? info.output_file : "";
  text->has_datatype = info.datatype != nullptr;
  text->datatype = text->has_datatype ? info.datatype : "";
  return true;
}

void CJobController::ResetCopyProgress() { sheets_.ResetCopyProgress(); }
void CJobController::CompleteCopies() {
  sheets_.CompleteCopies();
  NotifyOutput();
}
void CJobController::CountReplayDocument() {
  sequencer_.CountReplayDocument();
  NotifyOutput();
}

std::unique_ptr<CPrintPropsModule> CJobController::NewPrintPropsModule() {
  // GetPrinterName takes and releases the lock before props_source_ runs, so the source is not
  // called under a lock taken here.
  return props_source_(GetPrinterName());
}

}  // namespace jobkeep
