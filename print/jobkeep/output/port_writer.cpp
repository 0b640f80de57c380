/*
 * Sends printer data as one raw spooler document through a CSpoolIoModule and reports how far it
 * has got. Open opens the printer and starts the document, Write and EndCopy pass data to Send,
 * and Close ends the document before it closes the handle. A non-zero job_id_ with a non-null
 * printer_ marks an open document, and the shared helpers test or reset both. The spool writer
 * buffers and holds the sender back by the printed count, while the network writer sends at once
 * and counts what it handed over.
 */
#include "output/port_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"

namespace jobkeep {
namespace {

char kRaw[] = "RAW";
constexpr ACCESS_MASK kPrinterUse = 8;
constexpr DWORD kCancelSpoolerJob = 3;

}  // namespace

CPortWriter::CPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document, const char* output)
    : io_(std::move(io)),
      printer_name_(printer != nullptr ? printer : ""),
      document_name_(document != nullptr ? document : ""),
      output_name_(output != nullptr ? output : "") {}

CPortWriter::~CPortWriter() { EndDocAndClosePrinter(); }

BOOL CPortWriter::Close() {
  EndDocAndClosePrinter();
  return TRUE;
}

BOOL CPortWriter::Write(const BYTE*, DWORD) { return FALSE; }

BOOL CPortWriter::QueryProgress(DWORD*) { return FALSE; }

// Both fields are reset here, so a second call, such as the destructor's after Close, does
// nothing. After a failed StartDoc the job id is 0 and only the handle is closed.
void CPortWriter::EndDocAndClosePrinter() {
  if (job_id_ != 0 && printer_ != nullptr) io_->SplEndDocPrinter(printer_);
  job_id_ = 0;
  if (printer_ != nullptr) io_->SplClosePrinter(printer_);
  printer_ = nullptr;
}

BOOL CPortWriter::OpenPrinter() {
  write_failed_ = false;
  PRINTER_DEFAULTSA defaults{kRaw, nullptr, kPrinterUse};
  SplOpenOptions options{1, SPLKIND_SPOOLER};
  HANDLE handle = nullptr;
  if (!io_->SplOpenPrinter(printer_name_.data(), &handle, &defaults, &options) || handle == nullptr) {
    printer_ = nullptr;
    return FALSE;
  }
  printer_ = handle;
  return TRUE;
}

DWORD CPortWriter::StartDoc(DWORD mode) {
  DOC_INFO_2A info{document_name_.data(), output_name_.data(), kRaw, mode, 0};
  job_id_ = io_->SplStartDocPrinter(printer_, 2, reinterpret_cast<LPBYTE>(&info));
  return job_id_;
}

// A short write resumes where it stopped: if 1000 of 4096 bytes are taken, the next call offers
// the remaining 3096. A length of 0 succeeds without a transport call.
bool CPortWriter::Send(const BYTE* data, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!io_->SplWritePrinter(printer_, const_cast<BYTE*>(data), length, &written)) {
      // The error code is saved first because the spooler calls in ReadStatusText can replace the
      // thread's last error.
      write_error_ = GetLastError();
      write_error_text_ = ReadStatusText();
      if (write_error_ != ERROR_INVALID_PARAMETER) write_failed_ = true;
      return false;
    }
    // A write that takes nothing would repeat for ever.
    if (written == 0 || written > length) {
      // A count above length must stop here too, since the unsigned subtraction below would wrap
      // to a huge remainder.
      write_error_ = 0;
      write_error_text_.clear();
      write_failed_ = true;
      return false;
    }
    data += written;
    length -= written;
  }
  return true;
}

