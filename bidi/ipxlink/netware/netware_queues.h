// NetWare print queues: the print server (name and port) that serves a queue,
// asked of the NetWare client the machine has. A 32-bit client answers
// through nwhelper; otherwise the 16-bit helper program is run. The last
// answer is kept, so a queue asked again is answered without the helpers.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/netware/netware.h"
#include "common/tracekit/tracekit.h"
#include "netware/client_type.h"
#include "platform/win_types.h"

namespace ipxlink {

// The folder of a loaded module as a Windows path ("C:\KLAPI" for
// "C:\KLAPI\ipxlink.DLL"); "" when the module's name cannot be had.
std::string FolderOfModule(HMODULE module);

class NetWareQueues {
 public:
  // helper_folder: the Windows path of the provider's own folder, which holds
  // nw16helper and the files exchanged with it; nw16helper_timeout_ms: how
  // long one run of nw16helper may take.
  NetWareQueues(std::string helper_folder, DWORD nw16helper_timeout_ms);
  ~NetWareQueues();
  NetWareQueues(const NetWareQueues&) = delete;
  NetWareQueues& operator=(const NetWareQueues&) = delete;

  // The client type, probed on the first call; for a 32-bit client, loads
  // nwhelper and resolves its entries while it is not loaded.
  NetWareClientType LoadNwHelper();

  // 0 with the print server's name and port of the queue, else non-zero.
  int GetLinkedPrintServer(const char* queue_path, std::string& server_name, std::uint32_t& port);

  // Frees nwhelper (unloading).
  void FreeNwHelper();
  // Deletes PSQUE.DAT, PSSAP.DAT and PARAM16B from the helper folder (unloading).
  void DeleteHelperFiles() const;

 private:
  NetWareClientType LoadNwHelperLocked();
  int AskNwHelper(const char* queue_path, std::string& server_name, std::uint32_t& port) const;

  const std::string helper_folder_;
  const DWORD nw16helper_timeout_ms_;
  tracekit::TraceBinding trace_;
  // Serialises the client probe, the cache and the runs of nw16helper, which
  // share the parameter and answer files.
  std::mutex helper_lock_;
  std::optional<NetWareClientType> client_type_;
  HMODULE nwhelper_ = nullptr;
  GetLinkedPrintServerFunction get_linked_print_server_ = nullptr;
  EnumSapInfoFunction enum_sap_info_ = nullptr;
  struct CachedAnswer {
    std::string queue_path;
    std::string server_name;
    std::uint32_t port = 0;
  };
  std::optional<CachedAnswer> cache_;
};

}  // namespace ipxlink
