#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "platform/errors.h"
#include "platform/event_log.h"
#include "platform/spooler/internal/despooler.h"
#include "platform/spooler/internal/failure_words.h"
#include "platform/spooler/internal/job_sender.h"
#include "platform/spooler/internal/port_turn.h"
#include "platform/spooler/internal/printer_store.h"
#include "platform/spooler/internal/progress_signal.h"
#include "platform/machine_root.h"

namespace platform::spool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kControlInterval = std::chrono::milliseconds(50);
constexpr auto kSweepInterval = std::chrono::milliseconds(500);
constexpr std::int64_t kAbandonedGraceMs = 10000;   // how long a marked job stays visible
constexpr std::int64_t kCreatingGraceMs = 5000;     // a row whose spool file is being created
constexpr std::size_t kChunk = 1 << 20;
constexpr auto kExitStall = std::chrono::seconds(2);
// A device that refused the open as busy is opened again after this wait.
constexpr auto kBusyDeviceRetry = std::chrono::milliseconds(250);
constexpr const char* kBusyDevice = "the port is busy";
constexpr std::int64_t kFirstRetryMs = 2000;  // the wait after a network port's first failed try
constexpr std::int64_t kLastRetryMs = 60000;  // what the doubling waits grow to
// The wait before a change that the spool database could not take (a full
// disk, a file that cannot be read) is tried again.
constexpr auto kRecordRetry = std::chrono::milliseconds(500);

// The wait before the try after `tries` failed tries in a row.
std::int64_t RetryWait(DWORD tries) {
  std::int64_t wait = kFirstRetryMs;
  for (DWORD n = 1; n < tries && wait < kLastRetryMs; ++n) wait *= 2;
  return std::min(wait, kLastRetryMs);
}

struct Manager {
  std::mutex lock;
  std::condition_variable changed;
  std::map<DWORD, std::shared_ptr<ActiveJob>> jobs;
  int threads = 0;
  bool exiting = false;
  bool detaching = false;  // the machine root is about to change: despoolers let go
  DespoolStop stop_at = DespoolStop::kNever;
  bool exit_handler = false;
};

Manager& manager() {
  static auto* m = new Manager();
  return *m;
}

bool Exiting() {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  return m.exiting;
}

// Fault injection for tests: the whole process stops at the chosen point, so
// that a test can kill it exactly there.
void StopHereIfAsked(DespoolStop point) {
  {
    auto& m = manager();
    std::lock_guard guard(m.lock);
    if (m.stop_at != point) return;
  }
  raise(SIGSTOP);
}

bool Detaching() {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  return m.detaching;
}

// Drops the job from the list unless another job of the same id (in a new
// machine root) has taken its place.
void Forget(const std::shared_ptr<ActiveJob>& job) {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  if (auto it = m.jobs.find(job->id); it != m.jobs.end() && it->second == job) m.jobs.erase(it);
  m.changed.notify_all();
}

// Where a writer creates a job's spool file before it is locked and named.
std::filesystem::path CreatingSpoolFilePath(DWORD id) {
  auto path = SpoolFilePath(id);
  path += ".new";
  return path;
}

// Removes a finished or cancelled job: the row first (keeping how the job
// ended, unless the row stays or is gone), so nobody takes it over, then the
// file, then the ownership lock. False, keeping all three, when the row could
// not be removed.
bool RemoveOwnedJob(ActiveJob& job, const JobEnding* ending) {
  if (ending && !SpoolDatabase::Get().EndJob(job.id, *ending) && SpoolDatabase::LastFailure() != ERROR_SUCCESS)
    return false;
  unlink(SpoolFilePath(job.id).c_str());
  std::lock_guard guard(job.lock);
  job.finished = true;
  job.idle = true;
  if (job.spool_fd >= 0) close(job.spool_fd);
  job.spool_fd = -1;
  return true;
}

void OnExit() {
  auto& m = manager();
  std::vector<std::shared_ptr<ActiveJob>> jobs;
  {
    std::lock_guard guard(m.lock);
    m.exiting = true;
    for (auto& [id, job] : m.jobs) jobs.push_back(job);
  }
  // Nothing went out on a connection still being made: the sender gets the job.
  AbandonConnectAttempts();
  for (auto& job : jobs) {
    bool abandoned = false;
    {
      std::lock_guard guard(job->lock);
      if (job->writer_open && !job->finished) {
        job->writer_open = false;
        abandoned = true;
      }
      job->wake = true;
    }
    // A document still open at exit was never finished: mark it rather than print it half.
    if (abandoned) {
      std::int64_t spooled;
      {
        std::lock_guard guard(job->lock);
        spooled = job->spooled;
      }
      SpoolDatabase::Get().MarkAbandoned(job->id, NowMilliseconds(), spooled);
    }
    job->changed.notify_all();
  }
  // Despoolers end by themselves once nothing can be sent or the port stalls.
  std::unique_lock guard(m.lock);
  m.changed.wait(guard, [&] { return m.threads == 0; });
}

void EnsureExitHandler() {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  if (!m.exit_handler) {
    m.exit_handler = true;
    std::atexit(OnExit);
  }
}

class Despooler {
 public:
  explicit Despooler(std::shared_ptr<ActiveJob> job) : job_(std::move(job)) {}

