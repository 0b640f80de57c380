/*
 * Resolves a queue path in stages: the one cached answer, then nwhelper if the 32-bit client was
 * detected, else a run of the 16-bit helper. A failure of nwhelper is final, with no fallback to
 * the 16-bit helper. Lookups hold helper_lock_ from the cache check to the end, so a second caller
 * may wait as long as a whole helper run. Only successes are cached.
 */
#include "netware/netware_queues.h"

#include <cstring>

#include "netware/helper_files.h"
#include "netware/nw16helper_run.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace ipxlink {
namespace {

constexpr int kTraceLevel = 128;

}  // namespace

std::string FolderOfModule(HMODULE module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // On truncation GetModuleFileNameA returns the buffer size, so a length of MAX_PATH means a
  // cut-off path, which is refused.
  if (length == 0 || length >= sizeof path) return "";
  const std::string file(path, length);
  const std::size_t separator = file.find_last_of('\\');
  // The separator is left off because code that builds on the folder adds its own backslash.
  return separator == std::string::npos ? "" : file.substr(0, separator);
}

NetWareQueues::NetWareQueues(std::string helper_folder, DWORD nw16helper_timeout_ms)
    : helper_folder_(std::move(helper_folder)), nw16helper_timeout_ms_(nw16helper_timeout_ms) {}

NetWareQueues::~NetWareQueues() { FreeNwHelper(); }

NetWareClientType NetWareQueues::LoadNwHelper() {
  const std::lock_guard<std::mutex> hold(helper_lock_);
  return LoadNwHelperLocked();
}

// Needs helper_lock_ held. The mutex is not recursive, so GetLinkedPrintServer, which already
// holds it, has to come here and not to LoadNwHelper.
NetWareClientType NetWareQueues::LoadNwHelperLocked() {
  if (!client_type_) client_type_ = DetectNetWareClientType();
  // The client type is probed once and kept, but a failed load leaves nwhelper_ null, so the next
  // call tries to load again.
  if (*client_type_ == kNetWare32BitClient && !nwhelper_) {
    nwhelper_ = LoadLibraryA(netware::kHelperLibraryName);
    if (!nwhelper_) {
      KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "failed to load Nwhelper.dll. lasterror=%d\n",
              static_cast<int>(GetLastError()));
    } else {
      get_linked_print_server_ =
          platform::EntryAs<GetLinkedPrintServerFunction>(GetProcAddress(nwhelper_, "GetLinkedPrintServer"));
      if (!get_linked_print_server_)
        KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "failed to GetProcAddress. lasterror=%d\n",
                static_cast<int>(GetLastError()));
      enum_sap_info_ = platform::EntryAs<EnumSapInfoFunction>(GetProcAddress(nwhelper_, "EnumSapInfo"));
      if (!enum_sap_info_)
        KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "failed to GetProcAddress. lasterror=%d\n",
                static_cast<int>(GetLastError()));
    }
  }
  return *client_type_;
}

// Relies on the caller holding helper_lock_. server_name and port are written only when the answer
// is 0; -1 is also the result when the library or its entry is absent.
int NetWareQueues::AskNwHelper(const char* queue_path, std::string& server_name, std::uint32_t& port) const {
  if (!nwhelper_ || !get_linked_print_server_) return -1;
  char name[netware::kServerNameSize] = {};
  std::uint32_t found_port = 0;
  const int result = get_linked_print_server_(queue_path, name, &found_port);
  if (result != 0) return result;
  // A name that fills the buffer has no NUL: it ends with the buffer.
  server_name.assign(name, strnlen(name, sizeof name));
  port = found_port;
  return 0;
}

int NetWareQueues::GetLinkedPrintServer(const char* queue_path, std::string& server_name, std::uint32_t& port) {
  if (!queue_path) return -1;
  KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "BEGIN CIpxlinkApp::GetLinkedPrintServer( %s )", queue_path);
  const std::lock_guard<std::mutex> hold(helper_lock_);
  // The match is exact: the same queue in other letter case is asked anew and, if answered,
  // replaces the entry.
  if (cache_ && cache_->queue_path == queue_path) {
    server_name = cache_->server_name;
    port = cache_->port;
    KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "END CIpxlinkApp::GetLinkedPrintServer( PS=%s, Port=%u )",
            server_name.c_str(), static_cast<unsigned>(port));
    return 0;
  }
  int result = -1;
  if (LoadNwHelperLocked() == kNetWare32BitClient) {
    result = AskNwHelper(queue_path, server_name, port);
  } else if (auto answer = RunNw16Helper(helper_folder_, queue_path, nw16helper_timeout_ms_)) {
    server_name = answer->server_name;
    port = answer->port;
    result = 0;
  }
  if (result != 0) {
    KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "END CIpxlinkApp::GetLinkedPrintServer() = error:%d", result);
    return result;
  }
  KLTRACE(trace_, kTraceLevel, "IpxlinkApp", "END CIpxlinkApp::GetLinkedPrintServer( PS=%s, Port=%u )",
          server_name.c_str(), static_cast<unsigned>(port));
  cache_ = CachedAnswer{queue_path, server_name, port};
  return 0;
}

// The entry pointers are cleared with the library, as they would point into unloaded code.
// client_type_ and cache_ stay, so the cached queue is still answered, and another one loads
// nwhelper again without a new probe.
void NetWareQueues::FreeNwHelper() {
  const std::lock_guard<std::mutex> hold(helper_lock_);
  if (nwhelper_) FreeLibrary(nwhelper_);
  nwhelper_ = nullptr;
  get_linked_print_server_ = nullptr;
  enum_sap_info_ = nullptr;
}

void NetWareQueues::DeleteHelperFiles() const {
  // A file that is not there only makes its own DeleteFileA fail; the loop goes on to the next.
  for (const char* name : {kAnswerFileName, kSapFileName, kParameterFileName})
    DeleteFileA((helper_folder_ + "\\" + name).c_str());
}

}  // namespace ipxlink
