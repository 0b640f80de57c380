// Run-length bitmap decoding.
#include "platform/ui/dib_run_length.h"

#include <cstdint>

namespace platform::ui {
namespace {

// The rows being written, with every write checked against their bounds.
class RowWriter {
 public:
  RowWriter(const DibLayout& layout, std::vector<BYTE>& rows) : layout_(layout), rows_(rows) {}

  // One pixel at the current place, then one to the right.
  void Put(BYTE index) {
    if (x_ < layout_.width && y_ < layout_.height) {
      BYTE* row = rows_.data() + static_cast<std::size_t>(y_) * layout_.stride;
      if (layout_.bits_per_pixel == 8) {
        row[x_] = index;
      } else {
        BYTE& pair = row[x_ / 2];
        pair = x_ % 2 == 0 ? static_cast<BYTE>((pair & 0x0F) | (index << 4))
                           : static_cast<BYTE>((pair & 0xF0) | (index & 0x0F));
      }
    } else {
      cut_ = true;
    }
    ++x_;
  }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Move(int right, int up) {
    x_ += right;
    y_ += up;
  }
  bool Cut() const { return cut_; }

 private:
  const DibLayout& layout_;
  std::vector<BYTE>& rows_;
  // 64 bits: deltas and runs of any bytes cannot overflow them.
  std::int64_t x_ = 0, y_ = 0;
  bool cut_ = false;
};

}  // namespace

bool DecodeRunLength(const BYTE* bits, const DibLayout& layout, std::vector<BYTE>& rows) {
  rows.assign(layout.stride * static_cast<std::size_t>(layout.height), 0);
  const bool four = layout.run_length == BI_RLE4;
  const std::size_t size = layout.image_size;
  RowWriter out(layout, rows);
  std::size_t at = 0;
  while (at + 2 <= size) {
    const BYTE count = bits[at], value = bits[at + 1];
    at += 2;
    if (count > 0) {
      // Encoded mode: count pixels of one index, or of two alternating ones.
      for (int i = 0; i < count; ++i) out.Put(four ? static_cast<BYTE>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    switch (value) {
      case 0:
        out.EndOfLine();
        break;
      case 1:
        return !out.Cut();
      case 2:
        if (at + 2 > size) return false;
        out.Move(bits[at], bits[at + 1]);
        at += 2;
        break;
      default: {
        // Absolute mode: `value` pixels as they stand, padded to a 16-bit boundary.
        const std::size_t bytes = four ? (value + 1u) / 2 : value;
        for (int i = 0; i < value; ++i) {
          const std::size_t byte = at + (four ? static_cast<std::size_t>(i) / 2 : static_cast<std::size_t>(i));
          if (byte >= size) return false;
          out.Put(four ? static_cast<BYTE>(i % 2 == 0 ? bits[byte] >> 4 : bits[byte] & 0x0F) : bits[byte]);
        }
        at += bytes + (bytes % 2);
        break;
      }
    }
  }
  return false;
}

}  // namespace platform::ui
