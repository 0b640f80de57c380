// One IPX datagram socket of the RIP and SAP client: a dynamic socket with
// packet type 0 whose arrivals go to its manager.
#pragma once

#include <string>

#include "bytes/binary_data.h"
#include "platform/framework/async_socket.h"

namespace ipxlink {

class RipSapManager;

class RipSap : public CAsyncSocket {
 public:
  BOOL Create(RipSapManager* owner, int send_buffer_size, int receive_buffer_size);
  void Close() override;
  void OnReceive(int error_code) override;

  // Broadcast permission follows the destination node; -1 when it cannot be set.
  virtual int SendPacket(const BinaryData& packet, const SOCKADDR_IPX* to, int flags);
  // The byte count (0 or less: nothing received, data unchanged).
  virtual int ReceivePacket(BinaryData& data, SOCKADDR_IPX* from);
  virtual BOOL GetLocalAddressText(std::string& out);

 private:
  RipSapManager* owner_ = nullptr;
};

}  // namespace ipxlink
