/*
 * Runs an IPX discovery as a chain of requests and replies, moved on by turns. The first turn
 * sends the probes for each key and takes further devices from the SAP cache; each later turn
 * fetches a reply from the socket's channel, and OnReply hands it by step code to a handler that
 * updates the device and sends the next step. The handlers share found_, where a device is looked
 * up by the node bytes of the sender's address, so an entry is added before the request whose
 * reply needs it. Finished entries go through Done and AddToResult. ParseKey has to come before
 * the first turn, which reads its keys, and Start before any send over a socket, because it opens
 * the channel.
 */
#include "ipxdiscv/ipx_discv.h"

#include <cstdio>
#include <list>
#include <string>

#include "codecs/qnpc_codec.h"
#include "codecs/riro_codec.h"
#include "codecs/snmp_codec.h"
#include "devices/process_clock.h"
#include "devices/protocol_ids.h"
#include "ipx/ipx_socket.h"
#include "ipxdiscv/discovery_steps.h"
#include "outside/tracekit/tracekit.h"
#include "ripsap/rip_sap_manager.h"

namespace ipxlink {
namespace {

constexpr std::uint16_t kFoundFlags = 0x8003;
constexpr std::uint16_t kAnsweringFlags = 0x8007;
constexpr int kRequestKindStatus = 17;
constexpr int kSnmpKindPrinterStatus = 18;

// An IPX address holds the network in bytes 0 to 3 and the node in bytes 4 to 9. Missing bytes of
// a short address stay 0 in the result.
NodeAddress NodeOf(const BinaryData& address) {
  NodeAddress node{};
  for (int i = 0; i < 6 && 4 + i < address.length(); ++i) node[static_cast<std::size_t>(i)] = address[4 + i];
  return node;
}

std::string LastFour(const std::string& text) { return text.size() <= 4 ? text : text.substr(text.size() - 4); }

std::string FirstFour(const std::string& text) { return text.substr(0, 4); }

// The suffix has to be exactly four characters long, because it is compared with the last four as
// a whole.
bool EndsIn(const std::string& text, const char* suffix) { return text.size() >= 4 && LastFour(text) == suffix; }

std::string Printable(const BinaryData& data) { return data.PrintableText(0); }

// Text beyond 127 characters is cut. The calls here format numbers only; names and descriptions
// from devices are joined on as strings, so their length does not matter.
std::string Format(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Mode 3, name "PS1" and port 0 give "[NW=03, PS=PS1, Port=0]".
std::string NetwareText(const DeviceEntry& entry) {
  return "[NW=" + Format("%02X", entry.netware_mode) + ", PS=" + std::string(entry.print_server_name()) +
         ", Port=" + Format("%u", entry.print_server_port) + "]";
}

// One value read from a reply. The index is the table row or port it belongs to, the payload its
// bytes and the number its numeric value; callers look at found before they use the others.
struct Item {
  bool found = false;
  std::uint32_t index = 0;
  std::uint32_t number = 0;
  BinaryData payload;
  std::string text() const { return Printable(payload); }
};

Item SnmpItem(const BinaryData& data, int kind) {
  Item item;
  item.found = ParseSnmpReply(data, kind, &item.index, item.payload, &item.number);
  return item;
}

Item QnpcItem(const BinaryData& data, int kind) {
  Item item;
  item.found = ParseQnpcReply(data, kind, &item.index, item.payload, &item.number);
  return item;
}

Item RiroItem(const BinaryData& data, int kind) {
  Item item;
  item.found = ParseRiroReply(data, kind, &item.index, item.payload, &item.number);
  return item;
}

// Anything but exactly four bytes leaves the address of the entry as it was.
void SetIpAddress(DeviceEntry& entry, const Item& item) {
  if (!item.found || item.payload.length() != 4) return;
  for (int i = 0; i < 4; ++i) entry.ip_address[static_cast<std::size_t>(i)] = item.payload[i];
}

// Ten bytes are network and node. A socket number behind them is left out, since SendStep appends
// the one that fits the protocol.
void SetIpxAddress(DeviceEntry& entry, const BinaryData& address) {
  for (int i = 0; i < 10 && i < address.length(); ++i) entry.ipx_address[static_cast<std::size_t>(i)] = address[i];
}

BinaryData IpxAddressBytes(const DeviceEntry& entry) {
  return BinaryData(entry.ipx_address.data(), static_cast<int>(entry.ipx_address.size()));
}

// HardV or FirmV text from a two-byte version number; empty when missing.
std::string VersionText(const char* name, const Item& item) {
  if (!item.found) return "";
  // The high byte comes first: 0x0412 under the name FirmV gives "(FirmV:04.12)".
  return "(" + std::string(name) + ":" + Format("%02X.%02X", (item.number >> 8) & 0xFF, item.number & 0xFF) + ")";
}

// The maker's NetWare objects: mode flags, then the print server by bit 0.
void ReadSnmpNetware(DeviceEntry& entry, const BinaryData& data) {
  const Item mode = SnmpItem(data, 12);
  // When the reply has no mode, the mode already in the entry decides which name is read.
  if (mode.found) entry.netware_mode = mode.number;
  if (entry.netware_mode & 1) {
    const Item name = SnmpItem(data, 14);
    if (name.found) entry.SetPrintServerName(name.text());
    const Item port = SnmpItem(data, 15);
    if (port.found) entry.print_server_port = port.number;
  } else {
    const Item name = SnmpItem(data, 13);
    if (name.found) entry.SetPrintServerName(name.text());
    entry.print_server_port = 0;
  }
}

}  // namespace

IPXDiscv::IPXDiscv(IPXSocket* socket, RipSapManager* client, DeviceTable* provider_table,
                   const ProviderSettings* settings)
    : socket_(socket), client_(client), provider_table_(provider_table) {
  // The settings are copied, so what a key changes holds for this discovery and leaves the
  // provider's own settings alone.
  if (settings) {
    settings_ = *settings;
  } else {
    settings_.ucast_retry = 3;
    settings_.ucast_timeout = 1000;
    settings_.bcast_retry = 1;
    settings_.bcast_timeout = 1500;
    settings_.iw_version = 4.2;
    settings_.enable_snmp = settings_.enable_qnsn = settings_.enable_qnpc = settings_.enable_riro = 1;
  }
}

IPXDiscv::~IPXDiscv() {
  if (id() != 0) End();
  Stop();
}

// A null key counts as an empty one and is rejected. Without a client, a "Hops" item is accepted
// but adds no network. After FALSE, settings_ and keys_ still hold what the items before the bad
// one gave.
BOOL IPXDiscv::ParseKey(const char* key) {
  NetworksWithin networks = [this](int hops) {
    std::vector<std::array<std::uint8_t, 4>> out;
    if (!client_) return out;
    std::list<RouteEntry> routes;
    client_->GetNetworksWithin(routes, hops);
    for (const RouteEntry& route : routes) out.push_back(route.network);
    return out;
  };
  return ParseDiscoveryKey(key ? key : "", settings_, networks, keys_) ? TRUE : FALSE;
}

void IPXDiscv::Start() {
  if (socket_) {
    // The 100 comes back as the argument of Turn and tells a notification of the socket from the
    // first turn, whose argument is 0.
    const DGNotify notify{window(), WM_DISCV_TURN, id(), 100};
    channel_ = socket_->OpenChannel(&notify);
  }
  found_.Clear();
  walk_rows_.clear();
}

// Handles at most one reply a turn and does not wait for it, as the timeout is 0. Returns TRUE
// when no request is outstanding on the channel, and also when there is no socket.
BOOL IPXDiscv::Turn(int argument) {
  if (argument == 0) {
    FirstTurn();
  } else if (argument == 100 && socket_) {
    std::uint32_t request_id = 0;
    std::uint32_t status = 0;
    BinaryData source;
    BinaryData data;
    if (socket_->WaitReply(channel_, &request_id, &status, &source, &data, 0)) OnReply(request_id, status, source, data);
  }
  // The count is taken after OnReply, so a next step queued by a handler is already in it and the
  // chain does not look finished between two steps.
  return !socket_ || socket_->CountOutstanding(channel_) == 0;
}

// Clearing the channel makes a second call harmless, for instance the one from the destructor.
void IPXDiscv::Stop() {
  if (socket_ && channel_ != 0) socket_->CloseChannel(channel_);
  channel_ = 0;
}

void IPXDiscv::FirstTurn() {
  for (const DiscoveryKey& key : std::vector<DiscoveryKey>(keys_)) {
    const BinaryData address(key.address.data(), static_cast<int>(key.address.size()));
    // RIRO and SNMP have a probe that can be sent to a whole network. QNPC has none here: its
    // steps start from a SAP entry or from a server name that ends in "QNSN".
    if (settings_.enable_riro) SendStep(DISCV_REQ_RIRO_PROBE, address, -1);
    if (settings_.enable_snmp) SendStep(DISCV_REQ_SNMP_PROBE, address, -1);
    SearchSapCache(key);
  }
}

// Enters the devices that the SAP cache already knows for this key and starts questioning each one
// directly, without a probe.
void IPXDiscv::SearchSapCache(const DiscoveryKey& key) {
  if (!client_) return;
  std::list<SapEntry> entries;
  client_->GetSapEntries(entries, 0xFFFF);
  std::array<std::uint8_t, 4> network{key.address[0], key.address[1], key.address[2], key.address[3]};
  std::string local;
  // Network 00000000 stands for the own network, but the entries are compared by number. So the
  // first eight digits of the local address replace it: "0000ABCD" becomes 00 00 AB CD. If the
  // local address cannot be had, the zeros stay and are compared as they are.
  if (network == std::array<std::uint8_t, 4>{} && socket_ && socket_->LocalAddressText(&local) && local.size() >= 8) {
    for (int i = 0; i < 4; ++i) {
      network[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(BinaryData::HexDigitValue(local[2 * i]) << 4 |
                                                                        BinaryData::HexDigitValue(local[2 * i + 1]));
    }
  }
  for (const SapEntry& sap : entries) {
    if (sap.server_type != 0x9000 && sap.server_type != 0x090B) continue;
    if (std::memcmp(sap.network, network.data(), 4) != 0) continue;
    // A network key carries the broadcast node, which equals no single device, so the node is
    // compared for interface keys alone.
    if (key.kind >= 1 && std::memcmp(sap.node, key.address.data() + 4, 6) != 0) continue;
    // The name may fill its field without a terminating null, so its length is bounded by the
    // field.
    const std::string name(sap.server_name, strnlen(sap.server_name, sizeof sap.server_name));
    // The high byte comes first: 0x40 and 0x0C give 0x400C.
    const std::uint16_t socket = static_cast<std::uint16_t>(sap.socket[0] << 8 | sap.socket[1]);
    DeviceEntry entry;
    entry.device_type = kDeviceInterface;
    entry.unit = 0;
    entry.server_name = name;
    for (int i = 0; i < 6; ++i) entry.node[static_cast<std::size_t>(i)] = sap.node[i];
    std::memcpy(entry.ipx_address.data(), sap.network, 4);
    std::memcpy(entry.ipx_address.data() + 4, sap.node, 6);
    const std::string suffix = LastFour(name);
    if (suffix == "QNPC" && settings_.enable_qnpc) {
      entry.protocols.Set(PROTOCOL_QNPC, kFoundFlags);
      // The socket from the SAP entry is kept as an attribute. SendStep looks it up in found_, so
      // the entry has to be added before the send below, or the request would go to the fallback
      // socket.
      entry.SetAttribute(PROTOCOL_QNPC, 0, &socket);
      entry.interrogation_state = DISCV_REQ_QNPC_ADDRESS;
      found_.Add(entry);
      SendStep(DISCV_REQ_QNPC_ADDRESS, IpxAddressBytes(entry), -1);
    } else if ((suffix == "QNSN" && settings_.enable_qnsn) || (suffix == "SNMP" && settings_.enable_snmp)) {
      entry.protocols.Set(PROTOCOL_SNMP, kFoundFlags);
      // SNMP uses its fixed socket here, not the one in the SAP entry; for a "QNSN" name that one
      // is stored for QNPC instead.
      entry.SetAttribute(PROTOCOL_SNMP, 0, &kSnmpDeviceSocket);
      if (suffix == "QNSN") {
        entry.label = "[Morvane2]=";
        entry.protocols.Set(PROTOCOL_QNPC, kFoundFlags);
        entry.SetAttribute(PROTOCOL_QNPC, 0, &socket);
      } else {
        entry.label = "[QN...SNMP] ";
      }
      // OnServerInfo accepts a reply only while the entry is in this state.
      entry.interrogation_state = DISCV_REQ_SNMP_SERVER_INFO;
      found_.Add(entry);
      SendStep(DISCV_REQ_SNMP_SERVER_INFO, IpxAddressBytes(entry), -1);
    }
  }
}

// Sends one step to the network and node in address, or does nothing when the address is short,
// the code is unknown, or no packet can be built. A port of 0 or more is the row to continue after
// in a walk and the port number in a port status request; -1 means none.
void IPXDiscv::SendStep(std::uint32_t code, const BinaryData& address, int port) {
  if (address.length() < 10) return;
  // Six node bytes of FF make the send a broadcast, which has its own retry count, timeout and
  // flags.
  bool broadcast = true;
  for (int i = 4; i < 10; ++i) broadcast = broadcast && address[i] == 0xFF;
  const int sends = static_cast<int>(broadcast ? settings_.bcast_retry : settings_.ucast_retry);
  const int interval = static_cast<int>(broadcast ? settings_.bcast_timeout : settings_.ucast_timeout);
  const std::uint32_t flags = broadcast ? 0x13 : 0x03;
  std::uint16_t socket = 0;
  // The class is the second hexadecimal digit of the code: 0x205 gives 2, which is QNPC.
  switch (StepProtocolClass(code)) {
    case 1: socket = kSnmpDeviceSocket; break;
    case 3: socket = kRiroDeviceSocket; break;
    case 2: {
      // The fallback serves when the device has no entry yet or its entry has no QNPC socket
      // stored.
      socket = kQnpcFallbackSocket;
      std::uint32_t value = 0;
      std::uint16_t stored = 0;
      if (DeviceEntry* entry = found_.Find(NodeOf(address), kDeviceInterface, 0, false);
          entry && entry->GetAttribute(PROTOCOL_QNPC, &value, &stored))
        socket = stored;
      break;
    }
    default: return;
  }
  // The address may be the source of a reply and carry that sender's socket, so it is cut to ten
  // bytes before the socket of this protocol is added. 0x900F is appended as 90 0F, which gives 12
  // bytes.
  BinaryData destination = address.Left(10);
  destination.AppendByte(static_cast<std::uint8_t>(socket >> 8));
  destination.AppendByte(static_cast<std::uint8_t>(socket & 0xFF));
  BinaryData packet;
  if (code == DISCV_REQ_SNMP_PRINTER_WALK || code == DISCV_REQ_SNMP_PORT_WALK) {
    const DiscoveryKey* key = FindKey(address);
    // A device that no key covers is not walked, even if it has answered.
    if (!key) return;
    if (port >= 0) packet = BuildStepPacket(code, WalkRequest::kNextRow, static_cast<std::uint32_t>(port));
    else if (key->kind == 3) packet = BuildStepPacket(code, WalkRequest::kOneRow, static_cast<std::uint32_t>(key->port));
    else packet = BuildStepPacket(code, WalkRequest::kFirstRow, 0);
  } else {
    packet = BuildStepPacket(code, WalkRequest::kFirstRow, static_cast<std::uint32_t>(port < 0 ? 0 : port));
  }
  if (packet.empty()) return;
  // Without a socket the finished requests are collected in unsent_ instead of being sent.
  if (socket_) socket_->QueueRequest(channel_, code, flags, destination, packet, sends, interval);
  else unsent_.push_back({code, destination, packet});
}

// Returns the first key that covers the address, in key order, so an earlier network key wins over
// a later interface key. The pointer leads into keys_ and holds only until that list changes.
const DiscoveryKey* IPXDiscv::FindKey(const BinaryData& address) {
  if (address.length() < 10) return nullptr;
  const BinaryData candidate = address.Left(10);
  for (const DiscoveryKey& key : keys_) {
    const BinaryData pattern(key.address.data(), static_cast<int>(key.address.size()));
    if (socket_) {
      if (socket_->MatchAddressBytes(pattern, candidate)) return &key;
      continue;
    }
    // Without a socket the own network is unknown: 00000000 matches any.
    bool node_ok = true;
    // A pattern node of all FF accepts any node; otherwise all six bytes have to agree.
    bool any_node = true;
    for (int i = 4; i < 10; ++i) any_node = any_node && pattern[i] == 0xFF;
    for (int i = 4; i < 10 && !any_node; ++i) node_ok = node_ok && pattern[i] == candidate[i];
    const bool own = pattern[0] == 0 && pattern[1] == 0 && pattern[2] == 0 && pattern[3] == 0;
    const bool network_ok = own || std::memcmp(pattern.data(), candidate.data(), 4) == 0;
    if (node_ok && network_ok) return &key;
  }
  return nullptr;
}

// The ports are gathered before the first send, so the pass through the printers is over when
// SendStep searches found_ itself.
void IPXDiscv::QueryPortStatus(std::uint32_t code, const BinaryData& address) {
  const NodeAddress node = NodeOf(address);
  std::vector<std::uint32_t> ports;
  std::int32_t unit = -1;
  while (DeviceEntry* printer = found_.NextUnit(node, kDevicePrinter, &unit)) {
    std::uint32_t value = 0;
    printer->GetAttribute(PROTOCOL_QNPC, &value, nullptr);
    ports.push_back(value);
  }
  for (std::uint32_t port : ports) SendStep(code, address, static_cast<int>(port));
}

// Moves a device whose name ends in "QNSN" from the SNMP walk on to its QNPC ports. For other
// devices it does nothing, so callers need not check the name first.
void IPXDiscv::ProbeQnsnPorts(const BinaryData& address) {
  DeviceEntry* entry = found_.Find(NodeOf(address), kDeviceInterface, 0, false);
  if (!entry || !EndsIn(entry->server_name, "QNSN")) return;
  entry->interrogation_state = DISCV_REQ_QNPC_PORTS;
  SendStep(DISCV_REQ_QNPC_PORTS, address, -1);
}

// State 0 means that no step is pending for the entry. The times are set here too, so call this
// before AddToResult hands the entry on.
void IPXDiscv::Done(DeviceEntry& entry) {
  const std::int32_t now = ProcessClockMilliseconds();
  entry.refresh_time = now;
  entry.last_use_time = now;
  entry.interrogation_state = 0;
}

// Bounds the walks of a device whose table never seems to end. The count goes up before the test,
// so a limit of 4 would allow three further rows and refuse the fourth. Both walks share one count
// per node, and Start clears it.
bool IPXDiscv::CountWalkRow(const NodeAddress& node) { return ++walk_rows_[node] < kMaxWalkRows; }

// Three handlers also get the status, because a request without an answer still has work to do
// there: a printer to finish or a walk to close. For the other steps a reply that is not an answer
// is dropped, and no further step follows from it.
void IPXDiscv::OnReply(std::uint32_t request_id, std::uint32_t status, const BinaryData& source,
                       const BinaryData& data) {
  const NodeAddress node = NodeOf(source);
  const bool answered = status == kStatusAnswered;
  switch (request_id) {
    case DISCV_REQ_RIRO_PROBE: if (answered) OnRiroProbe(node, source, data); break;
    case DISCV_REQ_RIRO_STATUS: OnRiroStatus(status, node, data); break;
    case DISCV_REQ_SNMP_PROBE: if (answered) OnSnmpProbe(node, source, data); break;
    case DISCV_REQ_SNMP_MAKER_INFO: if (answered) OnMakerInfo(node, source, data); break;
    case DISCV_REQ_SNMP_SERVER_INFO: if (answered) OnServerInfo(node, source, data); break;
    case DISCV_REQ_SNMP_PRINTER_WALK: if (answered) OnPrinterWalk(node, source, data); break;
    case DISCV_REQ_SNMP_PORT_WALK: OnPortWalk(status, node, source, data); break;
    case DISCV_REQ_QNPC_ADDRESS: if (answered) OnQnpcAddress(node, source, data); break;
    case DISCV_REQ_QNPC_PORTS: if (answered) OnQnpcPorts(node, source, data); break;
    case DISCV_REQ_QNPC_NETWARE: if (answered) OnQnpcNetware(node, source, data); break;
    case DISCV_REQ_QNPC_PRINT_SERVER: if (answered) OnQnpcPrintServer(node, source, data); break;
    case DISCV_REQ_QNPC_PORT_STATUS: OnPortStatus(status, node, data); break;
    default: break;
  }
}

void IPXDiscv::OnRiroProbe(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  // A device already known, from the SAP cache or another probe, keeps its entry; this also stops
  // a second answer to a repeated probe from entering it twice.
  if (found_.Find(node, kDeviceInterface, 0, false)) return;
  DeviceEntry entry;
  entry.node = node;
  SetIpxAddress(entry, source);
  entry.protocols.Set(PROTOCOL_RIRO, kFoundFlags);
  entry.SetAttribute(PROTOCOL_RIRO, 0, &kRiroDeviceSocket);
  SetIpAddress(entry, RiroItem(data, 8));
  if (const Item maker = RiroItem(data, 0); maker.found) entry.label = "[Stelvar]=" + maker.text();
  bool new_enough = false;
  if (const Item firmware = RiroItem(data, 6); firmware.found) {
    const std::string text = firmware.text();
    entry.label += "(FirmV:" + text + ")";
    // The last four characters are compared as a number: "01.04.30" is read from "4.30", which
    // passes a limit of 4.2.
    new_enough = DecimalNumber(LastFour(text)) >= settings_.iw_version;
  }
  if (const Item mode = RiroItem(data, 12); mode.found) entry.netware_mode = mode.number;
  if (const Item name = RiroItem(data, 13); name.found) entry.SetPrintServerName(name.text());
  if (const Item port = RiroItem(data, 15); port.found) entry.print_server_port = port.number;
  entry.label += NetwareText(entry);
  Done(entry);
  found_.Add(entry);
  AddToResult(entry);
  // The interface gets one printer, unit 1, which starts as a copy and so takes over the addresses
  // and the label built so far.
  DeviceEntry printer;
  printer.CopyFrom(entry);
  printer.device_type = kDevicePrinter;
  printer.unit = 1;
  printer.protocols.Set(PROTOCOL_RIRO, kAnsweringFlags);
  printer.SetAttribute(PROTOCOL_RIRO, 0, nullptr);
  // Firmware below the limit is not asked for its status; its printer is finished and reported at
  // once.
  if (new_enough) {
    printer.interrogation_state = DISCV_REQ_RIRO_STATUS;
    found_.Add(printer);
    SendStep(DISCV_REQ_RIRO_STATUS, source, -1);
  } else {
    Done(printer);
    found_.Add(printer);
    AddToResult(printer);
  }
}

// Unit 1 is the printer that OnRiroProbe added. After a timeout it is finished and reported too,
// just without a status in its label.
void IPXDiscv::OnRiroStatus(std::uint32_t status, const NodeAddress& node, const BinaryData& data) {
  DeviceEntry* printer = found_.Find(node, kDevicePrinter, 1, false);
  if (!printer) return;
  if (status == kStatusAnswered) {
    if (const Item item = RiroItem(data, kRequestKindStatus); item.found) {
      printer->protocols.Set(PROTOCOL_ZEV, kAnsweringFlags);
      printer->label += Format(" Status[%u]=", item.index) + FirstFour(item.text()) + " ";
    }
    Done(*printer);
  } else if (status == kStatusTimedOut) {
    Done(*printer);
  }
  AddToResult(*printer);
}

void IPXDiscv::OnSnmpProbe(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  if (found_.Find(node, kDeviceInterface, 0, false)) return;
  const Item descr = SnmpItem(data, 0);
  // Searching backwards from position 0 tests the start of the text alone. A device whose
  // description begins this way gets no entry from this probe.
  if (!descr.found || descr.text().rfind("X QUARN", 0) == 0) return;
  DeviceEntry entry;
  entry.label = descr.text();
  entry.node = node;
  SetIpxAddress(entry, source);
  entry.protocols.Set(PROTOCOL_SNMP, kFoundFlags);
  entry.SetAttribute(PROTOCOL_SNMP, 0, &kSnmpDeviceSocket);
  Item address = SnmpItem(data, 8);
  // An address in 127.x.x.x is the device's own loopback and of no use to others, so the second
  // address of the reply is taken instead.
  if (address.found && address.payload.length() == 4 && address.payload[0] == 127) address = SnmpItem(data, 9);
  SetIpAddress(entry, address);
  entry.interrogation_state = DISCV_REQ_SNMP_MAKER_INFO;
  found_.Add(entry);
  SendStep(DISCV_REQ_SNMP_MAKER_INFO, source, -1);
}

void IPXDiscv::OnMakerInfo(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  const Item name = SnmpItem(data, 2);
  // Without the maker's server name the device is treated as a general one: its interface is
  // finished here, and its printers are looked for in the standard printer table.
  if (!name.found) {
    entry->label = "[General]=";
    Done(*entry);
    AddToResult(*entry);
    SendStep(DISCV_REQ_SNMP_PRINTER_WALK, source, -1);
    return;
  }
  entry->server_name = name.text();
  const std::string hardware = VersionText("HardV", SnmpItem(data, 4));
  const std::string firmware = VersionText("FirmV", SnmpItem(data, 5));
  ReadSnmpNetware(*entry, data);
  entry->label += NetwareText(*entry);
  // These names lead on to the port walk. Any other device ends here, with its versions put in
  // front of the description it gave to the probe.
  const bool walks = EndsIn(entry->server_name, "QNSN") || EndsIn(entry->server_name, "SNMP");
  if (!walks) entry->label = "[Plinter/Dorsk]=" + hardware + firmware + entry->label;
  Done(*entry);
  AddToResult(*entry);
  if (walks) SendStep(DISCV_REQ_SNMP_PORT_WALK, source, -1);
}

void IPXDiscv::OnServerInfo(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  // Done sets the state to 0, so a second reply for a finished entry is ignored and cannot add the
  // versions to the label again.
  if (!entry || entry->interrogation_state != static_cast<std::int32_t>(DISCV_REQ_SNMP_SERVER_INFO)) return;
  const std::string hardware = VersionText("HardV", SnmpItem(data, 4));
  const std::string firmware = VersionText("FirmV", SnmpItem(data, 5));
  SetIpAddress(*entry, SnmpItem(data, 8));
  ReadSnmpNetware(*entry, data);
  entry->label += hardware + firmware + NetwareText(*entry);
  // A "QNSN" interface stays unfinished for now; OnQnpcPorts finishes it when the port list
  // arrives.
  if (!EndsIn(entry->server_name, "QNSN")) {
    Done(*entry);
    AddToResult(*entry);
  }
  SendStep(DISCV_REQ_SNMP_PORT_WALK, source, -1);
}

void IPXDiscv::OnPrinterWalk(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  const Item row = SnmpItem(data, kSnmpKindPrinterStatus);
  if (!row.found) return;
  // A row seen before ends the walk, so a device that repeats its rows cannot keep it going.
  if (found_.FindByAttribute(node, kDevicePrinter, PROTOCOL_SNMP, row.index, false)) return;
  DeviceEntry printer;
  printer.CopyFrom(*entry);
  printer.device_type = kDevicePrinter;
  printer.SetAttribute(PROTOCOL_SNMP, row.index, nullptr);
  // The two columns move on separately and may land on different rows: a description of row 1 must
  // not be given to a printer whose status is in row 3.
  if (const Item descr = SnmpItem(data, 1); descr.found && descr.index == row.index) {
    printer.description = descr.text();
    printer.label += Format(" hrDevice[%u]=", row.index) + printer.description + " ";
  }
  // The unit is just the next free number on this node. The table row is kept apart, as the SNMP
  // attribute, and later lookups go by that.
  printer.unit = found_.FreeUnit(node, kDevicePrinter);
  printer.label += Format(" hrStatus[%u]=%d ", row.index, static_cast<int>(row.number));
  Done(printer);
  found_.Add(printer);
  AddToResult(printer);
  const DiscoveryKey* key = FindKey(source);
  // Network keys and plain interface keys go on with the row after this one. A key that gave a
  // port stops after its single row.
  if (key && key->kind <= 1 && CountWalkRow(node)) {
    SendStep(DISCV_REQ_SNMP_PRINTER_WALK, source, static_cast<int>(row.index));
  }
}

// Takes one printer from each row and asks for the next. The walk ends with a timeout, a reply
// without a status row, or the row limit, and a "QNSN" device then goes on to its QNPC ports.
void IPXDiscv::OnPortWalk(std::uint32_t status, const NodeAddress& node, const BinaryData& source,
                          const BinaryData& data) {
  if (status == kStatusTimedOut) {
    ProbeQnsnPorts(source);
    return;
  }
  if (status != kStatusAnswered) return;
  const Item row = SnmpItem(data, kRequestKindStatus);
  if (!row.found) {
    ProbeQnsnPorts(source);
    return;
  }
  if (found_.FindByAttribute(node, kDevicePrinter, PROTOCOL_SNMP, row.index, false)) return;
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  DeviceEntry printer;
  printer.CopyFrom(*entry);
  printer.device_type = kDevicePrinter;
  printer.unit = found_.FreeUnit(node, kDevicePrinter);
  printer.protocols.Set(PROTOCOL_SNMP, kAnsweringFlags);
  printer.SetAttribute(PROTOCOL_SNMP, row.index, nullptr);
  if (const Item descr = SnmpItem(data, 1); descr.found && descr.index == row.index) {
    printer.description = descr.text();
    printer.label += Format(" hrDevice[%u]=", row.index) + printer.description + " ";
  }
  printer.label += Format(" Status[%u]=", row.index) + FirstFour(row.text()) + " ";
  const bool qnsn = EndsIn(entry->server_name, "QNSN");
  // The printers of a "QNSN" device are not reported yet: OnQnpcPorts still has to give them a
  // port and OnPortStatus a status.
  if (qnsn) {
    printer.interrogation_state = DISCV_REQ_QNPC_PORTS;
    found_.Add(printer);
  } else {
    Done(printer);
    found_.Add(printer);
    AddToResult(printer);
  }
  const DiscoveryKey* key = FindKey(source);
  if (!key) return;
  // With a single port wanted or the row limit reached, the walk is over and the QNPC ports come
  // next.
  if (key->kind <= 1 && CountWalkRow(node)) SendStep(DISCV_REQ_SNMP_PORT_WALK, source, static_cast<int>(row.index));
  else ProbeQnsnPorts(source);
}

void IPXDiscv::OnQnpcAddress(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  SetIpAddress(*entry, QnpcItem(data, 8));
  // The label starts afresh here; OnQnpcPrintServer adds the NetWare part later.
  entry->label = "[Morvane]=";
  entry->interrogation_state = DISCV_REQ_QNPC_PORTS;
  SendStep(DISCV_REQ_QNPC_PORTS, source, -1);
}

// Shares the listed ports out among the printers already known on this node and makes new printers
// for the rest. With two printers from the SNMP walk and three ports in the reply, the first two
// ports go to those printers and the third makes a new one.
void IPXDiscv::OnQnpcPorts(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  std::int32_t cursor = -1;
  // The port pairs follow the maker header; every pair that lies wholly in
  // the datagram counts, the last one included.
  for (int offset = kQnpcHeaderSize; offset + 2 <= data.length(); offset += 2) {
    // Each pair is a type byte and a port number; pairs of a type other than 2 are passed over.
    if (data[offset] != 2) continue;
    const std::uint32_t port = data[offset + 1];
    if (DeviceEntry* printer = found_.NextUnit(node, kDevicePrinter, &cursor)) {
      printer->SetAttribute(PROTOCOL_QNPC, port, nullptr);
      printer->interrogation_state = DISCV_REQ_QNPC_PORT_STATUS;
      continue;
    }
    DeviceEntry printer;
    printer.CopyFrom(*entry);
    printer.device_type = kDevicePrinter;
    printer.unit = found_.FreeUnit(node, kDevicePrinter);
    printer.SetAttribute(PROTOCOL_QNPC, port, nullptr);
    printer.interrogation_state = DISCV_REQ_QNPC_PORT_STATUS;
    cursor = printer.unit;  // no printer is left: the pairs after this one make new ones too
    found_.Add(printer);
  }
  // A "QNSN" device gave its NetWare data over SNMP, so its printers can be asked for their status
  // now. A plain QNPC device has two more steps first, and OnQnpcPrintServer asks for the status
  // afterwards.
  if (EndsIn(entry->server_name, "QNSN")) {
    Done(*entry);
    AddToResult(*entry);
    QueryPortStatus(DISCV_REQ_QNPC_PORT_STATUS, source);
  } else {
    entry->interrogation_state = DISCV_REQ_QNPC_NETWARE;
    SendStep(DISCV_REQ_QNPC_NETWARE, source, -1);
  }
}

void IPXDiscv::OnQnpcNetware(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  if (const Item mode = QnpcItem(data, 12); mode.found) entry->netware_mode = mode.number;
  if (const Item name = QnpcItem(data, 13); name.found) {
    entry->SetPrintServerName(name.text());
    // The name read here comes without a print server port, so the port is cleared; the next reply
    // may set both again.
    entry->print_server_port = 0;
  }
  entry->interrogation_state = DISCV_REQ_QNPC_PRINT_SERVER;
  SendStep(DISCV_REQ_QNPC_PRINT_SERVER, source, -1);
}

void IPXDiscv::OnQnpcPrintServer(const NodeAddress& node, const BinaryData& source, const BinaryData& data) {
  DeviceEntry* entry = found_.Find(node, kDeviceInterface, 0, false);
  if (!entry) return;
  // With bit 0 of the mode clear, the name stored by OnQnpcNetware stays.
  if (entry->netware_mode & 1) {
    if (const Item name = QnpcItem(data, 14); name.found) entry->SetPrintServerName(name.text());
    if (const Item port = QnpcItem(data, 15); port.found) entry->print_server_port = port.number;
  }
  entry->label += NetwareText(*entry);
  Done(*entry);
  AddToResult(*entry);
  std::int32_t unit = -1;
  // The printers were copied from the interface before its NetWare data and label were complete,
  // so these are copied again. This has to come before the status requests, because OnPortStatus
  // appends to the label and a later copy would wipe that out.
  while (DeviceEntry* printer = found_.NextUnit(node, kDevicePrinter, &unit)) {
    printer->netware_mode = entry->netware_mode;
    printer->SetPrintServerName(entry->print_server_name());
    printer->print_server_port = entry->print_server_port;
    printer->label = entry->label;
  }
  QueryPortStatus(DISCV_REQ_QNPC_PORT_STATUS, source);
}

void IPXDiscv::OnPortStatus(std::uint32_t status, const NodeAddress& node, const BinaryData& data) {
  if (status == kStatusAnswered) {
    if (const Item item = QnpcItem(data, kRequestKindStatus); item.found) {
      // The printer is found by the port in the reply, not by its unit, since the two numbers need
      // not agree.
      if (DeviceEntry* printer = found_.FindByAttribute(node, kDevicePrinter, PROTOCOL_QNPC, item.index, false)) {
        printer->protocols.Set(PROTOCOL_QNPC, kAnsweringFlags);
        printer->protocols.Set(PROTOCOL_ZEV, kAnsweringFlags);
        printer->label += Format(" Status[%u]=", item.index) + FirstFour(item.text()) + " ";
        Done(*printer);
        AddToResult(*printer);
      }
      // A readable status ends the work even when no printer has that port; the code below is for
      // the cases without one.
      return;
    }
  }
  // Without a readable status, byte 7 of the datagram is taken as the port, which needs at least
  // eight bytes. The printer is then finished and reported with no status in its label.
  if (data.length() <= 7) return;
  if (DeviceEntry* printer = found_.FindByAttribute(node, kDevicePrinter, PROTOCOL_QNPC, data[7], false)) {
    Done(*printer);
    AddToResult(*printer);
  }
}

// Offers the entry to the provider's table, if there is one, and holds the table's lock just for
// that. Interfaces go no further than the table and the trace; a printer also becomes a result of
// the discovery.
void IPXDiscv::AddToResult(const DeviceEntry& entry) {
  if (provider_table_) {
    provider_table_->Lock();
    provider_table_->AddIfComplete(entry);
    provider_table_->Unlock();
  }
  std::string label = entry.label;
  if (entry.device_type == kDevicePrinter) {
    const std::size_t equals = label.find('=');
    // The protocols go in right behind the first '=': "[A]=x" with the protocol text "P" becomes
    // "[A]=Px". A label without '=', or with one at the very start, stays as it is. The change is
    // made to a copy, so the entry keeps its own label.
    if (equals != std::string::npos && equals != 0) label.insert(equals + 1, entry.protocols.Text());
    DiscoveryResult result;
    result.node = entry.node;
    result.ip_address = entry.ip_address;
    result.ipx_address = entry.ipx_address;
    result.device_type = static_cast<std::uint32_t>(entry.device_type);
    std::uint32_t value = 0;
    // Without an SNMP row the two fields differ, 0 in one and -1 in the other, so a reader of the
    // second can tell a missing row from row 0.
    if (entry.GetAttribute(PROTOCOL_SNMP, &value, nullptr)) {
      result.port_or_zero = value;
      result.port_or_minus_one = static_cast<std::int32_t>(value);
    } else {
      result.port_or_zero = 0;
      result.port_or_minus_one = -1;
    }
    result.label = label;
    Discovery::AddResult(&result);
  }
  static const tracekit::TraceBinding trace;
  const std::string address = IpxAddressBytes(entry).HexText(0, 0);
  KLTRACE(trace, 128, "IPXDiscv", "in IPXDiscv::AddToResult( ID=%u, %s, %s )", id(), address.c_str(), label.c_str());
}

}  // namespace ipxlink
