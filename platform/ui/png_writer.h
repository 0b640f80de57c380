// Pictures of the raster back end as PNG files, for people to look at and for
// golden comparisons.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/raster_dc.h"

namespace platform::ui {

// Writes the picture as an 8-bit RGB PNG at a host path, through a temporary
// file beside it, so a failed write leaves no partial file. False with the
// reason in `error` when the picture is empty or the file cannot be written.
bool WritePng(const RasterPicture& picture, const std::filesystem::path& path, std::string& error);

// Reads an 8-bit RGB PNG back into a picture (for tests and comparisons).
bool ReadPng(const std::filesystem::path& path, RasterPicture& picture, std::string& error);

}  // namespace platform::ui
