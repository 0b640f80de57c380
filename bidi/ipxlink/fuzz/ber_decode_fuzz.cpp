// BER lengths, items and SNMP messages read from arbitrary bytes: no read
// outside the input, and every binding of a decoded message can be walked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ber/ber_length.h"
#include "ber/ber_node.h"
#include "ber/snmp_message.h"

namespace {

// Visits the whole tree so that every view into the input is read.
std::size_t Walk(const ipxlink::BerNode& node) {
  std::size_t sum = node.tag() + node.value().size();
  for (std::uint8_t b : node.value()) sum += b;
  for (const auto& child : node.children()) sum += Walk(child);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copies, so the sanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  ipxlink::BerLength length;
  if (length.Decode(bytes.data(), bytes.size()) && length.used() > size) __builtin_trap();

  ipxlink::BerNode node;
  node.SetEncoded(bytes.data(), static_cast<int>(bytes.size()));
  const int total = node.Decode();
  if (total > static_cast<int>(size)) __builtin_trap();
  if (total > 0) Walk(node);

  ipxlink::SnmpMessage message;
  message.SetEncoded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (message.Decode() == 0) {
    for (int i = 0; i < message.VarbindCount(); ++i) {
      const ipxlink::BerNode* binding = message.GetVarbind(i);
      if (const ipxlink::BerNode* oid = ipxlink::SnmpMessage::GetVarbindOid(binding)) Walk(*oid);
      if (const ipxlink::BerNode* value = ipxlink::SnmpMessage::GetVarbindValue(binding)) Walk(*value);
    }
    if (message.GetVarbind(message.VarbindCount()) != nullptr) __builtin_trap();
  } else if (message.VarbindCount() != 0) {
    __builtin_trap();
  }
  return 0;
}
