/*
 * Implements the Windows printing calls over printer records, a job database, spool files and
 * ports. A printer handle carries at most one open document: starting it inserts a job row,
 * writing either appends to a spool file that a despooler sends or goes straight to the port, and
 * ending or aborting settles the row. Pauses and cancels travel through that row, which writers
 * poll. The query calls read records and rows, then lay them out in the caller's buffer in a
 * sizing pass and a filling pass. Handles to another machine root's printers can be queried but
 * not changed.
 */
#include "platform/spooler/spooler.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/handle_table.h"
#include "platform/host_table.h"
#include "platform/rpc/rpc.h"
#include "platform/system_info.h"
#include "platform/spooler/internal/despooler.h"
#include "platform/spooler/internal/job_sender.h"
#include "platform/spooler/internal/kept_printer_records.h"
#include "platform/spooler/internal/port_backlog.h"
#include "platform/spooler/internal/port_target.h"
#include "platform/spooler/internal/printer_store.h"
#include "platform/spooler/internal/progress_signal.h"
#include "platform/spooler/internal/spool_database.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"

namespace platform::spool {
namespace {

using Clock = std::chrono::steady_clock;

// What an open printer HANDLE refers to. The calls that start, write and end a document hold
// `lock` for their whole run, so the job, the page count and the direct document's state change
// under it; the port progress has a lock of its own.
class PrinterHandle final : public KernelObject {
 public:
  const char* kind_name() const override { return "printer"; }
  void on_last_handle_closed() override;