  void Run() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    if (job_->handed_over && job_->handed_over->port_fd >= 0)
      port_.Adopt(job_->handed_over->port_fd, job_->handed_over->port_lock_fd, job_->handed_over->network,
                  job_->handed_over->ended);
    auto row = db_.FindJob(job_->id);
    if (!row && SpoolDatabase::LastFailure() == ERROR_SUCCESS) {
      RemoveOwnedJob(*job_, nullptr);
      removed_ = true;
      return;
    }
    // A row that cannot be read now is read again by the first round.
    if (row) {
      restarts_ = row->restarts;
      printer_ = row->printer;
    }
    // Every job starts at its first byte: a new one, and one taken over, whose
    // earlier attempt may have sent more than its printed count says.
    printed_ = 0;
    // One handed over goes on where its last holder was, on the port it opened.
    if (job_->handed_over) {
      const HandedOverJob& handed = *job_->handed_over;
      restarts_ = handed.restarts;
      if (handed.port_fd >= 0) {
        printed_ = handed.printed;
        opened_ = true;
        confirming_ = handed.confirming;
      }
      job_->handed_over.reset();
    }
    while (Step()) {
    }
    // Left at exit unfinished: whoever takes the job over sends it again from
    // its start, so a pipe's reader must not get this attempt's unread part.
    if (!detached_ && !handed_over_ && !removed_ && !released_) port_.Withdraw(printed_);
    port_.Close();
    if (detached_ || handed_over_ || released_) return;
    // Leaving a job it still owns (at exit): the count shown stays what reached
    // the port; whoever takes the job over sends it again from its start.
    if (!removed_ && db_.SetProgress(job_->id, restarts_, std::max(published_total_, std::int64_t{0}), printed_))
      progress_.Raise(printer_);
  }

 private:
  // One round: look at the row, then send a chunk or wait. False when done.
  bool Step() {
    // The machine root is changing: touch nothing more, not even the row, as
    // the files and database of the root would be those of the next one.
    if (Detaching()) {
      detached_ = true;
      return false;
    }
    bool wake;
    std::int64_t spooled;
    bool writer_open;
    bool cancelled;
    {
      std::lock_guard guard(job_->lock);
      wake = job_->wake;
      job_->wake = false;
      spooled = job_->spooled;
      writer_open = job_->writer_open;
      cancelled = job_->cancelled;
    }
    auto now = Clock::now();
    // At exit nothing waits for a printer: a job whose end the printer
    // acknowledged counts printed; a job taken over from another process is
    // left at once (its connection reset) for the next sweep to send again;
    // a document this process wrote goes on only while bytes move, and
    // waits 2 s at most for the acknowledgement of its end.
    if (Exiting()) {
      // Unless the job was restarted since.
      if (acknowledged_recorded_ && db_.EndAcknowledged(job_->id)) return Printed("");
      // A whole document goes to the sender, which goes on where this
      // process is; only when none can take it does this process go on.
      if (!hand_over_tried_) {
        hand_over_tried_ = true;
        if (!writer_open && HandOver()) return false;
      }
      if (job_->taken_over) return false;
      if (exit_seen_ == Clock::time_point{}) exit_seen_ = now;
      if (now - std::max(last_progress_, exit_seen_) > kExitStall) return false;
    }
    // The port has the job, and only its end waits for the database.
    if (end_unrecorded_) return Printed(end_note_);
    // Bytes spooled since the row was read are sent only under a row read
    // after them, so a pause made before they were written holds them.
    if (wake || !row_ || now - row_read_ >= kControlInterval || spooled != row_spooled_) {
      row_ = db_.FindJob(job_->id);
      row_read_ = now;
      row_spooled_ = spooled;
      if (!row_) {
        // Unreadable: the job stays as it is until the database can be read.
        if (SpoolDatabase::LastFailure() != ERROR_SUCCESS) return WaitToRecord();
        // Removed behind our back (printer deleted): drop the data.
        RemoveOwnedJob(*job_, nullptr);
        return Removed();
      }
      if (printer_.empty()) printer_ = row_->printer;
      auto printer = FindPrinter(row_->printer);
      printer_paused_ = printer && (printer->status & 1) != 0;
    }
    const JobRow& row = *row_;
    if (row.abandoned) {
      port_.Withdraw(printed_);
      RemoveOwnedJob(*job_, nullptr);
      return Removed();
    }
    // Cancelled also when this process's writer aborted the document and the
    // database could not record it.
    if (row.deleting || cancelled) {
      port_.Withdraw(printed_);
      {
        std::lock_guard guard(job_->lock);
        job_->cancelled = true;
      }
      // The job goes once its writer lets go.
      if (writer_open) return Wait(true);
      // Cancelled after the printer acknowledged the whole job and its end:
      // the printer has it and prints it.
      if (acknowledged_recorded_ && db_.EndAcknowledged(job_->id)) return Printed("");
      const JobEnding ending = UnprintedEnding(row);
      if (!RemoveOwnedJob(*job_, &ending)) return WaitToRecord();
      return Removed();
    }
    if (row.restarts != restarts_) {
      port_.Withdraw(printed_);
      restarts_ = row.restarts;
      printed_ = 0;
      published_printed_ = -1;
      opened_ = false;
      confirming_ = false;
      acknowledged_ = false;
      acknowledged_recorded_ = false;
      end_stop_passed_ = false;
      KeepUnrecordedFailure(0, "");  // a failure of the attempt before
    }
    // A failure the database could not take yet: nothing more is sent until it is recorded.
    if (unrecorded_error_ != 0) {
      if (!RecordFailure(unrecorded_row_, unrecorded_error_, unrecorded_text_)) return WaitToRecord();
      row_.reset();
      return true;
    }
    // Every byte is out: a pause has nothing left to hold.
    if (confirming_) return Confirm(row);
    std::int64_t available = writer_open ? spooled : std::max(spooled, row.bytes_total);
    if (row.paused || printer_paused_) {
      Publish(available, true);
      if (IsJobSender() && !port_.is_open() && !writer_open) return Release();
      return Wait(true);
    }
    if (row.error != 0) {
      if (row.retry_ms != 0 && NowMilliseconds() >= row.retry_ms && !Exiting()) {
        // The next try of a network port that failed: the job again, whole.
        // Not begun at exit: it is the next holder's.
        db_.Retry(job_->id, row.restarts);
        row_.reset();
        return true;
      }
      if (row.retry_ms == 0 && IsJobSender() && !port_.is_open() && !writer_open) return Release();
      return Wait(true);
    }
    bool whole = row.complete && !writer_open;
    if (printed_ >= available) {
      Publish(available, true);
      if (!whole) return Wait(true);
      // Every job opens its port once, so an empty document still makes its (empty) file.
      if (opened_) {
        StopHereIfAsked(DespoolStop::kLastByteSent);
        confirming_ = true;
        return Confirm(row);
      }
    }
    if (!port_.is_open()) {
      if (!port_.TakeTurn(row)) {
        RecordWait(port_.wait_words());
        if (now - last_sweep_ >= kSweepInterval) {
          last_sweep_ = now;
          SweepJobs(true);  // an earlier job may belong to a process that died
        }
        return Wait(true);
      }
      DWORD error = 0;
      std::string text;
      if (!port_.Open(row, job_->spool_fd, printed_ == 0, error, text)) {
        row_.reset();
        if (error != 0) {
          if (!RecordFailure(row, error, text)) return WaitToRecord();
        } else if (DWORD failure = SpoolDatabase::LastFailure()) {
          ShowHeldBy(failure, "the attempt cannot be recorded");
          return WaitToRecord();
        }
        return Wait(true);
      }
      ShowHeldBy(0, "");
      opened_ = true;
      if (whole) StopHereIfAsked(DespoolStop::kBeforeFirstByte);
    }
    if (printed_ >= available) return true;  // an empty document: the next round ends it
    DWORD error = 0;
    auto count = static_cast<std::size_t>(std::min<std::int64_t>(available - printed_, kChunk));
    long sent = port_.writer()->SendFromFile(job_->spool_fd, printed_, count, error);
    if (sent < 0) {
      Publish(available, true);  // what the port took before it failed is kept with the failure, however soon it came
      port_.Close();
      const bool recorded = RecordFailure(row, error, "the port stopped taking data: " + FailureWords(error));
      row_.reset();
      return recorded ? true : WaitToRecord();
    }
    printed_ += sent;
    if (sent > 0) last_progress_ = Clock::now();
    Publish(available, false);
    if (sent > 0 && printed_ < available && whole) StopHereIfAsked(DespoolStop::kMidDocument);
    SetIdle(false);
    return true;
  }

  // The job's last byte is out: waits a little for the port to confirm it;
  // once it has, the job is printed and goes.
  bool Confirm(const JobRow& row) {
    DWORD error = 0;
    std::string text;
    switch (port_.writer()->Confirm(error, text)) {
      case PortWriter::Confirmation::kAcknowledged:
        acknowledged_ = true;
        [[fallthrough]];
      case PortWriter::Confirmation::kPending:
        // Recorded at once: a process that dies from now on leaves a job that
        // nobody sends again. Tried again while the database is busy.
        if (acknowledged_ && !acknowledged_recorded_) {
          acknowledged_recorded_ = db_.SetEndAcknowledged(job_->id, restarts_);
          if (acknowledged_recorded_) StopHereIfAsked(DespoolStop::kEndAcknowledged);
        }
        if (!acknowledged_ && !end_stop_passed_) {
          end_stop_passed_ = true;
          StopHereIfAsked(DespoolStop::kEndUnacknowledged);
        }
        SetIdle(false);
        return true;
      case PortWriter::Confirmation::kFailed:
        confirming_ = false;
        port_.Close();
        row_.reset();
        return RecordFailure(row, error, text) ? true : WaitToRecord();
      case PortWriter::Confirmation::kConfirmed:
        break;
    }
    return Printed(text);
  }

  // The port has the job: its row goes at once, and how it ended is kept, so
  // from now on nobody takes it over to print it again; then its file and its
  // lock. A note on how the port confirmed it goes to the event log.
  // While the row cannot be removed, the job keeps its row, file and lock, and
  // the removal is tried again after a wait.
  bool Printed(const std::string& note) {
    JobEnding printed;
    printed.printed = true;
    printed.bytes_printed = static_cast<std::uint64_t>(printed_);
    if (!db_.EndJob(job_->id, printed) && SpoolDatabase::LastFailure() != ERROR_SUCCESS) {
      port_.Close();
      ShowHeldBy(SpoolDatabase::LastFailure(), "printed, but its end cannot be recorded");
      end_unrecorded_ = true;
      end_note_ = note;
      return WaitToRecord();
    }
    end_unrecorded_ = false;
    StopHereIfAsked(DespoolStop::kBeforeEnd);
    port_.Close();
    RemoveOwnedJob(*job_, nullptr);
    if (!note.empty()) ReportPrintedWithNote(note);
    return Removed();
  }

  void ReportPrintedWithNote(const std::string& note) {
    HANDLE log = RegisterEventSourceA(nullptr, "Spooler");
    if (!log) return;
    const std::string line = "job " + std::to_string(job_->id) + " on printer " + printer_ + " counted printed: " + note;
    LPCSTR strings[] = {line.c_str()};
    ReportEventA(log, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }

  // Puts the job in error. A network port's failure is a failed try, tried
  // again on its own after a wait that grows with the tries; others wait for
  // a restart. False when the database could not take it: the failure is
  // kept, to be recorded once it can.
  bool RecordFailure(const JobRow& row, DWORD error, const std::string& text) {
    bool recorded;
    if (!port_.network()) {
      recorded = db_.SetError(job_->id, error, text);
    } else {
      const DWORD tries = row.tries + 1;
      const std::int64_t wait = RetryWait(tries);
      recorded = db_.SetFailedTry(
          job_->id, error,
          text + "; try " + std::to_string(tries) + " failed, next try in " + std::to_string(wait / 1000) + " s",
          NowMilliseconds() + wait);
    }
    if (!recorded && SpoolDatabase::LastFailure() != ERROR_SUCCESS) {
      unrecorded_row_ = row;
      KeepUnrecordedFailure(error, text);
      return false;
    }
    KeepUnrecordedFailure(0, "");
    return true;
  }

  void KeepUnrecordedFailure(DWORD error, const std::string& text) {
    unrecorded_error_ = error;
    unrecorded_text_ = text;
    std::lock_guard guard(job_->lock);
    job_->unrecorded_error = error;
    job_->unrecorded_text = text;
  }

  // Records in the job's row what it waits for, when that changed. Not
  // retried when the database cannot take it: the next round tries again.
  void RecordWait(const std::string& words) {
    if (!row_ || row_->wait_text == words) return;
    if (db_.SetWaitText(job_->id, words)) row_->wait_text = words;
  }

  // Shows in this process's listings why the database holds the job (0: nothing).
  void ShowHeldBy(DWORD failure, const std::string& what) {
    std::lock_guard guard(job_->lock);
    job_->unrecorded_error = failure;
    job_->unrecorded_text = failure != 0 ? what + ": " + FailureWords(failure) : std::string();
  }

  // Waits before a change the database could not take is tried again; at
  // once when the job's row changes in this process. The job stays busy: a
  // wait for idle despoolers goes on until the change is recorded.
  bool WaitToRecord() {
    SetIdle(false);
    std::unique_lock guard(job_->lock);
    if (job_->changed.wait_for(guard, kRecordRetry, [&] { return job_->wake; })) job_->wake = true;
    return true;
  }

  void Publish(std::int64_t total, bool now) {
    auto time = Clock::now();
    if (!now && time - published_at_ < kControlInterval) return;
    if (printed_ == published_printed_ && total == published_total_) return;
    // Writers that keep a lead ahead of the printer wait for this.
    if (db_.SetProgress(job_->id, restarts_, total, printed_) && printed_ != raised_printed_) {
      progress_.Raise(printer_);
      raised_printed_ = printed_;
    }
    published_printed_ = printed_;
    published_total_ = total;
    published_at_ = time;
  }

  // A change that came in since this round began keeps the job busy.
  void SetIdle(bool idle) {
    std::lock_guard guard(job_->lock);
    job_->idle = idle && !job_->wake;
  }

  // Waits for a change; false at exit, when nothing more can be sent now
  // (once the job was offered to the sender).
  bool Wait(bool idle) {
    SetIdle(idle);
    if (Exiting()) return !hand_over_tried_;
    std::unique_lock guard(job_->lock);
    std::int64_t spooled = job_->spooled;
    // New data after a wait: look at the row again before sending it, so a
    // pause made while the despooler was idle holds the new bytes too.
    if (job_->changed.wait_for(guard, kControlInterval, [&] { return job_->wake || job_->spooled != spooled; }))
      job_->wake = true;
    return true;
  }

  bool Removed() {
    removed_ = true;
    return false;
  }

  // Lets go of a job that a pause or an error holds (the sender does): it
  // stays in the database, owned by nobody, until it is resumed or restarted.
  bool Release() {
    released_ = true;
    std::lock_guard guard(job_->lock);
    job_->finished = true;
    job_->idle = true;
    if (job_->spool_fd >= 0) close(job_->spool_fd);
    job_->spool_fd = -1;
    return false;
  }

  // Passes the job, its port and both locks to the root's sender; this
  // process's copies of the descriptors go, the locks stay with the sender.
  bool HandOver() {
    HandedOverJob handed;
    handed.id = job_->id;
    handed.restarts = restarts_;
    {
      std::lock_guard guard(job_->lock);
      handed.spool_fd = job_->spool_fd;
    }
    if (handed.spool_fd < 0) return false;
    if (port_.is_open()) {
      handed.printed = printed_;
      handed.network = port_.network();
      handed.ended = port_.writer()->Ended();
      handed.confirming = confirming_;
      handed.port_fd = port_.writer()->descriptor();
      handed.port_lock_fd = port_.lock_fd();
    }
    if (!HandOverToSender(handed)) return false;
    handed_over_ = true;
    port_.Close();
    std::lock_guard guard(job_->lock);
    job_->finished = true;
    job_->idle = true;
    close(job_->spool_fd);
    job_->spool_fd = -1;
    return true;
  }

  std::shared_ptr<ActiveJob> job_;
  std::string printer_;
  ProgressSignal progress_;
  bool removed_ = false;
  bool detached_ = false;
  bool hand_over_tried_ = false;  // at exit: the job was offered to the sender
  bool handed_over_ = false;      // and the sender holds it
  bool released_ = false;         // held by a pause or an error: let go (the sender)
  bool opened_ = false;  // this attempt opened the port
  bool confirming_ = false;  // every byte is out: waiting for the port to confirm
  bool acknowledged_ = false;  // the printer's system has every byte and the end
  bool acknowledged_recorded_ = false;  // and the job's row says so
  bool end_stop_passed_ = false;  // the test stop after the end went out was offered
  bool end_unrecorded_ = false;   // the port has the whole job, but its row could not be removed yet
  std::string end_note_;
  DWORD unrecorded_error_ = 0;    // a failure of the port the database could not take yet
  std::string unrecorded_text_;
  JobRow unrecorded_row_;
  Clock::time_point exit_seen_{};  // when this despooler first saw its process exiting
  SpoolDatabase& db_ = SpoolDatabase::Get();
  JobPort port_;
  std::optional<JobRow> row_;
  Clock::time_point row_read_{};
  std::int64_t row_spooled_ = -1;  // the bytes spooled when the row was read
  Clock::time_point published_at_{};
  Clock::time_point last_sweep_{};
  Clock::time_point last_progress_ = Clock::now();
  bool printer_paused_ = false;
  DWORD restarts_ = 0;
  std::int64_t printed_ = 0;
  std::int64_t published_printed_ = -1;
  std::int64_t published_total_ = -1;
  std::int64_t raised_printed_ = 0;  // the printed count the progress event last told
};

}  // namespace

