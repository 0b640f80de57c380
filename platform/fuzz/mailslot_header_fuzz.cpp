// Datagrams from other machines: the remote mailslot header is read within
// the datagram and only a datagram naming the mailslot yields a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/mailslots/remote_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> datagram(data, size);
  for (const char* name : {"QUARN\\KLRR\\WARDEX", "X", ""}) {
    auto payload = platform::mailslots::RemotePayloadFor(datagram, name);
    if (!payload) continue;
    if (payload->data() < data || payload->data() + payload->size() != data + size) std::abort();
    auto header = platform::mailslots::RemoteHeader(name);
    if (header.size() + payload->size() != size) std::abort();
  }
  return 0;
}
