/*
 * Chooses the wording of an item by its number and then by its size. A known number with an
 * unexpected size falls through to hex, so the fixed-width readers only see the bytes they need
 * and any input gives some text.
 */
#include "item_text.h"

#include <cstdio>

#include "common/progchan/progchan.h"
#include "platform/byte_order.h"

namespace progview {
namespace {

std::string HexBytes(const std::vector<BYTE>& bytes) {
  std::string text;
  char byte[4];
  for (BYTE b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

// The caller must have checked that count * width bytes are there. Width 2 reads little-endian
// words, any other width DWORDs: 07 00 01 00 09 00 with count 3 and width 2 gives "7 1 9".
std::string Words(const std::vector<BYTE>& bytes, std::size_t count, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned long value = width == 2 ? platform::load_le16(bytes.data() + 2 * i) : platform::load_le32(bytes.data() + 4 * i);
    text += (i ? " " : "") + std::to_string(value);
  }
  return text;
}

}  // namespace

std::string ItemText(DWORD item, const std::vector<BYTE>& bytes) {
  switch (item) {
    case 0:
    case PROGITEM_DOCNAME: {
      std::string text(bytes.begin(), bytes.end());
      // Drops one closing null only.
      if (!text.empty() && text.back() == '\0') text.pop_back();
      return "\"" + text + "\"";
    }
    case PROGITEM_STATE:
      if (bytes.size() == 4) {
        char text[16];
        // Zero shows as plain "0", since %#x adds its prefix to nonzero values only.
        std::snprintf(text, sizeof text, "%#x", platform::load_le32(bytes.data()));
        return text;
      }
      break;
    case PROGITEM_PAPER:
      if (bytes.size() == 6) return Words(bytes, 3, 2);
      break;
    case PROGITEM_SHEETS:
    case PROGITEM_PROGRESS:
      if (bytes.size() == 8) return Words(bytes, 2, 4);
      break;
    case PROGITEM_JOBID:
    case PROGITEM_REMAINING:
    case PROGITEM_COMMAND:
      if (bytes.size() == 4) return Words(bytes, 1, 4);
      break;
    default:
      break;
  }
  return HexBytes(bytes);
}

}  // namespace progview
