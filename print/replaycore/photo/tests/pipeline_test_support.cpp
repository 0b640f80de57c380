/*
 * Builds pictures in any pixel layout and brings a correction group to the point where regions can
 * be read from it. Pictures are addressed by x and y from the top left, and the row and channel
 * arithmetic hides how the bytes are stored. The constructor of ReadyGroup creates the engine and
 * the group, sets the group up and analyses a photograph in one tile. A test then puts source
 * tiles and reads corrected regions back as pictures. The two functions at the end follow the
 * stages upstream from the output, so their results match entry by entry.
 */
#include "pipeline_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pex_engine.h"
#include "pixel_layouts.h"

namespace replaycore::photo::testing {

PexImageInfo Picture::Info() const { return TileInfo(width, height); }

// Rows are counted from the top of the image. In a bottom-up picture of 23 rows, row 0 is memory
// row 22.
std::uint8_t* Picture::Row(std::int32_t y) {
  std::int32_t memory = bottom_up ? height - 1 - y : y;
  return bytes.data() + static_cast<std::size_t>(memory) * bytes_per_line;
}
const std::uint8_t* Picture::Row(std::int32_t y) const { return const_cast<Picture*>(this)->Row(y); }

Rgb Picture::At(std::int32_t x, std::int32_t y) const {
  ChannelOffsets o = OffsetsOfLayout(layout);
  const std::uint8_t* p = Row(y) + x * bytes_per_pixel;
  return Rgb{p[o.red], p[o.green], p[o.blue]};
}

void Picture::Set(std::int32_t x, std::int32_t y, Rgb c) {
  ChannelOffsets o = OffsetsOfLayout(layout);
  std::uint8_t* p = Row(y) + x * bytes_per_pixel;
  p[o.red] = c.r;
  p[o.green] = c.g;
  p[o.blue] = c.b;
}

// The line length stays that of the whole picture, because a tile is a window into its bytes:
// stepping one tile row means stepping one full picture row. The size is not checked against the
// picture.
PexImageInfo Picture::TileInfo(std::int32_t w, std::int32_t h) const {
  PexImageInfo info{};
  info.width = w;
  info.height = h;
  info.bits_per_pixel = 8 * bytes_per_pixel;
  info.format = layout | (bottom_up ? kBottomUp : 0);
  info.bytes_per_line = bytes_per_line;
  return info;
}

// A bottom-up tile begins in memory with its lowest row, so the height is needed to find the
// start. With 10 rows, a tile at y = 2 of 3 rows starts at memory row 10 - 2 - 3 = 5, which is
// image row 4.
const std::uint8_t* Picture::TilePixels(std::int32_t x, std::int32_t y, std::int32_t h) const {
  std::int32_t first_memory_row = bottom_up ? height - y - h : y;
  return bytes.data() + static_cast<std::ptrdiff_t>(first_memory_row) * bytes_per_line + x * bytes_per_pixel;
}

Picture MakePicture(std::int32_t width, std::int32_t height, const PixelRule& rule, std::int32_t bytes_per_pixel,
                    std::int32_t layout, bool bottom_up) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bytes_per_pixel = bytes_per_pixel;
  picture.layout = layout;
  picture.bottom_up = bottom_up;
  // Rounds up to a multiple of four: 37 pixels of three bytes are 111 bytes, and the line takes
  // 112.
  picture.bytes_per_line = (bytes_per_pixel * width + 3) / 4 * 4;
  picture.bytes.assign(static_cast<std::size_t>(picture.bytes_per_line) * height, 0);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) picture.Set(x, y, rule(x, y));
  return picture;
}

// A step that fails ends the set-up early and leaves code_ at -100, so a test that expects 0 stops
// there. The checks are EXPECT because the fatal ones of GoogleTest cannot be used in a
// constructor.
ReadyGroup::ReadyGroup(HMODULE module, const GroupSpec& spec, std::int32_t width, std::int32_t height)
    : bytes_per_pixel_(spec.bytes_per_pixel), layout_(spec.layout) {
  PexParams params = spec.params;
  EXPECT_EQ(PexCreate(spec.correction, spec.enlargement, &params, &engine_, module), 0);
  if (!engine_) return;
  EXPECT_EQ(PexCreateGroup(engine_, nullptr, &group_), 0);
  if (!group_) return;
  Picture scenery = MakePicture(width, height, [&](std::int32_t x, std::int32_t y) {
    return Scenery(x, y, width, height);
  }, spec.bytes_per_pixel, spec.layout, spec.bottom_up);
  PexImageInfo source = scenery.Info();
  PexImageInfo destination = source;
  if (spec.destination_height) destination.height = spec.destination_height;
  std::int32_t resolution = spec.resolution;
  std::int32_t margins[4];
  int setup = PexSetupGroup(group_, spec.mode, &source, &destination, &resolution, 1, &margins[0], &margins[1],
                            &margins[2], &margins[3], &scale_, 1, 0);
  EXPECT_EQ(setup, 0);
  if (setup != 0) return;
  output_ = group_->output.info;
  // The whole photograph is a single tile, so this one code tells how the complete analysis went.
  code_ = PexAnalyzeTile(group_, 0, 0, &source, scenery.bytes.data(), 1);
}

// The group was created from the engine, so it goes first. Either may be null when the constructor
// stopped early.
ReadyGroup::~ReadyGroup() {
  if (group_) {
    EXPECT_EQ(PexDestroyGroup(group_), 0);
  }
  if (engine_) PexDestroy(engine_);
}

int ReadyGroup::PutWhole(const Picture& picture) {
  PexImageInfo info = picture.Info();
  return PexPutSource(group_, 0, 0, &info, picture.bytes.data());
}

int ReadyGroup::Get(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Picture& out, bool bottom_up,
                    std::uint8_t fill) {
  out = Picture{};
  out.width = w;
  out.height = h;
  out.bytes_per_pixel = bytes_per_pixel_;
  out.layout = layout_;
  out.bottom_up = bottom_up;
  // A width or height of zero or less still gets a buffer, so that tests can pass such regions on
  // and look at the code that comes back.
  out.bytes_per_line = (bytes_per_pixel_ * std::max(w, 1) + 3) / 4 * 4;
  out.bytes.assign(static_cast<std::size_t>(out.bytes_per_line) * std::max(h, 1), fill);
  PexImageInfo region = out.Info();
  int code = PexGetCorrected(group_, 0, 0, 0, 0, &region, out.bytes.data(), x, y);
  if (bottom_up) {  // hand the rows back top-down
    Picture flipped = out;
    flipped.bottom_up = false;
    for (std::int32_t r = 0; r < h; ++r) std::memcpy(flipped.Row(r), out.Row(r), out.bytes_per_line);
    out = flipped;
  }
  return code;
}

// A group without a pipeline gives an empty list, which fails a comparison instead of following a
// null pointer.
std::vector<StageKind> ChainOf(const PexGroupContext& group) {
  std::vector<StageKind> kinds;
  if (!group.pipeline) return kinds;
  for (PexStage* stage = group.pipeline->first; stage; stage = stage->upstream) kinds.push_back(stage->kind);
  return kinds;
}

std::vector<std::int32_t> LinesKeptOf(const PexGroupContext& group) {
  std::vector<std::int32_t> kept;
  if (!group.pipeline) return kept;
  for (PexStage* stage = group.pipeline->first; stage; stage = stage->upstream) kept.push_back(stage->lines_kept);
  return kept;
}

}  // namespace replaycore::photo::testing