namespace {

// Where a job's output goes: the target, and the host path of a document
// file; nothing with error and text set when it names no usable port.
std::optional<PortTarget> ResolveOutputTarget(const std::string& output, std::string& document_file, DWORD& error,
                                              std::string& text) {
  if (output.rfind("file:", 0) == 0) {
    PortTarget target;
    target.kind = PortTarget::Kind::kDocumentFile;
    document_file = output.substr(5);
    return target;
  }
  std::string name = output.rfind("port:", 0) == 0 ? output.substr(5) : output;
  auto port = FindPort(name);
  if (!port) {
    error = ERROR_UNKNOWN_PORT;
    text = "the port " + name + " does not exist";
    return std::nullopt;
  }
  auto target = ParsePortTarget(port->name, port->target);
  if (!target) {
    error = ERROR_INVALID_PARAMETER;
    text = "the port " + name + " is mapped to something that is not a file, device or tcp:host:port";
  } else if (target->kind == PortTarget::Kind::kDocumentFile) {
    target.reset();
    error = ERROR_INVALID_PARAMETER;
    text = "the document names no output file for the port " + name;
  }
  return target;
}

// The file a job's output names now, when it is a port file that collects job after job.
std::optional<FileIdentity> CollectingFileOf(const std::string& output) {
  std::string document_file;
  DWORD error = 0;
  std::string text;
  const auto target = ResolveOutputTarget(output, document_file, error, text);
  if (!target || target->kind != PortTarget::Kind::kPath || target->never_created) return std::nullopt;
  return IdentityOfPath(target->path.string());
}

}  // namespace

