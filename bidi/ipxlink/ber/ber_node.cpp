/*
 * Builds, encodes and decodes a tree of tagged items whose nodes mostly hold raw pointers into
 * buffers owned elsewhere in the tree or by the caller. To encode, lengths are computed from the
 * leaves up, the tags are checked, and the tree is written into one buffer that the nodes below
 * then point into. To decode, DecodeInto resets the node, then DecodeItem and DecodeContent call
 * each other down the tree and take nodes from an arena. That arena must not reallocate during the
 * descent, because children_ pointers already lead into it.
 */
#include "ber/ber_node.h"

#include <algorithm>
#include <cstring>

namespace ipxlink {

BerNode::BerNode(std::uint8_t tag, const BerLength& length, const std::uint8_t* value, int value_length)
    : tag_(tag), length_(length) {
  if (value && value_length > 0) {
    Owned& owned = Own();
    // Both stores sit behind owned_ on the heap, so value_ stays valid when the node itself is
    // moved.
    if (static_cast<std::size_t>(value_length) <= owned.small_value.size()) {
      std::memcpy(owned.small_value.data(), value, static_cast<std::size_t>(value_length));
      value_ = owned.small_value.data();
    } else {
      owned.value.assign(value, value + value_length);
      value_ = owned.value.data();
    }
    value_length_ = value_length;
  }
  // The total follows the length passed in, not value_length; for an encodable primitive
  // ComputeLength later brings the two together.
  total_ = 1 + static_cast<int>(length_.used()) + length_.value();
}

void BerNode::MoveFrom(BerNode&& other) noexcept {
  tag_ = other.tag_;
  length_ = other.length_;
  // Every pointer keeps its buffer: the owned storage moves whole.
  value_ = other.value_;
  value_length_ = other.value_length_;
  encoded_ = other.encoded_;
  encoded_length_ = other.encoded_length_;
  total_ = other.total_;
  owned_ = std::move(other.owned_);
  children_ = other.children_;
  child_count_ = other.child_count_;
  // The source gives up its views because the storage behind them may now belong to this node.
  other.value_ = nullptr;
  other.value_length_ = 0;
  other.encoded_ = nullptr;
  other.encoded_length_ = 0;
  other.children_ = nullptr;
  other.child_count_ = 0;
}

BerNode::Owned& BerNode::Own() {
  if (!owned_) owned_ = std::make_unique<Owned>();
  return *owned_;
}

void BerNode::AddChild(BerNode child) {
  std::vector<BerNode>& own = Own().children;
  if (child_count_ != 0 && children_ != own.data()) {
    // Children read by Decode join the node's own list; their nodes below
    // stay in the root's arena.
    std::vector<BerNode> moved;
    moved.reserve(child_count_ + 1);
    for (std::size_t i = 0; i < child_count_; ++i) moved.push_back(std::move(children_[i]));
    own.swap(moved);
  }
  if (own.empty()) own.reserve(2);
  own.push_back(std::move(child));
  // push_back may have reallocated the list, so the view is taken anew; a span from an earlier
  // children() call may no longer be valid.
  children_ = own.data();
  child_count_ = static_cast<std::uint32_t>(own.size());
}

int BerNode::ComputeLength() {
  if (IsConstructed(tag_)) {
    if (child_count_ != 0) {
      int sum = 0;
      for (std::size_t i = 0; i < child_count_; ++i) sum += children_[i].ComputeLength();
      // The children come first because the size of this length field depends on their sum: totals
      // adding up to 130 need the bytes 81 82, which makes this node's total 1 + 2 + 130 = 133.
      length_.SetValue(sum);
    }
  } else if (IsEncodablePrimitive(tag_)) {
    length_.SetValue(value_length_);
  }
  total_ = 1 + static_cast<int>(length_.used()) + length_.value();
  return total_;
}

bool BerNode::CanEncode() const {
  if (IsConstructed(tag_)) {
    for (const BerNode& child : children())
      if (!child.CanEncode()) return false;
    return true;
  }
  return IsEncodablePrimitive(tag_);
}

void BerNode::WriteTo(std::uint8_t* out) const {
  out[0] = tag_;
  std::memcpy(out + 1, length_.bytes(), length_.used());
  std::uint8_t* position = out + 1 + length_.used();
  if (IsConstructed(tag_)) {
    for (const BerNode& child : children()) {
      child.WriteTo(position);
      // Placement relies on the total_ that ComputeLength stored; a tree changed since then would
      // be written at wrong offsets.
      position += child.total_;
    }
  } else if (value_length_ > 0) {
    std::memcpy(position, value_, static_cast<std::size_t>(value_length_));
  }
}

void BerNode::PointChildrenInto(const std::uint8_t* buffer) {
  const std::uint8_t* position = buffer + 1 + length_.used();
  for (std::size_t i = 0; i < child_count_; ++i) {
    BerNode& child = children_[i];
    // A child encoded on its own earlier drops that buffer, since its encoding is now a slice of
    // the root's.
    if (child.owned_) child.owned_->encoded = {};
    child.encoded_ = position;
    child.encoded_length_ = child.total_;
    child.PointChildrenInto(position);
    position += child.total_;
  }
}

int BerNode::Encode() {
  ComputeLength();
  // On -1 the previous encoded bytes remain, but the lengths in the tree have already been
  // recomputed.
  if (!CanEncode()) return -1;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total_));
  WriteTo(buffer.data());
  Owned& owned = Own();
  owned.encoded = std::move(buffer);
  encoded_ = owned.encoded.data();
  encoded_length_ = total_;
  if (IsConstructed(tag_)) PointChildrenInto(encoded_);
  return total_;
}

