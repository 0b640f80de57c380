/*
 * Runs one print job at a time on three worker threads that replay it, send its output and report
 * its progress. StartJob closes whatever job is still open, reads the next one from its journal,
 * settles the output file, opens the sheets and only then releases the workers. Job state, sheets
 * and pass cursors share one lock, while two auto-reset events let replay and output wake each
 * other. An abort is a flag raised by its first caller together with a reason and a code. Closing
 * the job clears that flag, so the workers have to be done before it.
 */
#include "controller/job_controller.h"

#include <cstring>
#include <utility>
#include <vector>

#include "controller/controller_progress_source.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/replay_status.h"
#include "controller/port_classification.h"
#include "journal/journal_keys.h"
#include "journal/journal_status_text.h"
#include "output/document_printed_bytes.h"
#include "output/output_thread.h"
#include "output/port_writer.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/records.h"
#include "platform/sync.h"
#include "progress/progress_publisher.h"
#include "replay/replay_thread.h"

namespace jobkeep {

namespace {

constexpr DWORD kPrinterAttributeDirect = 0x2;
constexpr int kWatermarkOption = 15;
// The code a job is aborted with when the workers are ended under it: the
// output stops at once.
constexpr DWORD kStopAtOnceCode = 0x8000;

// The queue stops a job for lack of memory with these codes and keeps its
// files, so that a later rescan runs it again.
constexpr DWORD kQueueNoMemoryCode = 0x8000;
constexpr DWORD kQueueRescanFailedCode = 0x80000000;

// The route's page_file_copies counts only for a printer port; any other output is kFilePort
// whatever the route says.
OutputKind PassKindOf(const JobSettings& settings) {
  if (!settings.printer_port) return OutputKind::kFilePort;
  return settings.route.page_file_copies ? OutputKind::kPrinterPageFiles : OutputKind::kPrinterPipe;
}

}  // namespace

CJobController::CJobController(const char* printer_name, const char* port_name, CReplayModule* replay,
                               CSpoolIoModule* spool, OutputFileChooser chooser, SpoolIoSource spool_source,
                               PrintPropsSource props_source)
    : replay_(replay),
      spool_(spool),
      chooser_(std::move(chooser)),
      spool_source_(std::move(spool_source)),
      props_source_(std::move(props_source)),
      printer_name_(printer_name != nullptr ? printer_name : ""),
      port_name_(port_name != nullptr ? port_name : "") {
  // An empty source falls back to loading the binding by printer name, so OpenJob can call
  // props_source_ without testing it.
  if (!props_source_) {
    props_source_ = [](const std::string& printer) { return std::make_unique<CPrintPropsModule>(printer.c_str()); };
  }
  // Manual reset, because three threads wait on it and each has to pass; an auto-reset event would
  // let a single one through.
  constructed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Auto-reset: a signal given while nobody waits is kept for the next wait, so progress made
  // between a worker's look and its wait is not lost. Several signals in a row merge into one.
  replay_progress_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  output_progress_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // A thread may run before workers_ is assigned, yet its procedure reaches the controller through
  // that member, so each lambda first waits for constructed_.
  workers_ = std::make_unique<JobWorkers>(
      [this] {
        WaitUntilConstructed();
        ReplayThreadProc(*this, *replay_);
      },
      [this] {
        WaitUntilConstructed();
        OutputThreadProc(*this, spool_source_);
      },
      [this] {
        WaitUntilConstructed();
        ProgressThreadProc();
      });
  SetEvent(constructed_);
}

CJobController::~CJobController() {
  // The workers go first, as their threads use the events closed below.
  workers_.reset();
  if (constructed_ != nullptr) CloseHandle(constructed_);
  if (replay_progress_ != nullptr) CloseHandle(replay_progress_);
  if (output_progress_ != nullptr) CloseHandle(output_progress_);
}

void CJobController::WaitUntilConstructed() { WaitForSingleObject(constructed_, INFINITE); }

// Publishes each job that asks for it; the worker's run ends when replay and
// output are done, so IsFinished never sees it idle while they work.
void CJobController::ProgressThreadProc() {
  while (WaitProgressStart()) {
    // A job without progress still takes the wait and the signal below, because the job counts as
    // finished only when this worker is done too.
    if (IsProgressEnabled()) {
      ControllerProgressSource source(*this);
      RunProgress(source);
    }
    workers_->WaitPrintingDone();
    SignalProgressDone();
  }
}

DWORD CJobController::ComputeProgress(ProgressReading& reading) { return sheets_.ComputeProgress(reading); }

int CJobController::StartJob(const char* journal_path) {
  // OpenJob sets kStateJobOpen and CloseJob clears every bit, so zero means there is nothing to
  // close.
  if (GetFlags() != 0) {
    // Closing deletes the sheets the workers read and clears the abort they
    // would stop on: they must be done first.
    EndRunningJob();
    CloseJob();
  }
  SetStartFailure({});
  if (journal_path != nullptr) {
    if (!OpenJob(journal_path)) return 0;
    // The job is already open here: a cancelled dialog leaves its flag and engine job in place
    // until the next StartJob or CloseJob takes them down.
    if (!AskOutputFile()) {
      SetStartFailure("no output file was chosen for it");
      return 0;
    }
    OpenSheets();
  }
  bool printer_port = false;
  {
    LockGuard guard(lock_);
    abort_reason_ = 0;
    abort_code_ = 0;
    failed_sheet_ = -1;
    engine_status_ = 0;
    output_error_ = 0;
    failed_output_.clear();
    if (journal_path != nullptr) journal_path_ = journal_path;
    printer_port = settings_.printer_port;
    slots_.ResetAll();
  }
  if (journal_path == nullptr) {
    // Quit joins the threads, and an output thread held at a closed gate would not come back, so
    // the gate is opened first.
    gate_.Open();
    workers_->Quit();
    return 1;
  }
  // Releases the workers as the last step and outside the lock, which they take themselves as soon
  // as they ask for the job's state.
  workers_->BeginJob(printer_port);
  return 1;
}

void CJobController::EndRunningJob() {
  if (workers_->AllDone()) return;
  // The abort has to be up before the next two calls. They release a worker held by a printer
  // error or a pause, and it must then find the abort instead of printing on.
  Abort(1, kStopAtOnceCode);
  ClearPrinterError(0);
  Resume();
  workers_->WaitAllDone();
}

void CJobController::SetStartFailure(std::string reason) {
  LockGuard guard(lock_);
  start_failure_ = std::move(reason);
}

std::string CJobController::GetStartFailure() {
  LockGuard guard(lock_);
  return start_failure_;
}

// Opening the printer is only a probe: if the spooler knows it, the cause lies elsewhere and the
// caller's own words are returned.
std::string CJobController::PrinterFailure(const std::string& printer, const std::string& otherwise) {
  SplOpenOptions spooler{1, SPLKIND_SPOOLER};
  HANDLE handle = nullptr;
  std::string name = printer;
  if (spool_->SplOpenPrinter(name.data(), &handle, nullptr, &spooler)) {
    spool_->SplClosePrinter(handle);
    return otherwise;
  }
  return "there is no printer '" + printer + "' on this machine: " + toolsupport::ErrorWords(GetLastError());
}

// settings_, replay_job_ and the flags are stored only after every step has succeeded, so a failed
// open leaves no flag behind for StartJob to close.
int CJobController::OpenJob(const char* journal_path) {
  CJournal journal(journal_path);
  JobSettings settings;
  if (journal.status() != kJournalOk) {
    SetStartFailure("its journal is refused: " + JournalStatusText(journal.status()));
    return 0;
  }
  if (ReadJobNames(journal, *spool_, &settings) != JobSettingsError::kNone) {
    // Names the first empty field in this order; with all three filled, the output is what is
    // missing. A journal with neither printer nor properties file is reported as having no
    // printer.
    const char* missing = settings.printer_name.empty()       ? "no printer"
                          : settings.properties_path.empty()  ? "no print-properties file for its first sheet"
                          : settings.draw_object_path.empty() ? "no draw-object file"
                                                              : "no output (a port or a file)";
    SetStartFailure(std::string("its journal names ") + missing);
    return 0;
  }
  // A port the spooler does not have can be neither printed to nor made a
  // file: the job would fail only when the replay engine opens its output.
  if (settings.port_class == 0 && HasPortForm(settings.output_name)) {
    // An unknown printer outranks the unknown port, since PrinterFailure uses the port's words
    // only when the printer can be opened.
    SetStartFailure(PrinterFailure(settings.printer_name, "its journal names the port '" + settings.output_name +
                                                             "', which this machine does not have: " +
                                                             toolsupport::ErrorWords(ERROR_UNKNOWN_PORT)));
    return 0;
  }
  std::unique_ptr<CPrintPropsModule> module = props_source_(settings.printer_name);
  // The module moves into props_module_ below; this pointer stays valid as long as that member is
  // not replaced.
  CPrintPropsModule* props_module = module.get();
  {
    LockGuard guard(lock_);
    printer_name_ = settings.printer_name;
    // This destroys the previous job's module, to which its sheets were given a plain pointer, so
    // that job has to be closed by now.
    props_module_ = std::move(module);
  }
  if (props_module == nullptr) {
    SetStartFailure(PrinterFailure(settings.printer_name, "the print-properties library could not be loaded"));
    return 0;
  }
  // From here each way out, failed or not, has to release props.
  HGLOBAL props = props_module->CreatePrintProperties(settings.properties_path.c_str());
  if (props == nullptr) {
    SetStartFailure(PrinterFailure(settings.printer_name, "its print-properties file " + settings.properties_path +
                                                             " could not be read"));
    return 0;
  }
  const char* spool_path = journal.Lookup(kKeySpoolPath, true);
  if (ReadJobOptions(*props_module, props, spool_path != nullptr ? spool_path : "", &settings) !=
      JobSettingsError::kNone) {
    props_module->ReleasePrintProperties(props);
    SetStartFailure("the replay options of its print-properties file " + settings.properties_path +
                    " could not be read, or its disk has too little room");
    return 0;
  }
  // The spooler job is followed only if neither the option word nor the printer itself asks for
  // direct output. The spooler is not queried when the option word has already decided.
  const bool follow = (settings.option_word & kDirectOutputFlag) == 0 && !IsDirectPrinter(settings.printer_name);

  WatermarkBlock watermark{};
  DWORD sheet_settings = 0;
  // An output that is no printer port keeps 0. A printer port gets bit 1, and bit 4 as well when
  // the job has no watermark: 1 + 4 = 5.
  if (settings.printer_port) sheet_settings = settings.watermark == 0 ? 5 : 1;
  if (settings.watermark != 0) {
    props_module->Get_ReplayOption(props, kWatermarkOption, 1, watermark.data(), static_cast<int>(watermark.size()));
  }

  // The output name as the journal gives it; a file chosen in the dialog comes later and reaches
  // the sheets through settings_.
  const char* journal_output = journal.GetOutputName();
  ReplayJobHandle replay_job = nullptr;
  {
    // params points at the member open_options_, which GetOpenOptions reads from other threads, so
    // the write and the engine's call share one lock.
    LockGuard guard(lock_);
    open_options_ = SplOpenOptions{1, settings.route.kind};
    const ReplayJobParams params{20, settings.document_name.c_str(), journal_output, settings.draw_object_path.c_str(),
                                 &open_options_};
    replay_job = replay_->ReplayCreateJob(settings.printer_name.c_str(), &params);
  }
  if (replay_job == nullptr) {
    const std::string engine = "the replay engine refused it: " + toolsupport::ReplayStatusWords(replay_->ReplayGetLastStatus());
    props_module->ReleasePrintProperties(props);
    SetStartFailure(PrinterFailure(settings.printer_name, engine));
    return 0;
  }

  PassSettings pass;
  pass.kind = PassKindOf(settings);
  pass.copies = settings.copies;
  pass.collate = settings.collate != 0;
  pass.reverse = settings.reverse != 0;
  pass.copy_document = settings.copy_document != 0;
  pass.positions = settings.positions_per_sheet;
  // One entry per position on the sheet: flags 1, 0, 1 for three positions become true, false,
  // true. positions_per_sheet has to fit tile_selected.
  for (int i = 0; i < settings.positions_per_sheet; ++i) pass.tile_selected.push_back(settings.tile_selected[i] != 0);
  {
    LockGuard guard(lock_);
    journal_path_ = journal_path;
    settings_ = settings;
    replay_job_ = replay_job;
    follow_spooler_job_ = follow;
    spooler_job_id_ = 0;
    spool_start_time_ = journal.GetSpoolTime(kKeySpoolStartTime);
    sheet_settings_ = sheet_settings;
    watermark_ = watermark;
    sequencer_.Open(pass);
    // Setting kStateJobOpen is what turns this into a job that StartJob must close; the preview
    // hold joins it when the settings ask for a preview.
    sequencer_.SetFlags(kStateJobOpen | (settings.preview != 0 ? DWORD{kStatePreviewHold} : DWORD{0}));
  }
  props_module->ReleasePrintProperties(props);
  return 1;
}

void CJobController::OpenSheets() {
  LockGuard guard(lock_);
  JobSheetSettings sheets;
  sheets.journal_path = journal_path_;
  // The engine module, the properties module and the engine's job are lent to the sheets, so they
  // have to outlast them; CloseJob therefore closes the sheets first.
  sheets.replay = replay_;
  sheets.props = props_module_.get();
  sheets.replay_job = replay_job_;
  sheets.document_name = settings_.document_name;
  sheets.output_name = settings_.output_name;
  sheets.copies = settings_.copies;
  sheets.pages_per_sheet = settings_.pages_per_sheet;
  sheets.positions = settings_.positions_per_sheet;
  sheets.selected_positions = settings_.selected_positions;
  sheets.copy_document = settings_.copy_document != 0;
  sheets.page_file_copies = settings_.route.page_file_copies;
  sheets.printer_port = settings_.printer_port;
  sheets.reverse = settings_.reverse != 0;
  // A program killed mid-job left its documents to the spooler: the sheets
  // their ports took whole are not printed again.
  sheets.printed_bytes = [printer = printer_name_](DWORD document) { return DocumentPrintedBytes(printer, document); };
  sheets_.Open(sheets);
  sheets_.SetSheetSettings(sheet_settings_);
  if (settings_.watermark != 0) sheets_.SetWatermarkBlock(watermark_);
}

int CJobController::AskOutputFile() {
  {
    LockGuard guard(lock_);
    // 1 means the name is final, which also covers an output that needs no dialog.
    if (settings_.port_class != 0 || !IsOutputFileName(settings_.output_name.c_str())) return 1;
  }
  // The dialog runs without the lock: the workers are idle, nothing else writes the name.
  std::string chosen;
  // A missing chooser, a cancelled dialog and an empty path all count as cancelled.
  if (!chooser_ || !chooser_(&chosen) || chosen.empty()) return 0;
  LockGuard guard(lock_);
  settings_.output_name = chosen;
  return 1;
}

bool CJobController::IsDirectPrinter(const std::string& printer) {
  SplOpenOptions spooler{1, SPLKIND_SPOOLER};
  HANDLE handle = nullptr;
  std::string name = printer;
  // A printer that cannot be opened or read counts as not direct, so its spooler job is followed.
  if (!spool_->SplOpenPrinter(name.data(), &handle, nullptr, &spooler)) return false;
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size, which covers the structure and the
  // strings stored behind it.
  spool_->SplGetPrinter(handle, 2, nullptr, 0, &needed);
  bool direct = false;
  if (needed >= sizeof(PRINTER_INFO_2A)) {
    std::vector<BYTE> buffer(needed);
    if (spool_->SplGetPrinter(handle, 2, buffer.data(), needed, &needed)) {
      PRINTER_INFO_2A info;
      // Only Attributes is used from the copy; its string pointers still lead into the buffer.
      std::memcpy(&info, buffer.data(), sizeof info);
      direct = (info.Attributes & kPrinterAttributeDirect) != 0;
    }
  }
  spool_->SplClosePrinter(handle);
  return direct;
}

void CJobController::CloseJob() {
  LockGuard guard(lock_);
  // StoppedToRunAgain reads the abort flag, so it has to be asked before ClearFlags wipes it.
  sheets_.Close(StoppedToRunAgain());
  if (replay_job_ != nullptr) {
    replay_->ReplayCloseJob(replay_job_);
    replay_job_ = nullptr;
  }
  sequencer_.ClearFlags(~DWORD{0});
  // The paused state ends with the job.
  gate_.Open();
  NotifyWorkers();
}

bool CJobController::StoppedToRunAgain() {
  // CloseJob calls this with the lock already held, so the lock must let its owner enter again.
  LockGuard guard(lock_);
  // EndRunningJob also aborts with reason 1 and 0x8000, so a job displaced by a new start gets the
  // same answer, unless it was aborting already for another reason.
  return (sequencer_.flags() & kStateAborting) && abort_reason_ == 1 &&
         (abort_code_ == kQueueNoMemoryCode || abort_code_ == kQueueRescanFailedCode);
}

int CJobController::IsFinished() {
  if (!workers_->AllDone()) return 0;
  // Runs on each call that finds the workers idle; the engine job's handle is cleared the first
  // time and so is not closed twice.
  CloseJob();
  return 1;
}

int CJobController::IsPrintingDone() { return workers_->PrintingDone() ? 1 : 0; }

int CJobController::WaitReplayStart() { return workers_->WaitStart(Worker::kReplay); }
int CJobController::WaitOutputStart() { return workers_->WaitStart(Worker::kOutput); }
int CJobController::WaitProgressStart() { return workers_->WaitStart(Worker::kProgress); }
void CJobController::SignalReplayDone() {
  // Done is recorded before the wake-up: the other way round, the output thread could look too
  // early and sleep out its timeout.
  workers_->SignalDone(Worker::kReplay);
  NotifyOutput();
}

void CJobController::NotifyOutput() { SetEvent(replay_progress_); }

// The result is dropped, so a signal, a timeout and a leftover signal look alike and the caller
// has to check the state again.
void CJobController::WaitForReplay(DWORD timeout_ms) { WaitForSingleObject(replay_progress_, timeout_ms); }

void CJobController::NotifyReplay() { SetEvent(output_progress_); }

void CJobController::WaitForOutput(DWORD timeout_ms) { WaitForSingleObject(output_progress_, timeout_ms); }

// Data that arrives is signalled, so the output thread may wait long between looks.
DWORD CJobController::MaxReplayWait() { return 200; }
void CJobController::SignalOutputDone() {
  // Recorded before the wake-up for the same reason as in SignalReplayDone.
  workers_->SignalDone(Worker::kOutput);
  NotifyReplay();
}
void CJobController::SignalProgressDone() { workers_->SignalDone(Worker::kProgress); }

void CJobController::Abort(int reason, DWORD code) {
  LockGuard guard(lock_);
  // The first abort wins; a later one changes neither reason nor code.
  if (sequencer_.flags() & kStateAborting) return;
  abort_reason_ = reason;
  abort_code_ = code;
  sequencer_.SetFlags(kStateAborting);
  // Without an open engine job the flag alone carries the abort.
  if (replay_job_ != nullptr) replay_->ReplaySetJob(replay_job_, 1);
  NotifyWorkers();
}

void CJobController::NoteReplayFailure(int engine_status, DWORD output_error, const std::string& output) {
  LockGuard guard(lock_);
  // Has to be called before Abort: once the flag is up, the details are frozen and a failure that
  // follows from the abort is not recorded.
  if (sequencer_.flags() & kStateAborting) return;
  // The replay's own cursor is read, since the output may be on another sheet.
  failed_sheet_ = sequencer_.Cursor(PassSequencer::kReplay).sheet;
  engine_status_ = engine_status;
  output_error_ = output_error;
  failed_output_ = output;
}

JobAbortNote CJobController::GetAbortNote() {
  LockGuard guard(lock_);
  if (!(sequencer_.flags() & kStateAborting)) return {};
  JobAbortNote note;
  note.reason = abort_reason_;
  note.code = abort_code_;
  // Another thread's abort can get in between NoteReplayFailure and the replay's own Abort, so the
  // details are given only when the replay's abort was the one that counted.
  if (abort_reason_ == 2) {
    note.sheet = failed_sheet_;
    note.engine_status = engine_status_;
    note.output_error = output_error_;
    note.output = failed_output_;
  }
  return note;
}

DWORD CJobController::GetAbortCode() {
  LockGuard guard(lock_);
  // 0 does not prove that the job runs on: a job deleted in the spooler is aborted with code 0, so
  // IsAborting is the one to ask.
  return (sequencer_.flags() & kStateAborting) ? abort_code_ : 0;
}

bool CJobController::IsAborting() {
  LockGuard guard(lock_);
  return (sequencer_.flags() & kStateAborting) != 0;
}

void CJobController::SetPrinterError() {
  LockGuard guard(lock_);
  sequencer_.SetFlags(kStatePrinterError);
}

void CJobController::NotePortError(const std::string& output, DWORD error, const std::string& words) {
  LockGuard guard(lock_);
  // The latest report replaces the earlier one, unlike an abort.
  port_error_ = PortErrorNote{output, error, words};
}

PortErrorNote CJobController::GetPortErrorNote() {
  LockGuard guard(lock_);
  return port_error_;
}

int CJobController::IsPrinterError() {
  LockGuard guard(lock_);
  return (sequencer_.flags() & kStatePrinterError) ? 1 : 0;
}

DWORD CJobController::GetFlags() {
  LockGuard guard(lock_);
  return sequencer_.flags();
}

}  // namespace jobkeep
