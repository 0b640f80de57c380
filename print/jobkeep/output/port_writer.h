// Port writers: send one job's printer data raw to the printer through the
// spooler. One writer serves one job; Open starts the one spooler document
// that holds all its sheets, passes and copies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output/spool_io.h"

namespace jobkeep {

class CPortWriter {
 public:
  CPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document, const char* output);
  // Ends the document and closes the printer when they are still open.
  virtual ~CPortWriter();
  CPortWriter(const CPortWriter&) = delete;
  CPortWriter& operator=(const CPortWriter&) = delete;

  // The spooler job id, 0 on failure.
  virtual DWORD Open() { return 0; }
  virtual BOOL Close();
  virtual BOOL Write(const BYTE* data, DWORD length);
  // Ends a copy; FALSE when the writer could not send what it held.
  virtual BOOL EndCopy() { return TRUE; }
  virtual BOOL Abort() { return FALSE; }
  // TRUE when it gave a byte count.
  virtual BOOL QueryProgress(DWORD* bytes);

  DWORD job_id() const { return job_id_; }
  // The bytes of the open document the spooler reports printed; false when
  // no document is open or the count cannot be read.
  bool PrintedCount(DWORD* printed) { return job_id_ != 0 && printer_ != nullptr && ReadPrintedCount(printed); }
  // Called in every round of the throttle's wait, where the writer is between
  // transport calls; time spent in it does not count as a stalled printer.
  void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }
  bool write_failed() const { return write_failed_; }
  // The output the writer sends to, and the error of its last failed send (0
  // when the spooler took nothing without saying why).
  const std::string& output_name() const { return output_name_; }
  DWORD write_error() const { return write_error_; }
  // The spooler's words for the job when its last send failed ("cannot open
  // ...: Is a directory"); empty when it gave none.
  const std::string& write_error_text() const { return write_error_text_; }

 protected:
  BOOL OpenPrinter();
  DWORD StartDoc(DWORD mode);
  void EndDocAndClosePrinter();
  // Sends all bytes (short writes are repeated); on failure sets the
  // write-failed flag unless the error was ERROR_INVALID_PARAMETER.
  bool Send(const BYTE* data, DWORD length);
  // The job's level-2 information's printed count; false when it cannot be read.
  bool ReadPrintedCount(DWORD* printed);
  // The job's level-2 status text; empty when it has none or cannot be read.
  std::string ReadStatusText();

  std::unique_ptr<CSpoolIoModule> io_;
  HANDLE printer_ = nullptr;
  DWORD job_id_ = 0;
  std::string printer_name_;
  std::string document_name_;
  std::string output_name_;
  bool write_failed_ = false;
  DWORD write_error_ = 0;
  std::string write_error_text_;
  std::function<void()> wait_hook_;
};

// What a throttled writer waits on: the spooler's change notification for
// the printer's jobs, which is signalled when a printed count moves; without
// one (the printer cannot be opened here) each wait is a plain sleep.
class PrintedCountWait {
 public:
  explicit PrintedCountWait(const std::string& printer);
  ~PrintedCountWait();
  PrintedCountWait(const PrintedCountWait&) = delete;
  PrintedCountWait& operator=(const PrintedCountWait&) = delete;
  // Re-arms the notification; call it before reading the printed count.
  void Rearm();
  // Until the printed count moves after the last Rearm, at most ms.
  void Wait(DWORD ms);

 private:
  HANDLE printer_ = nullptr;
  HANDLE change_ = nullptr;
};

// Spooler writer: groups records into 4096-byte sends and keeps the data sent
// at most `lead` bytes ahead of what the spooler has printed, checked once per
// `step` bytes, waking as soon as the printed count moves; Abort makes Close
// cancel the spooler job. The last bytes of every write stay in the buffer
// until the next write or EndCopy, which sends the buffer: a copy's end is
// handed on only when the copy is over.
class CSpoolPortWriter : public CPortWriter {
 public:
  static constexpr DWORD kBufferSize = 4096;
  static constexpr DWORD kStep = 61440;
  static constexpr DWORD kLead = 30720;
  // How long a printed count that does not move holds a throttle check.
  static constexpr DWORD kStallMs = 5000;
  // The longest single wait for the printed count to move.
  static constexpr DWORD kWaitMs = 100;

  CSpoolPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document, const char* output,
                   DWORD step = kStep, DWORD lead = kLead);
  DWORD Open() override;
  BOOL Close() override;
  BOOL Write(const BYTE* data, DWORD length) override;
  BOOL EndCopy() override;
  BOOL Abort() override;
  BOOL QueryProgress(DWORD* bytes) override;

 private:
  void Throttle();

  std::uint64_t copy_mark_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t throttle_mark_ = 0;
  DWORD step_;
  DWORD lead_;
  bool abort_requested_ = false;
  std::unique_ptr<BYTE[]> buffer_;
  DWORD fill_ = 0;
  std::unique_ptr<PrintedCountWait> printed_wait_;  // from the first throttle wait
};

// The same, but Abort does nothing: a cancelled job's spooler document is
// ended normally and prints what it holds.
class CSpoolPortWriterNoAbort : public CSpoolPortWriter {
 public:
  using CSpoolPortWriter::CSpoolPortWriter;
  BOOL Abort() override { return FALSE; }
};

// Direct writer (document mode 2) for a Windows drive short of space; on
// Windows 9x it changes the parallel-port driver's "ECB" setting for the
// length of the document.
class CDirectPortWriter : public CPortWriter {
 public:
  CDirectPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document, const char* output,
                    DWORD buffer_size = 4096);
  ~CDirectPortWriter() override;
  DWORD Open() override;
  BOOL Close() override;
  BOOL Write(const BYTE* data, DWORD length) override;
  BOOL EndCopy() override;
  BOOL QueryProgress(DWORD* bytes) override;

 private:
  void RestoreDriverSetting();

  DWORD copy_mark_ = 0;
  DWORD byte_count_ = 0;  // kept at 0: this writer does not count its bytes
  std::string driver_key_;
  bool changed_setting_ = false;
  DWORD buffer_size_;
  std::unique_ptr<BYTE[]> buffer_;
  DWORD fill_ = 0;
};

// Network writer for a network path or a redirected port: unbuffered.
class CNetworkPortWriter : public CPortWriter {
 public:
  using CPortWriter::CPortWriter;
  DWORD Open() override;
  BOOL Write(const BYTE* data, DWORD length) override;
  BOOL EndCopy() override;
  BOOL QueryProgress(DWORD* bytes) override;

 private:
  std::uint64_t copy_mark_ = 0;
  std::uint64_t written_ = 0;
};

// The writer kind for a job, first match wins: a network port class (-1), the
// direct option bit 0x10000, then the writer option (cancelling or not).
enum class PortWriterKind { kNetwork, kDirect, kSpool, kSpoolNoAbort };
constexpr DWORD kDirectOutputFlag = 0x10000;
PortWriterKind ChoosePortWriter(int port_class, DWORD output_flags, bool cancels_spooler_job);
std::unique_ptr<CPortWriter> MakePortWriter(PortWriterKind kind, std::unique_ptr<CSpoolIoModule> io, const char* printer,
                                            const char* document, const char* output);

}  // namespace jobkeep
