// Reads a PNG whole as 8-bit RGB, for comparing pictures with golden ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rasterpng {

struct RgbPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

// False with the reason when the file is missing or no PNG.
bool ReadPngRgb(const std::string& path, RgbPicture& picture, std::string& error);

}  // namespace rasterpng
