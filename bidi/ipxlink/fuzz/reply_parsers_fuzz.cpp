// The device protocols' reply parsers over arbitrary replies, with the
// request kind (0 to 20) taken from the first byte.
#include <cstddef>
#include <cstdint>

#include "bytes/binary_data.h"
#include "codecs/qnpc_codec.h"
#include "codecs/riro_codec.h"
#include "codecs/snmp_codec.h"
#include "codecs/zev_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 21;
  const ipxlink::BinaryData reply(data + 1, static_cast<int>(size - 1));
  std::uint32_t byte = 0, number = 0;
  ipxlink::BinaryData payload;
  auto check = [&](bool found) {
    // What is taken out of a reply is never longer than the reply, but for
    // the device-ID text that RIRO builds from the items.
    if (found && payload.length() > reply.length() + 16) __builtin_trap();
  };
  check(ipxlink::ParseSnmpReply(reply, kind, &byte, payload, &number));
  check(ipxlink::ParseRiroReply(reply, kind, &byte, payload, &number));
  check(ipxlink::ParseQnpcReply(reply, kind, &byte, payload, &number));
  check(ipxlink::UnwrapZevReply(reply, kind, payload));
  return 0;
}
