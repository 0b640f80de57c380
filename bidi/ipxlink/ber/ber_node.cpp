#include "ber/ber_node.h"

#include <cstring>

namespace ipxlink {

BerNode::BerNode(std::uint8_t tag, const BerLength& length, const std::uint8_t* value, int value_length)
    : tag_(tag), length_(length) {
  if (value && value_length > 0) {
    value_store_.assign(value, value + value_length);
    value_ = value_store_.data();
    value_length_ = value_length;
  }
  total_ = 1 + static_cast<int>(length_.used()) + length_.value();
}

void BerNode::AddChild(BerNode child) { children_.push_back(std::move(child)); }

int BerNode::ComputeLength() {
  if (IsConstructed(tag_)) {
    if (!children_.empty()) {
      int sum = 0;
      for (BerNode& child : children_) sum += child.ComputeLength();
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
    for (const BerNode& child : children_)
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
    for (const BerNode& child : children_) {
      child.WriteTo(position);
      position += child.total_;
    }
  } else if (value_length_ > 0) {
    std::memcpy(position, value_, static_cast<std::size_t>(value_length_));
  }
}

void BerNode::PointChildrenInto(const std::uint8_t* buffer) {
  const std::uint8_t* position = buffer + 1 + length_.used();
  for (BerNode& child : children_) {
    child.encoded_store_ = {};
    child.encoded_ = position;
    child.encoded_length_ = child.total_;
    child.PointChildrenInto(position);
    position += child.total_;
  }
}

int BerNode::Encode() {
  ComputeLength();
  if (!CanEncode()) return -1;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total_));
  WriteTo(buffer.data());
  encoded_store_ = std::move(buffer);
  encoded_ = encoded_store_.data();
  encoded_length_ = total_;
  if (IsConstructed(tag_)) PointChildrenInto(encoded_);
  return total_;
}

void BerNode::SetEncoded(const std::uint8_t* p, int n) {
  if (p && n > 0) {
    encoded_store_.assign(p, p + n);
    encoded_ = encoded_store_.data();
    encoded_length_ = n;
  } else {
    encoded_store_.clear();
    encoded_ = nullptr;
    encoded_length_ = 0;
  }
}

int BerNode::Decode() {
  children_.clear();
  value_store_.clear();
  value_ = nullptr;
  value_length_ = 0;
  if (!encoded_ || encoded_length_ < 2) return 0;
  return DecodeItem();
}

int BerNode::DecodeInPlace(const std::uint8_t* p, int n) {
  encoded_store_ = {};
  encoded_ = n > 0 ? p : nullptr;
  encoded_length_ = n > 0 ? n : 0;
  return Decode();
}

int BerNode::DecodeItem() {
  tag_ = encoded_[0];
  // Indefinite lengths and lengths of more than four bytes are refused.
  if (!length_.Decode(encoded_ + 1, static_cast<std::size_t>(encoded_length_ - 1))) return -1;
  if (length_.value() < 0) return -1;
  const std::int64_t header = 1 + static_cast<std::int64_t>(length_.used());
  const std::int64_t total = header + length_.value();
  if (total > encoded_length_) return -1;
  total_ = static_cast<int>(total);
  if (!IsConstructed(tag_)) {
    value_ = encoded_ + header;
    value_length_ = length_.value();
    return total_;
  }
  children_.reserve(4);
  std::int64_t position = header;
  while (position < total) {
    if (position + 2 > total) return -1;
    BerLength child_length;
    if (!child_length.Decode(encoded_ + position + 1, static_cast<std::size_t>(total - position - 1))) return -1;
    if (child_length.value() < 0) return -1;
    const std::int64_t child_total = 1 + static_cast<std::int64_t>(child_length.used()) + child_length.value();
    if (position + child_total > total) return -1;
    BerNode& child = children_.emplace_back();
    child.encoded_ = encoded_ + position;
    child.encoded_length_ = static_cast<int>(child_total);
    if (child.DecodeItem() < 0) return -1;
    position += child_total;
  }
  return total_;
}

void BerNode::Free() {
  tag_ = 0;
  length_.SetValue(0);
  value_store_ = {};
  value_ = nullptr;
  value_length_ = 0;
  encoded_store_ = {};
  encoded_ = nullptr;
  encoded_length_ = 0;
  total_ = 0;
  std::vector<BerNode>().swap(children_);
}

}  // namespace ipxlink
