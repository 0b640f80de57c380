// The controller's control operations: pause, resume, printer-error retry,
// reprint, and the spooler job they follow and steer.
#include <cstring>
#include <string>
#include <vector>

#include "controller/job_controller.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"

namespace jobkeep {

namespace {

// Commands for ReplaySetJob only. The spooler's JOB_CONTROL_ values are a separate set that goes
// through SetSpoolerJob; the two must not be mixed.
constexpr int kReplayCancel = 1;
constexpr int kReplayPause = 3;
constexpr int kReplayResume = 4;

// `text` as one word of a POSIX shell's command line, in single quotes.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the word, adds an
  // escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

// Gives 1 only when this call made the change, and 0 when the job is already paused or aborting.
// SetSpoolerJob takes lock_ again inside, so lock_ must allow its own thread to enter twice.
int CJobController::Pause() {
  LockGuard guard(lock_);
  if (sequencer_.flags() & (DWORD{kStatePaused} | DWORD{kStateAborting})) return 0;
  // The transport lock is held while the gate closes: the output thread is
  // then between transport calls, and it stops at the gate outside every lock.
  const DWORD locked = spool_->SplWaitForSingleObject();
  if (replay_job_ != nullptr) replay_->ReplaySetJob(replay_job_, kReplayPause);
  gate_.Close();
  // An abandoned mutex is owned by the waiter just as a signalled one is, so both are released.
  // After any other result the gate is closed all the same, but there is nothing to release.
  if (locked == WAIT_OBJECT_0 || locked == WAIT_ABANDONED) spool_->SplReleaseMutex();
  sequencer_.SetFlags(kStatePaused);
  // The spooler's job must be paused too: otherwise the next FollowSpoolerJob would find it
  // running while kStatePaused is set, and resume.
  SetSpoolerJob(JOB_CONTROL_PAUSE);
  sheets_.PauseBegin();
  return 1;
}

int CJobController::Resume() {
  LockGuard guard(lock_);
  if (!(sequencer_.flags() & kStatePaused)) return 0;
  // The engine resumes before the gate opens, so a thread let through does not meet an engine that
  // is still paused.
  if (replay_job_ != nullptr) replay_->ReplaySetJob(replay_job_, kReplayResume);
  gate_.Open();
  sequencer_.ClearFlags(kStatePaused);
  SetSpoolerJob(JOB_CONTROL_RESUME);
  sheets_.PauseEnd();
  NotifyWorkers();
  return 1;
}

// Does not take lock_. A thread waiting at the gate with lock_ held would keep Resume from
// reaching gate_.Open().
void CJobController::PassPauseGate() { gate_.Pass(); }

DWORD CJobController::GetPagesDone() { return sheets_.GetPagesDone(); }
DWORD CJobController::GetPagesTotal() { return sheets_.GetPagesTotal(); }

int CJobController::ClearPrinterError(DWORD retry) {
  LockGuard guard(lock_);
  if (!(sequencer_.flags() & kStatePrinterError)) return 0;
  // Without page-file copies the pass is rendered again, so the engine's
  // current rendering goes; page files are only sent again.
  if (settings_.printer_port && !settings_.route.page_file_copies && replay_job_ != nullptr) {
    replay_->ReplaySetJob(replay_job_, kReplayCancel);
  }
  // The retry is armed and the error flag cleared before the workers are notified, so that they
  // wake to the finished state.
  sequencer_.ArmResume(retry);
  sequencer_.ClearFlags(kStatePrinterError);
  NotifyWorkers();
  return 1;
}

// Zero flags mean there is nothing to restart. A pending repeat is not tested here, but Restart
// refuses it, so 1 is no promise that Restart will succeed.
int CJobController::CanRestart() {
  LockGuard guard(lock_);
  const DWORD flags = sequencer_.flags();
  return flags != 0 && !(flags & (kStateOutputRanOut | kStateAborting)) ? 1 : 0;
}

int CJobController::Restart() {
  LockGuard guard(lock_);
  const DWORD flags = sequencer_.flags();
  // Refusing while a repeat is pending keeps repeated requests from being counted as several
  // reprints.
  if (flags == 0 || (flags & (kStateOutputRanOut | kStateRepeatPending | kStateAborting))) return 0;
  sequencer_.ArmRestart();
  sequencer_.SetFlags(kStateRepeatPending);
  sheets_.CountReprint();
  NotifyWorkers();
  return 1;
}

// Chooses the action under lock_ but runs it after the guard is gone, so Abort is not entered with
// lock_ held by this method. The state may change in between; Pause and Resume test the flags
// again and then do nothing.
void CJobController::FollowSpoolerJob() {
  enum class Action { kNone, kAbort, kPause, kResume } action = Action::kNone;
  {
    LockGuard guard(lock_);
    DWORD status = 0;
    // A status that cannot be read changes nothing: a job that has left the queue is not taken for
    // a cancelled one.
    if (!follow_spooler_job_ || !GetSpoolerJobStatus(&status)) return;
    const bool paused = (sequencer_.flags() & kStatePaused) != 0;
    // Deletion comes first, so a job both paused and being deleted is aborted.
    if (status & JOB_STATUS_DELETING) {
      action = Action::kAbort;
    } else if ((status & JOB_STATUS_PAUSED) && !paused) {
      action = Action::kPause;
    } else if (!(status & JOB_STATUS_PAUSED) && paused) {
      action = Action::kResume;
    }
  }
  switch (action) {
    case Action::kAbort: Abort(0, 0); break;
    case Action::kPause: Pause(); break;
    case Action::kResume: Resume(); break;
    case Action::kNone: break;
  }
}

namespace {

// The controller's printer opened for job calls through a binding of its own.
class SpoolerPrinter {
 public:
  // Takes over the binding, which may be null. name is a copy because the call wants a writable
  // string. A non-null handle_ implies a non-null io_, so io() may be used only once open() is
  // true.
  SpoolerPrinter(std::unique_ptr<CSpoolIoModule> io, std::string name) : io_(std::move(io)) {
    SplOpenOptions spooler{1, SPLKIND_SPOOLER};
    if (io_ && !io_->SplOpenPrinter(name.data(), &handle_, nullptr, &spooler)) handle_ = nullptr;
  }
  ~SpoolerPrinter() {
    if (handle_ != nullptr) io_->SplClosePrinter(handle_);
  }
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
  bool open() const { return handle_ != nullptr; }
  CSpoolIoModule& io() { return *io_; }
  HANDLE handle() const { return handle_; }

