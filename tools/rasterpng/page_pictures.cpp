/*
 * Draws a decoded page into a PNG file one row at a time, reusing a single row buffer.
 * WritePagePng chooses between three-channel ink mixing and a one-channel view of one plane, and
 * drives the writer through Open, one WriteRow per page row, and Close. The first failure ends the
 * work with its reason in error.
 */
#include "page_pictures.h"

#include "common/toolsupport/counted_nouns.h"
#include "png_writer.h"

namespace rasterpng {
namespace {

// How much of each of red, green and blue an ink dot lets through, of 256,
// in the halftoner's plane order: cyan, magenta, yellow, black, light cyan
// and light magenta.
constexpr std::uint16_t kSixInks[6][3] = {
    {26, 166, 236}, {230, 26, 141}, {256, 238, 26}, {20, 20, 20}, {141, 223, 248}, {248, 154, 218}};
constexpr std::uint16_t kBlackInk[3] = {0, 0, 0};

}  // namespace

void InkRow(const cmdgen::PageImage& page, std::uint32_t y, std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < page.width; ++x) {
    std::uint32_t c[3] = {255, 255, 255};
    for (std::uint32_t p = 0; p < page.planes; ++p) {
      if (!page.Dot(p, x, y)) continue;
      // The ink table applies only to six-plane pages; with any other number of planes every dot
      // is black.
      const std::uint16_t* ink = page.planes == 6 ? kSixInks[p] : kBlackInk;
      // Inks multiply, so overlaps darken. Cyan on white gives 25, 165, 235; yellow on top gives
      // 25, 153, 23. A factor of 256 leaves the channel unchanged.
      for (int k = 0; k < 3; ++k) c[k] = c[k] * ink[k] / 256;
    }
    for (int k = 0; k < 3; ++k) rgb[3 * x + k] = static_cast<std::uint8_t>(c[k]);
  }
}

void PlaneRow(const cmdgen::PageImage& page, std::uint32_t plane, std::uint32_t y, std::uint8_t* grey) {
  for (std::uint32_t x = 0; x < page.width; ++x) grey[x] = page.Dot(plane, x, y) ? 0 : 255;
}

bool WritePagePng(const cmdgen::PageImage& page, int plane, const std::string& path, std::string& error) {
  // Tested before Open, so a wrong plane number creates no file.
  if (plane >= 0 && static_cast<std::uint32_t>(plane) >= page.planes) {
    error = "the stream has " + toolsupport::Counted(page.planes, "plane") + "; there is no plane " + std::to_string(plane);
    return false;
  }
  PngWriter png;
  const int channels = plane >= 0 ? 1 : 3;
  if (!png.Open(path, page.width, page.height, channels)) return error = png.error(), false;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width) * channels);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    if (plane >= 0) PlaneRow(page, static_cast<std::uint32_t>(plane), y, row.data());
    else InkRow(page, y, row.data());
    if (!png.WriteRow(row.data())) return error = png.error(), false;
  }
  if (!png.Close()) return error = png.error(), false;
  return true;
}

}  // namespace rasterpng
