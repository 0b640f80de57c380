// Golden pictures: a drawn control compared pixel by pixel with a PNG kept
// beside its tests. With the named environment variable set to 1 the picture
// is written as the new golden instead; a mismatch leaves the actual picture
// and the difference in the build's test-output folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/raster_dc.h"
#include "platform/ui/window.h"

namespace platform::testing {

void ExpectGoldenPicture(const platform::ui::RasterPicture& actual, const std::filesystem::path& folder,
                         const std::string& name, const char* update_variable);

// The part of a picture inside `part` (picture coordinates, clipped to it).
platform::ui::RasterPicture PartOfPicture(const platform::ui::RasterPicture& whole, const RECT& part);
// The part of a shot of `top_level` that `child` covers.
platform::ui::RasterPicture PartOfShot(const platform::ui::RasterPicture& whole, HWND top_level, HWND child);

}  // namespace platform::testing
