// Pictures of text watermarks: the entry's text in a blocky 3 × 5 cell
// font, black on white, written as a bottom-up 1-bit .BMP into the
// machine's temporary folder; whoever draws it gives the ink the entry's
// colour and density. The file is named after a hash of
// the text and colour, so the same entry gets the same file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/directories.h"
#include "platform/path_mapping.h"
#include "watermark_library.h"

namespace watermark {

namespace {

constexpr int kCell = 8;         // pixels per font cell
constexpr int kAdvance = 4;      // cells per character, one of them space
constexpr int kMarginCells = 1;

struct Glyph {
  char character;
  std::uint16_t rows;  // five rows of three cells, top row first, left cell highest
};

constexpr Glyph kGlyphs[] = {
    {' ', 0x0000},
    {'-', 0x01c0},
    {'.', 0x0002},
    {'0', 0x7b6f},
    {'1', 0x2c97},
    {'2', 0x62a7},
    {'3', 0x628e},
    {'4', 0x5bc9},
    {'5', 0x798e},
    {'6', 0x39ef},
    {'7', 0x7292},
    {'8', 0x7bef},
    {'9', 0x7bce},
    {'A', 0x2bed},
    {'B', 0x6bae},
    {'C', 0x3923},
    {'D', 0x6b6e},
    {'E', 0x79a7},
    {'F', 0x79a4},
    {'G', 0x396b},
    {'H', 0x5bed},
    {'I', 0x7497},
    {'J', 0x126a},
    {'K', 0x5bad},
    {'L', 0x4927},
    {'M', 0x5fed},
    {'N', 0x6b6d},
    {'O', 0x2b6a},
    {'P', 0x6ba4},
    {'Q', 0x2b73},
    {'R', 0x6bad},
    {'S', 0x388e},
    {'T', 0x7492},
    {'U', 0x5b6f},
    {'V', 0x5b6a},
    {'W', 0x5bfd},
    {'X', 0x5aad},
    {'Y', 0x5a92},
    {'Z', 0x72a7},
};

// Letters without a glyph show as a filled block.
std::uint16_t GlyphRows(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kGlyphs)
    if (g.character == upper) return g.rows;
  return 0x7FFF;
}

std::uint32_t NameHash(const std::string& text, DWORD colour) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (char c : text) mix(static_cast<std::uint8_t>(c));
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(colour >> (8 * i)));
  return hash;
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The bytes of the .BMP file showing the text: one bit a pixel, entry 0
// black (the ink), entry 1 white. The ink is black so that the preview and
// the printed page both give it the entry's colour at its density: each
// replaces black, and only black, by the lightened colour.
std::vector<std::uint8_t> TextPicture(const std::string& text) {
  const std::string shown = text.empty() ? std::string(" ") : text;
  const int width = (static_cast<int>(shown.size()) * kAdvance - 1 + 2 * kMarginCells) * kCell;
  const int height = (5 + 2 * kMarginCells) * kCell;
  const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  constexpr std::size_t kHeaders = 62;
  std::vector<std::uint8_t> file(kHeaders + stride * static_cast<std::size_t>(height), 0xFF);
  std::memset(file.data(), 0, kHeaders);
  file[0] = 'B', file[1] = 'M';
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, kHeaders);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  Put32(file, 22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 1;
  Put32(file, 34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
  Put32(file, 46, 2);
  Put32(file, 54, 0x00000000);
  Put32(file, 58, 0x00FFFFFF);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::uint16_t rows = GlyphRows(shown[i]);
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 3; ++column) {
        if ((rows >> (14 - row * 3 - column) & 1) == 0) continue;
        const int x0 = (kMarginCells + static_cast<int>(i) * kAdvance + column) * kCell;
        const int y0 = (kMarginCells + row) * kCell;  // from the top
        for (int y = y0; y < y0 + kCell; ++y) {
          std::uint8_t* line = file.data() + kHeaders + stride * static_cast<std::size_t>(height - 1 - y);
          for (int x = x0; x < x0 + kCell; ++x) line[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        }
      }
  }
  return file;
}

}  // namespace

}  // namespace watermark

extern "C" void CreateTextWatermarkBitmap(WATERMARKINFO entry, char* path) {
  using namespace watermark;
  if (path == nullptr) return;
  const std::string text = EntryText(entry);
  char folder[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return;
  char name[MAX_PATH] = {};
  // A temporary folder too long for the name gives no picture, never a cut name.
  const int written = std::snprintf(name, sizeof name, "%swmtext-%08x.bmp", folder, NameHash(text, entry.colour));
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof name) return;
  const auto host = platform::HostPathFromWindowsPath(name, true);
  if (!host) return;
  const std::vector<std::uint8_t> file = TextPicture(text);
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) return;
  std::memset(path, 0, MAX_PATH);
  std::memcpy(path, name, strnlen(name, MAX_PATH - 1));
}
