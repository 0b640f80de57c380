/*
 * Adds the IPX rules to the datagram engine: which sender and which data answer a request, and
 * which packet type a request is sent with. Addresses come in as 12-byte buffers, are turned into
 * socket addresses for DGSocket, and are turned back when a reply is collected. Matching checks
 * the address first and the data second, and a network number of zero stands for the socket's own
 * network throughout.
 */
#include "ipx/ipx_socket.h"

#include <cstring>

#include "ber/snmp_message.h"

namespace ipxlink {
namespace {

constexpr int kTraceLevel = 128;
constexpr std::uint8_t kPacketTypeSnmp = 4;
constexpr std::uint8_t kPacketTypeOther = 0;
constexpr char kMakerMagic[] = "QUARN";
constexpr char kMakerLetters[] = "PIQSCN";

const SOCKADDR_IPX& AsIpx(const SOCKADDR* address) { return *reinterpret_cast<const SOCKADDR_IPX*>(address); }

std::uint32_t NetworkOf(const SOCKADDR_IPX& address) {
  std::uint32_t network;
  std::memcpy(&network, address.sa_netnum, 4);
  return network;  // compared as stored, never as a number
}

bool BeginsWith(const BinaryData& data, const char* prefix, std::size_t length) {
  return data.length() >= static_cast<int>(length) && std::memcmp(data.data(), prefix, length) == 0;
}

// The SNMP request-id of the data, or -1 when it does not decode; read once per record.
std::int32_t SnmpKey(const DGRequest& record) {
  // The result is kept in the record, failure included, so a request compared with many datagrams
  // is decoded once. The data must not change after the first call.
  if (!record.match_key) {
    SnmpMessage message;
    message.SetEncoded(record.data.data(), static_cast<std::uint32_t>(record.data.length()));
    record.match_key = message.Decode() == 0 ? static_cast<std::int32_t>(message.request_id) : -1;
  }
  return *record.match_key;
}

}  // namespace

// Decides by the leading bytes whether the received data has the form that answers the request.
// When both begin with a BER sequence, the SNMP request-id alone decides and the prefix rules
// below are not tried.
bool MatchReplyData(const DGRequest& request, const DGRequest& received) {
  const BinaryData& r = request.data;
  const BinaryData& d = received.data;
  if (r.length() > 0 && d.length() > 0 && r[0] == kBerSequence && d[0] == kBerSequence) {
    // A datagram that is no SNMP message answers nothing.
    const std::int32_t key = SnmpKey(request);
    // Two undecodable records both have the key -1, so the sign test keeps them from matching each
    // other.
    return key >= 0 && key == SnmpKey(received);
  }
  if (BeginsWith(r, "HBM", 3) && BeginsWith(d, "hbm", 3)) return true;
  if (BeginsWith(r, "HBM\x04", 4) && BeginsWith(d, "qua\x04", 4)) return true;
  // The sixth byte of the reply must be the lower-case form of the request's letter: 'P' is
  // answered by 'p'. The zero test is needed because strchr also finds the terminating zero of the
  // letter list.
  if (r.length() >= 6 && d.length() >= 6 && BeginsWith(r, kMakerMagic, 5) && BeginsWith(d, kMakerMagic, 5) &&
      r[5] != 0 && std::strchr(kMakerLetters, r[5]) != nullptr && d[5] == r[5] - 'A' + 'a')
    return true;
  return false;
}

std::uint32_t IPXSocket::OwnNetwork() const { return NetworkOf(AsIpx(reinterpret_cast<const SOCKADDR*>(local_address().data()))); }

// Returns true only when the address was changed, that is, when its network was zero and has been
// replaced by the local one.
bool IPXSocket::FixSourceAddress(SOCKADDR* address) {
  auto& ipx = *reinterpret_cast<SOCKADDR_IPX*>(address);
  if (NetworkOf(ipx) != 0) return false;
  const std::uint32_t own = OwnNetwork();
  std::memcpy(ipx.sa_netnum, &own, 4);
  return true;
}

// A broadcast node cannot be the source of a datagram, so such a report is refused.
bool IPXSocket::ReceiveIsValid(const DGRequest& report) {
  const bool valid = !IsBroadcastNode(AsIpx(reinterpret_cast<const SOCKADDR*>(report.address.data())));
  KLTRACE(trace(), kTraceLevel, "IPXSocket", "\nin IPXSocket::ReceiveIsValid() = %d", valid ? 1 : 0);
  return valid;
}

// The order of the arguments matters: a is the request's destination and b the sender. A broadcast
// node in a accepts a sender of any node, while one in b has no such effect. The socket must be
// equal in either case.
bool IPXSocket::MatchAddress(const SOCKADDR* a, const SOCKADDR* b) {
  const SOCKADDR_IPX& destination = AsIpx(a);
  const SOCKADDR_IPX& sender = AsIpx(b);
  if (destination.sa_socket != sender.sa_socket) return false;
  if (!IsBroadcastNode(destination) && std::memcmp(destination.sa_nodenum, sender.sa_nodenum, 6) != 0)
    return false;
  const std::uint32_t wanted = NetworkOf(destination);
  const std::uint32_t from = NetworkOf(sender);
  // A destination with network 0 accepts a sender from network 0 or from the own network; any
  // other network must be equal.
  return wanted == from || (wanted == 0 && from == OwnNetwork());
}

bool IPXSocket::MatchReply(const DGRequest& request, const DGRequest& received) {
  return MatchAddress(reinterpret_cast<const SOCKADDR*>(request.address.data()),
                      reinterpret_cast<const SOCKADDR*>(received.address.data())) &&
         MatchReplyData(request, received);
}

// The packet type is an option of the socket and not of a single datagram, so it has to be set
// again for each request's destination: 4 for socket 900F, otherwise 0.
bool IPXSocket::PresetSockOpt(const DGRequest& request) {
  const auto& destination = AsIpx(reinterpret_cast<const SOCKADDR*>(request.address.data()));
  const int type = SocketNumber(destination) == kSnmpAgentSocket ? kPacketTypeSnmp : kPacketTypeOther;
  return SetSockOpt(IPX_PTYPE, &type, sizeof type, NSPROTO_IPX) != FALSE;
}

bool IPXSocket::Create(const std::uint16_t* socket_number, UINT tick_ms, int send_buffer_size,
                       int receive_buffer_size) {
  SOCKADDR_IPX local{};
  local.sa_family = AF_IPX;
  // The number is stored as given, so the caller passes it in network byte order. With null the
  // socket stays 0 and the system assigns one when binding.
  if (socket_number) local.sa_socket = *socket_number;
  return DGSocket::Create(AF_IPX, NSPROTO_IPX, reinterpret_cast<const SOCKADDR*>(&local), kIpxSocketAddressLength,
                          tick_ms, send_buffer_size, receive_buffer_size);
}

bool IPXSocket::QueueRequest(std::uint32_t channel, std::uint32_t request_id, std::uint32_t flags,
                             const BinaryData& destination, const BinaryData& data, int sends, int interval) {
  const SOCKADDR_IPX address = ToSocketAddress(destination);
  return DGSocket::QueueRequest(channel, request_id, flags, reinterpret_cast<const SOCKADDR*>(&address),
                                kIpxSocketAddressLength, data, sends, interval);
}

bool IPXSocket::WaitReply(std::uint32_t channel, std::uint32_t* request_id, std::uint32_t* status,
                          BinaryData* address, BinaryData* data, DWORD timeout_ms) {
  // Checked before the wait, so a call without an address buffer does not take a reply from the
  // channel.
  if (!address) return false;
  SocketAddressBytes raw{};
  std::int32_t length = 0;
  if (!DGSocket::WaitReply(channel, request_id, status, reinterpret_cast<SOCKADDR*>(raw.data()), &length, data,
                           timeout_ms))
    return false;
  *address = ToIpxAddress(AsIpx(reinterpret_cast<const SOCKADDR*>(raw.data())));
  return true;
}

bool IPXSocket::LocalAddressText(std::string* text) {
  SOCKADDR_IPX bound{};
  int length = sizeof bound;
  // Asks the system for the bound address, so a socket number assigned at binding is shown as
  // well.
  if (!text || !GetSockName(reinterpret_cast<SOCKADDR*>(&bound), &length)) return false;
  *text = AddressText(bound);
  return true;
}

std::string IPXSocket::AddressText(const SOCKADDR_IPX& address) { return IpxAddressText(address); }

// Keeps the argument order of MatchAddress: destination first, then sender. Missing bytes of a
// short buffer count as zero.
bool IPXSocket::MatchAddressBytes(const BinaryData& a, const BinaryData& b) {
  const SOCKADDR_IPX first = ToSocketAddress(a);
  const SOCKADDR_IPX second = ToSocketAddress(b);
  return MatchAddress(reinterpret_cast<const SOCKADDR*>(&first), reinterpret_cast<const SOCKADDR*>(&second));
}

}  // namespace ipxlink
