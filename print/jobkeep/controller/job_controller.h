// CJobController: the engine of the one job that runs at a time. It opens a
// job from its journal (names, port class, replay options, the way page data
// travels, the replay engine's job), starts its three workers, answers their
// questions through the replay and output seams over the job's sheets and
// pass cursors, and closes the job once every worker is done.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"
#include "bindings/spool_io_module.h"
#include "controller/job_settings.h"
#include "controller/job_workers.h"
#include "output/output_control.h"
#include "output/pause_gate.h"
#include "output/spool_io.h"
#include "preview/preview_job.h"
#include "progress/slot_events.h"
#include "replay/replay_control.h"
#include "sequencing/pass_sequencer.h"
#include "sheets/job_sheets.h"

namespace jobkeep {

// State flags besides those pass sequencing reads.
enum ControllerStateFlags : DWORD {
  kStateJobOpen = 0x01,
  kStatePaused = 0x02,
};

// The save-file dialog of a "FILE:" output: true with the chosen path, false
// when the user cancelled.
using OutputFileChooser = std::function<bool(std::string* path)>;
// A print-properties binding for a printer.
using PrintPropsSource = std::function<std::unique_ptr<CPrintPropsModule>(const std::string& printer)>;

// Why the running job is being aborted: by whom (0 its spooler job or the
// progress program, 1 the queue, 2 the replay thread, 3 the output thread),
// the code, and for a failed replay the sheet it was on (-1 when unknown)
// and the engine's status (0 when the engine did not fail); when the engine
// could not open its output, the system's error for it and the output's name.
struct JobAbortNote {
  int reason = 0;
  DWORD code = 0;
  int sheet = -1;
  int engine_status = 0;
  DWORD output_error = 0;
  std::string output;
};

// The output the running job could not write when it met its printer error,
// with the system's error (0 when none was given) and the spooler's words.
struct PortErrorNote {
  std::string output;
  DWORD error = 0;
  std::string words;
};

class CJobController final : public OutputControl, public ReplayControl, public PreviewJob {
 public:
  // `spool` and `replay` are not owned. The output thread's readers and
  // writers bind the transport through `spool_source`.
  CJobController(const char* printer_name, const char* port_name, CReplayModule* replay, CSpoolIoModule* spool,
                 OutputFileChooser chooser, SpoolIoSource spool_source = LibrarySpoolIoSource(),
                 PrintPropsSource props_source = {});
  // The workers must have ended through StartJob(nullptr); any still running are ended here.
  ~CJobController() override;
  CJobController(const CJobController&) = delete;
  CJobController& operator=(const CJobController&) = delete;

  // Starts the job of `journal_path`: 0 when it could not be opened or the
  // output-file dialog was cancelled (no worker runs), else 1. With nullptr
  // the workers are ended and joined. A job whose workers still run is
  // aborted and waited for before it is closed.
  int StartJob(const char* journal_path);
  // Why the last StartJob gave 0, in words; empty after one that gave 1.
  std::string GetStartFailure();
  // 1 when the replay, output and progress workers are all done; the job is
  // then closed.
  int IsFinished();
  void CloseJob();
  // Replay and output done.
  int IsPrintingDone();
  // The progress clock's reading, under the lock.
  DWORD ComputeProgress(ProgressReading& reading);

  // The progress worker's rendezvous.
  int WaitProgressStart();
  void SignalProgressDone();

  // Seams shared by both workers.
  void Abort(int reason, DWORD code) override;
  DWORD GetAbortCode() override;
  void NoteReplayFailure(int engine_status, DWORD output_error, const std::string& output) override;
  // The abort of the running job; all zero (sheet -1) while it is not aborting.
  JobAbortNote GetAbortNote();
  void SetPrinterError() override;
  void NotePortError(const std::string& output, DWORD error, const std::string& words) override;
  PortErrorNote GetPortErrorNote();
  // Words for a finished job whose spooler document the spooler holds in
  // error (its port could not be written, say); empty otherwise.
  std::string GetSpoolerJobError();
  // Sheets of which the last job's output sent bytes to the spooler, the
  // last possibly only in part; readable once the job is closed.
  int GetSheetsSent();
  void PassPauseGate() override;
  void WaitForReplay(DWORD timeout_ms) override;
  void WaitForOutput(DWORD timeout_ms) override;
  DWORD MaxReplayWait() override;
  int IsPrinterError();
  DWORD GetFlags() override;
  // The spooler job id; 0 while the preview hold is on.
  DWORD GetProgressJobId();

