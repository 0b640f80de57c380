// The discovery that finds the maker's printers on IPX networks. Its first
// turn probes every keyed address over RIRO and SNMP and takes the print
// servers of the keyed networks from the SAP cache; each reply (one per
// turn) leads to further requests on the discovery's own channel until the
// interfaces (device type 0) and their printers (type 1) are known. Devices
// go to the discovery's own table and, once complete, to the provider's;
// printers become results. It ends when its channel has nothing outstanding.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "devices/device_table.h"
#include "discovery/discovery.h"
#include "ipxdiscv/discovery_key.h"
#include "provider/provider_settings.h"

namespace ipxlink {

class IPXSocket;
class RipSapManager;

class IPXDiscv : public Discovery {
 public:
  // A walk of one interface's table stops after this many rows.
  static constexpr int kMaxWalkRows = 255;

  // socket, client and provider_table may be null (nothing is sent, the SAP
  // cache is empty, nothing is recorded beyond the discovery).
  IPXDiscv(IPXSocket* socket, RipSapManager* client, DeviceTable* provider_table, const ProviderSettings* settings);
  ~IPXDiscv() override;

  BOOL ParseKey(const char* key) override;
  void Start() override;
  BOOL Turn(int argument) override;
  void Stop() override;

  void OnReply(std::uint32_t request_id, std::uint32_t status, const BinaryData& source, const BinaryData& data);
  void AddToResult(const DeviceEntry& entry);

  const ProviderSettings& settings() const { return settings_; }
  const std::vector<DiscoveryKey>& keys() const { return keys_; }
  DeviceTable& found_devices() { return found_; }
  // The requests that would have gone out (kept when there is no socket, for tests).
  struct SentStep {
    std::uint32_t code;
    BinaryData destination;
    BinaryData packet;
  };
  const std::vector<SentStep>& unsent_steps() const { return unsent_; }

 private:
  void FirstTurn();
  void SearchSapCache(const DiscoveryKey& key);
  void SendStep(std::uint32_t code, const BinaryData& address, int port);
  const DiscoveryKey* FindKey(const BinaryData& address);
  void QueryPortStatus(std::uint32_t code, const BinaryData& address);
  void ProbeQnsnPorts(const BinaryData& address);
  void Done(DeviceEntry& entry);
  void OnRiroProbe(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnRiroStatus(std::uint32_t status, const NodeAddress& node, const BinaryData& data);
  void OnSnmpProbe(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnMakerInfo(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnServerInfo(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnPrinterWalk(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnPortWalk(std::uint32_t status, const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnQnpcAddress(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnQnpcPorts(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnQnpcNetware(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnQnpcPrintServer(const NodeAddress& node, const BinaryData& source, const BinaryData& data);
  void OnPortStatus(std::uint32_t status, const NodeAddress& node, const BinaryData& data);
  // Counts a walked row of the node; false once the node has had its rows.
  bool CountWalkRow(const NodeAddress& node);

  ProviderSettings settings_;
  IPXSocket* socket_;
  std::uint32_t channel_ = 0;
  RipSapManager* client_;
  std::vector<DiscoveryKey> keys_;
  DeviceTable found_;
  DeviceTable* provider_table_;
  std::map<NodeAddress, int> walk_rows_;
  std::vector<SentStep> unsent_;
};

}  // namespace ipxlink
