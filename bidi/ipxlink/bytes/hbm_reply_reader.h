// The model and manufacturer items of a device's binary "hbm" reply, turned
// into a device-ID text. The reply is "hbm" and then items of a tag byte, a
// length byte n and n data bytes, walked back to back to the reply's end (an
// end tag 0xFF does not stop the walk).
#pragma once

#include <cstdint>
#include <string>

namespace ipxlink {

constexpr std::uint8_t kHbmModelTag = 0xF6;
constexpr std::uint8_t kHbmManufacturerTag = 0xFA;

class HbmReplyReader {
 public:
  HbmReplyReader(const std::uint8_t* reply, int length) : reply_(reply), length_(length) {}

  // -1 when the reply is shorter than 3 bytes or does not begin "hbm";
  // otherwise the data length of the first item with the tag (its data in
  // *text when given), or 0 when no item has it. An item that runs past the
  // reply's end is not taken and ends the walk.
  static int FindItem(const std::uint8_t* reply, int length, std::uint8_t tag, std::string* text);

  // 0 with result() set to "MDL:model;" (and "MFG:QUARN;" when the
  // manufacturer names the maker), -1 when either item is missing or empty.
  int BuildDeviceId();
  const std::string& result() const { return result_; }

 private:
  std::string result_;
  const std::uint8_t* reply_;
  int length_;
};

}  // namespace ipxlink