bool JobPort::TakeTurn(const JobRow& row) {
  if (turn_) return true;
  for (const auto& other : SpoolDatabase::Get().ListJobs(row.printer)) {
    if (other.id >= row.id) break;
    if (!other.paused && !other.deleting && !other.abandoned && other.error == 0 && DespoolsDatatype(other.datatype)) {
      wait_words_ = "job " + std::to_string(other.id) + " of this printer is ahead";
      return false;
    }
  }
  const auto now = Clock::now();
  if (now < busy_until_) {
    wait_words_ = kBusyDevice;
    return false;
  }
  open_error_ = 0;
  open_text_.clear();
  document_file_.clear();
  target_ = ResolveOutputTarget(row.output, document_file_, open_error_, open_text_);
  network_ = target_ && target_->kind == PortTarget::Kind::kTcp;
  if (network_) {
    if (TakeNamedPortTurn(row.output, port_lock_) != PortTurn::kTaken) {
      wait_words_ = "another job holds the port";
      return false;
    }
    return HoldTurn();
  }
  // A port that cannot be opened takes no turn: Open tells why. A device
  // that admits one opener at a time refuses a second one as busy (the only
  // failure that ERROR_BUSY stands for): its holder's turn is not over.
  if (target_) port_fd_ = OpenPortFile(*target_, document_file_, open_error_, open_text_);
  if (port_fd_ < 0 && open_error_ == ERROR_BUSY) {
    Close();
    busy_until_ = now + kBusyDeviceRetry;
    wait_words_ = kBusyDevice;
    return false;
  }
  if (port_fd_ < 0) return HoldTurn();
  if (TakePortFileTurn(port_fd_, port_lock_, wait_words_) != PortTurn::kTaken) {
    Close();
    return false;
  }
  // In a port file that collects job after job, a job of this root whose
  // attempt there began and never ended (its process died) comes first: it
  // is cut back to where it began and written again. A later job that went
  // first would stay (the cut takes only the died attempt's own bytes), but
  // after the died attempt's cut copy. Whatever names the file: what counts
  // is the file the names reach now.
  const auto file = IdentityOfOpenFile(port_fd_);
  for (const auto& other : SpoolDatabase::Get().ListAllJobs()) {
    if (other.id == row.id || other.port_start < 0 || other.deleting || other.abandoned || other.error != 0) continue;
    if (file && CollectingFileOf(other.output) == file) {
      Close();
      wait_words_ = "job " + std::to_string(other.id) + ", cut off, is sent again first";
      return false;
    }
  }
  return HoldTurn();
}

