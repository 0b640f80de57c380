/*
 * Offers one set of reader and job calls over two routes, a library loaded into this process or
 * remote procedures on the print server. Load picks the route and records it in m_mode, and each
 * Pg call branches on that value. The local route looks up its entry point by ordinal at every
 * call; the remote one passes m_context, which Load had filled, and ignores the reader argument.
 * The expected order is Load, PgOpenReader, the job calls, PgCloseReader, Unload; the destructor
 * makes up for the last two when they were left out.
 */
#include "status/statwin/progress/progress_link.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ivgpmrpc/remote_arguments.h"
#include "platform/files.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"

namespace {

std::atomic<HMODULE> g_link_module{nullptr};

using OpenReaderProc = DWORD (*)(LPCSTR, LPCSTR, DWORD, LPCSTR);
using ReaderProc = BOOL (*)(DWORD);
using NextJobProc = DWORD (*)(DWORD);
using ReaderJobProc = BOOL (*)(DWORD, DWORD);
using SetItemProc = BOOL (*)(DWORD, DWORD, DWORD, LPCVOID);
using GetItemProc = BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD);

bool IsWindowsNt() {
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the size is filled in first; a failure counts as not Windows NT and
  // so leads to local mode.
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The data type the spooler reports for the job (GetJob level 2), empty when it cannot be had;
// *unavailable tells that the printer's server could not be reached.
std::string JobDatatype(const char* printer, DWORD job, bool* unavailable) {
  *unavailable = false;
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer, &handle, nullptr)) {
    *unavailable = GetLastError() == static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE);
    return {};
  }
  std::string datatype;
  DWORD needed = 0;
  // This call is expected to fail for want of a buffer while reporting the size needed. Only the
  // error for an unreachable server is passed on.
  if (!GetJobA(handle, job, 2, nullptr, 0, &needed))
    *unavailable = GetLastError() == static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE);
  // Fewer bytes than the fixed structure could not be copied below, so the data type then stays
  // empty.
  if (needed >= sizeof(JOB_INFO_2A)) {
    std::vector<BYTE> buffer(needed);
    if (GetJobA(handle, job, 2, buffer.data(), needed, &needed)) {
      JOB_INFO_2A info;
      std::memcpy(&info, buffer.data(), sizeof info);
      // pDatatype points into buffer, so the text is copied into the string before the buffer goes
      // out of scope.
      if (info.pDatatype) datatype = info.pDatatype;
    }
  }
  ClosePrinter(handle);
  return datatype;
}

