// The nine operations of the provider table. The table holds plain entry
// points, so each finds the module's one application object and asks it.
#include "platform/framework/module_state.h"
#include "provider/ipxlink_app.h"

namespace ipxlink {
namespace {

// These functions are local to the file and reach the host as pointers in the table. Argument
// checks and locking are left to the application object's methods.
int KLPGetConnectInfo(const char* path, DeviceAddress* address, ProtocolEntry* entries) {
  return TheIpxlinkApp().APIGetConnectInfo(path, address, entries);
}
int KLPDeviceIDRequest(std::uint32_t id, const DeviceAddress* address) {
  return TheIpxlinkApp().APIDeviceIDRequest(id, address);
}
int KLPSend(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol, const std::uint8_t* data,
            int length) {
  return TheIpxlinkApp().APISend(id, address, protocol, data, length);
}
int KLPStatusRequest(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol) {
  return TheIpxlinkApp().APIStatusRequest(id, address, protocol);
}
int KLPReceive(std::uint32_t* id, std::uint8_t* buffer, int* length) {
  return TheIpxlinkApp().APIReceive(id, buffer, length);
}
int KLPReceiveCancel() { return TheIpxlinkApp().APIReceiveCancel(); }
// The ID given here is the one that the next two operations use to name the discovery.
int KLPStartDiscovery(std::uint32_t id, const char* key, std::uint32_t device_type, int* result_length,
                      HANDLE event) {
  return TheIpxlinkApp().APIStartDiscovery(id, key, device_type, result_length, event);
}
int KLPGetDiscoveryResult(std::uint32_t id, int* device_type, char* text) {
  return TheIpxlinkApp().APIGetDiscoveryResult(id, device_type, text);
}
int KLPTerminateDiscovery(std::uint32_t id) { return TheIpxlinkApp().APITerminateDiscovery(id); }

}  // namespace

// The cast is unchecked: it holds because the application object this module defines is a
// CIpxlinkApp. The object must exist before any operation or timer tick runs.
CIpxlinkApp& TheIpxlinkApp() { return *static_cast<CIpxlinkApp*>(AfxGetApp()); }

// Called from the application object's constructor, so it may store function addresses but must
// not call TheIpxlinkApp. An operation added here also needs the count set in that constructor
// raised.
void FillOperations(ProviderInfo& info) {
  info.get_connect_info = KLPGetConnectInfo;
  info.device_id_request = KLPDeviceIDRequest;
  info.send = KLPSend;
  info.status_request = KLPStatusRequest;
  info.receive = KLPReceive;
  info.receive_cancel = KLPReceiveCancel;
  info.start_discovery = KLPStartDiscovery;
  info.get_discovery_result = KLPGetDiscoveryResult;
  info.terminate_discovery = KLPTerminateDiscovery;
}

}  // namespace ipxlink