bool JobPort::HoldTurn() {
  turn_ = true;
  wait_words_.clear();
  return true;
}

bool JobPort::Open(const JobRow& row, int spool_fd, bool start_over, DWORD& error, std::string& text) {
  if (!turn_ && !TakeTurn(row)) {
    error = 0;
    return false;
  }
  PortAttempt attempt{row.port_start, row.port_marked};
  if (open_error_ != 0 || !target_) {
    error = open_error_ != 0 ? open_error_ : ERROR_INVALID_PARAMETER;
    text = open_text_;
  } else if (network_) {
    attempt = PortAttempt{};
    writer_ = ConnectPortWriter(*target_, error, text);
  } else {
    writer_ = StartPortFile(port_fd_, *target_, document_file_, start_over, PortJob{row.id, spool_fd}, attempt, error,
                            text);
    port_fd_ = -1;  // the writer's now, or closed
  }
  if (!writer_) {
    Close();
    return false;
  }
  // Recorded before the first byte goes out, so that whoever takes the job
  // over after this process died knows to send it again, and from where.
  if (!SpoolDatabase::Get().BeginAttempt(row.id, row.restarts, attempt.start, attempt.marked)) {
    Close();  // restarted meanwhile, or the database is busy: tried again later
    return false;
  }
  return true;
}