// Gives the folder with its closing separator, so that a file name can be appended:
// "c:\print\a.dll" gives "c:\print\". Without a module, or when the path cannot be had whole, the
// result is empty and Load uses the bare library name.
std::string ModuleFolder() {
  HMODULE module = g_link_module.load();
  if (!module) return {};
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // A path that does not fit is cut and reported with the full buffer size, which is why a length
  // equal to the size is refused.
  if (length == 0 || length >= sizeof path) return {};
  std::string text(path, length);
  auto slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace

// To be set before a local Load, which takes the folder from it.
void SetProgressLinkModule(HMODULE module) { g_link_module = module; }

void ProgressTrace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Opened and closed for each line, with sharing, so that several threads or processes can add to
  // the trace. When it cannot be opened, the line is dropped without an error.
  HANDLE file = CreateFileA("c:\\qnma_lib.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  std::string text = std::string(line) + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

CProgressLink::~CProgressLink() {
  // The order matters: closing the reader needs the mode and the library, which Unload resets, and
  // the remote Unload needs the context and the binding. m_reader is set in remote mode only, so a
  // local reader must be closed by the caller.
  if (m_reader) PgCloseReader(m_reader);
  if (m_mode != -1 && m_library) Unload(m_library);
  // Releases the client's side of a context that the server did not close, for instance after a
  // failed remote Unload.
  if (m_context) RpcSsDestroyClientContext(&m_context);
  delete m_binding;
}

std::uintptr_t CProgressLink::Load(const char* library, const char* printer, DWORD job) {
  std::string server, name;
  bool remote_printer = IsWindowsNt() && printer && SplitRemotePrinterName(printer, server, name);
  bool unavailable = false;
  // The spooler is asked only for a printer name that splits into server and printer. A type such
  // as "NT EMF 1.008" then selects remote mode, while "RAW" stays local.
  std::string datatype = remote_printer ? JobDatatype(printer, job, &unavailable) : std::string();
  if (unavailable) {
    // The local channel cannot see a server's jobs: a server that cannot be reached fails the load.
    ProgressTrace("ServerName=%s unavailable\n", server.c_str());
    return 0;
  }
  if (remote_printer && datatype.find("EMF") != std::string::npos) {
    m_mode = 1;
    std::string endpoint = std::string("\\pipe\\") + kIvgPmRpcPipeName;
    ProgressTrace("WinNT Point&Print Service.\n");
    ProgressTrace("ServerName=%s, Pipe=%s\n", server.c_str(), endpoint.c_str());
    m_binding = new CRpcBinding(server.c_str(), "ncacn_np", endpoint.c_str());
    ProgressTrace("m_lpRpcClient = 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_binding)));
    if (!m_binding->IsBound()) {
      delete m_binding;
      m_binding = nullptr;
      // Back to not loaded, so that later Pg calls and the destructor do not treat the link as
      // remote.
      m_mode = -1;
      return 0;
    }
    std::int32_t result = 0;
    // Fills m_context, which every later remote call passes along. The binding must exist by now,
    // since its constructor sets the interface's implicit handle.
    if (IvgPmRpc_PgOpenLibrary(&m_context, library, &result) != RPC_S_OK) result = 0;
    ProgressTrace("Load : %s = 0x%x [m_lpQNMA_Param = 0x%llx]\n", library, static_cast<unsigned>(result),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_context)));
    // No fall-back to the local mode: the job is rendered on the server.
    m_library = static_cast<std::uint32_t>(result);
    return m_library;
  }
  m_mode = 0;
  ProgressTrace("Local Print Service.\n");
  std::string path = ModuleFolder() + (library ? library : "");
  // If this fails, m_mode stays 0 and m_library is 0; Ordinal then finds no entry and the Pg calls
  // return 0.
  m_library = reinterpret_cast<std::uintptr_t>(LoadLibraryA(path.c_str()));
  return m_library;
}

int CProgressLink::Unload(std::uintptr_t loaded) {
  if (m_mode == 0) {
    // Only local mode uses the argument, which must be the value Load returned; in remote mode the
    // context tells the server what to close.
    if (loaded) FreeLibrary(reinterpret_cast<HMODULE>(loaded));
    m_library = 0;
    m_mode = -1;
    return 1;
  }
  if (m_mode == 1) {
    std::int32_t result = 0;
    if (IvgPmRpc_PgCloseLibrary(&m_context, &result) != RPC_S_OK) result = 0;
    // Mode, library and binding are left untouched, so that Unload can be tried again, at the
    // latest by the destructor.
    if (result != 1) return result;
    if (m_binding) m_binding->Free();
    delete m_binding;
    m_binding = nullptr;
    m_library = 0;
    // Also keeps the destructor from unloading a second time.
    m_mode = -1;
    return 1;
  }
  return 0;
}

FARPROC CProgressLink::Ordinal(WORD ordinal) const {
  if (m_mode != 0 || !m_library) return nullptr;
  // The ordinal travels in place of a name pointer. Callers must check for null, which also stands
  // for an ordinal the library does not export.
  return GetProcAddress(reinterpret_cast<HMODULE>(m_library), MAKEINTRESOURCEA(ordinal));
}

// Shared by the three remote calls that take only a job. A failed remote call looks like a plain
// 0, so PgJobAlive then reports the job as gone and the watcher stops following it.
std::int32_t CProgressLink::CallWithJob(unsigned procedure, DWORD job) {
  std::int32_t result = 0;
  if (IvgPmRpc_CallWithJob(procedure, &m_context, static_cast<std::int32_t>(job), &result) != RPC_S_OK) return 0;
  return result;
}

DWORD CProgressLink::PgOpenReader(LPCSTR printer, LPCSTR port, DWORD kind, LPCSTR data) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<OpenReaderProc>(Ordinal(3));
    return entry ? entry(printer, port, kind, data) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  std::string remote_printer = RemotePrinterPart(printer ? printer : "");
  std::uint32_t size = data ? static_cast<std::uint32_t>(std::strlen(data)) : 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // Empty data is replaced by the placeholder block with its own size, so the remote call never
  // gets a null pointer or a length of 0. The watcher passes no data and takes this path.
  if (size == 0) {
    bytes = reinterpret_cast<const std::uint8_t*>(kPlaceholderBytes);
    size = kPlaceholderSize;
  }
  std::int32_t result = 0;
  if (IvgPmRpc_PgOpenReader(&m_context, remote_printer.c_str(), port ? port : "", static_cast<std::int32_t>(kind), size,
                            bytes, &result) != RPC_S_OK)
    return 0;
  // Remembered so that the destructor can close a reader the caller left open.
  if (result) m_reader = static_cast<DWORD>(result);
  return static_cast<DWORD>(result);
}

