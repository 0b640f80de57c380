// The provider's application object: its settings, the IPX socket and the
// RIP and SAP client (both on the loading thread), the device table, the
// pending requests of the provider channel, the NetWare queues and the
// discoveries, behind the nine operations of the provider table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytes/binary_data.h"
#include "common/tracekit/tracekit.h"
#include "devices/device_table.h"
#include "discovery/discv_thread.h"
#include "ipx/ipx_socket.h"
#include "netware/netware_queues.h"
#include "platform/framework/app.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/sync_objects.h"
#include "provider/ipxlink.h"
#include "provider/provider_settings.h"
#include "ripsap/rip_sap_manager.h"

namespace ipxlink {

constexpr UINT kStringWinsockFailed = 101;
constexpr std::uint32_t kReservedDiscoveryId = 0x7FFFFFFF;

struct PendingRequest {
  std::uint32_t id = 0;
  std::uint32_t kind = 0;
  std::uint32_t protocol = 0;
};

enum TargetDeviceResult : int {
  TARGDEV_RET_BAD_PATH = -1,
  TARGDEV_RET_NO_ENTRY = 0,
  TARGDEV_RET_CACHED_TIMEOUT = 1,
  TARGDEV_RET_FRESH = 2,
};

class CIpxlinkApp : public CWinApp {
 public:
  CIpxlinkApp();
  ~CIpxlinkApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  int APIGetProviderInfo(ProviderInfo** info);
  int APIGetConnectInfo(const char* path, DeviceAddress* address, ProtocolEntry* entries);
  int APIDeviceIDRequest(std::uint32_t id, const DeviceAddress* address);
  int APISend(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol, const std::uint8_t* data,
              int length);
  int APIStatusRequest(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol);
  int APIReceive(std::uint32_t* id, std::uint8_t* buffer, int* length);
  int APIReceiveCancel();
  int APIStartDiscovery(std::uint32_t id, const char* key, std::uint32_t device_type, int* result_length,
                        HANDLE event);
  int APIGetDiscoveryResult(std::uint32_t id, int* device_type, char* text);
  int APITerminateDiscovery(std::uint32_t id);

  // The ageing timer's tick (every 1000 ms on the loading thread).
  void OnAgeingTick();

  const ProviderSettings& settings() const { return settings_; }
  DeviceTable& devices() { return devices_; }
  IPXSocket* socket() { return socket_.get(); }
  std::uint32_t provider_channel() const { return channel_; }
  // Bound in InitInstance: the trace library cannot be loaded while this one is.
  const tracekit::TraceBinding& trace() const { return *trace_; }

 private:
  int FindTargetDevice(const char* path, DeviceEntry* found, std::string* key);
  void RunDiscoveryToEnd(const std::string& key);
  int QueueProviderRequest(std::uint32_t id, const DeviceAddress* address, int kind, std::uint32_t protocol,
                           const std::uint8_t* data, int length);
  // Drops the threads of discoveries that ended; when unloading, asks each to
  // quit and waits (bounded) until it is done with its discovery.
  void ReapDiscoveryThreads(bool all);

  ProviderSettings settings_;
  ProviderInfo info_{};
  std::unique_ptr<IPXSocket> socket_;
  std::unique_ptr<RipSapManager> ripsap_;
  std::uint32_t channel_ = 0;
  bool channel_open_ = false;
  DeviceTable devices_;
  std::unique_ptr<NetWareQueues> netware_;
  CEvent cancel_event_{FALSE, TRUE};
  CCriticalSection pending_lock_;
  CCriticalSection discovery_lock_;
  std::unordered_map<std::uint32_t, PendingRequest> pending_;
  UINT_PTR timer_id_ = 0;
  bool winsock_started_ = false;
  std::vector<DiscvThreadPtr> discovery_threads_;
  // The reply that did not fit the caller's buffer, returned by the next receive.
  BinaryData kept_reply_;
  PendingRequest kept_request_;
  bool kept_ = false;
  std::unique_ptr<tracekit::TraceBinding> trace_;
};

// The module's application object (the library's one instance).
CIpxlinkApp& TheIpxlinkApp();
// Writes the nine operations into a provider table.
void FillOperations(ProviderInfo& info);

}  // namespace ipxlink