void JobPort::Adopt(int port_fd, int port_lock_fd, bool network, bool ended) {
  Close();
  network_ = network;
  writer_ = AdoptPortWriter(network, port_fd, ended);
  port_lock_ = port_lock_fd;
  turn_ = true;
}

void JobPort::Withdraw(std::int64_t sent) {
  if (writer_) writer_->Withdraw(sent);
  Close();
}

// The writer goes first: a take-back happens under the turn, which its
// description or the lock file holds.
void JobPort::Close() {
  writer_.reset();
  if (port_fd_ >= 0) close(port_fd_);
  port_fd_ = -1;
  if (port_lock_ >= 0) close(port_lock_);
  port_lock_ = -1;
  turn_ = false;
  target_.reset();
  open_error_ = 0;
  open_text_.clear();
}

std::shared_ptr<ActiveJob> CreateActiveJob(DWORD id, bool writer_open) {
  // The spool file takes its name only once it is locked: a sweep that found
  // it unlocked would take the new job for one whose writer died, and remove it.
  const auto path = SpoolFilePath(id);
  const auto creating = CreatingSpoolFilePath(id);
  int fd = open(creating.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  StopHereIfAsked(DespoolStop::kSpoolFileCreated);
  const bool named = flock(fd, LOCK_EX | LOCK_NB) == 0 && link(creating.c_str(), path.c_str()) == 0;
  unlink(creating.c_str());
  if (!named) {
    close(fd);
    return nullptr;
  }
  auto job = std::make_shared<ActiveJob>();
  job->id = id;
  job->spool_fd = fd;
  job->writer_open = writer_open;
  auto& m = manager();
  std::lock_guard guard(m.lock);
  m.jobs[id] = job;
  return job;
}

void StartDespooling(const std::shared_ptr<ActiveJob>& job) {
  EnsureExitHandler();
  auto& m = manager();
  {
    std::lock_guard guard(m.lock);
    ++m.threads;
  }
  std::thread([job] {
    Despooler(job).Run();
    Forget(job);
    auto& m = manager();
    std::lock_guard guard(m.lock);
    --m.threads;
    m.changed.notify_all();
  }).detach();
}

void NotifyJob(DWORD id) {
  std::shared_ptr<ActiveJob> job;
  {
    auto& m = manager();
    std::lock_guard guard(m.lock);
    auto it = m.jobs.find(id);
    if (it == m.jobs.end()) return;
    job = it->second;
  }
  {
    std::lock_guard guard(job->lock);
    job->wake = true;
    // Busy until the despooler has looked at the change: a wait for idle
    // despoolers must not end before it has.
    if (!job->finished) job->idle = false;
  }
  job->changed.notify_all();
}

void NotifyAllJobs() {
  std::vector<DWORD> ids;
  {
    auto& m = manager();
    std::lock_guard guard(m.lock);
    for (auto& [id, job] : m.jobs) ids.push_back(id);
  }
  for (DWORD id : ids) NotifyJob(id);
}

void ReleaseJob(const std::shared_ptr<ActiveJob>& job) {
  {
    std::lock_guard guard(job->lock);
    job->writer_open = false;
    job->wake = true;
    // The rest of the document is the despooler's to send now.
    if (!job->finished) job->idle = false;
  }
  job->changed.notify_all();
}

void EndDirectJob(const std::shared_ptr<ActiveJob>& job, const JobEnding& ending) {
  {
    std::lock_guard guard(job->lock);
    job->writer_open = false;
  }
  RemoveOwnedJob(*job, &ending);
  Forget(job);
}

void ReleaseHeldJob(const std::shared_ptr<ActiveJob>& job) {
  {
    std::lock_guard guard(job->lock);
    job->writer_open = false;
    job->finished = true;
    job->idle = true;
    if (job->spool_fd >= 0) close(job->spool_fd);
    job->spool_fd = -1;
  }
  Forget(job);
}

bool DespoolsDatatype(const std::string& datatype) { return SameName(datatype, "RAW"); }

JobEnding UnprintedEnding(const JobRow& row) {
  JobEnding ending;
  ending.bytes_printed = static_cast<std::uint64_t>(std::max<std::int64_t>(row.bytes_printed, 0));
  if (row.abandoned) {
    ending.error = row.error != 0 ? row.error : ERROR_PROCESS_ABORTED;
    ending.reason = row.error_text;
    return ending;
  }
  ending.error = ERROR_PRINT_CANCELLED;
  ending.reason = row.printer_removed ? "its printer was removed" : "it was cancelled";
  if (row.error != 0) ending.reason += " while in error (" + row.error_text + ")";
  return ending;
}

void ShowUnrecordedFailures(std::vector<JobRow>& rows) {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  for (auto& row : rows) {
    auto it = m.jobs.find(row.id);
    if (it == m.jobs.end()) continue;
    std::lock_guard job_guard(it->second->lock);
    if (it->second->unrecorded_error == 0 || row.error != 0) continue;
    row.error = it->second->unrecorded_error;
    row.error_text = it->second->unrecorded_text;
  }
}

bool DeleteUnownedJob(DWORD id) {
  {
    auto& m = manager();
    std::lock_guard guard(m.lock);
    if (m.jobs.count(id)) return false;
  }
  auto path = SpoolFilePath(id);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  // The spool file goes only after its row.
  auto& db = SpoolDatabase::Get();
  auto row = db.FindJob(id);
  if (row ? !db.EndJob(id, UnprintedEnding(*row)) && SpoolDatabase::LastFailure() != ERROR_SUCCESS
          : SpoolDatabase::LastFailure() != ERROR_SUCCESS) {
    if (fd >= 0) close(fd);
    return false;
  }
  unlink(path.c_str());
  unlink(CreatingSpoolFilePath(id).c_str());  // left by a writer that died creating it
  if (fd >= 0) close(fd);
  return true;
}

namespace {

// The job id a spool file of the folder belongs to, and whether it is a file
// still being created; nothing for a file of another kind.
std::optional<DWORD> SpoolFileId(const std::string& name, bool& creating) {
  // At least 8 digits (ids are written with leading zeros), at most those of a DWORD.
  const std::size_t digits = name.find_first_not_of("0123456789");
  if (digits == std::string::npos || digits < 8 || digits > 10) return std::nullopt;
  const std::string rest = name.substr(digits);
  if (rest != ".spl" && rest != ".spl.new") return std::nullopt;
  const unsigned long long id = std::stoull(name.substr(0, digits));
  if (id == 0 || id > 0xFFFFFFFFull) return std::nullopt;
  creating = rest == ".spl.new";
  return static_cast<DWORD>(id);
}

struct SpoolFileEntry {
  std::filesystem::path path;
  DWORD id = 0;
  bool creating = false;
};

// The spool files in the spool folder, named or being created.
std::vector<SpoolFileEntry> ListSpoolFiles() {
  std::vector<SpoolFileEntry> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(SpoolFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    SpoolFileEntry file;
    if (const auto id = SpoolFileId(it->path().filename().string(), file.creating)) {
      file.path = it->path();
      file.id = *id;
      files.push_back(std::move(file));
    }
  }
  return files;
}

// Removes spool files whose job has no row: left by a process killed between
// removing a job's row and its file, or by a spool database that was lost. A
// job's row is made before its file, and a named file only once its writer
// holds the file's lock, so a named file that nobody locks and whose row is
// not there when read again under the lock is nobody's: it goes at once. A
// file being created is unlocked for a moment after it is made: one without a
// row goes once it has not changed for kCreatingGraceMs. Nothing goes while
// the database cannot be read.
void RemoveOrphanSpoolFiles(const std::vector<JobRow>& rows) {
  std::vector<DWORD> listed;
  for (const auto& row : rows) listed.push_back(row.id);
  std::sort(listed.begin(), listed.end());
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& file : ListSpoolFiles()) {
    if (std::binary_search(listed.begin(), listed.end(), file.id)) continue;
    {
      auto& m = manager();
      std::lock_guard guard(m.lock);
      if (m.jobs.count(file.id)) continue;
    }
    if (file.creating) {
      std::error_code ec;
      const auto changed = std::filesystem::last_write_time(file.path, ec);
      if (ec || now - changed < std::chrono::milliseconds(kCreatingGraceMs)) continue;
    }
    int fd = open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock must be on the file the name still gives: another sweep may
    // have removed the one opened here meanwhile.
    struct stat opened{}, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && stat(file.path.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev && SpoolDatabase::Get().HasJob(file.id) == false)
      unlink(file.path.c_str());
    close(fd);
  }
}

}  // namespace

