// One BER item: its identifier octet (one byte; tag numbers from 31 up are not
// supported), its length, its content and its child items.
//
// Constructed tags are 0x30 (SEQUENCE) and every tag with bits 0x80 and 0x20
// set (the SNMP PDUs among them); INTEGER, OCTET STRING, NULL and OBJECT
// IDENTIFIER are the primitives it can encode; any other tag decodes as a
// primitive (IpAddress, Counter, Gauge, TimeTicks) but does not encode.
//
// A decoded tree is read in place: the root keeps the encoded bytes, and every
// node below it sees its own encoding and content inside them.
#pragma once

#include <cstdint>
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
  BerNode(BerNode&&) noexcept = default;
  BerNode& operator=(BerNode&&) noexcept = default;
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
  const std::vector<BerNode>& children() const { return children_; }
  // Writes the encoding (lengths computed, every tag encodable) to out, which
  // has room for the total.
  void WriteTo(std::uint8_t* out) const;
  // Whether every node of the tree can be encoded.
  bool CanEncode() const;
  int total() const { return total_; }

 private:
  // Decodes encoded_ (at least 2 bytes), which lies in the root's buffer.
  int DecodeItem();
  // After an encode into buffer: every node below sees its encoding there.
  void PointChildrenInto(const std::uint8_t* buffer);

  std::uint8_t tag_ = 0;
  BerLength length_;
  std::vector<std::uint8_t> value_store_;    // content owned by a node made by code
  const std::uint8_t* value_ = nullptr;      // the content: in value_store_ or in the root's encoding
  int value_length_ = 0;
  std::vector<std::uint8_t> encoded_store_;  // the encoding owned by this node
  const std::uint8_t* encoded_ = nullptr;    // the encoding: in encoded_store_ or in an ancestor's
  int encoded_length_ = 0;
  int total_ = 0;
  std::vector<BerNode> children_;
};

}  // namespace ipxlink
