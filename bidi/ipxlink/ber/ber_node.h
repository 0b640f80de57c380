// One BER item: its identifier octet (one byte; tag numbers from 31 up are not
// supported), its length, its content and its child items.
//
// Constructed tags are 0x30 (SEQUENCE) and every tag with bits 0x80 and 0x20
// set (the SNMP PDUs among them); INTEGER, OCTET STRING, NULL and OBJECT
// IDENTIFIER are the primitives it can encode; any other tag decodes as a
// primitive (IpAddress, Counter, Gauge, TimeTicks) but does not encode.
//
// A decoded tree is read in place: the root keeps the encoded bytes and, in
// one block allocated at once, every node below it; each node sees its own
// encoding and content inside the root's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ber/ber_length.h"

namespace ipxlink {

class BerNode {
 public:
  // Tag 0, length 0, no value.
  BerNode() : length_(BerLength::Zero{}) {}
  // The tag and length, and a copy of the value_length bytes at value.
  BerNode(std::uint8_t tag, const BerLength& length, const std::uint8_t* value, int value_length);
  BerNode(BerNode&& other) noexcept { MoveFrom(std::move(other)); }
  BerNode& operator=(BerNode&& other) noexcept {
    if (this != &other) MoveFrom(std::move(other));
    return *this;
  }
  BerNode(const BerNode&) = delete;
  BerNode& operator=(const BerNode&) = delete;

  static bool IsConstructed(std::uint8_t tag) { return tag == 0x30 || (tag & 0xA0) == 0xA0; }
  static bool IsEncodablePrimitive(std::uint8_t tag) { return tag == 0x02 || tag == 0x04 || tag == 0x05 || tag == 0x06; }

  // Appends the child at the end; the node owns it from then on.
  void AddChild(BerNode child);
  // Sets the length of this node and of every node below it (a constructed
  // node's length is the sum of its children's totals; an encodable
  // primitive's is its value's) and returns the total: 1 + length bytes + length.
  int ComputeLength();
  // Fills the encoded bytes from the tree (lengths computed first); the total,
  // or -1 when the tree holds a tag it cannot encode.
  int Encode();
  // Replaces the encoded bytes with a copy of the n bytes at p (before Decode).
  void SetEncoded(const std::uint8_t* p, int n);
  // Reads the encoded bytes into tag, length, value and children: the total
  // length (bytes after it are not looked at), 0 when there is nothing to
  // read, -1 for malformed input.
  int Decode();
  // Decode over the n bytes at p without copying them; they must outlive the
  // node. The nodes below go into the given arena, which the caller keeps as
  // long as the tree.
  int DecodeInPlace(const std::uint8_t* p, int n);
  int DecodeInPlace(const std::uint8_t* p, int n, std::vector<BerNode>& arena);
  // Tag 0, length 0, no value, no encoded bytes, no children.
  void Free();

  std::uint8_t tag() const { return tag_; }
  const BerLength& length() const { return length_; }
  std::span<const std::uint8_t> value() const { return {value_, static_cast<std::size_t>(value_length_)}; }
  std::span<const std::uint8_t> encoded() const { return {encoded_, static_cast<std::size_t>(encoded_length_)}; }
  std::span<const BerNode> children() const { return {children_, child_count_}; }
  // Writes the encoding (lengths computed, every tag encodable) to out, which
  // has room for the total.
  void WriteTo(std::uint8_t* out) const;
  // Whether every node of the tree can be encoded.
  bool CanEncode() const;
  int total() const { return total_; }

 private:
  // What a node made by code or a root of encoding or decoding owns. Nodes
  // inside a decoded tree own nothing, so they cost no allocation and need no
  // clean-up of their own.
  struct Owned {
    std::array<std::uint8_t, 32> small_value{};  // values up to 32 bytes
    std::vector<std::uint8_t> value;             // larger values
    std::vector<BerNode> children;               // children added by AddChild
    std::vector<std::uint8_t> encoded;           // own encoded bytes
    std::vector<BerNode> arena;                  // the nodes below a decoded root
  };

  static constexpr std::size_t kSmallArena = 48;
  static constexpr int kArenaFull = -2;  // DecodeItem: the arena has no room left

  void MoveFrom(BerNode&& other) noexcept;
  Owned& Own();
  // Decodes encoded_ (at least 2 bytes), which lies in the root's buffer; the
  // children go into the arena, which has room for every node of the tree.
  int DecodeInto(std::vector<BerNode>& arena);
  int DecodeItem(std::vector<BerNode>& arena);
  // The same once tag, length and total are known.
  int DecodeContent(std::vector<BerNode>& arena);
  // After an encode into buffer: every node below sees its encoding there.
  void PointChildrenInto(const std::uint8_t* buffer);

  std::uint8_t tag_ = 0;
  BerLength length_;
  const std::uint8_t* value_ = nullptr;    // the content: owned, or in the root's encoding
  int value_length_ = 0;
  int encoded_length_ = 0;
  const std::uint8_t* encoded_ = nullptr;  // the encoding: owned, or inside an ancestor's
  int total_ = 0;
  std::uint32_t child_count_ = 0;
  BerNode* children_ = nullptr;            // in the owned children or in the root's arena
  std::unique_ptr<Owned> owned_;
};

}  // namespace ipxlink
