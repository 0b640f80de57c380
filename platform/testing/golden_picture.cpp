/*
 * Compares a drawn picture with the PNG stored for it and cuts parts out of larger pictures. A
 * comparison either rewrites the golden, passes quietly, or records a test failure and leaves two
 * pictures behind for inspection. Cutting a child window out of a shot turns window positions into
 * picture coordinates, then uses the same clipped copy as any other cut.
 */
#include "platform/testing/golden_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/testing/child_process.h"
#include "platform/testing/picture_difference.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"

namespace platform::testing {

void ExpectGoldenPicture(const platform::ui::RasterPicture& actual, const std::filesystem::path& folder,
                         const std::string& name, const char* update_variable) {
  namespace fs = std::filesystem;
  ASSERT_GT(actual.width, 0) << name;
  const fs::path golden = folder / (name + ".png");
  std::string error;
  const char* update = std::getenv(update_variable);
  // Only the exact value "1" rewrites the golden, and this run then compares nothing.
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(platform::ui::WritePng(actual, golden, error)) << error;
    return;
  }
  platform::ui::RasterPicture expected;
  ASSERT_TRUE(platform::ui::ReadPng(golden, expected, error)) << error;
  // Sizes are checked apart from the pixel count, so a picture of another size fails whatever that
  // count says.
  const bool same = actual.width == expected.width && actual.height == expected.height;
  const PictureDifference difference = DifferenceOf(actual, expected);
  if (same && difference.differing == 0) return;
  const fs::path output = ModuleBuildFolder().parent_path() / "test-output";
  fs::create_directories(output);
  platform::ui::WritePng(actual, output / (name + "-actual.png"), error);
  platform::ui::WritePng(difference.picture, output / (name + "-difference.png"), error);
  ADD_FAILURE() << difference.differing << " pixels differ from " << golden << " (" << actual.width << " x "
                << actual.height << " against " << expected.width << " x " << expected.height << "); see "
                << output;
}

platform::ui::RasterPicture PartOfPicture(const platform::ui::RasterPicture& whole, const RECT& part) {
  // Clamping moves only the near edges: a part from -5 to 10 starts at 0 and is 10 wide, not 15.
  const int left = std::max(0, static_cast<int>(part.left)), top = std::max(0, static_cast<int>(part.top));
  platform::ui::RasterPicture cut;
  cut.width = std::min<int>(part.right, whole.width) - left;
  cut.height = std::min<int>(part.bottom, whole.height) - top;
  if (cut.width <= 0 || cut.height <= 0) return {};
  // Rows hold 3 bytes a pixel, padded to a multiple of 4: a width of 5 gives 15 bytes and a stride
  // of 16.
  cut.stride = (static_cast<std::size_t>(cut.width) * 3 + 3) & ~std::size_t{3};
  cut.pixels.assign(cut.stride * static_cast<std::size_t>(cut.height), 0);
  for (int y = 0; y < cut.height; ++y) {
    const BYTE* from = whole.pixels.data() + static_cast<std::size_t>(top + y) * whole.stride +
                       3 * static_cast<std::size_t>(left);
    std::copy(from, from + 3 * static_cast<std::size_t>(cut.width),
              cut.pixels.data() + static_cast<std::size_t>(y) * cut.stride);
  }
  return cut;
}

platform::ui::RasterPicture PartOfShot(const platform::ui::RasterPicture& whole, HWND top_level, HWND child) {
  RECT outer{}, inner{};
  GetWindowRect(top_level, &outer);
  GetWindowRect(child, &inner);
  const int left = inner.left - outer.left, top = inner.top - outer.top;
  // A child that starts left of or above the top-level window gives an empty picture, not a
  // clipped one.
  if (left < 0 || top < 0) return {};
  return PartOfPicture(whole, RECT{left, top, left + (inner.right - inner.left), top + (inner.bottom - inner.top)});
}

}  // namespace platform::testing
