// Readers of icon and cursor resources: group directories and images.
#include <algorithm>
#include <cstdlib>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/ui/icons.h"

namespace platform::ui {
namespace {

// Parses the two resource formats behind icons and cursors into plain structures.
// ReadIconDirectory lists the pictures of a group, BestIconEntry picks one by size, and
// ReadIconImage decodes the chosen picture into top-down colours and a mask in which 1 means
// transparent. Both readers take untyped bytes, test sizes before reading pixels or entries, and
// on bad data return false with ERROR_INVALID_DATA set.
constexpr int kLargestIconSide = 256;

bool invalid() {
  SetLastError(ERROR_INVALID_DATA);
  return false;
}

}  // namespace

bool ReadIconDirectory(const void* data, std::size_t size, bool icon, std::vector<IconDirectoryEntry>& entries) {
  entries.clear();
  // Null data is read as zero bytes, so it fails the header test below.
  ByteReader bytes(data, data ? size : 0);
  std::uint16_t reserved = bytes.u16();
  std::uint16_t type = bytes.u16();
  std::uint16_t count = bytes.u16();
  if (!bytes.ok() || reserved != 0 || type != (icon ? 1 : 2) || count == 0) return invalid();
  // An entry takes 14 bytes in both layouts, so 3 entries need 42. Testing this first refuses a
  // short directory before an entry is added.
  if (bytes.remaining() < std::size_t{count} * 14) return invalid();
  for (std::uint16_t i = 0; i < count; ++i) {
    IconDirectoryEntry entry;
    if (icon) {
      std::uint8_t width = bytes.u8();
      std::uint8_t height = bytes.u8();
      bytes.skip(2);  // colour count, reserved
      // The side is stored in one byte, which cannot hold 256, so 0 stands for it.
      entry.width = width ? width : 256;
      entry.height = height ? height : 256;
      bytes.u16();  // planes
      entry.bit_count = bytes.u16();
    } else {
      entry.width = bytes.u16();
      entry.height = bytes.u16() / 2;  // a cursor's directory gives the image and mask height
      bytes.u16();
      entry.bit_count = bytes.u16();
    }
    entry.bytes = bytes.u32();
    entry.image_id = bytes.u16();
    if (!bytes.ok()) return invalid();
    entries.push_back(entry);
  }
  return true;
}

// The distance is the sum of the differences in width and height; depth counts just on a tie. For
// 32 x 32, entries of 16 x 16 and 48 x 48 both lie 32 away, so the deeper one wins, or the earlier
// one if depths match. An empty list gives -1.
int BestIconEntry(const std::vector<IconDirectoryEntry>& entries, int width, int height) {
  int best = -1;
  long best_distance = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    long distance = std::labs(static_cast<long>(entries[i].width) - width) + std::labs(static_cast<long>(entries[i].height) - height);
    if (best < 0 || distance < best_distance ||
        (distance == best_distance && entries[i].bit_count > entries[static_cast<std::size_t>(best)].bit_count)) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

bool ReadIconImage(const void* data, std::size_t size, bool icon, IconImage& image) {
  ByteReader bytes(data, data ? size : 0);
  image = IconImage{};
  image.is_icon = icon;
  // A cursor image has 4 bytes of hotspot ahead of the bitmap header, an icon has none.
  if (!icon) {
    image.hotspot.x = bytes.u16();
    image.hotspot.y = bytes.u16();
  }
  std::size_t header_at = bytes.position();
  std::uint32_t header_size = bytes.u32();
  std::int32_t width = bytes.i32();
  std::int32_t double_height = bytes.i32();
  std::uint16_t planes = bytes.u16();
  std::uint16_t bit_count = bytes.u16();
  std::uint32_t compression = bytes.u32();
  bytes.skip(12);  // image size, resolution
  std::uint32_t colours_used = bytes.u32();
  if (!bytes.ok() || header_size < 40 || planes != 1 || compression != 0) return invalid();
  // The stored height covers the colour rows and the mask rows together, so it must be even: 64
  // means a picture 32 high.
  if (width < 1 || width > kLargestIconSide || double_height < 2 || double_height > 2 * kLargestIconSide ||
      double_height % 2 != 0)
    return invalid();
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) return invalid();
  int height = double_height / 2;
  std::size_t table_entries = 0;
  if (bit_count <= 8) {
    std::size_t most = std::size_t{1} << bit_count;
    if (colours_used > most) return invalid();
    // A count of 0 means a full table: 16 entries at 4 bits.
    table_entries = colours_used ? colours_used : most;
  }
  // The header may be longer than the 40 bytes read, so the colour table is found from the stated
  // header size.
  if (!bytes.seek(header_at) || !bytes.skip(header_size)) return invalid();
  std::vector<COLORREF> table(table_entries);
  for (auto& entry : table) {
    std::uint8_t blue = bytes.u8(), green = bytes.u8(), red = bytes.u8();
    bytes.u8();
    entry = RGB(red, green, blue);
  }
  // Both row sizes are padded to 4 bytes. At 20 pixels wide and 4 bits, a colour row takes 12
  // bytes and a mask row 4.
  std::size_t colour_row = (static_cast<std::size_t>(width) * bit_count + 31) / 32 * 4;
  std::size_t mask_row = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  std::size_t colour_at = bytes.position();
  std::size_t mask_at = colour_at + colour_row * static_cast<std::size_t>(height);
  // The loops below use raw pointers with no checks of their own, so this test has to cover the
  // last mask row.
  if (!bytes.ok() || mask_at + mask_row * static_cast<std::size_t>(height) > bytes.size()) return invalid();

  const std::uint8_t* base = bytes.data();
  image.width = width;
  image.height = height;
  std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  image.colour.assign(pixels, 0);
  image.mask.assign(pixels, 0);
  bool any_alpha = false;
  std::vector<std::uint8_t> alpha(bit_count == 32 ? pixels : 0);
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up.
    const std::uint8_t* row = base + colour_at + colour_row * static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t* mask = base + mask_at + mask_row * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      COLORREF colour = 0;
      if (bit_count <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bit_count;
        // Pixels are packed from the high bits down. At 4 bits, x 2 starts at bit 8 and takes the
        // upper half of byte 1 with a shift of 4; x 3 takes the lower half with a shift of 0.
        unsigned index = (row[bit / 8] >> (8 - bit_count - bit % 8)) & ((1u << bit_count) - 1);
        colour = index < table.size() ? table[index] : 0;  // past a short table: black
      } else {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bit_count / 8);
        colour = RGB(p[2], p[1], p[0]);
        if (bit_count == 32) {
          alpha[at] = p[3];
          // If alpha is 0 throughout, it is ignored and the stored mask stands.
          any_alpha = any_alpha || p[3] != 0;
        }
      }
      image.colour[at] = colour;
      image.mask[at] = (mask[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  // A 32-bit image with alpha is shown where it is mostly opaque.
  if (any_alpha)
    for (std::size_t i = 0; i < pixels; ++i) {
      // Alpha 127 becomes transparent, 128 opaque.
      image.mask[i] = alpha[i] < 128 ? 1 : 0;
      // Transparent pixels need colour 0, because drawing XORs the colour onto the screen and any
      // other value would show.
      if (image.mask[i]) image.colour[i] = 0;
    }
  return true;
}

}  // namespace platform::ui
