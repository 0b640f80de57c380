/*
 * Implements one printer interface for three targets: a spooler printer, a page-data pipe and a
 * disk file. The spooler class passes its calls to the Windows print API on the handle from Open.
 * The pipe and file classes get their target only in StartDoc, from the output path in the
 * document info, so Write works between StartDoc and EndDoc.
 */
#include "printers.h"

#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"

namespace pagepipe {

// Returns a pointer into the caller's structure, not a copy, and null for any level other than 1
// or 2.
LPSTR OutputFileOf(DWORD level, LPBYTE doc_info) {
  if (!doc_info) return nullptr;
  if (level == 1) return reinterpret_cast<DOC_INFO_1A*>(doc_info)->pOutputFile;
  if (level == 2) return reinterpret_cast<DOC_INFO_2A*>(doc_info)->pOutputFile;
  return nullptr;
}

// ---- spooler ----
CSplSpoolerPrinter::~CSplSpoolerPrinter() {
  if (printer_) ClosePrinter(printer_);
}
BOOL CSplSpoolerPrinter::Open(LPSTR printer_name, PRINTER_DEFAULTSA* defaults) {
  return OpenPrinterA(printer_name, &printer_, defaults);
}
BOOL CSplSpoolerPrinter::Close() {
  BOOL result = ClosePrinter(printer_);
  // Cleared even when ClosePrinter fails, so the destructor does not close the same handle twice.
  printer_ = nullptr;
  return result;
}
DWORD CSplSpoolerPrinter::StartDoc(DWORD level, LPBYTE doc_info) { return StartDocPrinterA(printer_, level, doc_info); }
BOOL CSplSpoolerPrinter::EndDoc() { return EndDocPrinter(printer_); }
BOOL CSplSpoolerPrinter::StartPage() { return StartPagePrinter(printer_); }
BOOL CSplSpoolerPrinter::EndPage() { return EndPagePrinter(printer_); }
BOOL CSplSpoolerPrinter::Write(const void* data, DWORD length, DWORD* count) {
  return WritePrinter(printer_, const_cast<void*>(data), length, count);
}
BOOL CSplSpoolerPrinter::SetJob(DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) {
  return SetJobA(printer_, job_id, level, job_info, command);
}
BOOL CSplSpoolerPrinter::GetJob(DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetJobA(printer_, job_id, level, buffer, size, needed);
}
BOOL CSplSpoolerPrinter::SetPrinter(DWORD level, LPBYTE printer_info, DWORD command) {
  return SetPrinterA(printer_, level, printer_info, command);
}
BOOL CSplSpoolerPrinter::GetPrinter(DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetPrinterA(printer_, level, buffer, size, needed);
}
DWORD CSplSpoolerPrinter::SetPrinterData(LPSTR name, DWORD type, LPBYTE data, DWORD size) {
  return SetPrinterDataA(printer_, name, type, data, size);
}
DWORD CSplSpoolerPrinter::GetPrinterData(LPSTR name, LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetPrinterDataA(printer_, name, type, buffer, size, needed);
}

// ---- pipe writer ----
CSplPipeWriter::~CSplPipeWriter() { end_.Detach(); }

DWORD CSplPipeWriter::StartDoc(DWORD level, LPBYTE doc_info) {
  if (level != 1 && level != 2) return 0;
  LPSTR output = OutputFileOf(level, doc_info);
  if (!output) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::string name = SharedNameOf(output);
  // The pipe comes into being here, so a reader cannot find it before the document starts. If the
  // name is already in the table, Create fails with ERROR_ALREADY_EXISTS.
  if (!SplPipeEnd::Create(name)) return FALSE;
  if (!end_.Attach(name, kSideWriter)) return FALSE;
  shared_name_ = std::move(name);
  return TRUE;
}

BOOL CSplPipeWriter::EndDoc() {
  // Detaching leaves the block in the table, so a reader can still open the pipe and drain it
  // after the writer has finished.
  if (!end_.Detach()) return FALSE;
  shared_name_.clear();
  return TRUE;
}

BOOL CSplPipeWriter::Write(const void* data, DWORD length, DWORD* count) {
  if (end_.Write(data, length, count)) return TRUE;
  // Any other failure, such as writing before StartDoc, is passed on to the caller.
  if (GetLastError() == ERROR_INVALID_HANDLE && end_.reader_ended()) {
    // The reader has ended the pipe: the bytes are dropped and reported as taken.
    *count = length;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return FALSE;
}

bool CSplPipeWriter::CanProceed() const { return end_.WriterCanProceed(); }

// ---- file writer ----
CSplFileWriter::~CSplFileWriter() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

DWORD CSplFileWriter::StartDoc(DWORD level, LPBYTE doc_info) {
  if (level != 1 && level != 2) return 0;
  // A second StartDoc without EndDoc is refused; otherwise the open file's handle would be
  // overwritten and lost.
  if (file_ != INVALID_HANDLE_VALUE) return platform::Fail(ERROR_SHARING_VIOLATION);
  LPSTR output = OutputFileOf(level, doc_info);
  if (!output) return platform::Fail(ERROR_INVALID_PARAMETER);
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // CREATE_NEW fails when the file exists, and only then does the kind matter. If it failed for
  // another reason, the second attempt below sets the error that the caller sees.
  file_ = CreateFileA(output, GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file_ != INVALID_HANDLE_VALUE) return TRUE;
  SetLastError(ERROR_SUCCESS);
  if (kind_ == SPLKIND_FILE) {
    file_ = CreateFileA(output, GENERIC_WRITE, share, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  } else {
    file_ = CreateFileA(output, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    // Moves to the end, so after an existing 100 bytes the first write lands at offset 100.
    if (file_ != INVALID_HANDLE_VALUE) SetFilePointer(file_, 0, nullptr, FILE_END);
  }
  return file_ != INVALID_HANDLE_VALUE ? TRUE : FALSE;
}

BOOL CSplFileWriter::EndDoc() {
  // Ending a document that has no open file succeeds, so EndDoc can be repeated.
  if (file_ == INVALID_HANDLE_VALUE) return TRUE;
  BOOL closed = CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  return closed;
}

BOOL CSplFileWriter::Write(const void* data, DWORD length, DWORD* count) {
  // Reached when Write comes before StartDoc or after EndDoc.
  if (file_ == INVALID_HANDLE_VALUE) {
    *count = 0;
    return platform::Fail(ERROR_INVALID_HANDLE);
  }
  return WriteFile(file_, data, length, count, nullptr);
}

}  // namespace pagepipe
