// The library's export and the provider table's nine operations, all
// answered by the one application object.
#include "platform/exports.h"
#include "provider/ipxlink_app.h"

namespace ipxlink {
namespace {

CIpxlinkApp the_app;

int KLPGetConnectInfo(const char* path, DeviceAddress* address, ProtocolEntry* entries) {
  return the_app.APIGetConnectInfo(path, address, entries);
}
int KLPDeviceIDRequest(std::uint32_t id, const DeviceAddress* address) {
  return the_app.APIDeviceIDRequest(id, address);
}
int KLPSend(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol, const std::uint8_t* data,
            int length) {
  return the_app.APISend(id, address, protocol, data, length);
}
int KLPStatusRequest(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol) {
  return the_app.APIStatusRequest(id, address, protocol);
}
int KLPReceive(std::uint32_t* id, std::uint8_t* buffer, int* length) { return the_app.APIReceive(id, buffer, length); }
int KLPReceiveCancel() { return the_app.APIReceiveCancel(); }
int KLPStartDiscovery(std::uint32_t id, const char* key, std::uint32_t device_type, int* result_length,
                      HANDLE event) {
  return the_app.APIStartDiscovery(id, key, device_type, result_length, event);
}
int KLPGetDiscoveryResult(std::uint32_t id, int* device_type, char* text) {
  return the_app.APIGetDiscoveryResult(id, device_type, text);
}
int KLPTerminateDiscovery(std::uint32_t id) { return the_app.APITerminateDiscovery(id); }

}  // namespace

CIpxlinkApp& TheIpxlinkApp() { return the_app; }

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

extern "C" int KLPGetProviderInfo(ipxlink::ProviderInfo** info) {
  return ipxlink::TheIpxlinkApp().APIGetProviderInfo(info);
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, KLPGetProviderInfo));
PLATFORM_DLL_MAIN(AfxDllMain)
