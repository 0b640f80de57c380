/*
 * Wraps one IPX datagram socket: Create opens, binds and configures it, and OnReceive hands each
 * arrival notice to the owning manager. The manager then calls ReceivePacket to fetch the data,
 * and sends through SendPacket.
 */
#include "ripsap/rip_sap.h"

#include "common/tracekit/tracekit.h"
#include "ipx/ipx_address.h"
#include "ripsap/rip_sap_manager.h"

namespace ipxlink {
namespace {

constexpr int kTraceLevel = 128;
constexpr int kMaxPacket = 1024;

}  // namespace

BOOL RipSap::Create(RipSapManager* owner, int send_buffer_size, int receive_buffer_size) {
  // Set before the socket exists, so that OnReceive finds its manager from the first notice on. A
  // failure further down returns with the socket still open; the caller has to call Close.
  owner_ = owner;
  if (!Socket(SOCK_DGRAM, FD_READ, NSPROTO_IPX, AF_IPX)) return FALSE;
  // Any local network and node, a dynamic socket.
  const SOCKADDR_IPX local = ToSocketAddress(BinaryData(kIpxAddressLength));
  const int packet_type = 0;
  if (!Bind(reinterpret_cast<const SOCKADDR*>(&local), kIpxSocketAddressLength) ||
      !SetSockOpt(IPX_PTYPE, &packet_type, sizeof packet_type, NSPROTO_IPX) ||
      !SetSockOpt(SO_RCVBUF, &receive_buffer_size, sizeof receive_buffer_size))
    return FALSE;
  const tracekit::TraceBinding trace;
  KLTRACE(trace, kTraceLevel, "RipSap", "\nin RipSap::Create() rcvbuf=%d", receive_buffer_size);
  return SetSockOpt(SO_SNDBUF, &send_buffer_size, sizeof send_buffer_size);
}

void RipSap::Close() {
  // The check lets Close run on a socket that was not created or is already closed. Clearing the
  // owner afterwards turns a late notice into a no-op.
  if (m_hSocket != INVALID_SOCKET) CAsyncSocket::Close();
  owner_ = nullptr;
}

void RipSap::OnReceive(int error_code) {
  if (owner_) owner_->OnSocketReceive(this, error_code);
}

int RipSap::SendPacket(const BinaryData& packet, const SOCKADDR_IPX* to, int flags) {
  const BOOL broadcast = IsBroadcastNode(*to) ? TRUE : FALSE;
  // Set before each send, because the same socket serves both broadcasts and single nodes.
  if (!SetSockOpt(SO_BROADCAST, &broadcast, sizeof broadcast)) return -1;
  return SendTo(packet.data(), packet.length(), reinterpret_cast<const SOCKADDR*>(to), kIpxSocketAddressLength,
                flags);
}

int RipSap::ReceivePacket(BinaryData& data, SOCKADDR_IPX* from) {
  std::uint8_t buffer[kMaxPacket];
  SOCKADDR_IPX source{};
  int source_length = sizeof source;
  const int size = ReceiveFrom(buffer, sizeof buffer, reinterpret_cast<SOCKADDR*>(&source), &source_length);
  // The caller's data and address are written only after a successful receive; from may be null.
  if (size <= 0) return size;
  data = BinaryData(buffer, size);
  if (from) *from = source;
  return size;
}

BOOL RipSap::GetLocalAddressText(std::string& out) {
  SOCKADDR_IPX bound{};
  int length = sizeof bound;
  if (!GetSockName(reinterpret_cast<SOCKADDR*>(&bound), &length)) return FALSE;
  out = IpxAddressText(bound);
  return TRUE;
}

}  // namespace ipxlink
