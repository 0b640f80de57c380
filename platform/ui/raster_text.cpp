// Text of the raster back end: the converted console font's glyphs drawn by
// the band rasteriser, one fixed advance per character from the font's
// metrics; text turned 90 degrees draws each glyph's bitmap turned. Code page
// 932's double-byte characters take their glyphs from the converted Unifont.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ui/internal/raster_text.h"

namespace platform::ui {

extern const unsigned char kConsoleFontImage[];
extern const std::size_t kConsoleFontImageSize;
extern const unsigned char kDoubleByteFontImage[];
extern const std::size_t kDoubleByteFontImageSize;

namespace {

constexpr std::size_t kTableAt = 82;
constexpr std::size_t kEntry = 6;

unsigned read16(const std::vector<BYTE>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t read32(const std::vector<BYTE>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The upright image with every glyph turned a quarter counter-clockwise: a
// glyph w wide and h high becomes h wide and w high, its top row its left column.
std::vector<BYTE> turned(const std::vector<BYTE>& upright) {
  unsigned w = read16(upright, 20), h = read16(upright, 22);
  unsigned count = upright[30] - upright[29] + 1u;
  unsigned strips = (w + 7) / 8, turned_strips = (h + 7) / 8;
  std::size_t glyphs_at = kTableAt + (count + 1) * kEntry;
  std::size_t turned_size = static_cast<std::size_t>(turned_strips) * w;
  std::vector<BYTE> out(upright.begin(), upright.begin() + static_cast<std::ptrdiff_t>(glyphs_at));
  out.resize(glyphs_at + turned_size * count, 0);
  out[20] = static_cast<BYTE>(h);
  out[21] = static_cast<BYTE>(h >> 8);
  out[22] = static_cast<BYTE>(w);
  out[23] = static_cast<BYTE>(w >> 8);
  for (unsigned i = 0; i < count; ++i) {
    std::uint32_t from = read32(upright, kTableAt + i * kEntry + 2);
    std::size_t to = glyphs_at + turned_size * i;
    out[kTableAt + i * kEntry] = static_cast<BYTE>(h);
    out[kTableAt + i * kEntry + 1] = static_cast<BYTE>(h >> 8);
    for (int k = 0; k < 4; ++k) out[kTableAt + i * kEntry + 2 + k] = static_cast<BYTE>(to >> (8 * k));
    if (from + static_cast<std::size_t>(strips) * h > upright.size()) continue;
    for (unsigned r = 0; r < w; ++r)      // turned rows
      for (unsigned c = 0; c < h; ++c) {  // turned columns
        unsigned x = w - 1 - r, y = c;    // the upright pixel
        if ((upright[from + (x / 8) * h + y] >> (7 - x % 8)) & 1)
          out[to + (c / 8) * w + r] |= static_cast<BYTE>(0x80 >> (c % 8));
      }
  }
  std::size_t end = kTableAt + count * kEntry;
  for (int k = 0; k < 4; ++k) out[end + 2 + k] = static_cast<BYTE>(out.size() >> (8 * k));
  return out;
}

// The upright image with each glyph keeping only the pixels its overstrike inks.
std::vector<BYTE> overstruck(const std::vector<BYTE>& upright) {
  unsigned w = read16(upright, 20), h = read16(upright, 22);
  unsigned count = upright[30] - upright[29] + 1u;
  std::vector<BYTE> out(upright);
  for (unsigned i = 0; i < count; ++i) {
    std::uint32_t from = read32(upright, kTableAt + i * kEntry + 2);
    if (from + static_cast<std::size_t>((w + 7) / 8) * h > upright.size()) continue;
    auto at = [&](int x, int y) { return from + static_cast<std::size_t>(x / 8) * h + static_cast<std::size_t>(y); };
    auto ink = [&](int x, int y) {
      return x >= 0 && static_cast<unsigned>(x) < w && ((upright[at(x, y)] >> (7 - x % 8)) & 1);
    };
    for (int y = 0; y < static_cast<int>(h); ++y)
      for (int x = 0; x < static_cast<int>(w); ++x)
        if (ink(x, y) && !StrikeInks(GlyphStrike::kOverstrike, ink, x, y))
          out[at(x, y)] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
  }
  return out;
}

}  // namespace

const std::vector<BYTE>& ConsoleFont(bool turned_quarter, GlyphStrike strike) {
  static std::once_flag once;
  // Indexed by [strike][turned_quarter].
  static std::vector<BYTE>* images[2][2] = {};
  std::call_once(once, [] {
    auto* upright = new std::vector<BYTE>(kConsoleFontImage, kConsoleFontImage + kConsoleFontImageSize);
    auto* struck = new std::vector<BYTE>(overstruck(*upright));
    images[0][0] = upright;
    images[0][1] = new std::vector<BYTE>(turned(*upright));
    images[1][0] = struck;
    images[1][1] = new std::vector<BYTE>(turned(*struck));
  });
  return *images[strike == GlyphStrike::kOverstrike][turned_quarter];
}

GlyphCell ConsoleGlyphCell() {
  const std::vector<BYTE>& font = ConsoleFont(false, GlyphStrike::kRegular);
  return GlyphCell{static_cast<int>(read16(font, 20)), static_cast<int>(read16(font, 22))};
}

bool ConsoleGlyphInk(unsigned char character, int x, int y, GlyphStrike strike) {
  const std::vector<BYTE>& font = ConsoleFont(false, strike);
  unsigned w = read16(font, 20), h = read16(font, 22);
  unsigned first = font[29], last = font[30];
  if (character < first || character > last || x < 0 || y < 0 || static_cast<unsigned>(x) >= w ||
      static_cast<unsigned>(y) >= h)
    return false;
  std::uint32_t from = read32(font, kTableAt + (character - first) * kEntry + 2);
  std::size_t at = from + static_cast<std::size_t>(x / 8) * h + static_cast<std::size_t>(y);
  return at < font.size() && ((font[at] >> (7 - x % 8)) & 1);
}

// The image holds entries of the code (lead byte first) and its glyph, in
// ascending code order.
const BYTE* DoubleByteGlyph(unsigned char lead, unsigned char trail) {
  constexpr std::size_t kEntryBytes = 2 + kDoubleByteGlyphSide * kDoubleByteGlyphSide / 8;
  const unsigned code = (unsigned{lead} << 8) | trail;
  std::size_t low = 0, high = kDoubleByteFontImageSize / kEntryBytes;
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    const unsigned char* entry = kDoubleByteFontImage + middle * kEntryBytes;
    unsigned at = (unsigned{entry[0]} << 8) | entry[1];
    if (at == code) return entry + 2;
    if (at < code)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

}  // namespace platform::ui