DWORD HighestSpoolFileId() {
  DWORD highest = 0;
  for (const auto& file : ListSpoolFiles()) highest = std::max(highest, file.id);
  return highest;
}

namespace {

// A job that waits for a resume or a restart (a network port's failed try
// waits for its next try, which its holder makes).
bool HeldByPauseOrError(const JobRow& row) {
  if (row.paused || (row.error != 0 && row.retry_ms == 0)) return true;
  const auto printer = FindPrinter(row.printer);
  return printer && (printer->status & 1) != 0;
}

}  // namespace

void SweepJobs(bool at_once) {
  if (Exiting() || Detaching()) return;
  {
    static std::mutex sweep_lock;
    static Clock::time_point last{};
    std::lock_guard guard(sweep_lock);
    auto time = Clock::now();
    if (!at_once && time - last < kSweepInterval / 2) return;
    last = time;
  }
  auto& db = SpoolDatabase::Get();
  auto now = NowMilliseconds();
  const auto rows = db.ListAllJobs();
  if (SpoolDatabase::LastFailure() != ERROR_SUCCESS) return;  // nothing is judged without the rows
  RemoveOrphanSpoolFiles(rows);
  bool start_sender = false;
  for (const auto& listed : rows) {
    {
      auto& m = manager();
      std::lock_guard guard(m.lock);
      if (m.jobs.count(listed.id)) continue;
    }
    auto path = SpoolFilePath(listed.id);
    if (listed.abandoned) {
      if (now - listed.abandoned_ms > kAbandonedGraceMs) DeleteUnownedJob(listed.id);
      continue;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // No file: the writer is still creating it, or it was lost.
      if (now - listed.submitted_ms > kCreatingGraceMs) {
        db.MarkAbandoned(listed.id, now);
      }
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a live process owns it
      close(fd);
      continue;
    }
    auto row = db.FindJob(listed.id);  // read again under the lock: the owner may have just finished it
    if (!row && SpoolDatabase::LastFailure() != ERROR_SUCCESS) {
      close(fd);
      continue;
    }
    if (!row) {
      unlink(path.c_str());
      close(fd);
      continue;
    }
    // A printer whose system acknowledged the whole job and its end has it:
    // counted printed, never sent again, even when cancelled since.
    if (db.EndAcknowledged(row->id)) {
      JobEnding printed;
      printed.printed = true;
      printed.bytes_printed = static_cast<std::uint64_t>(std::max<std::int64_t>(row->bytes_total, 0));
      if (db.EndJob(row->id, printed) || SpoolDatabase::LastFailure() == ERROR_SUCCESS) unlink(path.c_str());
      close(fd);
      continue;
    }
    if (row->deleting) {
      if (db.EndJob(row->id, UnprintedEnding(*row)) || SpoolDatabase::LastFailure() == ERROR_SUCCESS)
        unlink(path.c_str());
      close(fd);
      continue;
    }
    if (!row->complete || row->direct) {
      // What the writer got into the spool file stays shown until the job goes.
      struct stat st{};
      std::int64_t spooled = fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
      if (db.MarkAbandoned(row->id, now, spooled) || SpoolDatabase::LastFailure() == ERROR_SUCCESS)
        unlink(path.c_str());
      close(fd);
      continue;
    }
    if (!DespoolsDatatype(row->datatype)) {
      close(fd);  // held until cancelled
      continue;
    }
    // A job that a pause or an error holds stays owned by nobody, so that a
    // cancel removes it at once: what a takeover resets is reset now (no port
    // is opened), and resuming or restarting it starts the sender. A job in
    // error, paused or not, keeps the count its port took (a full disk's part
    // of it, say): the restart that sends it again starts the count again.
    if (HeldByPauseOrError(*row)) {
      if (row->error != 0) {
        db.ReleaseHeldByError(row->id);
      } else {
        db.TakeOver(row->id);
      }
      close(fd);
      continue;
    }
    // Only a process that stays takes a job over: the sender does.
    if (!TakesOverJobs()) {
      close(fd);
      start_sender = true;
      continue;
    }
    // Sent again from its first byte: what reached the port before is unknown.
    if (!db.TakeOver(row->id)) {
      close(fd);
      continue;
    }
    auto job = std::make_shared<ActiveJob>();
    job->id = row->id;
    job->spool_fd = fd;
    job->spooled = row->bytes_total;
    job->taken_over = true;
    {
      auto& m = manager();
      std::lock_guard guard(m.lock);
      m.jobs[row->id] = job;
    }
    StartDespooling(job);
  }
  if (start_sender) {
    std::string why;
    StartJobSender(why);  // kept for the caller to tell (JobSenderProblem)
  }
}

