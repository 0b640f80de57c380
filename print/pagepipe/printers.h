// Printer handles of the spool transport: one family, three destinations.
#pragma once

#include <string>

#include "page_data_pipe.h"
#include "pagepipe.h"

namespace pagepipe {

class CSplPrinter {
 public:
  virtual ~CSplPrinter() = default;
  virtual DWORD kind() const = 0;
  virtual BOOL Open(LPSTR printer_name, PRINTER_DEFAULTSA* defaults) = 0;
  virtual BOOL Close() = 0;
  virtual DWORD StartDoc(DWORD level, LPBYTE doc_info) = 0;
  virtual BOOL EndDoc() = 0;
  virtual BOOL StartPage() { return TRUE; }
  virtual BOOL EndPage() { return TRUE; }
  virtual BOOL Write(const void* data, DWORD length, DWORD* count) = 0;
  // The spooler-only operations answer 0 and change nothing for the other kinds.
  virtual BOOL SetJob(DWORD, DWORD, LPBYTE, DWORD) { return FALSE; }
  virtual BOOL GetJob(DWORD, DWORD, LPBYTE, DWORD, LPDWORD) { return FALSE; }
  virtual BOOL SetPrinter(DWORD, LPBYTE, DWORD) { return FALSE; }
  virtual BOOL GetPrinter(DWORD, LPBYTE, DWORD, LPDWORD) { return FALSE; }
  virtual DWORD SetPrinterData(LPSTR, DWORD, LPBYTE, DWORD) { return 0; }
  virtual DWORD GetPrinterData(LPSTR, LPDWORD, LPBYTE, DWORD, LPDWORD) { return 0; }
  // For a pipe writer that took nothing: whether trying again can make progress now.
  virtual bool CanProceed() const { return true; }
};

// A spooler printer: every operation is the spooler call of the same name.
class CSplSpoolerPrinter : public CSplPrinter {
 public:
  ~CSplSpoolerPrinter() override;
  DWORD kind() const override { return SPLKIND_SPOOLER; }
  BOOL Open(LPSTR printer_name, PRINTER_DEFAULTSA* defaults) override;
  BOOL Close() override;
  DWORD StartDoc(DWORD level, LPBYTE doc_info) override;
  BOOL EndDoc() override;
  BOOL StartPage() override;
  BOOL EndPage() override;
  BOOL Write(const void* data, DWORD length, DWORD* count) override;
  BOOL SetJob(DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) override;
  BOOL GetJob(DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;
  BOOL SetPrinter(DWORD level, LPBYTE printer_info, DWORD command) override;
  BOOL GetPrinter(DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;
  DWORD SetPrinterData(LPSTR name, DWORD type, LPBYTE data, DWORD size) override;
  DWORD GetPrinterData(LPSTR name, LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD needed) override;

 private:
  HANDLE printer_ = nullptr;
};

// Writes the document into the page-data pipe named after its output file.
class CSplPipeWriter : public CSplPrinter {
 public:
  ~CSplPipeWriter() override;
  DWORD kind() const override { return SPLKIND_PIPE; }
  BOOL Open(LPSTR, PRINTER_DEFAULTSA*) override { return TRUE; }
  BOOL Close() override { return TRUE; }
  DWORD StartDoc(DWORD level, LPBYTE doc_info) override;
  BOOL EndDoc() override;
  BOOL Write(const void* data, DWORD length, DWORD* count) override;
  bool CanProceed() const override;

 private:
  SplPipeEnd end_;
  std::string shared_name_;
};

// Writes the document into its output file, created, truncated (kind 3) or appended to (kind 4).
class CSplFileWriter : public CSplPrinter {
 public:
  explicit CSplFileWriter(DWORD kind) : kind_(kind) {}
  ~CSplFileWriter() override;
  DWORD kind() const override { return kind_; }
  BOOL Open(LPSTR, PRINTER_DEFAULTSA*) override { return TRUE; }
  BOOL Close() override { return TRUE; }
  DWORD StartDoc(DWORD level, LPBYTE doc_info) override;
  BOOL EndDoc() override;
  BOOL Write(const void* data, DWORD length, DWORD* count) override;

 private:
  DWORD kind_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The output file of a DOC_INFO_1 or DOC_INFO_2 (its second pointer in both); NULL for other levels.
LPSTR OutputFileOf(DWORD level, LPBYTE doc_info);

}  // namespace pagepipe
