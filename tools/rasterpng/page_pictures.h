// Turns composed pages into pictures: the planes printed in their ink colours
// on white, or one plane alone as black dots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_raster.h"

namespace rasterpng {

// The colour of row y of a page (3 bytes a dot), the planes laid over white.
void InkRow(const cmdgen::PageImage& page, std::uint32_t y, std::uint8_t* rgb);
// Row y of one plane: 0 where a dot is, 255 elsewhere.
void PlaneRow(const cmdgen::PageImage& page, std::uint32_t plane, std::uint32_t y, std::uint8_t* grey);

// Writes one page as a PNG; plane < 0 means all planes in colour.
bool WritePagePng(const cmdgen::PageImage& page, int plane, const std::string& path, std::string& error);

}  // namespace rasterpng
