// IPX reply matching of two arbitrary datagrams and addresses: the address
// rules, the broadcast-node check and the data rules (SNMP decode of both).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ipx/ipx_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two 12-byte IPX addresses, a flags byte and a split byte, then the two datagrams.
  if (size < 26) return 0;
  static ipxlink::IPXSocket* socket = new ipxlink::IPXSocket;
  ipxlink::DGRequest request, received;
  const SOCKADDR_IPX destination = ipxlink::ToSocketAddress(ipxlink::BinaryData(data, 12));
  const SOCKADDR_IPX sender = ipxlink::ToSocketAddress(ipxlink::BinaryData(data + 12, 12));
  std::memcpy(request.address.data(), &destination, sizeof destination);
  std::memcpy(received.address.data(), &sender, sizeof sender);
  request.address_length = received.address_length = 14;
  request.flags = data[24];
  const std::size_t rest = size - 26;
  const std::size_t split = rest == 0 ? 0 : data[25] % (rest + 1);
  request.data = ipxlink::BinaryData(data + 26, static_cast<int>(split));
  received.data = ipxlink::BinaryData(data + 26 + split, static_cast<int>(rest - split));
  socket->FixSourceAddress(reinterpret_cast<SOCKADDR*>(received.address.data()));
  if (socket->ReceiveIsValid(received)) {
    const bool matched = socket->MatchReply(request, received);
    // Read once or twice, the answer is the same.
    if (matched != socket->MatchReply(request, received)) __builtin_trap();
  }
  socket->MatchAddressBytes(ipxlink::BinaryData(data, 12), ipxlink::BinaryData(data + 12, 12));
  return 0;
}
