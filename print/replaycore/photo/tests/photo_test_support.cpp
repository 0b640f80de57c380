/*
 * Builds synthetic 24-bit pictures and the records that describe them, and loads a module as data.
 * MakePhoto asks a rule for the colour at each (x, y) and stores it in padded rows; Scenery can
 * supply those colours. Photo then describes the whole buffer or a band of it, and both views
 * depend on the row order chosen in MakePhoto.
 */
#include "photo_test_support.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace replaycore::photo::testing {
namespace {

// Unsigned arithmetic wraps, so equal coordinates give equal values on each run; the shifts fold
// high bits into the low ones.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

}  // namespace

PexImageInfo Photo::Info() const {
  PexImageInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = 24;
  info.format = 2 | (bottom_up ? kBottomUp : 0);
  info.bytes_per_line = bytes_per_line;
  return info;
}

PexImageInfo Photo::BandInfo(std::int32_t rows) const {
  PexImageInfo info = Info();
  info.height = rows;
  return info;
}

const std::uint8_t* Photo::BandPixels(std::int32_t top, std::int32_t rows) const {
  // Bottom-up, a band starts in memory at its lowest picture row: with height 10, top 2 and rows 3
  // this gives 5, and memory rows 5 to 7 hold picture rows 4, 3, 2. The band must lie within the
  // picture.
  std::int32_t first_memory_row = bottom_up ? height - top - rows : top;
  return pixels.data() + static_cast<std::size_t>(first_memory_row) * bytes_per_line;
}

Photo MakePhoto(std::int32_t width, std::int32_t height, const PixelRule& rule, bool bottom_up) {
  Photo photo;
  photo.width = width;
  photo.height = height;
  // Rounds up to a multiple of four: width 5 needs 15 bytes and gets 16. The padding stays zero.
  photo.bytes_per_line = (3 * width + 3) / 4 * 4;
  photo.bottom_up = bottom_up;
  photo.pixels.assign(static_cast<std::size_t>(photo.bytes_per_line) * height, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    std::int32_t memory_row = bottom_up ? height - 1 - y : y;
    std::uint8_t* row = photo.pixels.data() + static_cast<std::size_t>(memory_row) * photo.bytes_per_line;
    for (std::int32_t x = 0; x < width; ++x) {
      Rgb c = rule(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return photo;
}

Rgb Scenery(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  // Runs from 30 to at most 209; width + height must not be zero.
  int base = 30 + static_cast<int>(180LL * (x + y) / (width + height));
  int grain = static_cast<int>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % 25) - 12;
  int v = base + grain;
  if (y < height / 6) return {Clamp(v - 60), Clamp(v - 10), Clamp(v + 50)};  // sky
  if (x < width / 3 && y > height / 2) return {Clamp(v - 40), Clamp(v + 20), Clamp(v - 50)};  // foliage
  if (x > 2 * width / 3 && y > height / 3) return {Clamp(v + 60), Clamp(v + 15), Clamp(v - 5)};  // skin
  return {Clamp(v + 5), Clamp(v), Clamp(v - 5)};
}

PexParams Params(std::int32_t scene, std::int32_t effect, std::int32_t level, std::int32_t noise,
                 std::int32_t colour_type) {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.scene_mode = scene;
  params.effect_selector = effect;
  params.effect_level = level;
  params.noise_flag = noise;
  params.colour_type = colour_type;
  return params;
}

// Leaves bytes_per_line at zero, unlike Photo::Info.
PexImageInfo Image(std::int32_t width, std::int32_t height) {
  PexImageInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = 24;
  info.format = 2;
  return info;
}

DataLibrary::DataLibrary(const char* name) {
  // Must precede the load; root_ is already constructed here.
  platform::testing::InstallBuiltModules();
  module_ = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module_) throw std::runtime_error(std::string("cannot load ") + name + ": " + platform::LastModuleLoadError());
}

DataLibrary::~DataLibrary() {
  // Runs before root_ is destroyed, since members outlive the destructor body.
  if (module_) FreeLibrary(module_);
}

}  // namespace replaycore::photo::testing