// PagesPrinted serves as a byte count here: Throttle and QueryProgress compare it with byte
// totals. The first SplGetJob call only asks for the size, so the expected outcome is a failure
// with ERROR_INSUFFICIENT_BUFFER.
bool CPortWriter::ReadPrintedCount(DWORD* printed) {
  DWORD needed = 0;
  if (io_->SplGetJob(printer_, job_id_, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(JOB_INFO_2A)) {
    return false;
  }
  // 64-bit elements keep the structure aligned, and the size is rounded up: 100 bytes needed give
  // 13 elements, or 104 bytes.
  std::vector<std::uint64_t> buffer((needed + 7) / 8);
  if (!io_->SplGetJob(printer_, job_id_, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return false;
  *printed = reinterpret_cast<const JOB_INFO_2A*>(buffer.data())->PagesPrinted;
  return true;
}

std::string CPortWriter::ReadStatusText() {
  DWORD needed = 0;
  if (job_id_ == 0 || printer_ == nullptr || io_->SplGetJob(printer_, job_id_, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(JOB_INFO_2A)) {
    return {};
  }
  std::vector<std::uint64_t> buffer((needed + 7) / 8);
  if (!io_->SplGetJob(printer_, job_id_, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return {};
  const char* text = reinterpret_cast<const JOB_INFO_2A*>(buffer.data())->pStatus;
  // The text lies in the same buffer; one that does not is not read.
  const char* begin = reinterpret_cast<const char*>(buffer.data());
  // The end bounds both the pointer check and strnlen, so a text without a terminator is cut at
  // the end of the buffer.
  const char* end = begin + buffer.size() * sizeof(std::uint64_t);
  if (text == nullptr || text < begin || text >= end) return {};
  return std::string(text, strnlen(text, static_cast<std::size_t>(end - text)));
}

// ---- spooler writer ----

PrintedCountWait::PrintedCountWait(const std::string& printer) {
  PRINTER_DEFAULTSA defaults{kRaw, nullptr, kPrinterUse};
  if (!OpenPrinterA(printer.c_str(), &printer_, &defaults)) {
    printer_ = nullptr;
    return;
  }
  // Failure is reported as INVALID_HANDLE_VALUE, not null; turning it into null lets the other
  // methods test change_ simply and fall back to Sleep.
  change_ = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_SET_JOB, 0, nullptr);
  if (change_ == INVALID_HANDLE_VALUE) change_ = nullptr;
}

PrintedCountWait::~PrintedCountWait() {
  if (change_) FindClosePrinterChangeNotification(change_);
  if (printer_) ClosePrinter(printer_);
}

// Because the count is read after this call, a change that comes between the read and Wait leaves
// the notification signalled, and Wait returns at once instead of missing it.
void PrintedCountWait::Rearm() {
  if (change_) FindNextPrinterChangeNotification(change_, nullptr, nullptr, nullptr);
}

void PrintedCountWait::Wait(DWORD ms) {
  if (change_) WaitForSingleObject(change_, ms);
  else Sleep(ms);
}

CSpoolPortWriter::CSpoolPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document,
                                   const char* output, DWORD step, DWORD lead)
    : CPortWriter(std::move(io), printer, document, output), step_(step), lead_(lead) {}

DWORD CSpoolPortWriter::Open() {
  if (!OpenPrinter()) return 0;
  if (StartDoc(0) == 0) {
    EndDocAndClosePrinter();
    return 0;
  }
  // The marks count from the start of the new document, as the spooler's printed count does, so
  // they must restart with it.
  copy_mark_ = written_ = throttle_mark_ = 0;
  fill_ = 0;
  abort_requested_ = false;
  if (!buffer_) buffer_.reset(new BYTE[kBufferSize]);
  return job_id_;
}

BOOL CSpoolPortWriter::Write(const BYTE* data, DWORD length) {
  if (!buffer_) return FALSE;
  // A buffer that becomes exactly full is kept, not sent, so that the last bytes still wait for
  // the next write or EndCopy.
  if (fill_ + length <= kBufferSize) {
    std::memcpy(buffer_.get() + fill_, data, length);
    fill_ += length;
  } else if (fill_ > 0 && fill_ + length - kBufferSize < kBufferSize) {
    // Tops the buffer up to one full send and keeps the rest. With 4000 bytes held and 200 new
    // ones, 96 complete the buffer and 104 start the next.
    const DWORD head = kBufferSize - fill_;
    std::memcpy(buffer_.get() + fill_, data, head);
    if (!Send(buffer_.get(), kBufferSize)) return FALSE;
    fill_ = length - head;
    std::memcpy(buffer_.get(), data + head, fill_);
  } else {
    // A buffer or more: whole buffers go now, but the last bytes (up to a
    // buffer) stay, so that a copy's end reaches the spooler only at
    // EndCopy, once the controller has noted where it lies.
    if (fill_ > 0 && !Send(buffer_.get(), fill_)) return FALSE;
    fill_ = 0;
    // A length of 9000 sends 8192 bytes and keeps 808; a length of 8192 sends 4096 and keeps 4096,
    // because a remainder of 0 would leave nothing for EndCopy.
    const DWORD keep = length % kBufferSize == 0 ? kBufferSize : length % kBufferSize;
    if (!Send(data, length - keep)) return FALSE;
    std::memcpy(buffer_.get(), data + length - keep, keep);
    fill_ = keep;
  }
  // Counts bytes accepted, including those still in the buffer.
  written_ += length;
  Throttle();
  return TRUE;
}

void CSpoolPortWriter::Throttle() {
  // With the default step and lead, a check at 61500 bytes written waits until 30780 are printed.
  // The buffered bytes, at most 4096, lie within the default lead, so the target can be met from
  // data already sent.
  if (written_ - throttle_mark_ <= step_) return;
  if (written_ > lead_) {
    const std::uint64_t target = written_ - lead_;
    if (!printed_wait_) printed_wait_ = std::make_unique<PrintedCountWait>(printer_name_);
    printed_wait_->Rearm();
    DWORD printed = 0;
    if (ReadPrintedCount(&printed)) {
      DWORD changed_at = GetTickCount();
      while (printed < target) {
        if (wait_hook_) {
          const DWORD before = GetTickCount();
          wait_hook_();
          // Moves the stall clock on by the time spent in the hook: a hook that blocks for a
          // minute uses up none of the 5000 ms.
          changed_at += GetTickCount() - before;
        }
        printed_wait_->Wait(kWaitMs);
        printed_wait_->Rearm();
        DWORD now = 0;
        if (!ReadPrintedCount(&now)) break;
        if (now != printed) {
          printed = now;
          changed_at = GetTickCount();
        } else if (GetTickCount() - changed_at > kStallMs) {
          // A count that stands still for more than kStallMs ends this check only, so a printer
          // that reports no progress slows the job but does not hang it. The tick difference is
          // unsigned and survives the counter's wrap.
          break;
        }
      }
    }
  }
  // Set even when the wait was given up or the count could not be read, so the next check comes
  // only after more than another step_ bytes.
  throttle_mark_ = written_;
}

BOOL CSpoolPortWriter::EndCopy() {
  // The copy's last bytes go now, not with the next copy's first: a sheet
  // that ends here is in the spooler's hands at once.
  const bool sent = fill_ == 0 || Send(buffer_.get(), fill_);
  fill_ = 0;
  if (sent) Throttle();
  // Later progress is measured from here. The mark moves even when the send failed, and the buffer
  // is emptied in that case too.
  copy_mark_ = written_;
  return sent ? TRUE : FALSE;
}

BOOL CSpoolPortWriter::Abort() {
  if (job_id_ == 0) return FALSE;
  // Only records the wish; the spooler job is cancelled in Close.
  abort_requested_ = true;
  return TRUE;
}

// Gives the printed bytes of the current copy. With copy_mark_ at 50000, a printed count of 62000
// gives 12000, and 48000 gives 0 because an earlier copy is still printing.
BOOL CSpoolPortWriter::QueryProgress(DWORD* bytes) {
  DWORD printed = 0;
  if (printer_ == nullptr || job_id_ == 0 || !ReadPrintedCount(&printed)) return FALSE;
  *bytes = printed > copy_mark_ ? static_cast<DWORD>(printed - copy_mark_) : 0;
  return TRUE;
}

BOOL CSpoolPortWriter::Close() {
  if (job_id_ == 0) {
    EndDocAndClosePrinter();
    return TRUE;
  }
  if (abort_requested_) {
    // The cancel needs the open handle and the job id, so it comes before EndDocAndClosePrinter.
    // Neither a cancelled job nor one with a failed write waits in Throttle.
    io_->SplSetJob(printer_, job_id_, 0, nullptr, kCancelSpoolerJob);
  } else if (!write_failed_) {
    Throttle();
  }
  if (fill_ > 0) Send(buffer_.get(), fill_);
  fill_ = 0;
  EndDocAndClosePrinter();
  return TRUE;
}

// ---- network writer ----

DWORD CNetworkPortWriter::Open() {
  if (!OpenPrinter()) return 0;
  if (StartDoc(0) == 0) {
    EndDocAndClosePrinter();
    return 0;
  }
  copy_mark_ = written_ = 0;
  return job_id_;
}

// Nothing is held back or throttled here, so written_ grows only by records that were sent whole,
// and EndCopy has nothing to flush.
BOOL CNetworkPortWriter::Write(const BYTE* data, DWORD length) {
  if (printer_ == nullptr || !Send(data, length)) return FALSE;
  written_ += length;
  return TRUE;
}

BOOL CNetworkPortWriter::EndCopy() {
  copy_mark_ = written_;
  return TRUE;
}

BOOL CNetworkPortWriter::QueryProgress(DWORD* bytes) {
  *bytes = static_cast<DWORD>(written_ - copy_mark_);
  return TRUE;
}

// ---- choice ----

PortWriterKind ChoosePortWriter(int port_class, DWORD output_flags, bool cancels_spooler_job) {
  // The order matters: a network port stays with the network writer even when the direct bit is
  // set.
  if (port_class == -1) return PortWriterKind::kNetwork;
  if (output_flags & kDirectOutputFlag) return PortWriterKind::kDirect;
  return cancels_spooler_job ? PortWriterKind::kSpool : PortWriterKind::kSpoolNoAbort;
}

// Ownership of io passes to the new writer; a kind outside the enumeration gives nullptr.
std::unique_ptr<CPortWriter> MakePortWriter(PortWriterKind kind, std::unique_ptr<CSpoolIoModule> io, const char* printer,
                                            const char* document, const char* output) {
  switch (kind) {
    case PortWriterKind::kNetwork:
      return std::make_unique<CNetworkPortWriter>(std::move(io), printer, document, output);
    case PortWriterKind::kDirect:
      return std::make_unique<CDirectPortWriter>(std::move(io), printer, document, output, 4096);
    case PortWriterKind::kSpool:
      return std::make_unique<CSpoolPortWriter>(std::move(io), printer, document, output);
    case PortWriterKind::kSpoolNoAbort:
      return std::make_unique<CSpoolPortWriterNoAbort>(std::move(io), printer, document, output);
  }
  return nullptr;
}

}  // namespace jobkeep