  // Control, each 1 when the state changed. Pause stops the replay engine at
  // its next band, closes the output thread's pause gate and pauses the
  // spooler job; Resume undoes each step.
  int Pause();
  int Resume();
  // Leaves the printer-error state: the interrupted pass is sent again with
  // its remaining copies (retry 1) or one fewer (retry 0), at least one.
  int ClearPrinterError(DWORD retry);
  // A job is open, not finished and not aborting.
  int CanRestart();
  // The current pass once more with one copy.
  int Restart();
  // Follows the spooler job: deleted there aborts (0, 0), paused there
  // pauses, resumed there resumes. The queue calls it every tick.
  void FollowSpoolerJob();
  // JOB_CONTROL_* on the spooler job; 0 without a spooler job.
  int SetSpoolerJob(DWORD command);
  // The spooler job's JOB_INFO_2 status; false without a spooler job or when
  // it cannot be read.
  bool GetSpoolerJobStatus(DWORD* status);
  // The same with the spooler's status text of the job.
  bool ReadSpoolerJob(DWORD* status, std::string* words);
  // Test seams: where the output thread stops while paused, and whether the
  // calling thread holds the controller lock.
  PauseGate& pause_gate() { return gate_; }
  bool LockHeldByCurrentThread() const { return lock_.HeldByCurrentThread(); }
  // What the spooler holds of the running job, or of the job closed last.
  SheetDelivery GetSheetDelivery() { return sheets_.Delivery(); }
  // Pages done and the pages total of the running job (the queue's row).
  DWORD GetPagesDone();
  DWORD GetPagesTotal();

  // The replay engine's progress report for the running sheet.
  int SetReplayProgress(ProgressPair copies, ProgressPair bands, DWORD bytes);

  // Accessors, each read under the lock. The name accessors follow the
  // buffer rules: a NULL or short buffer stores the size with its terminator
  // and gives 1 only when the buffer was NULL and `size_out` was given.
  int GetPrinterName(char* buffer, DWORD size, DWORD* size_out);
  int GetOutputName(char* buffer, DWORD size, DWORD* size_out);
  // Copies at most `size` bytes, always terminated.
  void GetDocumentName(char* buffer, DWORD size);
  DWORD GetCopies() override;
  int GetPagesPerSheet() override;
  int IsReverseOrder() override;
  int IsProgressEnabled();
  int IsCopyDocumentMode() override;
  void GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source);
  SYSTEMTIME GetSpoolStartTime();
  int GetSheetsLoaded() override;
  int AllSheetsKnown() override;
  // Whether the queue follows the spooler job's status.
  int IsFollowingSpoolerJob();
  // The SplOpenOptions block the replay engine's job was created with.
  SplOpenOptions GetOpenOptions();

  // OutputControl.
  int WaitOutputStart() override;
  void SignalOutputDone() override;
  bool IsAborting() override;
  int GetOutputMode() override;
  std::string GetPrinterName() override;
  std::string GetOutputName() override;
  std::string GetDocumentName() override;
  int GetPortClass() override;
  DWORD GetOutputFlags() override;
  bool CancelsSpoolerJob() override;
  void SetSpoolerJobId(DWORD id) override;
  WORD NextOutputSheet() override;
  WORD NextOutputPass() override;
  DWORD GetPassCopies() override;
  int GetCurrentSheet() override;
  bool GetPageDataName(std::string* name) override;
  bool IsPassComplete() override;
  void CountCopySent() override;
  void NoteCopyEnd(DWORD document) override;
  bool HasUndrainedRound() override;
  void CountRoundDrained() override;
  void SetOutputProgress(DWORD bytes) override;
  void CountBytesTaken(DWORD length) override;
  void NoteDelivered(std::uint64_t printed) override;
  void NoteDocumentEnded(bool whole) override;

  // ReplayControl.
  int WaitReplayStart() override;
  void SignalReplayDone() override;
  bool IsPreviewRequested() override;
  DWORD RunPreview() override;
  void EndPreviewHold() override;
  ReplayJobHandle GetReplayJob() override;
  int GetReplayMode() override;
  WORD NextReplaySheet() override;
  WORD NextReplayPass() override;
  int GetReplaySheet() override;
  DWORD GetReplayCopies() override;
  DWORD GetReplayPosition() override;
  int GetTileCount() override;
  HGLOBAL GetCurrentSheetProps() override;
  bool GetCurrentJournals(std::vector<ReplayJournalHandle>* journals) override;
  bool GetDocInfo(ReplayDocText* text) override;
  void ResetCopyProgress() override;
  void CompleteCopies() override;
  void CountReplayDocument() override;
  std::unique_ptr<CPrintPropsModule> NewPrintPropsModule() override;