 private:
  std::unique_ptr<CSpoolIoModule> io_;
  HANDLE handle_ = nullptr;
};

}  // namespace

int CJobController::SetSpoolerJob(DWORD command) {
  LockGuard guard(lock_);
  if (spooler_job_id_ == 0) return 0;
  SpoolerPrinter printer(spool_source_(), printer_name_);
  if (!printer.open()) return 0;
  // Level 0 with no job data sends the command alone and leaves the job's settings as they are.
  return printer.io().SplSetJob(printer.handle(), spooler_job_id_, 0, nullptr, command) ? 1 : 0;
}

bool CJobController::GetSpoolerJobStatus(DWORD* status) {
  std::string words;
  return ReadSpoolerJob(status, &words);
}

// Writes status and words only on success. The printer is opened anew for each call and closed on
// every return path by SpoolerPrinter.
bool CJobController::ReadSpoolerJob(DWORD* status, std::string* words) {
  LockGuard guard(lock_);
  if (spooler_job_id_ == 0) return false;
  SpoolerPrinter printer(spool_source_(), printer_name_);
  if (!printer.open()) return false;
  DWORD needed = 0;
  // The size query; a buffer only when it asks for one.
  if (printer.io().SplGetJob(printer.handle(), spooler_job_id_, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(JOB_INFO_2A)) {
    return false;
  }
  std::vector<BYTE> buffer(needed);
  // Fails if the job's data has outgrown the buffer since the size query; there is no second try.
  if (!printer.io().SplGetJob(printer.handle(), spooler_job_id_, 2, buffer.data(), needed, &needed)) return false;
  JOB_INFO_2A info;
  // The size query made sure of at least sizeof(JOB_INFO_2A) bytes. The copy gives an aligned
  // structure, but its pointers still lead into buffer.
  std::memcpy(&info, buffer.data(), sizeof info);
  *status = info.Status;
  // The status text lies in the same buffer; one that does not is not read.
  const char* text = info.pStatus;
  const char* begin = reinterpret_cast<const char*>(buffer.data());
  const char* end = begin + buffer.size();
  words->clear();
  // The length is bounded by the end of the buffer: text at offset 190 of 200 bytes yields at most
  // 10 characters, even without a terminator.
  if (text != nullptr && text >= begin && text < end)
    words->assign(text, strnlen(text, static_cast<std::size_t>(end - text)));
  return true;
}

std::string CJobController::GetSpoolerJobError() {
  DWORD status = 0;
  std::string words;
  // An empty string means no error to report, including when the job could not be read.
  if (!ReadSpoolerJob(&status, &words) || !(status & JOB_STATUS_ERROR)) return {};
  LockGuard guard(lock_);
  const std::string job = std::to_string(spooler_job_id_);
  // Quoted for the commands in the message, so a printer name with spaces or quotes stays one
  // argument when pasted into a shell.
  const std::string printer = ShellWord(printer_name_);
  return "the job was handed to the spooler as job " + job + " of the printer '" + printer_name_ +
         "' and is in error there" + (words.empty() ? std::string() : ": " + words) +
         " (`machine jobs` shows it; `machine restart-job " + printer + " " + job +
         "` prints it again from its start, `machine cancel-job " + printer + " " + job + "` removes it)";
}

}  // namespace jobkeep
