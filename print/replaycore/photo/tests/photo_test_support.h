// Shared pieces of the photo engine's tests: synthetic photographs, the
// parameter blocks they are corrected with, and the data library loaded
// from a temporary machine root.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pex_records.h"
#include "platform/testing/child_process.h"
#include "platform/win_types.h"

namespace replaycore::photo::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

// Pixels of a 24-bit photograph in layout 2 (blue, green, red), rows padded
// to four bytes, stored top-down or bottom-up.
struct Photo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytes_per_line = 0;
  bool bottom_up = false;
  std::vector<std::uint8_t> pixels;

  PexImageInfo Info() const;
  // A band of rows [top, top + rows) as a tile of its own: its description
  // and the address of its first row in memory.
  PexImageInfo BandInfo(std::int32_t rows) const;
  const std::uint8_t* BandPixels(std::int32_t top, std::int32_t rows) const;
};

using PixelRule = std::function<Rgb(std::int32_t x, std::int32_t y)>;
Photo MakePhoto(std::int32_t width, std::int32_t height, const PixelRule& rule, bool bottom_up = false);

// A photograph-like picture: a diagonal light gradient with grain, a warm
// and a green area and a blue sky band; deterministic for (x, y).
Rgb Scenery(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// A version-1 block with these values.
PexParams Params(std::int32_t scene, std::int32_t effect, std::int32_t level, std::int32_t noise,
                 std::int32_t colour_type);

// The description of a 24-bit image of this size in layout 2, top-down.
PexImageInfo Image(std::int32_t width, std::int32_t height);

// The photo data library (or a test variant of it) loaded as a data file
// from a temporary machine root of its own, freed at the end.
class DataLibrary {
 public:
  explicit DataLibrary(const char* name = "PEXDATA.DLL");
  ~DataLibrary();
  DataLibrary(const DataLibrary&) = delete;
  DataLibrary& operator=(const DataLibrary&) = delete;
  HMODULE module() const { return module_; }

 private:
  platform::testing::ScopedMachineRoot root_;
  HMODULE module_ = nullptr;
};

}  // namespace replaycore::photo::testing