  // PreviewJob: the preview's questions and answers.
  bool LoadNewSheets() override;
  std::string GetCatalogueString(int id) override;
  int GetResolution(int sheet) override;
  int GetMargins(int sheet, RECT* margins) override;
  int GetPrintableSize(int sheet, SIZE* size) override;
  int GetGeometryBlock(int sheet, DWORD* block) override;
  int GetRotation(int sheet) override;
  int GetAutoRotate(int sheet) override;
  int GetLayoutTable(int sheet, BYTE* buffer, int size) override;
  int IsMirrored(int sheet) override;
  int GetColourModeFlag(int sheet) override;
  int CanEditWatermark() override;
  int GetWatermarkFilePath(int sheet, char* buffer) override;
  int GetWatermarkLibraryPath(int sheet, char* buffer) override;
  int GetWatermarkResourcePath(int sheet, char* buffer) override;
  int GetWatermark(WatermarkBlock* block) override;
  void SetWatermark(const WatermarkBlock& block) override;
  void AddPageSelection(const SelectionEntry& entry) override;
  HGLOBAL GetSheetProps(int sheet) override;
  bool GetSheetJournals(int sheet, std::vector<ReplayJournalHandle>* journals) override;

 private:
  // Get_ReplayOption of a loaded sheet's print properties; -1 for a sheet
  // not loaded.
  int ReadSheetOption(int sheet, int id, int form, void* buffer, int size);
  // Option 2's 32-byte form brought to the higher resolution: false when it
  // cannot be read.
  bool ReadSheetGeometry(int sheet, DWORD* geometry);
  // Opens the job: 1, or 0 with everything it took released and the reason set.
  int OpenJob(const char* journal_path);
  void SetStartFailure(std::string reason);
  // Why a step of opening a job failed: that the printer is unknown when the
  // spooler does not know it, else `otherwise`.
  std::string PrinterFailure(const std::string& printer, const std::string& otherwise);
  // The queue stopped the job to run it again later: its files stay.
  bool StoppedToRunAgain();
  // A "FILE:" output asks the chooser for the file: 0 when cancelled.
  int AskOutputFile();
  // Whether the printer is one the spooler sends to directly.
  bool IsDirectPrinter(const std::string& printer);
  // The sheets are opened once the output name is final.
  void OpenSheets();
  // Aborts the open job when its workers still run and waits until they are done.
  void EndRunningJob();
  void ProgressThreadProc();
  void WaitUntilConstructed();

  CReplayModule* replay_;
  CSpoolIoModule* spool_;
  OutputFileChooser chooser_;
  SpoolIoSource spool_source_;
  PrintPropsSource props_source_;
  std::unique_ptr<CPrintPropsModule> props_module_;

  ControllerLock lock_;
  PauseGate gate_;
  CSlotEvents slots_;
  JobSheets sheets_{lock_, sequencer_};
  PassSequencer sequencer_{lock_, slots_, sheets_};

  int abort_reason_ = 0;
  DWORD abort_code_ = 0;
  int failed_sheet_ = -1;
  int engine_status_ = 0;
  DWORD output_error_ = 0;
  std::string failed_output_;
  PortErrorNote port_error_;
  std::string journal_path_;
  std::string start_failure_;  // why the last StartJob gave 0
  std::string printer_name_;
  std::string port_name_;
  JobSettings settings_;
  ReplayJobHandle replay_job_ = nullptr;
  bool follow_spooler_job_ = false;
  DWORD spooler_job_id_ = 0;
  SYSTEMTIME spool_start_time_{};
  // The engine copies the block when it creates its job.
  SplOpenOptions open_options_{1, SPLKIND_PIPE};
  DWORD sheet_settings_ = 0;
  WatermarkBlock watermark_{};

  // Set whenever the replay side makes progress or the job's state changes;
  // the output thread waits on it instead of polling.
  HANDLE replay_progress_ = nullptr;
  void NotifyOutput();
  // Set whenever the output side moves on to a pass or sheet, ends, or the
  // job's state changes: the replay thread waits on it at the pipe barrier
  // and for sheets.
  HANDLE output_progress_ = nullptr;
  void NotifyReplay();
  // A change of the job's state both workers wait for.
  void NotifyWorkers() {
    NotifyOutput();
    NotifyReplay();
  }

  // Set once every member is built: the workers' threads wait for it before
  // they first touch the controller.
  HANDLE constructed_ = nullptr;
  std::unique_ptr<JobWorkers> workers_;
};

}  // namespace jobkeep
