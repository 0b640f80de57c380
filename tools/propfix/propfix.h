// Builders of the model data files (.dat, .cfg, .ucf), the watermark data
// file (.wat) and print-properties files, so that tests state their fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace propfix {

using Bytes = std::vector<std::uint8_t>;

struct Paper {
  int id;
  int width, length;  // 1/360 inch
  std::array<int, 4> margins{42, 42, 42, 198};
  int measurement = 1;
  int source_mask = 0x5555;
  int flags = 0, kind = 0;
  std::array<int, 4> second_margins{0, 0, 0, 0};
};
struct Source {
  int id;
  std::uint32_t flags = 0;
  int max_user_width = 3300, max_user_length = 9999, min_user_width = 890, min_user_length = 1270;
  int max_printable_width = 2880;
  int name_number = 0;
};
struct Media {
  int id, mode_value = 1, flags = 0, name_number = 0;
};
struct Halftone {
  int base, code;
};
struct Resolution {
  int media_index = 0, code = 0;
  std::uint32_t flags = 0;
  int successor_colour = 0, successor_mono = 0, ink_colour = 0, ink_mono = 0;
  int xdpi = 360, ydpi = 360;
};
struct Ink {
  int dot = 1, w6 = 0, w8 = 0, w10 = 0, w12 = 0, flags = 0xF, mask = 0xF;
};
struct Mode {
  int index, w2 = 0, quality = 0, resolution_index = 0, media_index = 0, factor = 0, colour_key = 1, halftone = 0,
             state = 2;
};

struct Model {
  int version = 0x0400;
  int flags1 = 0, flags2 = 0;
  std::vector<Paper> papers;
  std::vector<Source> sources;
  std::vector<Media> media;
  std::vector<Halftone> halftones;
  std::vector<Resolution> resolutions;
  std::vector<Ink> inks;
  std::array<std::uint8_t, 140> defaults{};
  int cfg_version = 0x0400;
  std::vector<Mode> groupA, groupB, groupC;
  int user_modes = 2, user_forms = 2;

  Bytes Dat() const;
  Bytes Cfg() const;
  Bytes Ucf() const;  // user file with empty user modes and forms
  void SetDefault(std::size_t offset, int word);
};

// A typical small model: A4 (9), Letter (1), user size (256); two sources; one media; colour and mono modes.
Model SampleModel();

struct Watermark {
  int index, position = 0, on = 1, size = 50;
  std::array<int, 4> rect{2500, 2500, 7500, 7500};
  std::string picture{};
  std::uint32_t colour = 0;
  int density = 0;  // percent of the colour a text watermark keeps
  int kind = 0;     // 0 text, 1 picture
  std::string text{};  // a text watermark's text (at most 79 bytes kept)
};
Bytes WatFile(const std::vector<Watermark>& entries, std::uint32_t second_count = 0, std::uint32_t limit = 40);

// A device mode of 494 bytes.
using DevModeBytes = std::array<std::uint8_t, 494>;
// A print-properties file: header (magic, record offset, versions) and the record at offset.
Bytes PropsFile(const DevModeBytes& devmode, std::uint16_t offset = 12, std::uint16_t version4 = 0x0300,
                std::uint16_t version6 = 0x0300);
// A 1-bit BMP picture of the given size.
Bytes Bitmap(int width, int height);

}  // namespace propfix
