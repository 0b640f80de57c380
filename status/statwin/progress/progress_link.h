// CProgressLink: the job-queue program's progress items for one printer,
// through the progress-channel library loaded here (local mode) or, for an
// EMF job of a print server's shared printer on Windows NT, through the
// server's job-progress service over IvgPmRpc (remote mode). Both modes give
// the same results; any failure, remote ones included, gives 0.
#pragma once

#include <cstdint>

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "platform/framework/object.h"
#include "platform/modules.h"
#include "status/statwin/progress/rpc_binding.h"

// The module whose folder the local mode loads the progress channel from (statwin's own file).
void SetProgressLinkModule(HMODULE module);

class CProgressLink : public CObject {
 public:
  CProgressLink() = default;
  ~CProgressLink() override;
  CProgressLink(const CProgressLink&) = delete;
  CProgressLink& operator=(const CProgressLink&) = delete;

  // Non-zero when loaded: the module (local) or PgOpenLibrary's result (remote); 0 on failure.
  std::uintptr_t Load(const char* library, const char* printer, DWORD job);
  // 1 unloaded; remote: PgCloseLibrary's result when it is not 1 (the binding is kept); 0 when nothing was loaded.
  int Unload(std::uintptr_t loaded);

  DWORD PgOpenReader(LPCSTR printer, LPCSTR port, DWORD kind, LPCSTR data);
  BOOL PgCloseReader(DWORD reader);
  BOOL PgHasJobs(DWORD reader);
  DWORD PgNextJob(DWORD reader);
  BOOL PgJobAlive(DWORD reader, DWORD job);
  BOOL PgSetItem(DWORD reader, DWORD job, DWORD item, LPCVOID data);
  BOOL PgGetItem(DWORD reader, DWORD job, DWORD item, LPVOID buffer, DWORD size, LPDWORD size_out);
  BOOL PgBeginJob(DWORD reader, DWORD job);
  BOOL PgEndJob(DWORD reader, DWORD job);

  CRpcBinding* m_binding = nullptr;
  DWORD m_reader = 0;  // remote mode: the reader the server keeps
  std::uintptr_t m_library = 0;
  int m_mode = -1;  // -1 not loaded, 0 local, 1 remote
  PG_CONTEXT m_context = nullptr;

 private:
  FARPROC Ordinal(WORD ordinal) const;
  std::int32_t CallWithJob(unsigned procedure, DWORD job);
};

// Appends one line to the client's trace "c:\qnma_lib.log".
void ProgressTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