BOOL CProgressLink::PgCloseReader(DWORD reader) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<ReaderProc>(Ordinal(4));
    return entry ? entry(reader) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  std::int32_t result = 0;
  if (IvgPmRpc_CallContextOnly(kPgCloseReader, &m_context, &result) != RPC_S_OK) return 0;
  // Forgotten only when the server confirms with 1; otherwise the destructor tries once more.
  if (result == 1) m_reader = 0;
  return result;
}

BOOL CProgressLink::PgHasJobs(DWORD reader) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<ReaderProc>(Ordinal(5));
    return entry ? entry(reader) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  std::int32_t result = 0;
  // A failed call reads as no jobs, which ends the watcher's inner loop instead of leaving it
  // spinning.
  return IvgPmRpc_CallContextOnly(kPgHasJobs, &m_context, &result) == RPC_S_OK ? result : 0;
}

DWORD CProgressLink::PgNextJob(DWORD reader) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<NextJobProc>(Ordinal(102));
    return entry ? entry(reader) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  std::int32_t result = 0;
  return IvgPmRpc_CallContextOnly(kPgNextJob, &m_context, &result) == RPC_S_OK ? static_cast<DWORD>(result) : 0;
}

BOOL CProgressLink::PgJobAlive(DWORD reader, DWORD job) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<ReaderJobProc>(Ordinal(103));
    return entry ? entry(reader, job) : 0;
  }
  return m_mode == 1 && m_library ? CallWithJob(kPgJobAlive, job) : 0;
}

BOOL CProgressLink::PgSetItem(DWORD reader, DWORD job, DWORD item, LPCVOID data) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<SetItemProc>(Ordinal(200));
    return entry ? entry(reader, job, item, data) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  // The caller gives no length, so for the remote call it is worked out from the item number and
  // the data.
  std::uint32_t size = RemoteItemLength(item, data);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (size == 0) {
    bytes = reinterpret_cast<const std::uint8_t*>(kPlaceholderBytes);
    size = kPlaceholderSize;
  }
  std::int32_t result = 0;
  if (IvgPmRpc_PgSetItem(&m_context, static_cast<std::int32_t>(job), static_cast<std::int32_t>(item), size, bytes,
                         &result) != RPC_S_OK)
    return 0;
  return result;
}

BOOL CProgressLink::PgGetItem(DWORD reader, DWORD job, DWORD item, LPVOID buffer, DWORD size, LPDWORD size_out) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<GetItemProc>(Ordinal(202));
    return entry ? entry(reader, job, item, buffer, size, size_out) : 0;
  }
  if (m_mode != 1 || !m_library) return 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint8_t placeholder[kPlaceholderSize];
  // A call without a buffer still needs somewhere for the bytes to go. They land in the local
  // array and are discarded, and the caller gets only the result and the size, as in the first
  // call of ReadDocumentName.
  if (!bytes || size == 0) {
    std::memcpy(placeholder, kPlaceholderBytes, kPlaceholderSize);
    bytes = placeholder;
    size = kPlaceholderSize;
  }
  // *size_out is read as well as written, so it must be initialised before the call; it stays
  // unchanged when the remote call fails.
  std::int32_t item_size = size_out ? static_cast<std::int32_t>(*size_out) : 0;
  std::int32_t result = 0;
  if (IvgPmRpc_PgGetItem(&m_context, static_cast<std::int32_t>(job), static_cast<std::int32_t>(item), size, bytes,
                         &item_size, &result) != RPC_S_OK)
    return 0;
  if (size_out) *size_out = static_cast<DWORD>(item_size);
  return result;
}

BOOL CProgressLink::PgBeginJob(DWORD reader, DWORD job) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<ReaderJobProc>(Ordinal(300));
    return entry ? entry(reader, job) : 0;
  }
  return m_mode == 1 && m_library ? CallWithJob(kPgBeginJob, job) : 0;
}

BOOL CProgressLink::PgEndJob(DWORD reader, DWORD job) {
  if (m_mode == 0) {
    auto entry = platform::EntryAs<ReaderJobProc>(Ordinal(301));
    return entry ? entry(reader, job) : 0;
  }
  return m_mode == 1 && m_library ? CallWithJob(kPgEndJob, job) : 0;
}
