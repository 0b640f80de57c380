// The datagram request engine on the IPX family: the provider's one IPX
// socket. It sets the packet type per datagram, fills in the network of
// senders that give none, refuses the broadcast node as a sender, and tells
// a reply from its addresses and the first bytes of both datagrams (SNMP
// request-ids, "HBM"/"hbm", the maker's header letters).
#pragma once

#include <cstdint>
#include <string>

#include "engine/dg_socket.h"
#include "ipx/ipx_address.h"

namespace ipxlink {

class IPXSocket : public DGSocket {
 public:
  bool FixSourceAddress(SOCKADDR* address) override;
  bool ReceiveIsValid(const DGRequest& report) override;
  bool MatchReply(const DGRequest& request, const DGRequest& received) override;
  bool MatchAddress(const SOCKADDR* a, const SOCKADDR* b) override;
  bool PresetSockOpt(const DGRequest& request) override;

  // socket_number as carried on the wire; null lets the system choose.
  virtual bool Create(const std::uint16_t* socket_number, UINT tick_ms, int send_buffer_size,
                      int receive_buffer_size);
  virtual bool QueueRequest(std::uint32_t channel, std::uint32_t request_id, std::uint32_t flags,
                            const BinaryData& destination, const BinaryData& data, int sends, int interval);
  virtual bool WaitReply(std::uint32_t channel, std::uint32_t* request_id, std::uint32_t* status,
                         BinaryData* address, BinaryData* data, DWORD timeout_ms);

  bool LocalAddressText(std::string* text);
  static std::string AddressText(const SOCKADDR_IPX& address);
  bool MatchAddressBytes(const BinaryData& a, const BinaryData& b);

 private:
  std::uint32_t OwnNetwork() const;
};

// The data rules alone (after the addresses matched).
bool MatchReplyData(const DGRequest& request, const DGRequest& received);

}  // namespace ipxlink
