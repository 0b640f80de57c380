/*
 * Turns text into a double-byte raster font in two independent readings and one join. ReadHexFont
 * maps characters to 16 x 16 glyphs, ReadCodeMapping maps double-byte codes to characters, and
 * BuildDoubleByteFont looks up each code's character among the glyphs and writes the entries out.
 * DoubleByteCodeLines produces the list of codes with their raw bytes; the mapping reader takes
 * lines of that form with the character in UTF-8. Both readers clear their result first and stop
 * at the first bad line with its number in error, so after a refusal the result may be partly
 * filled.
 */
#include "tools/fontconv/hex_font.h"

#include <algorithm>

namespace fontconv {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_hex(std::string_view text, std::uint32_t& value) {
  // Six digits reach at most 0xFFFFFF, so the sum below cannot overflow 32 bits.
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

// Splits off the next line (without its end); false at the end of the text.
bool next_line(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  std::size_t end = text.find('\n');
  line = text.substr(0, end);
  // A last line without a newline is still delivered; the rest then becomes empty and the next
  // call returns false.
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// Leads leave out 0xA0 to 0xDF and trails leave out 0x7F. The writer and the reader of codes share
// these two tests, so they agree on which codes exist.
bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The one character of UTF-8 text, or 0 when it is not exactly one well-formed character.
std::uint32_t only_character(std::string_view text) {
  if (text.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The first byte's high bits give the length; a continuation byte or 0xF8 and above gives 0 and
  // is refused.
  std::size_t length = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3 : (b(0) & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || text.size() != length) return 0;
  // Strips the length bits from the first byte. For C3 A9 the mask is 0x1F, leaving 3, and the
  // loop makes (3 << 6) | 0x29 = 0xE9.
  std::uint32_t c = length == 1 ? b(0) : b(0) & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Least value that needs each length. It refuses overlong forms such as C0 80, which would
  // decode to 0.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return c;
}

}  // namespace

bool ReadHexFont(std::string_view text, std::map<std::uint32_t, SquareGlyph>& glyphs, std::string& error) {
  glyphs.clear();
  std::string_view line;
  for (std::size_t number = 1; next_line(text, line); ++number) {
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    std::uint32_t code = 0;
    std::string_view bits = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (colon == std::string_view::npos || !parse_hex(line.substr(0, colon), code) ||
        (bits.size() != 32 && bits.size() != 64)) {
      error = "line " + std::to_string(number) + " is not CODE:BITS of an 8 x 16 or 16 x 16 glyph";
      return false;
    }
    SquareGlyph glyph{};
    const bool narrow = bits.size() == 32;
    for (std::size_t i = 0; i < bits.size() / 2; ++i) {
      int high = hex_digit(bits[2 * i]), low = hex_digit(bits[2 * i + 1]);
      if (high < 0 || low < 0) {
        error = "line " + std::to_string(number) + " has a glyph digit that is not hexadecimal";
        return false;
      }
      auto byte = static_cast<unsigned>(high * 16 + low);
      if (narrow) {  // row i, shifted into the middle of the square
        // Four blank columns land on each side: 0xFF becomes 0x0FF0, stored as 0x0F and 0xF0.
        unsigned row = (byte << 4);
        glyph[2 * i] = static_cast<std::uint8_t>(row >> 8);
        glyph[2 * i + 1] = static_cast<std::uint8_t>(row & 0xFF);
      } else {
        glyph[i] = static_cast<std::uint8_t>(byte);
      }
    }
    // When a code occurs twice, the later line wins.
    glyphs[code] = glyph;
  }
  return true;
}

std::string DoubleByteCodeLines() {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // 60 lead bytes times 188 trail bytes give 11280 lines, the first being 8140, a tab and the
  // bytes 81 40.
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead(lead)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_trail(trail)) continue;
      for (unsigned v : {lead >> 4, lead & 15, trail >> 4, trail & 15}) out += kDigits[v];
      out += '\t';
      out += static_cast<char>(lead);
      out += static_cast<char>(trail);
      out += '\n';
    }
  }
  return out;
}

bool ReadCodeMapping(std::string_view text, std::vector<std::pair<std::uint16_t, std::uint32_t>>& mapping,
                     std::string& error) {
  mapping.clear();
  std::string_view line;
  for (std::size_t number = 1; next_line(text, line); ++number) {
    if (line.empty()) continue;
    std::uint32_t code = 0;
    // Exactly four digits before the tab keep the code within 16 bits, so the cast below loses
    // nothing. The character may be empty here, as it is judged separately.
    if (line.size() < 5 || line[4] != '\t' || !parse_hex(line.substr(0, 4), code) || !is_lead(code >> 8) ||
        !is_trail(code & 0xFF)) {
      error = "line " + std::to_string(number) + " is not a double-byte code, a tab and its character";
      return false;
    }
    std::uint32_t character = only_character(line.substr(5));
    // Unreadable text comes back as 0, so it is dropped along with ASCII and is not an error.
    if (character >= 0x80) mapping.emplace_back(static_cast<std::uint16_t>(code), character);
  }
  // Pairs sort by code, then character, so for a repeated code the lowest character survives the
  // erase. The ascending order carries over to the built image.
  std::sort(mapping.begin(), mapping.end());
  mapping.erase(std::unique(mapping.begin(), mapping.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                mapping.end());
  return true;
}

std::vector<std::uint8_t> BuildDoubleByteFont(const std::map<std::uint32_t, SquareGlyph>& glyphs,
                                              const std::vector<std::pair<std::uint16_t, std::uint32_t>>& mapping) {
  std::vector<std::uint8_t> image;
  for (const auto& [code, character] : mapping) {
    auto glyph = glyphs.find(character);
    // A code whose character has no glyph gets no entry, so the image may hold fewer entries than
    // the mapping.
    if (glyph == glyphs.end()) continue;
    image.push_back(static_cast<std::uint8_t>(code >> 8));
    image.push_back(static_cast<std::uint8_t>(code & 0xFF));
    image.insert(image.end(), glyph->second.begin(), glyph->second.end());
  }
  return image;
}

}  // namespace fontconv
