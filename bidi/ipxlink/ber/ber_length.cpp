/*
 * Converts between an int and its encoded length bytes, keeping value_ and the first used_ bytes
 * of bytes_ in step; a value or encoding it refuses leaves the object empty.
 */
#include "ber/ber_length.h"

#include <cstring>

namespace ipxlink {

BerLength& BerLength::operator=(const BerLength& other) noexcept {
  if (other.used_ > 5) {
    Clear();
    return *this;
  }
  used_ = other.used_;
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  value_ = other.value_;
  return *this;
}

bool BerLength::SetValue(int value) {
  if (value < 0) {
    Clear();
    return false;
  }
  value_ = value;
  if (value < 0x80) {
    used_ = 1;
    bytes_[0] = static_cast<std::uint8_t>(value);
    return true;
  }
  // k becomes the fewest bytes that hold the value, and stopping at 4 keeps the shift below 32.
  // 300 (0x12C) gives k = 2 and the bytes 82 01 2C, so used_ is 3.
  std::uint32_t k = 1;
  while (k < 4 && (static_cast<std::uint32_t>(value) >> (8 * k)) != 0) ++k;
  bytes_[0] = static_cast<std::uint8_t>(0x80 | k);
  for (std::uint32_t i = 0; i < k; ++i)
    bytes_[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * (k - 1 - i)));
  used_ = k + 1;
  return true;
}

bool BerLength::DecodeLongForm(const std::uint8_t* p, std::size_t remaining) {
  if (!p || remaining == 0) {
    Clear();
    return false;
  }
  const std::uint8_t first = p[0];
  if ((first & 0x80) == 0) {
    used_ = 1;
    bytes_[0] = first;
    value_ = first;
    return true;
  }
  const std::uint32_t k = first & 0x7F;
  if (k == 0 || k > 4 || remaining < k + 1) {
    Clear();
    return false;
  }
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < k; ++i) value = value << 8 | p[1 + i];
  // The bytes are kept as received, not shortened: 82 00 05 has value 5 but used_ 3, so content
  // offsets computed from used_ still match the input.
  std::memcpy(bytes_, p, k + 1);
  used_ = k + 1;
  // Values of 2^31 and above read as negative, which the item decoder refuses.
  value_ = static_cast<std::int32_t>(value);
  return true;
}

int BerLength::Clear() {
  used_ = 0;
  std::memset(bytes_, 0, sizeof bytes_);
  value_ = 0;
  return 0;
}

}  // namespace ipxlink
