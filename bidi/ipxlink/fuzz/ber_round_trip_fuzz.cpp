// Trees of encodable items generated from the input must come back whole:
// Decode(Encode(tree)) gives the same tags, contents and shape.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ber/ber_node.h"

namespace {

// Hands out the fuzz input one byte at a time. Once it is used up every read gives 0, which makes
// Generate build an empty item of tag 02, so generation ends.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// These tags have bit 0x20 set, the BER mark of a constructed item; the primitive tags below have
// it clear.
constexpr std::uint8_t kConstructed[] = {0x30, 0xA0, 0xA1, 0xA2, 0xA4, 0xBF, 0xE0, 0xFF};
constexpr std::uint8_t kPrimitive[] = {0x02, 0x04, 0x05, 0x06};

ipxlink::BerNode Generate(Input& in, int depth, int& budget) {
  const std::uint8_t choice = in.Byte();
  // Bit 0 asks for a constructed item and the bits above it pick the tag: choice 05 gives index 2,
  // tag A1. The budget is shared by the whole recursion, and an item at depth 6 is forced to be
  // primitive.
  if (depth < 6 && budget > 0 && (choice & 1)) {
    ipxlink::BerNode node(kConstructed[(choice >> 1) % 8], ipxlink::BerLength(0), nullptr, 0);
    const int children = in.Byte() % 5;
    for (int i = 0; i < children && budget > 0; ++i) {
      --budget;
      node.AddChild(Generate(in, depth + 1, budget));
    }
    return node;
  }
  // Contents long enough to need long-form lengths now and then.
  std::size_t length = in.Byte();
  if (choice & 0x80) length = length * 3;
  std::vector<std::uint8_t> content(length);
  for (auto& b : content) b = in.Byte();
  return ipxlink::BerNode(kPrimitive[(choice >> 1) % 4], ipxlink::BerLength(0), content.data(),
                          static_cast<int>(content.size()));
}

bool Same(const ipxlink::BerNode& a, const ipxlink::BerNode& b) {
  if (a.tag() != b.tag() || a.children().size() != b.children().size()) return false;
  // A constructed item was generated without contents of its own, so it is compared through its
  // children only.
  if (!ipxlink::BerNode::IsConstructed(a.tag()) &&
      !std::equal(a.value().begin(), a.value().end(), b.value().begin(), b.value().end()))
    return false;
  for (std::size_t i = 0; i < a.children().size(); ++i)
    if (!Same(a.children()[i], b.children()[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  int budget = 64;
  ipxlink::BerNode tree = Generate(in, 0, budget);
  const int total = tree.Encode();
  if (total <= 0 || static_cast<std::size_t>(total) != tree.encoded().size()) __builtin_trap();
  ipxlink::BerNode decoded;
  decoded.SetEncoded(tree.encoded().data(), total);
  // Decode must consume exactly the bytes that Encode reported.
  if (decoded.Decode() != total || !Same(tree, decoded)) __builtin_trap();
  return 0;
}
