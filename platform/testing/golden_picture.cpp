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
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(platform::ui::WritePng(actual, golden, error)) << error;
    return;
  }
  platform::ui::RasterPicture expected;
  ASSERT_TRUE(platform::ui::ReadPng(golden, expected, error)) << error;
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

platform::ui::RasterPicture PartOfShot(const platform::ui::RasterPicture& whole, HWND top_level, HWND child) {
  RECT outer{}, inner{};
  GetWindowRect(top_level, &outer);
  GetWindowRect(child, &inner);
  const int left = inner.left - outer.left, top = inner.top - outer.top;
  platform::ui::RasterPicture part;
  part.width = std::min<int>(inner.right - inner.left, whole.width - left);
  part.height = std::min<int>(inner.bottom - inner.top, whole.height - top);
  if (left < 0 || top < 0 || part.width <= 0 || part.height <= 0) return {};
  part.stride = (static_cast<std::size_t>(part.width) * 3 + 3) & ~std::size_t{3};
  part.pixels.assign(part.stride * static_cast<std::size_t>(part.height), 0);
  for (int y = 0; y < part.height; ++y) {
    const BYTE* from = whole.pixels.data() + static_cast<std::size_t>(top + y) * whole.stride +
                       3 * static_cast<std::size_t>(left);
    std::copy(from, from + 3 * static_cast<std::size_t>(part.width),
              part.pixels.data() + static_cast<std::size_t>(y) * part.stride);
  }
  return part;
}

}  // namespace platform::testing
