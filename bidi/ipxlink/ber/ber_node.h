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

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ber/ber_length.h"

namespace ipxlink {

class BerNode {
 public:
  // Tag 0, length 0, no value.
  BerNode() : length_(0) {}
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
  // Decode over the n bytes at p without copying them; they must outlive the node.
  int DecodeInPlace(const std::uint8_t* p, int n);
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
  // What only a root of encoding or decoding holds: its own encoded bytes and,
  // when decoded, every node below it, allocated at once.
  struct RootStorage {
    std::vector<std::uint8_t> encoded;
    std::vector<BerNode> arena;
  };

  static constexpr std::size_t kSmallArena = 48;
  static constexpr int kArenaFull = -2;  // DecodeItem: the arena has no room left

  void MoveFrom(BerNode&& other) noexcept;
  RootStorage& Root();
  // Decodes encoded_ (at least 2 bytes), which lies in the root's buffer; the
  // children go into the arena, which has room for every node of the tree.
  int DecodeItem(std::vector<BerNode>& arena);
  // The same once tag, length and total are known.
  int DecodeContent(std::vector<BerNode>& arena);
  // After an encode into buffer: every node below sees its encoding there.
  void PointChildrenInto(const std::uint8_t* buffer);

  std::uint8_t tag_ = 0;
  BerLength length_;
  std::vector<std::uint8_t> value_store_;    // content of a node made by code
  const std::uint8_t* value_ = nullptr;      // the content: in value_store_ or in the root's encoding
  int value_length_ = 0;
  const std::uint8_t* encoded_ = nullptr;    // the encoding: the root's own, or inside an ancestor's
  int encoded_length_ = 0;
  int total_ = 0;
  std::vector<BerNode> own_children_;        // children added by AddChild
  BerNode* children_ = nullptr;              // in own_children_ or in the root's arena
  std::size_t child_count_ = 0;
  std::unique_ptr<RootStorage> root_;
};

}  // namespace ipxlink