void BerNode::SetEncoded(const std::uint8_t* p, int n) {
  if (p && n > 0) {
    Owned& owned = Own();
    owned.encoded.assign(p, p + n);
    encoded_ = owned.encoded.data();
    encoded_length_ = n;
  } else {
    if (owned_) owned_->encoded.clear();
    encoded_ = nullptr;
    encoded_length_ = 0;
  }
}

int BerNode::DecodeInPlace(const std::uint8_t* p, int n) {
  // The node's own encoded bytes are released here, so p must not point into them.
  if (owned_) owned_->encoded = {};
  encoded_ = n > 0 ? p : nullptr;
  encoded_length_ = n > 0 ? n : 0;
  return Decode();
}

int BerNode::DecodeInPlace(const std::uint8_t* p, int n, std::vector<BerNode>& arena) {
  owned_.reset();
  encoded_ = n > 0 ? p : nullptr;
  encoded_length_ = n > 0 ? n : 0;
  return DecodeInto(arena);
}

int BerNode::Decode() {
  // Input too short for a header still goes through DecodeInto, which clears the old value and
  // children, but without allocating an Owned just to hold an arena.
  if (!encoded_ || encoded_length_ < 2) {
    if (owned_) owned_->arena.clear();
    std::vector<BerNode> none;
    return DecodeInto(none);
  }
  return DecodeInto(Own().arena);
}

int BerNode::DecodeInto(std::vector<BerNode>& arena) {
  if (owned_) {
    std::vector<BerNode>().swap(owned_->children);
    owned_->value = {};
  }
  arena.clear();
  children_ = nullptr;
  child_count_ = 0;
  value_ = nullptr;
  value_length_ = 0;
  if (!encoded_ || encoded_length_ < 2) return 0;
  // Every item has a header of at least two bytes of its own, so the tree has
  // fewer than n / 2 nodes below the root. Most messages need few: a small
  // arena first, the bound only when the tree turns out bigger. The arena
  // never moves while the tree is read.
  const std::size_t bound = static_cast<std::size_t>(encoded_length_ / 2);
  arena.reserve(std::min<std::size_t>(bound, kSmallArena));
  int result = DecodeItem(arena);
  // For 200 bytes the bound is 100 but only 48 nodes are reserved at first. If they run out, the
  // whole read starts again with room for 100, which is enough for any tree in that input.
  if (result == kArenaFull) {
    arena.clear();
    arena.reserve(bound);
    result = DecodeItem(arena);
  }
  return result < 0 ? -1 : result;
}

namespace {

// Reads the header of the item at p, within n bytes: its length and total
// size; false when the length form is refused or the item runs past n.
bool ReadHeader(const std::uint8_t* p, std::int64_t n, BerLength& length, std::int64_t& total) {
  if (n < 2) return false;
  // Indefinite lengths and lengths of more than four bytes are refused.
  if (!length.Decode(p + 1, static_cast<std::size_t>(n - 1)) || length.value() < 0) return false;
  // The sum is 64-bit because a length close to the int maximum plus its header would overflow an
  // int.
  total = 1 + static_cast<std::int64_t>(length.used()) + length.value();
  return total <= n;
}

}  // namespace

int BerNode::DecodeItem(std::vector<BerNode>& arena) {
  std::int64_t total = 0;
  if (!ReadHeader(encoded_, encoded_length_, length_, total)) return -1;
  tag_ = encoded_[0];
  total_ = static_cast<int>(total);
  return DecodeContent(arena);
}

int BerNode::DecodeContent(std::vector<BerNode>& arena) {
  const std::int64_t header = 1 + static_cast<std::int64_t>(length_.used());
  const std::int64_t total = total_;
  if (!IsConstructed(tag_)) {
    value_ = encoded_ + header;
    value_length_ = length_.value();
    return total_;
  }
  // First the children's extents, each inside this item's content; then
  // their nodes, side by side in the arena.
  std::size_t count = 0;
  // Each header read advances position by at least 2, so the loop ends, and the last child must
  // finish exactly at total. In 30 06 02 01 05 02 01 07, position goes 2, 5, 8 and count is 2.
  for (std::int64_t position = header; position < total; ++count) {
    BerLength child_length;
    std::int64_t child_total = 0;
    if (!ReadHeader(encoded_ + position, total - position, child_length, child_total)) return -1;
    position += child_total;
  }
  if (count == 0) return total_;
  const std::size_t first = arena.size();
  // This is checked before resize because growing past the capacity would move nodes that
  // ancestors already point to.
  if (first + count > arena.capacity()) return kArenaFull;
  arena.resize(first + count);
  children_ = arena.data() + first;
  child_count_ = static_cast<std::uint32_t>(count);
  std::int64_t position = header;
  for (std::size_t i = 0; i < count; ++i) {
    BerNode& child = children_[i];
    child.encoded_ = encoded_ + position;
    // The child's size is unknown until its header is read, so it first gets all the remaining
    // content as its limit and is cut to its own total after decoding.
    child.encoded_length_ = static_cast<int>(total - position);
    if (const int result = child.DecodeItem(arena); result < 0) return result;
    child.encoded_length_ = child.total_;
    position += child.total_;
  }
  return total_;
}

void BerNode::Free() {
  tag_ = 0;
  // This leaves the one length byte 00, as in a default-constructed node, whereas Clear would
  // leave no length bytes.
  length_.SetValue(0);
  owned_.reset();
  value_ = nullptr;
  value_length_ = 0;
  encoded_ = nullptr;
  encoded_length_ = 0;
  total_ = 0;
  children_ = nullptr;
  child_count_ = 0;
}

}  // namespace ipxlink
