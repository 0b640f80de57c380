/*
 * Turns the bytes of a console font into a PsfFont, and a PsfFont into a raster-font image.
 * ReadPsf picks the version from the leading bytes, takes the header fields, has glyph_sizes check
 * them against the file, and then copies the bitmaps and walks the character table behind them.
 * BuildRasterFont goes from code to Unicode character to glyph through font.unicode and copies
 * pixels with PsfFont::Ink. Ink checks no bounds itself, so it relies on the sizes ReadPsf has
 * checked.
 */
#include "tools/fontconv/psf_font.h"

namespace fontconv {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first: as an int, a value of 0x80 or more shifted by 24
  // would reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Code page 1252's characters in 0x80..0x9F; 0 where it has none.
constexpr std::uint16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One UTF-8 character at p (before end); 0 and one byte for a bad sequence.
std::uint32_t next_utf8(const std::uint8_t*& p, const std::uint8_t* end) {
  // The first byte is read without a test, so the caller must make sure that p is before end.
  std::uint8_t lead = *p++;
  int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0) return 0;
  // The mask keeps the lead byte's payload bits. For C3 A9, more is 1 and the mask 0x1F, leaving
  // 3; then (3 << 6) | 0x29 gives 0xE9.
  std::uint32_t value = more == 0 ? lead : lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    // The byte that breaks a sequence stays unread, so an end mark 0xFF right after a cut-off
    // character still ends the glyph's list.
    if (p == end || (*p & 0xC0) != 0x80) return 0;
    value = (value << 6) | (*p++ & 0x3F);
  }
  return value;
}

bool glyph_sizes(PsfFont& font, std::size_t glyphs_at, std::size_t size, std::string& error) {
  if (font.width == 0 || font.height == 0 || font.width > kMaxGlyphSide || font.height > kMaxGlyphSide) {
    error = "glyph size out of range";
    return false;
  }
  if (font.glyph_count == 0 || font.glyph_count > 65536) {
    error = "glyph count out of range";
    return false;
  }
  // A 6 x 5 glyph needs (6 + 7) / 8 * 5 = 5 bytes. With both sides at least 1, a match also means
  // glyph_bytes is not zero, which the division below needs.
  if (font.glyph_bytes != (font.width + 7) / 8 * font.height) {
    error = "glyph byte size does not match the glyph size";
    return false;
  }
  // The offset is tested first so that the subtraction cannot wrap, and dividing avoids a product
  // that could overflow.
  if (glyphs_at > size || (size - glyphs_at) / font.glyph_bytes < font.glyph_count) {
    error = "glyphs run beyond the file";
    return false;
  }
  return true;
}

}  // namespace

bool ReadPsf(const std::uint8_t* data, std::size_t size, PsfFont& font, std::string& error) {
  font = PsfFont{};
  if (size == 0) {
    error = "the file is empty";
    return false;
  }
  if (!data || size > kMaxFontFile) {
    error = "file too large";
    return false;
  }
  std::size_t glyphs_at = 0;
  bool has_table = false, table_utf8 = false;
  if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    // Version 1 glyphs are 8 wide, one byte a row, so the height in data[3] is also the glyph's
    // byte count.
    font.width = 8;
    font.height = data[3];
    font.glyph_count = (data[2] & 1) ? 512 : 256;
    font.glyph_bytes = data[3];
    glyphs_at = 4;
    has_table = (data[2] & 0x06) != 0;
  } else if (size >= 32 && le32(data) == 0x864AB572u) {
    std::uint32_t header_size = le32(data + 8), flags = le32(data + 12);
    font.glyph_count = le32(data + 16);
    std::uint32_t glyph_bytes = le32(data + 20);
    font.height = le32(data + 24);
    font.width = le32(data + 28);
    if (header_size < 32 || header_size > size || glyph_bytes > 4096 || font.glyph_count > 65536) {
      error = "bad header";
      return false;
    }
    font.glyph_bytes = glyph_bytes;
    glyphs_at = header_size;
    has_table = (flags & 1) != 0;
    table_utf8 = true;
  } else {
    error = "not a console font";
    return false;
  }
  if (!glyph_sizes(font, glyphs_at, size, error)) return false;
  font.glyphs.assign(data + glyphs_at, data + glyphs_at + font.glyph_bytes * font.glyph_count);
  const std::uint8_t* p = data + glyphs_at + font.glyph_bytes * font.glyph_count;
  const std::uint8_t* end = data + size;
  if (!has_table) {
    // Without a table the glyph number itself serves as the character, for the first 256 glyphs at
    // most.
    for (unsigned g = 0; g < font.glyph_count && g < 256; ++g) font.unicode.emplace(g, g);
    return true;
  }
  // Each glyph's characters, then (for sequences) runs we skip, then the end mark.
  for (unsigned g = 0; g < font.glyph_count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (p >= end) {
        error = "character table cut short";
        return false;
      }
      if (table_utf8) {
        if (*p == 0xFF) { ++p; break; }
        if (*p == 0xFE) { ++p; in_sequence = true; continue; }
        std::uint32_t c = next_utf8(p, end);
        // emplace keeps the first glyph that claims a character; later claims change nothing. A
        // zero, which next_utf8 also gives for bad bytes, is not entered.
        if (!in_sequence && c) font.unicode.emplace(c, g);
      } else {
        if (end - p < 2) {
          error = "character table cut short";
          return false;
        }
        std::uint32_t c = p[0] | (p[1] << 8);
        p += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) { in_sequence = true; continue; }
        if (!in_sequence) font.unicode.emplace(c, g);
      }
    }
  }
  return true;
}

