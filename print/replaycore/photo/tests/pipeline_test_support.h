// Shared pieces of the correction pipeline's tests: pictures in any layout,
// and a group made ready from a photograph, corrected region by region.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "group_context.h"
#include "photo_test_support.h"
#include "pipeline.h"

namespace replaycore::photo::testing {

// A picture of `bytes_per_pixel` bytes a pixel in `layout`, rows padded to
// four bytes, stored top-down or bottom-up.
struct Picture {
  std::int32_t width = 0, height = 0, bytes_per_pixel = 3, layout = 2, bytes_per_line = 0;
  bool bottom_up = false;
  std::vector<std::uint8_t> bytes;

  PexImageInfo Info() const;
  std::uint8_t* Row(std::int32_t y);
  const std::uint8_t* Row(std::int32_t y) const;
  Rgb At(std::int32_t x, std::int32_t y) const;
  void Set(std::int32_t x, std::int32_t y, Rgb c);
  // The description and first memory byte of the tile (x, y, w, h) of it.
  PexImageInfo TileInfo(std::int32_t w, std::int32_t h) const;
  const std::uint8_t* TilePixels(std::int32_t x, std::int32_t y, std::int32_t h) const;
};
Picture MakePicture(std::int32_t width, std::int32_t height, const PixelRule& rule, std::int32_t bytes_per_pixel = 3,
                    std::int32_t layout = 2, bool bottom_up = false);

struct GroupSpec {
  PexParams params = Params(1, 1, 5, 0, 7);
  int correction = 1;
  int enlargement = 0;
  int mode = 0;
  std::int32_t destination_height = 0;  // 0: the source height
  std::int32_t resolution = 300 << 16;
  std::int32_t bytes_per_pixel = 3;
  std::int32_t layout = 2;
  bool bottom_up = false;  // of the source
};

// A group set up for a width x height source and analysed with a scenery
// photograph of that size: ready unless the analysis or the build failed.
class ReadyGroup {
 public:
  ReadyGroup(HMODULE module, const GroupSpec& spec, std::int32_t width, std::int32_t height);
  ~ReadyGroup();
  ReadyGroup(const ReadyGroup&) = delete;
  ReadyGroup& operator=(const ReadyGroup&) = delete;

  int code() const { return code_; }  // of the last tile of the analysis
  PexGroupContext* group() const { return group_; }
  PexEngine* engine() const { return engine_; }
  std::int32_t scale() const { return scale_; }
  const PexImageInfo& output() const { return output_; }

  // Puts the whole picture as one tile at (0, 0).
  int PutWhole(const Picture& picture);
  // Corrects the rectangle into a fresh destination laid out as asked and
  // returns it as a picture (top-down, same layout); `fill` fills the
  // destination first.
  int Get(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Picture& out, bool bottom_up = false,
          std::uint8_t fill = 0x5A);

 private:
  PexEngine* engine_ = nullptr;
  PexGroupContext* group_ = nullptr;
  std::int32_t scale_ = 0;
  std::int32_t bytes_per_pixel_ = 3, layout_ = 2;
  PexImageInfo output_{};
  int code_ = -100;
};

// The stage kinds of the group's pipeline from the output to the tile source.
std::vector<StageKind> ChainOf(const PexGroupContext& group);
// Lines kept by each stage, in the same order.
std::vector<std::int32_t> LinesKeptOf(const PexGroupContext& group);

}  // namespace replaycore::photo::testing