  // The name from the printer's record, which may differ from what the caller typed, as when a
  // share name was opened.
  std::string printer;
  // Used by StartDocPrinterA when a document names no data type of its own.
  std::string datatype;
  // A printer of another machine root of the host table, which answers GetPrinter and GetJob only.
  std::optional<std::filesystem::path> remote_root;
  std::string remote_name;  // "\\SERVER\NAME" as opened
  ACCESS_MASK access = PRINTER_ACCESS_USE;
  std::mutex lock;
  // The open document, if any.
  std::shared_ptr<ActiveJob> job;
  // Settled when a document starts and kept until the next one: true sends the bytes through
  // direct_port, false through the job's spool file.
  bool direct = false;
  // Pages ended so far in the open document; EndPagePrinter numbers them from it, beginning with
  // 1.
  DWORD pages = 0;
  // Direct documents only: the port and the progress sent.
  JobPort direct_port;
  // Bytes the port took over the whole document, across WritePrinter calls. Zero tells the opening
  // of the port that nothing has been sent yet.
  std::int64_t direct_printed = 0;
  // When DirectWrite last read the job's row, so that a fast port does not cost a database read
  // per chunk.
  Clock::time_point direct_checked{};
  // When the writer last looked at its job's row for a cancel from elsewhere.
  Clock::time_point cancel_checked = Clock::now();
  // When PublishDirectProgress last wrote to the job's row.
  Clock::time_point direct_published{};
  // How far the direct document's port got, for a watcher in another thread,
  // which cannot take `lock` while WritePrinter waits on a slow port.
  std::mutex port_progress_lock;
  DirectPortProgress port_progress;
  ProgressSignal progress;
};

// The shared pointer keeps the object alive for the length of a call, even when another thread
// closes the handle meanwhile. Callers report null as ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterHandle> Printer(HANDLE handle) { return FindHandleAs<PrinterHandle>(handle); }

// Why the spool database call just made failed, or `otherwise` when it could
// be read and written (it found no row, or changed none).
DWORD DatabaseFailureOr(DWORD otherwise) {
  // The failure belongs to the latest database call, so no other database call may come between
  // the one that failed and this question.
  const DWORD failure = SpoolDatabase::LastFailure();
  return failure != ERROR_SUCCESS ? failure : otherwise;
}

bool EqualsRaw(const char* datatype) { return SameName(datatype, "RAW"); }

// The data types of the print processor: RAW despools, the others are held until cancelled.
bool KnownDatatype(const char* datatype) {
  for (const char* known : {"RAW", "NT EMF 1.003", "NT EMF 1.006", "NT EMF 1.007", "NT EMF 1.008", "TEXT"})
    if (SameName(datatype, known)) return true;
  return false;
}

// Takes the name from the environment; an unset or empty USER gives "user", so a job row is never
// left without an owner's name.
std::string CurrentUser() {
  const char* user = std::getenv("USER");
  return user && *user ? user : "user";
}

std::string MachineName() {
  char host[256] = {};
  // One byte of the zeroed buffer is held back, so the name stays terminated even when gethostname
  // cuts it short without a terminator. A failure or an empty name becomes localhost.
  if (gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
  return std::string("\\\\") + host;
}

// Turns milliseconds since 1970 into UTC calendar fields. 1500 splits into 1 second and 500
// milliseconds, giving 1970-01-01 00:00:01.500; the years of tm count from 1900 and its months
// from 0, hence the additions.
SYSTEMTIME SystemTimeOf(std::int64_t ms) {
  SYSTEMTIME st{};
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

// Lays records out in a caller's buffer the way the spooler does: fixed
// records from the start, their strings and device modes from the end. A
// sizing pass (no buffer) only adds up what is needed.
class Packer {
 public:
  // A null buffer makes this the sizing pass, in which the size given plays no part.
  Packer(LPBYTE buffer, DWORD size) : buffer_(buffer), tail_(size) {}
  // Calls in a row return adjoining places, so several records of one size form an array. The
  // sizing pass returns null but still counts.
  void* Fixed(std::size_t size) {
    void* place = buffer_ ? buffer_ + fixed_ : nullptr;
    fixed_ += size;
    needed_ += size;
    return place;
  }
  // The terminator is counted too, so an empty string takes one byte and still gets a pointer of
  // its own. With the tail at 100, "LPT1:" needs 6 bytes and lands at offset 94.
  LPSTR String(const std::string& text) {
    needed_ += text.size() + 1;
    if (!buffer_) return nullptr;
    tail_ -= static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer_ + tail_, text.c_str(), text.size() + 1);
    return reinterpret_cast<LPSTR>(buffer_ + tail_);
  }
  LPDEVMODEA DevMode(const std::vector<BYTE>& bytes) {
    // A printer without a device mode gets a null pointer and takes no room.
    if (bytes.empty()) return nullptr;
    // Rounding the offset down to a multiple of eight can waste up to 7 bytes, so the sizing pass
    // adds that worst case. With the tail at 200, 156 bytes would start at 44 and are moved down
    // to 40, which wastes 4 of the 7 allowed.
    needed_ += bytes.size() + 7;
    if (!buffer_) return nullptr;
    tail_ = static_cast<DWORD>((tail_ - bytes.size()) & ~DWORD{7});
    std::memcpy(buffer_ + tail_, bytes.data(), bytes.size());
    return reinterpret_cast<LPDEVMODEA>(buffer_ + tail_);
  }
  DWORD needed() const { return static_cast<DWORD>(needed_); }

 private:
  LPBYTE buffer_;
  DWORD tail_;
  std::size_t fixed_ = 0;
  std::size_t needed_ = 0;
};

// Runs fill twice, sizing then filling; the size protocol of the Get and Enum calls.
template <class Fill>
BOOL PackInto(LPBYTE buffer, DWORD size, LPDWORD needed, Fill fill) {
  // fill must ask for the same records and strings in both passes: the room is checked once, from
  // the sizing pass, and Packer checks no bounds itself.
  Packer sizing(nullptr, 0);
  fill(sizing);
  // Reported before the buffer is judged, so a caller whose buffer is too small learns what size
  // to bring. Nothing is written to the buffer in that case.
  if (needed) *needed = sizing.needed();
  if (sizing.needed() == 0) return TRUE;  // an empty list needs no buffer
  if (!buffer || size < sizing.needed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Packer packer(buffer, size);
  fill(packer);
  return TRUE;
}

PRINTER_INFO_1A Printer1(Packer& p, const PrinterRecord& r) {
  PRINTER_INFO_1A value{};
  value.Flags = PRINTER_ENUM_ICON8;
  // The description joins three fields with commas, as in "Office,PCL,Floor 2"; this is one reason
  // a comma in a printer name would be ambiguous.
  value.pDescription = p.String(r.name + "," + r.driver + "," + r.location);
  value.pName = p.String(r.name);
  value.pComment = p.String(r.comment);
  return value;
}

// The job count is handed in because it comes from the job database and not from the record.
// Fields not set here, such as the server name, stay zero.
PRINTER_INFO_2A Printer2(Packer& p, const PrinterRecord& r, DWORD jobs) {
  PRINTER_INFO_2A value{};
  value.pPrinterName = p.String(r.name);
  value.pShareName = p.String(r.share_name);
  value.pPortName = p.String(r.port);
  value.pDriverName = p.String(r.driver);
  value.pComment = p.String(r.comment);
  value.pLocation = p.String(r.location);
  value.pDevMode = p.DevMode(r.devmode);
  value.pSepFile = p.String("");
  value.pPrintProcessor = p.String(r.print_processor);
  value.pDatatype = p.String(r.datatype);
  value.pParameters = p.String("");
  value.Attributes = r.attributes;
  value.Priority = r.priority;
  value.Status = r.status;
  value.cJobs = jobs;
  return value;
}

// count records of type T: their fixed parts as one array, the strings after.
template <class T, class Make>
BOOL PackArray(LPBYTE buffer, DWORD size, LPDWORD needed, std::size_t count, Make make) {
  return PackInto(buffer, size, needed, [&](Packer& p) {
    std::vector<void*> places;
    // All fixed parts are claimed before the first string, so the caller can index the start of
    // the buffer as a plain array of T.
    for (std::size_t i = 0; i < count; ++i) places.push_back(p.Fixed(sizeof(T)));
    for (std::size_t i = 0; i < count; ++i) {
      // The record is built in a local and copied in, so the start of the caller's buffer need not
      // be aligned for T. In the sizing pass there is no place to copy to and the value is
      // dropped.
      T value = make(p, i);
      if (places[i]) std::memcpy(places[i], &value, sizeof value);
    }
  });
}

// Builds the status bits from the row alone; they are independent and can combine. A row that is
// still being written but has already sent bytes shows as spooling and printing at once.
DWORD JobStatus(const JobRow& row) {
  DWORD status = 0;
  if (row.paused) status |= JOB_STATUS_PAUSED;
  if (row.error != 0) status |= JOB_STATUS_ERROR;
  if (row.deleting) status |= JOB_STATUS_DELETING;
  // EndDocument does not mark a direct job's row complete, so the missing mark must not make such
  // a job look as if it were still spooling.
  if (!row.complete && !row.direct && !row.abandoned) status |= JOB_STATUS_SPOOLING;
  if (row.bytes_printed > 0 && !row.paused && row.error == 0 && !row.deleting) status |= JOB_STATUS_PRINTING;
  return status;
}

// Why the job is in error, or else what holds it back: a pause, or what its
// despooler last found holding the port; empty when nothing does.
std::string StatusText(const JobRow& row, const PrinterRecord* printer) {
  if (row.error != 0) return row.error_text;
  if (row.paused) return "the job is paused";
  // The printer may be null when its record was not found; its pause is then left out and the wait
  // text is used.
  if (printer && (printer->status & PRINTER_STATUS_PAUSED) != 0) return "the printer is paused";
  return row.wait_text;
}

// Gives a null pointer instead of an empty string, so a caller can tell that there is no text and
// read the status bits.
LPSTR StatusTextOrNone(Packer& p, const JobRow& row, const PrinterRecord* printer) {
  const std::string text = StatusText(row, printer);
  return text.empty() ? nullptr : p.String(text);
}

// Without a page total the bytes sent stand in for pages, so such a job still shows movement. The
// count is capped and does not wrap: 5000000000 bytes show as 4294967295.
DWORD PagesPrinted(const JobRow& row) {
  if (row.pages_total > 0) return row.pages_printed;
  return static_cast<DWORD>(std::min<std::int64_t>(row.bytes_printed, 0xFFFFFFFF));
}

JOB_INFO_1A Job1(Packer& p, const JobRow& row, DWORD position, const PrinterRecord* printer) {
  JOB_INFO_1A value{};
  value.JobId = row.id;
  value.pPrinterName = p.String(row.printer);
  value.pMachineName = p.String(row.machine);
  value.pUserName = p.String(row.user);
  value.pDocument = p.String(row.document);
  value.pDatatype = p.String(row.datatype);
  value.pStatus = StatusTextOrNone(p, row, printer);
  value.Status = JobStatus(row);
  value.Priority = 1;
  value.Position = position;
  value.TotalPages = row.pages_total;
  value.PagesPrinted = PagesPrinted(row);
  value.Submitted = SystemTimeOf(row.submitted_ms);
  return value;
}

JOB_INFO_2A Job2(Packer& p, const JobRow& row, DWORD position, const PrinterRecord* printer) {
  JOB_INFO_2A value{};
  value.JobId = row.id;
  value.pPrinterName = p.String(row.printer);
  value.pMachineName = p.String(row.machine);
  value.pUserName = p.String(row.user);
  value.pDocument = p.String(row.document);
  value.pNotifyName = p.String(row.user);
  value.pDatatype = p.String(row.datatype);
  // A job can be listed although its printer's record is not found; the print processor then falls
  // back to WinPrint and the driver name to an empty string.
  value.pPrintProcessor = p.String(printer ? printer->print_processor : std::string("WinPrint"));
  value.pParameters = p.String("");
  value.pDriverName = p.String(printer ? printer->driver : std::string());
  value.pStatus = StatusTextOrNone(p, row, printer);
  value.Status = JobStatus(row);
  value.Priority = 1;
  value.Position = position;
  value.TotalPages = row.pages_total;
  // Capped at the largest DWORD, so a document over 4 GB shows as very large and not as a small
  // wrapped number.
  value.Size = static_cast<DWORD>(std::min<std::int64_t>(row.bytes_total, 0xFFFFFFFF));
  value.Submitted = SystemTimeOf(row.submitted_ms);
  value.PagesPrinted = PagesPrinted(row);
  return value;
}

// Jobs rows[first, first + count) at the level asked.
BOOL PackJobs(DWORD level, const std::vector<JobRow>& rows, std::size_t first, std::size_t count,
              const PrinterRecord* printer, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // The callers let through levels 1 and 2 alone, so whatever is not 1 is packed as level 2.
  if (level == 1) {
    return PackArray<JOB_INFO_1A>(buffer, size, needed, count, [&](Packer& p, std::size_t i) {
      // The position counts from 1 over the printer's whole list, not over the part asked for:
      // with first 2, the first job returned is rows[2] and has position 3.
      return Job1(p, rows[first + i], static_cast<DWORD>(first + i) + 1, printer);
    });
  }
  return PackArray<JOB_INFO_2A>(buffer, size, needed, count, [&](Packer& p, std::size_t i) {
    return Job2(p, rows[first + i], static_cast<DWORD>(first + i) + 1, printer);
  });
}

// jobs runs parallel to printers, one count at the same index. Level 1 does not read it, and the
// callers have already ruled out levels other than 1 and 2.
BOOL PackPrinters(DWORD level, const std::vector<PrinterRecord>& printers, const std::vector<DWORD>& jobs, LPBYTE buffer,
                  DWORD size, LPDWORD needed) {
  if (level == 1) {
    return PackArray<PRINTER_INFO_1A>(buffer, size, needed, printers.size(),
                                      [&](Packer& p, std::size_t i) { return Printer1(p, printers[i]); });
  }
  return PackArray<PRINTER_INFO_2A>(buffer, size, needed, printers.size(),
                                    [&](Packer& p, std::size_t i) { return Printer2(p, printers[i], jobs[i]); });
}

// Resolves where a document goes: a port named by the output file, a file, or the printer's port.
bool ResolveOutput(const PrinterRecord& printer, LPCSTR output_file, std::string& output) {
  // An output file named by the document goes before the printer's own port. The result carries a
  // prefix, "port:" or "file:", that tells the two kinds apart in the job's row.
  if (output_file && *output_file) {
    std::string name = output_file;
    auto port = FindPort(name);
    // A port given without its colon is tried once more with it, so LPT2 finds LPT2: before the
    // name is taken for a file.
    if (!port && name.back() != ':') port = FindPort(name + ":");
    // An explicit FILE: names no destination, so it matches neither this branch nor the next and
    // the printer's own port decides.
    if (port && !SameName(port->name, "FILE:")) {
      output = "port:" + port->name;
      return true;
    }
    if (!port) {
      // Not a port, so the name is read as a path and stored as the host path it maps to.
      auto host = HostPathOf(name);
      if (!host) {
        // A name too long for the machine is told apart from one that is no path here.
        const bool too_long = !FullWindowsPath(name) && GetLastError() == ERROR_FILENAME_EXCED_RANGE;
        return Fail(too_long ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
      }
      output = "file:" + host->string();
      return true;
    }
  }
  if (SameName(printer.port, "FILE:")) {
    // The port would ask the user for a file name; with nobody to ask, the document is refused.
    return Fail(ERROR_CANCELLED);
  }
  output = "port:" + printer.port;
  return true;
}

// Ends the open document; for one written straight to a network port, after
// the printer confirmed its end (unless aborted): the error when it did not.
DWORD EndDocument(PrinterHandle& handle, bool abort = false) {
  // The job leaves the handle first, so the handle is ready for a new document on each way out
  // except the one below that puts the job back.
  auto job = std::move(handle.job);
  handle.job.reset();
  if (!job) return ERROR_SUCCESS;
  if (handle.direct) {
    DWORD error = ERROR_SUCCESS;
    std::string text;
    if (!abort && handle.direct_port.is_open()) {
      PortWriter::Confirmation state;
      // Nothing is kept to send again, so the acknowledgement needs no record.
      do {
        // Pending and acknowledged mean that the printer may still confirm, so the question is
        // repeated; any other state ends the wait. The caller and the handle's lock are held
        // meanwhile.
        state = handle.direct_port.writer()->Confirm(error, text);
      } while (state == PortWriter::Confirmation::kPending || state == PortWriter::Confirmation::kAcknowledged);
      if (state == PortWriter::Confirmation::kConfirmed) error = ERROR_SUCCESS;
    }
    // Printed only when nothing cancelled, failed or left the document unconfirmed.
    JobEnding ending;
    ending.bytes_printed = static_cast<std::uint64_t>(handle.direct_printed);
    // Read after the wait above, so that a cancel or an error recorded during the wait still
    // counts.
    auto row = SpoolDatabase::Get().FindJob(job->id);
    const bool unprinted = abort || !row || row->deleting;
    if (unprinted) handle.direct_port.Withdraw(handle.direct_printed);
    handle.direct_port.Close();
    // The first case that fits decides: cancelled or without a row, then an error already in the
    // row, then a failed confirmation. Printed is what remains when none of them holds.
    if (unprinted) {
      ending = UnprintedEnding(row ? *row : JobRow{});
    } else if (row->error != 0) {
      ending.error = row->error;
      ending.reason = row->error_text;
    } else if (error != ERROR_SUCCESS) {
      ending.error = error;
      ending.reason = text;
    } else {
      ending.printed = true;
    }
    EndDirectJob(job, ending);
    return error;
  }
  std::int64_t spooled;
  {
    // The job is shared with the thread that despools it, so its byte count and cancel flag are
    // touched under the job's own lock and not just the handle's.
    std::lock_guard guard(job->lock);
    spooled = job->spooled;
    // Cancelled in this process also when the database could not record it:
    // the despooler removes the job once it can.
    if (abort) job->cancelled = true;
  }
  // Records the final length together with the mark that the document is complete. An aborted
  // document skips this, since its length no longer matters.
  if (!abort && !SpoolDatabase::Get().SetSpooled(job->id, spooled, true)) {
    // Not recorded complete: the document stays open, to be ended or aborted again.
    handle.job = job;
    return DatabaseFailureOr(ERROR_GEN_FAILURE);
  }
  auto row = SpoolDatabase::Get().FindJob(job->id);
  // StartDocPrinterA starts no despooler for a data type that is held, so the two kinds are let go
  // by different calls. A job whose row is gone takes the ordinary one.
  if (row && !DespoolsDatatype(row->datatype)) ReleaseHeldJob(job);
  else ReleaseJob(job);
  return ERROR_SUCCESS;
}

// A document left open is ended as EndDocPrinter would end it, not dropped. EndDocument puts the
// job back only for a spooled document it could not record, so a direct document that failed to be
// confirmed is not ended twice.
void PrinterHandle::on_last_handle_closed() {
  std::lock_guard guard(lock);
  // A document whose end cannot be recorded is given up rather than left open.
  if (EndDocument(*this) != ERROR_SUCCESS && job) EndDocument(*this, true);
}

// Notes what the direct document's port took and what it has not passed on yet.
void NoteDirectPortProgress(PrinterHandle& handle) {
  // The port is asked before the lock is taken, so a watcher waits for no more than two
  // assignments. With no open port nothing counts as waiting.
  const std::int64_t waiting =
      handle.direct_port.is_open() ? PortBacklog(handle.direct_port.writer()->descriptor()) : 0;
  std::lock_guard guard(handle.port_progress_lock);
  handle.port_progress.taken = static_cast<std::uint64_t>(handle.direct_printed);
  handle.port_progress.waiting = static_cast<std::uint64_t>(waiting);
}

// Records how much of a direct document reached the port, at most every 50 ms.
void PublishDirectProgress(PrinterHandle& handle, DWORD restarts) {
  const auto time = Clock::now();
  // A call that comes too early is dropped, not kept for later. Nothing is lost by that, because
  // the next one carries the running total and not a difference.
  if (time - handle.direct_published < std::chrono::milliseconds(50)) return;
  // The event is raised after the row was written, and not when writing failed, so a watcher that
  // wakes finds the new figure there.
  if (SpoolDatabase::Get().SetProgress(handle.job->id, restarts, handle.direct_printed, handle.direct_printed))
    handle.progress.Raise(handle.printer);
  // Noted also when the database refused the update, so a failing database is not asked again for
  // each chunk.
  handle.direct_published = time;
}

// Writes straight to the port (document mode 2 or a direct printer): the
// bytes are taken only once the port took them.
BOOL DirectWrite(PrinterHandle& handle, const BYTE* data, DWORD size, DWORD& written) {
  auto& db = SpoolDatabase::Get();
  DWORD id = handle.job->id;
  // An empty row forces a fresh read on the next round. Each wait below clears it, so a pause, a
  // cancel or a turn at the port is judged on new data after the sleep.
  std::optional<JobRow> row;
  // written is the caller's own count and grows with each chunk, so a failure midway leaves it
  // telling how much the port took. Of 1000 bytes a port may take 600 first; the next round then
  // offers the 400 from data + 600.
  while (written < size) {
    auto now = Clock::now();
    if (!row || now - handle.direct_checked >= std::chrono::milliseconds(50)) {
      row = db.FindJob(id);
      handle.direct_checked = now;
      if (!row || row->deleting) {
        NoteDirectPortProgress(handle);  // as the attempt is given up: what was read stays read
        handle.direct_port.Withdraw(handle.direct_printed);
        return Fail(ERROR_PRINT_CANCELLED);
      }
      auto printer = FindPrinter(row->printer);
      // A pause of the job or of its printer holds the caller inside this call. The progress is
      // recorded, an open port is kept open, and the state is looked at again every 50 ms.
      if (row->paused || (printer && (printer->status & PRINTER_STATUS_PAUSED))) {
        db.SetProgress(id, row->restarts, handle.direct_printed, handle.direct_printed);
        row.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
    }
    // Reached on the document's first write and again after a failed send closed the port;
    // otherwise the port stays open from one WritePrinter call to the next.
    if (!handle.direct_port.is_open()) {
      if (row->error != 0) {
        db.Restart(id);  // a new write is a new attempt
        // Restart changed the row, and the opening of the port and the published progress both
        // work from it. If it cannot be read again, the older copy serves.
        if (auto fresh = db.FindJob(id)) row = fresh;
      }
      // The caller waits here until the port is this job's to use; the loop comes back every 50 ms
      // and notices a cancel on the way.
      if (!handle.direct_port.TakeTurn(*row)) {
        // Said in the job's row (read afresh each round), so whoever looks sees what holds it.
        if (row->wait_text != handle.direct_port.wait_words()) db.SetWaitText(id, handle.direct_port.wait_words());
        SweepJobs();
        row.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      DWORD error = 0;
      std::string text;
      if (!handle.direct_port.Open(*row, handle.job->spool_fd, handle.direct_printed == 0, error, text)) {
        // A refusal with an error code ends this call and is kept in the job's row; one with code
        // zero is only a delay.
        if (error != 0) {
          db.SetError(id, error, text);
          return Fail(error);
        }
        row.reset();  // the attempt could not be recorded yet: tried again
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
    }
    DWORD error = 0;
    // The port may take fewer bytes than offered, or none, and the loop then offers the rest
    // again. A negative result is a failure.
    long sent = handle.direct_port.writer()->Send(data + written, size - written, error);
    if (sent < 0) {
      // Closing sends the next WritePrinter through the opening steps above, where the error
      // recorded here turns the write into a new attempt.
      handle.direct_port.Close();
      db.SetError(id, error, "the port stopped taking data");
      return Fail(error);
    }
    written += static_cast<DWORD>(sent);
    handle.direct_printed += sent;
    NoteDirectPortProgress(handle);
    // Shown while a slow port takes the bytes, so a caller that waits on it sees them move.
    if (sent > 0) PublishDirectProgress(handle, row ? row->restarts : 0);
  }
  // This last figure may fall within the 50 ms and go unpublished; for a document that printed,
  // EndDocument hands over the exact total.
  PublishDirectProgress(handle, row ? row->restarts : 0);
  return TRUE;
}

}  // namespace
}  // namespace platform::spool

using namespace platform;
using namespace platform::spool;

namespace platform::spool {
namespace {

// "\\SERVER\NAME": false for any other form.
bool SplitServerName(const std::string& full, std::string& server, std::string& name) {
  if (full.size() < 3 || full[0] != '\\' || full[1] != '\\') return false;
  auto slash = full.find('\\', 2);
  // Refuses a missing second separator, an empty server and an empty name. For \\SRV\Office the
  // separator is at index 5, so the server is the 3 characters from index 2 and the name starts at
  // 6.
  if (slash == std::string::npos || slash == 2 || slash + 1 >= full.size()) return false;
  server = full.substr(2, slash - 2);
  name = full.substr(slash + 1);
  // A further backslash makes the form invalid after both results were set, so they count only
  // when this returns true.
  return name.find('\\') == std::string::npos;
}

// Empty when the name cannot be read. SplitServerName gives no empty server, so every server then
// counts as another machine.
std::string ThisComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

// A printer of a host-table machine: found, or the error the caller must tell apart.
BOOL OpenRemotePrinter(const std::string& full, const std::string& server, const std::string& name, HANDLE* handle_out) {
  auto root = FindHostRoot(server);
  std::error_code ec;
  // A host whose root has no state directory is reported like an unknown one, as a server that
  // does not answer; a printer missing on a host that is there gets a different error. The
  // error_code form returns false where the other would throw.
  if (!root || !std::filesystem::is_directory(*root / "state", ec)) return Fail(RPC_S_SERVER_UNAVAILABLE);
  auto record = FindPrinterOrShareInRoot(*root, name);
  if (!record) return Fail(ERROR_INVALID_PRINTER_NAME);
  auto handle = std::make_shared<PrinterHandle>();
  handle->printer = record->name;
  handle->datatype = record->datatype;
  // This marks the handle as read only: calls that change the printer, its jobs or its data, or
  // that start a document, test it and refuse.
  handle->remote_root = *root;
  handle->remote_name = full;
  handle->access = PRINTER_ACCESS_USE;
  *handle_out = RegisterHandle(handle);
  return TRUE;
}

}  // namespace
}  // namespace platform::spool

// Accepts a plain printer name or the \\SERVER\NAME form. Another machine's name leads to
// OpenRemotePrinter, which takes neither the data type nor the access asked for; with this
// computer's own name the second part may also be a share.
BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSA* pDefault) {
  if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  if (!SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!pPrinterName || !*pPrinterName) return Fail(ERROR_INVALID_PRINTER_NAME);
  if (pDefault && pDefault->pDatatype && !KnownDatatype(pDefault->pDatatype)) return Fail(ERROR_INVALID_DATATYPE);
  auto handle = std::make_shared<PrinterHandle>();
  std::optional<PrinterRecord> record;
  std::string server, name;
  if (SplitServerName(pPrinterName, server, name)) {
    if (!SameName(server, ThisComputerName())) return OpenRemotePrinter(pPrinterName, server, name, phPrinter);
    record = FindPrinterOrShare(name);
  } else {
    record = ReadKeptPrinterRecord(pPrinterName);
  }
  if (!record) {
    // A printer list that cannot be read leaves the name unknown, not absent.
    std::vector<PrinterRecord> printers;
    if (DWORD error = ListPrinters(printers); error != ERROR_SUCCESS) return Fail(error);
    return Fail(ERROR_INVALID_PRINTER_NAME);
  }
  SweepJobs(true);
  handle->printer = record->name;
  // The caller's data type goes before the printer's; a document can still name its own in
  // StartDocPrinterA.
  handle->datatype = pDefault && pDefault->pDatatype ? pDefault->pDatatype : record->datatype;
  if (pDefault && pDefault->DesiredAccess) handle->access = pDefault->DesiredAccess;
  *phPrinter = RegisterHandle(handle);
  return TRUE;
}

namespace platform {

// The spooler counts as running unless the setting says exactly "no", so a machine where nothing
// was ever set has it running.
bool SpoolerRunning() { return ReadMachineSetting("Spooler", "Running", "yes") != "no"; }

bool SetSpoolerRunning(bool running) { return WriteMachineSetting("Spooler", "Running", running ? "" : "no"); }

}  // namespace platform

namespace platform::spool {

// Gives the name for handles to this machine's printers; for an unknown or remote handle it
// returns false and leaves name as it was.
bool OpenPrinterName(HANDLE printer, std::string& name) {
  auto handle = Printer(printer);
  if (!handle || handle->remote_root) return false;
  name = handle->printer;
  return true;
}

}  // namespace platform::spool

// The kind is checked first, so a handle to some other object is not closed through this call. A
// document still open is ended by on_last_handle_closed once the last handle goes.
BOOL ClosePrinter(HANDLE hPrinter) {
  if (!Printer(hPrinter)) return Fail(ERROR_INVALID_HANDLE);
  UnregisterHandle(hPrinter);
  return TRUE;
}

BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (handle->remote_root) {
    auto record = FindPrinterOrShareInRoot(*handle->remote_root, handle->printer);
    // The printer was there when the handle was opened, so failing to find it now is reported as
    // the server being out of reach and not as a wrong name.
    if (!record) return Fail(RPC_S_SERVER_UNAVAILABLE);
    auto rows = SpoolDatabase::ListJobsOfRoot(*handle->remote_root, record->name);
    if (!rows) return Fail(RPC_S_SERVER_UNAVAILABLE);
    // The caller sees the name it opened the printer with. The change comes after the jobs were
    // listed, because that needs the name from the record.
    record->name = handle->remote_name;
    return PackPrinters(Level, {*record}, {static_cast<DWORD>(rows->size())}, pPrinter, cbBuf, pcbNeeded);
  }
  auto record = ReadKeptPrinterRecord(handle->printer);
  if (!record) return Fail(ERROR_INVALID_PRINTER_NAME);
  DWORD jobs = static_cast<DWORD>(SpoolDatabase::Get().CountJobs(record->name));
  // Zero jobs is an ordinary answer, so a failed count has to be asked for separately, before
  // another database call is made.
  if (DWORD failure = SpoolDatabase::LastFailure()) return Fail(failure);
  return PackPrinters(Level, {*record}, {jobs}, pPrinter, cbBuf, pcbNeeded);
}

// Fields and command are applied to a copy of the record that is stored once near the end, so a
// refused value leaves the stored record as it was. A purge differs in that the jobs are marked
// before the record is stored.
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (handle->remote_root) return Fail(ERROR_ACCESS_DENIED);
  auto record = FindPrinter(handle->printer);
  if (!record) return Fail(ERROR_INVALID_PRINTER_NAME);
  if (Level > 2) return Fail(ERROR_INVALID_LEVEL);
  if (Level != 0 && !pPrinter) return Fail(ERROR_INVALID_PARAMETER);
  if (Level == 1) {
    auto* info = reinterpret_cast<const PRINTER_INFO_1A*>(pPrinter);
    if (info->pComment) record->comment = info->pComment;
  } else if (Level == 2) {
    auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter);
    if (info->pPortName && *info->pPortName) {
      auto port = FindPort(info->pPortName);
      if (!port) return Fail(ERROR_UNKNOWN_PORT);
      // Keeps the port's name as the port list has it, not as the caller spelled it.
      record->port = port->name;
    }
    if (info->pDatatype && *info->pDatatype) {
      // A printer's default must be RAW, although a single document may name one of the other
      // known types.
      if (!EqualsRaw(info->pDatatype)) return Fail(ERROR_INVALID_DATATYPE);
      record->datatype = info->pDatatype;
    }
    // For share name, comment and location, null keeps the old value and an empty string clears
    // it. Port, data type, driver and print processor cannot be cleared, so an empty string keeps
    // them as well.
    if (info->pShareName) record->share_name = info->pShareName;
    if (info->pDriverName && *info->pDriverName) record->driver = info->pDriverName;
    if (info->pComment) record->comment = info->pComment;
    if (info->pLocation) record->location = info->pLocation;
    if (info->pPrintProcessor && *info->pPrintProcessor) record->print_processor = info->pPrintProcessor;
    if (info->pDevMode) {
      const auto* dm = info->pDevMode;
      auto bytes = reinterpret_cast<const BYTE*>(dm);
      // The driver's private bytes follow the public part directly, so both are copied in one run:
      // a dmSize of 156 with a dmDriverExtra of 100 stores 256 bytes.
      record->devmode.assign(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
    }
    // Attributes are replaced as a whole, so a caller must pass back those it wants to keep. A
    // priority of zero leaves the old one.
    record->attributes = info->Attributes;
    record->priority = info->Priority ? info->Priority : record->priority;
  }
  switch (Command) {
    case 0: break;
    case PRINTER_CONTROL_PAUSE: record->status |= PRINTER_STATUS_PAUSED; break;
    case PRINTER_CONTROL_RESUME: record->status &= ~PRINTER_STATUS_PAUSED; break;
    case PRINTER_CONTROL_PURGE:
      // This only marks the jobs; they are removed after the record is stored, by their despoolers
      // or in the loop at the end.
      if (!SpoolDatabase::Get().SetDeletingForPrinter(record->name)) return Fail(DatabaseFailureOr(ERROR_GEN_FAILURE));
      break;
    case PRINTER_CONTROL_SET_STATUS:
      if (!pPrinter) return Fail(ERROR_INVALID_PARAMETER);
      // For this command the buffer holds a bare DWORD of status bits, not a printer record. It
      // replaces all the bits, the paused one included.
      std::memcpy(&record->status, pPrinter, sizeof(DWORD));
      break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  if (DWORD error = UpdatePrinterRecord(*record)) return Fail(error);
  // Comes after the record is stored, so that whoever is woken reads the new port and status.
  NotifyAllJobs();
  if (Command == PRINTER_CONTROL_RESUME) SweepJobs(true);  // a held job without an owner may be printable now
  if (Command == PRINTER_CONTROL_PURGE) {
    // Jobs that something is despooling are left to it, as it was just notified; this takes away
    // those without an owner.
    for (const auto& row : SpoolDatabase::Get().ListJobs(record->name)) DeleteUnownedJob(row.id);
  }
  return TRUE;
}

BOOL EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  if (pcReturned) *pcReturned = 0;
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (Name && *Name && !(Flags & PRINTER_ENUM_NAME)) return Fail(ERROR_INVALID_NAME);
  std::vector<PrinterRecord> printers;
  // Without one of these flags the list stays empty, and an empty list is a success that needs
  // zero bytes.
  if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) {
    std::vector<PrinterRecord> listed;
    if (DWORD error = ListPrinters(listed)) return Fail(error);
    for (auto& record : listed) {
      bool shared = (record.attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
      if ((Flags & PRINTER_ENUM_SHARED) && !shared) continue;
      printers.push_back(std::move(record));
      // Asked for the default printer without the local ones, the list ends after the first
      // printer that passed the filter, which serves as the default.
      if ((Flags & PRINTER_ENUM_DEFAULT) && !(Flags & PRINTER_ENUM_LOCAL)) break;
    }
  }
  std::vector<DWORD> jobs;
  for (auto& record : printers) {
    jobs.push_back(static_cast<DWORD>(SpoolDatabase::Get().CountJobs(record.name)));
    // Level 1 shows no job counts: the printers are listed also without a readable queue.
    if (DWORD failure = SpoolDatabase::LastFailure(); failure && Level == 2) return Fail(failure);
  }
  BOOL ok = PackPrinters(Level, printers, jobs, pPrinterEnum, cbBuf, pcbNeeded);
  // Set to zero on entry and filled in only on success, so a call that merely asked for the size
  // reports no records.
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(printers.size());
  return ok;
}

// Takes a level 2 record for this machine alone. The result is a HANDLE, so each refusal sets the
// last error through Fail and then returns null itself.
HANDLE AddPrinterA(LPCSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (pName && *pName) {
    Fail(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (Level != 2) {
    Fail(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter);
  // A backslash would clash with the \\SERVER\NAME form and a comma with the comma-joined
  // description that Printer1 builds.
  if (!info || !info->pPrinterName || !*info->pPrinterName || std::strpbrk(info->pPrinterName, "\\,") ||
      std::strlen(info->pPrinterName) > kLongestPrinterName) {
    Fail(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (!info->pDriverName || !*info->pDriverName) {
    Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  auto port = info->pPortName ? FindPort(info->pPortName) : std::nullopt;
  if (!port) {
    Fail(ERROR_UNKNOWN_PORT);
    return nullptr;
  }
  if (info->pDatatype && *info->pDatatype && !EqualsRaw(info->pDatatype)) {
    Fail(ERROR_INVALID_DATATYPE);
    return nullptr;
  }
  PrinterRecord record;
  record.name = info->pPrinterName;
  record.port = port->name;
  record.driver = info->pDriverName;
  if (info->pShareName) record.share_name = info->pShareName;
  if (info->pComment) record.comment = info->pComment;
  if (info->pLocation) record.location = info->pLocation;
  if (info->pPrintProcessor && *info->pPrintProcessor) record.print_processor = info->pPrintProcessor;
  record.attributes = info->Attributes;
  // Of the status given, only the paused bit is taken over; the others are not the caller's to set
  // on a new printer.
  record.status = info->Status & PRINTER_STATUS_PAUSED;
  // Zero leaves the default that PrinterRecord starts with.
  if (info->Priority) record.priority = info->Priority;
  if (info->pDevMode) {
    auto bytes = reinterpret_cast<const BYTE*>(info->pDevMode);
    record.devmode.assign(bytes, bytes + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
  }
  if (DWORD error = AddPrinterRecord(record)) {
    Fail(error);
    return nullptr;
  }
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE handle = nullptr;
  // The printer already exists at this point. If opening fails, for instance because the spooler
  // is not running, the caller gets null and OpenPrinterA's error while the printer stays.
  OpenPrinterA(record.name.c_str(), &handle, &defaults);
  return handle;
}

// The jobs are marked before the record goes, so when marking fails the printer is still there.
// The handle stays open afterwards, and calls that look the printer up through it fail with
// ERROR_INVALID_PRINTER_NAME.
BOOL DeletePrinter(HANDLE hPrinter) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (handle->remote_root) return Fail(ERROR_ACCESS_DENIED);
  auto& db = SpoolDatabase::Get();
  if (!db.SetDeletingForPrinter(handle->printer, true)) return Fail(DatabaseFailureOr(ERROR_GEN_FAILURE));
  NotifyAllJobs();
  for (const auto& row : db.ListJobs(handle->printer)) DeleteUnownedJob(row.id);
  if (DWORD error = DeletePrinterRecord(handle->printer)) return Fail(error);
  return TRUE;
}

// Returns the error itself instead of FALSE and a last error. Type and size are set even when the
// answer is ERROR_MORE_DATA, so a call without a buffer serves to ask for the size.
DWORD GetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  auto handle = Printer(hPrinter);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (handle->remote_root) return ERROR_ACCESS_DENIED;
  if (!pValueName || !pcbNeeded) return ERROR_INVALID_PARAMETER;
  DriverValue value;
  if (DWORD error = GetDriverValue(handle->printer, pValueName, value)) return error;
  *pcbNeeded = static_cast<DWORD>(value.data.size());
  if (pType) *pType = value.type;
  if (!pData || nSize < value.data.size()) return ERROR_MORE_DATA;
  if (!value.data.empty()) std::memcpy(pData, value.data.data(), value.data.size());
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  auto handle = Printer(hPrinter);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (handle->remote_root) return ERROR_ACCESS_DENIED;
  // Null data is allowed together with a length of zero, which stores an empty value.
  if (!pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
  return SetDriverValue(handle->printer, pValueName, Type, pData, cbData);
}

BOOL EnumPortsA(LPCSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcReturned) *pcReturned = 0;
  if (pName && *pName) return Fail(ERROR_INVALID_NAME);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  std::vector<PortRecord> ports;
  if (DWORD error = ListPorts(ports)) return Fail(error);
  BOOL ok = Level == 1 ? PackArray<PORT_INFO_1A>(pPorts, cbBuf, pcbNeeded, ports.size(),
                                                [&](Packer& p, std::size_t i) { return PORT_INFO_1A{p.String(ports[i].name)}; })
                      : PackArray<PORT_INFO_2A>(pPorts, cbBuf, pcbNeeded, ports.size(), [&](Packer& p, std::size_t i) {
                          // The prefix of the target decides the kind, and the description shows
                          // what follows its 4 characters: "tcp:host:9100" becomes "Raw TCP port
                          // host:9100".
                          bool tcp = ports[i].target.rfind("tcp:", 0) == 0;
                          PORT_INFO_2A two{};
                          two.pPortName = p.String(ports[i].name);
                          two.pMonitorName = p.String(tcp ? "Raw TCP Port" : "Local Port");
                          two.pDescription = p.String(tcp ? "Raw TCP port " + ports[i].target.substr(4) : "Local Port");
                          two.fPortType = PORT_TYPE_WRITE | (tcp ? PORT_TYPE_NET_ATTACHED : 0);
                          return two;
                        });
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(ports.size());
  return ok;
}

namespace {
// Shared by all threads and printer handles of the process, so it names the latest document
// started on any of them; zero until the first.
std::atomic<DWORD> g_last_job_started{0};
}  // namespace

// Returns the new job's id, or 0 with the last error set. The checks of the arguments, the data
// type and the output come before InsertJob, so a document refused by them leaves no row behind.
DWORD StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (handle->remote_root) return Fail(ERROR_ACCESS_DENIED);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (!pDocInfo) return Fail(ERROR_INVALID_PARAMETER);
  // DOC_INFO_1 and DOC_INFO_2 begin alike.
  auto* info = reinterpret_cast<const DOC_INFO_1A*>(pDocInfo);
  // The mode is read for level 2 only, because the level 1 record ends before that field.
  DWORD mode = Level == 2 ? reinterpret_cast<const DOC_INFO_2A*>(pDocInfo)->dwMode : 0;
  std::lock_guard guard(handle->lock);
  if (handle->job) return Fail(ERROR_INVALID_PRINTER_STATE);
  auto printer = FindPrinter(handle->printer);
  if (!printer) return Fail(ERROR_INVALID_PRINTER_NAME);
  const char* datatype = info->pDatatype && *info->pDatatype ? info->pDatatype : handle->datatype.c_str();
  if (!KnownDatatype(datatype)) return Fail(ERROR_INVALID_DATATYPE);
  const bool raw = EqualsRaw(datatype);
  JobRow row;
  if (!ResolveOutput(*printer, info->pOutputFile, row.output)) return 0;
  row.printer = printer->name;
  row.document = info->pDocName ? info->pDocName : "";
  row.datatype = datatype;
  row.user = CurrentUser();
  row.machine = MachineName();
  row.submitted_ms = NowMilliseconds();
  row.direct = mode == DI_CHANNEL_WRITE || (printer->attributes & PRINTER_ATTRIBUTE_DIRECT) != 0;
  // Types other than RAW are held in the spool, and a direct document has no spool stage to be
  // held in.
  if (row.direct && !raw) return Fail(ERROR_INVALID_DATATYPE);
  auto& db = SpoolDatabase::Get();
  auto id = db.InsertJob(row);
  if (!id) return Fail(DatabaseFailureOr(ERROR_NO_SPOOL_SPACE));
  // Cleared because the error below is chosen from errno: a value left by some earlier call could
  // otherwise pass for a full disk.
  errno = 0;
  auto job = CreateActiveJob(*id, true);
  // If the insert gave id 3 while spool files reach up to 17, row 3 is dropped, the ids skip to 17
  // and the second insert gets a higher one. This is tried once.
  if (!job && HighestSpoolFileId() >= *id) {
    // A spool file of a spool database that was lost holds the id (one whose
    // owner still runs, or one still within its grace): the ids go on past
    // every spool file there is.
    db.DeleteJob(*id);
    if (!db.SkipJobIdsTo(HighestSpoolFileId()) || !(id = db.InsertJob(row)))
      return Fail(DatabaseFailureOr(ERROR_NO_SPOOL_SPACE));
    errno = 0;
    job = CreateActiveJob(*id, true);
  }
  if (!job) {
    const DWORD error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_NO_SPOOL_SPACE;
    // Takes the row away again, so a document that never started does not show up as a job.
    db.DeleteJob(*id);
    return Fail(error);
  }
  handle->job = job;
  handle->direct = row.direct;
  handle->pages = 0;
  handle->direct_printed = 0;
  {
    std::lock_guard progress_guard(handle->port_progress_lock);
    handle->port_progress = {};
  }
  // Started while the document is still empty, so sending can go on as the caller writes. Direct
  // documents are sent on the caller's thread, and the other data types stay held.
  if (!row.direct && raw) StartDespooling(job);
  g_last_job_started = *id;
  return *id;
}

// Runs a document call on a printer handle with an open document, under the
// handle's lock; fails as the spooler does when either is missing.
template <typename Call>
BOOL WithOpenDocument(HANDLE hPrinter, Call call) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(handle->lock);
  if (!handle->job) return Fail(ERROR_SPL_NO_STARTDOC);
  return call(*handle);
}

// Pages are recorded when they end, so a start only checks that a document is open.
BOOL StartPagePrinter(HANDLE hPrinter) {
  return WithOpenDocument(hPrinter, [](PrinterHandle&) { return TRUE; });
}

// Records the byte offset at which the page ended: after three pages of 400 bytes the third is
// stored as page 3 with end 1200. For a direct document the offset is what the port took,
// otherwise what was spooled.
BOOL EndPagePrinter(HANDLE hPrinter) {
  return WithOpenDocument(hPrinter, [](PrinterHandle& handle) {
    std::int64_t end;
    if (handle.direct) {
      end = handle.direct_printed;
    } else {
      std::lock_guard job_guard(handle.job->lock);
      end = handle.job->spooled;
    }
    SpoolDatabase::Get().AddPageEnd(handle.job->id, ++handle.pages, end);
    return TRUE;
  });
}

// A spooled write counts whole or not at all, so pcWritten stays zero when it fails. A direct
// write may fail with part of the bytes taken and reported.
BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
  *pcWritten = 0;
  std::lock_guard guard(handle->lock);
  auto job = handle->job;
  if (!job) return Fail(ERROR_SPL_NO_STARTDOC);
  if (handle->direct) return DirectWrite(*handle, static_cast<const BYTE*>(pBuf), cbBuf, *pcWritten);
  // The row is read at most every 50 ms, so many small writes do not each cost a database read. A
  // cancel from elsewhere is therefore noticed with a short delay.
  if (auto now = Clock::now(); now - handle->cancel_checked >= std::chrono::milliseconds(50)) {
    handle->cancel_checked = now;
    auto row = SpoolDatabase::Get().FindJob(job->id);
    // A missing row means cancelled only if the database could be read. When the read itself
    // failed nothing is known, and the writing goes on.
    if (row ? row->deleting : SpoolDatabase::LastFailure() == ERROR_SUCCESS) {
      std::lock_guard job_guard(job->lock);
      job->cancelled = true;
    }
  }
  std::int64_t offset;
  {
    std::lock_guard job_guard(job->lock);
    if (job->cancelled) return Fail(ERROR_PRINT_CANCELLED);
    // The handle's lock keeps other writers of this document out, so offset still holds after the
    // job's lock is dropped for the slow disk write.
    offset = job->spooled;
  }
  const BYTE* bytes = static_cast<const BYTE*>(pBuf);
  DWORD done = 0;
  while (done < cbBuf) {
    // Writes at an explicit offset, so what a failed call left behind is overwritten by the next.
    // With 1000 bytes spooled and 500 to write, a first result of 300 is followed by 200 bytes at
    // 1300.
    ssize_t n = pwrite(job->spool_fd, bytes + done, cbBuf - done, offset + done);
    if (n < 0) {
      // Interrupted before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      DWORD error = errno == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(errno);
      // Whatever part went to disk is not counted: the document stays whole up to offset.
      return Fail(error);
    }
    done += static_cast<DWORD>(n);
  }
  {
    std::lock_guard job_guard(job->lock);
    // Moved on only once all the bytes are in the file, so a reader that stays below this mark
    // finds them there.
    job->spooled = offset + done;
  }
  // Wakes whoever waits for more of the document. The job's lock is already free, so the woken
  // thread need not wait for it again.
  job->changed.notify_all();
  *pcWritten = done;
  return TRUE;
}

// For a direct document this waits for the printer's confirmation with the handle's lock held, so
// other document calls on the handle wait too.
BOOL EndDocPrinter(HANDLE hPrinter) {
  return WithOpenDocument(hPrinter, [](PrinterHandle& handle) {
    DWORD error = EndDocument(handle);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
  });
}

BOOL AbortPrinter(HANDLE hPrinter) {
  return WithOpenDocument(hPrinter, [](PrinterHandle& handle) {
    // Marked first, so others see the cancel through the row. The result is not needed: told to
    // abort, EndDocument treats the document as cancelled whatever the row says.
    SpoolDatabase::Get().SetDeleting(handle.job->id);
    EndDocument(handle, true);
    return TRUE;
  });
}

BOOL SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  (void)pJob;
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (handle->remote_root) return Fail(ERROR_ACCESS_DENIED);
  if (Level != 0) return Fail(ERROR_INVALID_LEVEL);
  auto& db = SpoolDatabase::Get();
  auto row = db.FindJob(JobId);
  // A job of another printer is answered like an unknown id, so a handle reaches the jobs of its
  // own printer and no others.
  if (!row || !SameName(row->printer, handle->printer)) return Fail(DatabaseFailureOr(ERROR_INVALID_PARAMETER));
  bool ok = true;
  switch (Command) {
    case 0: break;
    case JOB_CONTROL_PAUSE: ok = db.SetPaused(JobId, true); break;
    case JOB_CONTROL_RESUME: ok = db.SetPaused(JobId, false); break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      // Cancel and delete do the same. The row is marked before the notice goes out, so a woken
      // despooler finds the mark, and this path returns without the sweep below.
      ok = db.SetDeleting(JobId);
      if (!ok) return Fail(DatabaseFailureOr(ERROR_INVALID_PARAMETER));
      NotifyJob(JobId);
      DeleteUnownedJob(JobId);  // nobody despools it: it goes now
      return TRUE;
    case JOB_CONTROL_RESTART:
      // A direct job kept no data that could be sent again, and an abandoned one is refused as
      // well.
      if (row->direct || row->abandoned) return Fail(ERROR_INVALID_PRINTER_STATE);
      ok = db.Restart(JobId);
      break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!ok) return Fail(DatabaseFailureOr(ERROR_INVALID_PARAMETER));
  NotifyJob(JobId);
  SweepJobs(true);  // a held job without an owner may be printable now
  return TRUE;
}

namespace platform::spool {
namespace {

// The jobs of a handle's printer: this root's (after a sweep) or, read only,
// the remote root's; the error when they cannot be read.
DWORD ListHandleJobs(const PrinterHandle& handle, std::vector<JobRow>& rows) {
  if (handle.remote_root) {
    auto remote = SpoolDatabase::ListJobsOfRoot(*handle.remote_root, handle.printer);
    if (!remote) return RPC_S_SERVER_UNAVAILABLE;
    rows = std::move(*remote);
    return ERROR_SUCCESS;
  }
  SweepJobs();
  rows = SpoolDatabase::Get().ListJobs(handle.printer);
  // An empty list can mean no jobs or a failed read, and only this tells them apart.
  if (DWORD failure = SpoolDatabase::LastFailure()) return failure;
  ShowUnrecordedFailures(rows);
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace platform::spool

BOOL GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  std::vector<JobRow> rows;
  if (DWORD error = ListHandleJobs(*handle, rows)) return Fail(error);
  // The whole list is read although one job is wanted, because a job's position is its place in
  // that list.
  auto it = std::find_if(rows.begin(), rows.end(), [&](const JobRow& r) { return r.id == JobId; });
  if (it == rows.end()) return Fail(ERROR_INVALID_PARAMETER);
  auto printer = handle->remote_root ? FindPrinterOrShareInRoot(*handle->remote_root, handle->printer)
                                     : FindPrinter(handle->printer);
  return PackJobs(Level, rows, static_cast<std::size_t>(it - rows.begin()), 1, printer ? &*printer : nullptr, pJob, cbBuf,
                  pcbNeeded);
}

BOOL EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded,
               LPDWORD pcReturned) {
  if (pcReturned) *pcReturned = 0;
  auto handle = Printer(hPrinter);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  std::vector<JobRow> rows;
  if (DWORD error = ListHandleJobs(*handle, rows)) return Fail(error);
  auto printer = handle->remote_root ? FindPrinterOrShareInRoot(*handle->remote_root, handle->printer)
                                     : FindPrinter(handle->printer);
  // Both values are cut to the list, so the subtraction cannot go below zero. With 5 jobs,
  // FirstJob 3 and NoJobs 10 give 2 jobs; FirstJob 9 gives an empty list and still succeeds.
  std::size_t first = std::min<std::size_t>(FirstJob, rows.size());
  std::size_t count = std::min<std::size_t>(NoJobs, rows.size() - first);
  BOOL ok = PackJobs(Level, rows, first, count, printer ? &*printer : nullptr, pJob, cbBuf, pcbNeeded);
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(count);
  return ok;
}

namespace {

// The printer's default device mode, or a plain public one when it has none.
std::vector<BYTE> DefaultDevMode(const PrinterRecord& printer) {
  // A stored device mode shorter than the public structure is passed over. The result therefore
  // has at least sizeof(DEVMODEA) bytes, which MergeDevMode and DeviceCapabilitiesA rely on when
  // they copy that many out.
  if (printer.devmode.size() >= sizeof(DEVMODEA)) return printer.devmode;
  DEVMODEA dm{};
  // One byte less than the field is copied into a zeroed structure, so a long printer name is cut
  // but stays terminated.
  std::strncpy(reinterpret_cast<char*>(dm.dmDeviceName), printer.name.c_str(), CCHDEVICENAME - 1);
  dm.dmSpecVersion = 0x0400;
  dm.dmSize = sizeof(DEVMODEA);
  // Marks exactly the four settings given below, so a reader does not take the zero in another
  // field for a choice.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = 9;  // A4
  dm.dmCopies = 1;
  dm.dmDefaultSource = 7;  // automatic
  std::vector<BYTE> bytes(sizeof dm);
  std::memcpy(bytes.data(), &dm, sizeof dm);
  return bytes;
}

// Copies the public fields that input marks in dmFields.
void MergeDevMode(std::vector<BYTE>& bytes, const DEVMODEA& input) {
  // Works on a local copy of the public part and writes it back at the end. Driver bytes that
  // follow it in the vector are left as they are.
  DEVMODEA dm;
  std::memcpy(&dm, bytes.data(), sizeof dm);
  DWORD fields = input.dmFields;
  if (fields & DM_ORIENTATION) dm.dmOrientation = input.dmOrientation;
  if (fields & DM_PAPERSIZE) dm.dmPaperSize = input.dmPaperSize;
  if (fields & DM_PAPERLENGTH) dm.dmPaperLength = input.dmPaperLength;
  if (fields & DM_PAPERWIDTH) dm.dmPaperWidth = input.dmPaperWidth;
  if (fields & DM_SCALE) dm.dmScale = input.dmScale;
  if (fields & DM_COPIES) dm.dmCopies = input.dmCopies;
  if (fields & DM_DEFAULTSOURCE) dm.dmDefaultSource = input.dmDefaultSource;
  if (fields & DM_PRINTQUALITY) dm.dmPrintQuality = input.dmPrintQuality;
  if (fields & DM_COLOR) dm.dmColor = input.dmColor;
  if (fields & DM_DUPLEX) dm.dmDuplex = input.dmDuplex;
  if (fields & DM_YRESOLUTION) dm.dmYResolution = input.dmYResolution;
  if (fields & DM_COLLATE) dm.dmCollate = input.dmCollate;
  if (fields & DM_FORMNAME) std::memcpy(dm.dmFormName, input.dmFormName, CCHFORMNAME);
  if (fields & DM_MEDIATYPE) dm.dmMediaType = input.dmMediaType;
  // Limited to the fields copied above. An input that marks the orientation and some field not
  // handled here adds just the orientation, so the result does not claim a setting it never took
  // over.
  dm.dmFields |= fields & (DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                           DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE |
                           DM_FORMNAME | DM_MEDIATYPE);
  std::memcpy(bytes.data(), &dm, sizeof dm);
}

}  // namespace

// Shows no dialog. It starts from the printer's default, merges the caller's input if asked and
// copies the result out, so one call can do both.
LONG DocumentPropertiesA(HWND, HANDLE hPrinter, LPCSTR, LPDEVMODEA pDevModeOutput, const DEVMODEA* pDevModeInput,
                         DWORD fMode) {
  auto handle = Printer(hPrinter);
  // Fail sets the last error, and the comma then yields -1, because zero would not read as a
  // failure here.
  if (!handle) return Fail(ERROR_INVALID_HANDLE), -1;
  if (handle->remote_root) return Fail(ERROR_ACCESS_DENIED), -1;
  auto printer = FindPrinter(handle->printer);
  if (!printer) return Fail(ERROR_INVALID_PRINTER_NAME), -1;
  auto bytes = DefaultDevMode(*printer);
  // Mode 0 asks for the size. The caller must give an output buffer of at least this size, since
  // the copy below writes all of it, driver bytes included.
  if (fMode == 0) return static_cast<LONG>(bytes.size());
  if ((fMode & DM_IN_BUFFER) && pDevModeInput) MergeDevMode(bytes, *pDevModeInput);
  if (fMode & DM_OUT_BUFFER) {
    if (!pDevModeOutput) return Fail(ERROR_INVALID_PARAMETER), -1;
    std::memcpy(pDevModeOutput, bytes.data(), bytes.size());
  }
  return IDOK_RESULT;
}

namespace {

// The names of the spooler's built-in forms, by paper id (DMPAPER_*); a paper
// id without a built-in form is named by its number.
std::string StandardPaperName(short id) {
  // The order is the lookup: id n stands at index n - 1, so 1 is Letter and 9 is A4. An entry
  // added or moved in the middle would rename all that follow.
  static constexpr const char* kForms[] = {
      "Letter",         "Letter Small",     "Tabloid",          "Ledger",           "Legal",
      "Statement",      "Executive",        "A3",               "A4",               "A4 Small",
      "A5",             "B4 (JIS)",         "B5 (JIS)",         "Folio",            "Quarto",
      "10x14",          "11x17",            "Note",             "Envelope #9",      "Envelope #10",
      "Envelope #11",   "Envelope #12",     "Envelope #14",     "C size sheet",     "D size sheet",
      "E size sheet",   "Envelope DL",      "Envelope C5",      "Envelope C3",      "Envelope C4",
      "Envelope C6",    "Envelope C65",     "Envelope B4",      "Envelope B5",      "Envelope B6",
      "Envelope",       "Envelope Monarch", "6 3/4 Envelope",   "US Std Fanfold",   "German Std Fanfold",
      "German Legal Fanfold"};
  if (id >= 1 && id <= static_cast<short>(std::size(kForms))) return kForms[id - 1];
  // The table ends at id 41, so 256 becomes "Paper 256"; zero and negative ids come here too.
  return "Paper " + std::to_string(id);
}

}  // namespace

// Answers for a printer named directly, without a handle, from its default device mode with the
// caller's merged in. Bins and papers are reported as one entry each, the one currently chosen.
LONG DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR, WORD fwCapability, LPSTR pOutput, const DEVMODEA* pDevMode) {
  auto printer = pDevice ? FindPrinter(pDevice) : std::nullopt;
  if (!printer) return Fail(ERROR_INVALID_PRINTER_NAME), -1;
  auto bytes = DefaultDevMode(*printer);
  if (pDevMode) MergeDevMode(bytes, *pDevMode);
  DEVMODEA dm;
  std::memcpy(&dm, bytes.data(), sizeof dm);
  switch (fwCapability) {
    case DC_FIELDS: return static_cast<LONG>(dm.dmFields);
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_COPIES: return 1;
    case DC_BINS:
    case DC_PAPERS: {
      WORD value = static_cast<WORD>(fwCapability == DC_BINS ? dm.dmDefaultSource : dm.dmPaperSize);
      // Without an output buffer only the count is returned, so a caller can size its buffer
      // first.
      if (pOutput) std::memcpy(pOutput, &value, sizeof value);
      return 1;
    }
    case DC_BINNAMES:
    case DC_PAPERNAMES: {
      // Names go out in fields of fixed width, 24 bytes for a bin and 64 for a paper, and the
      // caller's buffer must hold a full field.
      std::size_t width = fwCapability == DC_BINNAMES ? 24 : 64;
      // A form name that fills its field has no terminator, so its length is bounded by the size
      // of the field.
      std::string name = fwCapability == DC_BINNAMES ? "Automatically Select"
                                                     : std::string(reinterpret_cast<const char*>(dm.dmFormName),
                                                                   strnlen(reinterpret_cast<const char*>(dm.dmFormName),
                                                                           CCHFORMNAME));
      // Only a paper name can be empty here; it is then found by paper id, so size 9 without a
      // form name gives "A4".
      if (name.empty()) name = StandardPaperName(dm.dmPaperSize);
      if (pOutput) {
        // The field is cleared and one byte is left over, so a name that is cut still ends in a
        // terminator.
        std::memset(pOutput, 0, width);
        std::memcpy(pOutput, name.data(), std::min(name.size(), width - 1));
      }
      return 1;
    }
    default: return Fail(ERROR_NOT_SUPPORTED), -1;
  }
}

namespace platform {

DWORD SetSpoolerPort(const std::string& name, const std::string& mapping) {
  if (name.empty() || name.size() > 200 || name.find(',') != std::string::npos) return ERROR_INVALID_NAME;
  // The mapping is parsed only to test it, so a malformed one is refused before it reaches the
  // stored ports.
  if (!ParsePortTarget(name, mapping)) return ERROR_INVALID_PARAMETER;
  DWORD error = SetPortRecord({name, mapping});
  // Jobs waiting for the port look again and can pick up the new mapping.
  NotifyAllJobs();
  return error;
}

DWORD DeleteSpoolerPort(const std::string& name) {
  std::vector<PrinterRecord> printers;
  // Without the printer list it is unknown whether the port is in use, so nothing is deleted.
  if (DWORD error = ListPrinters(printers)) return error;
  for (const auto& printer : printers) {
    if (SameName(printer.port, name)) {
      bool built_in = false;
      for (const char* fixed : {"FILE:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"}) built_in |= SameName(fixed, name);
      // A port that a printer uses is busy, except for the built-in names: with a printer on each,
      // LPT1: goes on to the deletion while a port added by a user is refused.
      if (!built_in) return ERROR_BUSY;
    }
  }
  return DeletePortRecord(name);
}

bool DescribeSpoolerPort(const std::string& name, std::string& mapping, std::string& destination) {
  auto port = FindPort(name);
  if (!port) {
    // A name that is no port is described as the file it maps to, with an empty mapping to show
    // the difference.
    auto host = HostPathOf(name);
    if (!host) return false;
    mapping.clear();
    destination = host->string();
    return true;
  }
  mapping = port->target;
  // A mapping that cannot be parsed is still described, in words, and counts as a success. For a
  // TCP target with host printer1 and port 9100 the text is "tcp printer1:9100".
  auto target = ParsePortTarget(port->name, port->target);
  if (!target) destination = "(malformed mapping)";
  else if (target->kind == PortTarget::Kind::kDocumentFile) destination = "the document's output file";
  else if (target->kind == PortTarget::Kind::kTcp) destination = "tcp " + target->host + ":" + std::to_string(target->port);
  else destination = target->path.string();
  return true;
}

bool WaitForDespooling(int timeout_ms) { return WaitForDespoolersIdle(timeout_ms); }

bool ReadDirectPortProgress(HANDLE printer, DirectPortProgress& progress) {
  auto handle = Printer(printer);
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(handle->port_progress_lock);
  // The figures stay after a document has ended and are cleared when the next one starts on the
  // handle.
  progress = handle->port_progress;
  return true;
}

bool TakeJobEnding(DWORD job, JobEnding& ending) {
  auto kept = SpoolDatabase::Get().TakeJobEnding(job);
  // With no ending kept for the job, the caller's value is left untouched.
  if (!kept) return false;
  ending = std::move(*kept);
  return true;
}

DWORD LastJobStartedByThisProcess() { return g_last_job_started; }

bool WaitForAllDespooling(int timeout_ms) { return WaitForRootDespooled(timeout_ms); }

bool StartSpoolSender(std::string& why) { return StartJobSender(why); }

std::string SpoolSenderProblem() { return JobSenderProblem(); }

void DetachFromMachineRoot() { DetachDespoolers(); }

}  // namespace platform