std::vector<std::uint8_t> BuildRasterFont(const PsfFont& font) {
  constexpr unsigned kFirst = 0x20, kLast = 0xFF, kTableAt = 82, kEntry = 6;
  const unsigned count = kLast - kFirst + 1;
  const unsigned strips = (font.width + 7) / 8;
  const std::size_t glyph_size = static_cast<std::size_t>(strips) * font.height;
  // With 224 codes and one end entry, the glyphs start at 82 + 225 * 6 = 1432.
  const std::size_t glyphs_at = kTableAt + static_cast<std::size_t>(count + 1) * kEntry;
  std::vector<std::uint8_t> image(glyphs_at + glyph_size * count, 0);
  auto put16 = [&](std::size_t at, unsigned v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put16(0, 0x300);
  put16(20, font.width);
  put16(22, font.height);
  image[24] = 0;  // fixed pitch
  image[29] = kFirst;
  image[30] = kLast;
  // The default and break characters are stored relative to the first code: '?' becomes 0x1F and
  // the space 0.
  image[31] = '?' - kFirst;
  image[32] = ' ' - kFirst;
  auto glyph_of = [&](unsigned code) -> int {
    // 0x80 becomes U+20AC, while 0x81 has no character and falls to '?'. From 0xA0 up, code and
    // character are the same number.
    std::uint32_t c = code >= 0x80 && code < 0xA0 ? kHigh1252[code - 0x80] : code;
    auto it = c ? font.unicode.find(c) : font.unicode.end();
    if (it == font.unicode.end() || it->second >= font.glyph_count) it = font.unicode.find('?');
    return it == font.unicode.end() || it->second >= font.glyph_count ? -1 : static_cast<int>(it->second);
  };
  for (unsigned i = 0; i < count; ++i) {
    std::size_t offset = glyphs_at + glyph_size * i;
    put16(kTableAt + i * kEntry, font.width);
    put32(kTableAt + i * kEntry + 2, static_cast<std::uint32_t>(offset));
    int glyph = glyph_of(kFirst + i);
    // Without even a '?' the glyph stays blank: the image starts zeroed and the entry already has
    // its width and offset.
    if (glyph < 0) continue;
    // Column strips of eight pixels, each all rows deep.
    for (unsigned y = 0; y < font.height; ++y)
      for (unsigned x = 0; x < font.width; ++x)
        if (font.Ink(static_cast<unsigned>(glyph), x, y))
          image[offset + (x / 8) * font.height + y] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  put16(kTableAt + count * kEntry, 0);  // the end entry
  put32(kTableAt + count * kEntry + 2, static_cast<std::uint32_t>(image.size()));
  return image;
}

}  // namespace fontconv