void StopDespoolingAt(DespoolStop point) {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  m.stop_at = point;
}

void DetachDespoolers() {
  auto& m = manager();
  std::vector<std::shared_ptr<ActiveJob>> jobs;
  {
    std::lock_guard guard(m.lock);
    m.detaching = true;
    for (auto& [id, job] : m.jobs) jobs.push_back(job);
  }
  for (auto& job : jobs) {
    {
      std::lock_guard guard(job->lock);
      job->wake = true;
    }
    job->changed.notify_all();
  }
  std::unique_lock guard(m.lock);
  m.changed.wait(guard, [&] { return m.threads == 0; });
  // Their rows and files stay as a dead process leaves them; the locks go with
  // the spool files of jobs nobody writes any more.
  for (auto& [id, job] : m.jobs) {
    std::lock_guard job_guard(job->lock);
    if (!job->writer_open && job->spool_fd >= 0) {
      close(job->spool_fd);
      job->spool_fd = -1;
    }
  }
  m.jobs.clear();
  m.detaching = false;
}

bool WaitForDespoolersIdle(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    bool busy = false;
    {
      auto& m = manager();
      std::lock_guard guard(m.lock);
      for (auto& [id, job] : m.jobs) {
        std::lock_guard job_guard(job->lock);
        if (!job->finished && !job->idle && !job->writer_open) busy = true;
      }
    }
    if (!busy) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A whole document a despooler of some process still has to send.
bool WaitsForPort(const JobRow& row) {
  if (!row.complete || row.direct || row.paused || row.deleting || row.abandoned || row.error != 0 ||
      !DespoolsDatatype(row.datatype))
    return false;
  const auto printer = FindPrinter(row.printer);
  return !printer || (printer->status & 1) == 0;
}

bool WaitForRootDespooled(int timeout_ms) {
  TakingOverJobs taking_over;  // this process stays until every job is sent
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // A document left by a process that died is only sent once someone sweeps.
    SweepJobs(false);
    const auto rows = SpoolDatabase::Get().ListAllJobs();
    // A queue that cannot be read is not taken for one that has nothing to send.
    const bool waiting = SpoolDatabase::LastFailure() != ERROR_SUCCESS || std::any_of(rows.begin(), rows.end(), WaitsForPort);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!waiting) return WaitForDespoolersIdle(static_cast<int>(std::max<std::int64_t>(left, 0)));
    if (left <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform::spool

namespace platform::spool {

bool AdoptHandedOverJob(const HandedOverJob& handed) {
  auto close_all = [&] {
    for (int fd : {handed.spool_fd, handed.port_fd, handed.port_lock_fd})
      if (fd >= 0) close(fd);
  };
  if (Exiting() || Detaching()) {
    close_all();
    return false;
  }
  struct stat st{};
  if (fstat(handed.spool_fd, &st) != 0) {
    close_all();
    return false;
  }
  auto job = std::make_shared<ActiveJob>();
  job->id = handed.id;
  job->spool_fd = handed.spool_fd;
  job->spooled = static_cast<std::int64_t>(st.st_size);
  job->handed_over = handed;
  job->handed_over->spool_fd = -1;
  {
    auto& m = manager();
    std::lock_guard guard(m.lock);
    if (m.jobs.count(handed.id)) {
      close_all();
      return false;
    }
    m.jobs[handed.id] = job;
  }
  StartDespooling(job);
  return true;
}

bool HoldsJobs() {
  auto& m = manager();
  std::lock_guard guard(m.lock);
  return !m.jobs.empty();
}

bool UnownedJobWaits() {
  for (const auto& row : SpoolDatabase::Get().ListAllJobs()) {
    if (!WaitsForPort(row) && !(row.error != 0 && row.retry_ms != 0)) continue;
    int fd = open(SpoolFilePath(row.id).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    const bool unowned = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (unowned) return true;
  }
  return false;
}

}  // namespace platform::spool
