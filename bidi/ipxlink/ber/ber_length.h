// The length field of one BER item: the short form (one byte, 0-127) or the
// long form 0x80|k followed by k bytes (k = 1 to 4), most significant first.
// An empty length (used 0, value 0) was never set, set from a negative number
// or could not be decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipxlink {

class BerLength {
 public:
  BerLength() = default;
  explicit BerLength(int value) { SetValue(value); }
  // The length 0 (one byte 00), made without a call.
  struct Zero {};
  constexpr explicit BerLength(Zero) : used_(1), bytes_{0, 0, 0, 0, 0}, value_(0) {}
  BerLength(const BerLength& other) noexcept { *this = other; }
  BerLength& operator=(const BerLength& other) noexcept;

  // False with the length empty for a negative value.
  bool SetValue(int value);
  // Reads an encoded length from the `remaining` bytes at p. False with the
  // length empty for the indefinite form (80), more than four length bytes,
  // or length bytes beyond `remaining`.
  bool Decode(const std::uint8_t* p, std::size_t remaining) {
    // The short form, which nearly every SNMP item has, without a call.
    if (p && remaining != 0 && (p[0] & 0x80) == 0) {
      used_ = 1;
      bytes_[0] = p[0];
      value_ = p[0];
      return true;
    }
    return DecodeLongForm(p, remaining);
  }
  int Clear();

  std::uint32_t used() const { return used_; }
  const std::uint8_t* bytes() const { return bytes_; }
  std::int32_t value() const { return value_; }

 private:
  bool DecodeLongForm(const std::uint8_t* p, std::size_t remaining);

  std::uint32_t used_ = 0;
  std::uint8_t bytes_[5] = {};
  std::int32_t value_ = 0;
};

}  // namespace ipxlink
