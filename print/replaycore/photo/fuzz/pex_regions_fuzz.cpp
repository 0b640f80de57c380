// Correction regions through the entries: arbitrary parameters, images up to
// 64 x 64 given as arbitrary tiles (outside, overlapping, negative places),
// arbitrary regions and releases. Regions outside the image answer 11,
// regions inside equal the whole image's pixels there, nothing leaks.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_bytes.h"
#include "group_context.h"
#include "pex_engine.h"
#include "platform/modules.h"

using namespace replaycore::photo;
using replaycore::photo::fuzzing::FuzzBytes;

namespace {

// Corrects arbitrary regions of a small image and compares them with the same pixels cut from a
// correction of the whole image. Run creates an engine and a group, sets the group up, analyses
// the image as a single last tile, and then mixes source tiles, releases and regions in an
// arbitrary order. The expected answer code is worked out here from the arguments, so a wrong
// acceptance aborts just as a wrong refusal does. The group is destroyed before its engine, and
// the leak check compares allocation counts after both are gone.
void Require(bool condition) {
  if (!condition) std::abort();
}

struct Destination {
  std::int32_t width, height, bytes_per_pixel, bytes_per_line;
  std::vector<std::uint8_t> pixels;
};

// Corrects (x, y, w, h) into a top-down destination; the code.
int Correct(PexGroupContext* group, const PexImageInfo& output, std::int32_t x, std::int32_t y, std::int32_t w,
            std::int32_t h, Destination& out) {
  out.width = w;
  out.height = h;
  out.bytes_per_pixel = output.bits_per_pixel / 8;
  // Sizes of zero or less count as one for the buffer only, so it is never empty. The region
  // itself keeps w and h as given, and the engine has to refuse them.
  out.bytes_per_line = out.bytes_per_pixel * (w > 0 ? w : 1);
  out.pixels.assign(static_cast<std::size_t>(out.bytes_per_line) * (h > 0 ? h : 1), 0);
  PexImageInfo region = output;
  region.format &= ~0x80000;
  region.width = w;
  region.height = h;
  region.bytes_per_line = out.bytes_per_line;
  return PexGetCorrected(group, 0, 0, 0, 0, &region, out.pixels.data(), x, y);
}

void Run(FuzzBytes& in, HMODULE module) {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.scene_mode = in.pick(6) - 1;
  params.effect_selector = in.pick(3) - 1;  // no textures: the program holds no patterns
  params.effect_level = in.pick(3) * 5;
  params.noise_flag = in.pick(2);
  params.colour_type = in.pick(8);
  const int enlarge = in.pick(2);
  // Without enlargement, correction is forced on, so an engine with both switched off is not
  // tried.
  const int correction = enlarge ? in.pick(2) : 1;
  PexEngine* engine = nullptr;
  if (PexCreate(correction, enlarge, &params, &engine, module) != 0) return;
  PexGroupContext* group = nullptr;
  Require(PexCreateGroup(engine, nullptr, &group) == 0);

  const std::int32_t layouts[] = {1, 2, 4, 8};
  PexImageInfo source{};
  source.width = in.pick(64) + 1;
  source.height = in.pick(64) + 1;
  source.format = layouts[in.pick(4)] | (in.pick(2) ? 0x80000 : 0);
  source.bits_per_pixel = (source.format & 0xFFFF) >= 4 ? 32 : 24;
  const std::int32_t bpp = source.bits_per_pixel / 8;
  source.bytes_per_line = bpp * source.width;
  PexImageInfo destination = source;
  // Only the height grows, by 1 to 5 times. A source 10 lines high with factor 5 asks for 50 lines
  // at the same width.
  if (enlarge) destination.height = source.height * (in.pick(5) + 1);  // up to 60 dpi: s up to 4
  std::int32_t resolution = 300 << 16, l, t, r, b, scale;
  if (PexSetupGroup(group, enlarge, &source, &destination, &resolution, 1, &l, &t, &r, &b, &scale, in.pick(2), 0) ==
      0) {
    std::vector<std::uint8_t> photo(static_cast<std::size_t>(source.bytes_per_line) * source.height);
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>(i * 131 + (i / 7) * 17 + in.byte());
    // The whole image goes in as one tile marked last, which completes the analysis before a
    // region is asked for.
    int analysed = PexAnalyzeTile(group, 0, 0, &source, photo.data(), 1);
    if (analysed == 0) {
      const PexImageInfo output = group->output.info;
      // Keeps each tile's pixels until the loop is over, because the group may go on reading them
      // after PexPutSource returns. When the outer vector grows, the inner buffers are moved and
      // keep their addresses.
      std::vector<std::vector<std::uint8_t>> tiles;
      Destination whole;
      bool whole_valid = false;
      for (int step = 0; step < 12 && !in.empty(); ++step) {
        int action = in.pick(4);
        if (action == 0) {  // a tile anywhere, rows possibly too short
          PexImageInfo tile = source;
          tile.width = in.pick(80) - 5;
          tile.height = in.pick(80) - 5;
          std::int32_t row = bpp * (tile.width > 0 ? tile.width : 1);
          // A line is too short only when the 1 is taken off and the last pick is 0. For 10 pixels
          // of 3 bytes the row is 30, the lines run from 29 to 32, and 29 must answer 11.
          tile.bytes_per_line = row - (in.pick(6) == 0 ? 1 : 0) + in.pick(3);
          std::size_t bytes = static_cast<std::size_t>(tile.bytes_per_line > 0 ? tile.bytes_per_line : 1) *
                              (tile.height > 0 ? tile.height : 1);
          tiles.emplace_back(bytes);
          for (std::uint8_t& v : tiles.back()) v = in.byte();
          std::int32_t x = in.pick(150) - 75, y = in.pick(150) - 75;
          int code = PexPutSource(group, x, y, &tile, tiles.back().data());
          bool sound = tile.width > 0 && tile.height > 0 && tile.bytes_per_line >= row;
          Require(code == (sound ? 0 : 11));
          // A new source or a release may change what the engine returns, so the reference image
          // is corrected again before the next comparison.
          whole_valid = false;
        } else if (action == 1) {  // a release
          std::int32_t x0 = in.pick(90) - 10, y0 = in.pick(90) - 10;
          // The rectangle may be empty or lie outside the image; a release must answer 0 all the
          // same.
          Require(PexReleaseRegion(group, x0, y0, x0 + in.pick(90), y0 + in.pick(90)) == 0);
          whole_valid = false;
        } else {  // a region
          if (!whole_valid) {
            Require(Correct(group, output, 0, 0, output.width, output.height, whole) == 0);
            whole_valid = true;
          }
          std::int32_t x = in.pick(output.width + 10) - 5, y = in.pick(output.height + 10) - 5;
          std::int32_t w = in.pick(output.width + 6) - 2, h = in.pick(output.height + 6) - 2;
          Destination part;
          int code = Correct(group, output, x, y, w, h, part);
          bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= output.width && y + h <= output.height;
          Require(code == (inside ? 0 : 11));
          if (inside) {
            for (std::int32_t row = 0; row < h; ++row) {
              // The two buffers have different line lengths. With a whole image 20 pixels wide at
              // 3 bytes, a region at x = 4, y = 2 starts at 2 * 60 + 12 = 132 in it and at 0 in
              // part.
              Require(std::memcmp(part.pixels.data() + static_cast<std::size_t>(row) * part.bytes_per_line,
                                  whole.pixels.data() + static_cast<std::size_t>(y + row) * whole.bytes_per_line +
                                      static_cast<std::size_t>(x) * whole.bytes_per_pixel,
                                  static_cast<std::size_t>(w) * part.bytes_per_pixel) == 0);
            }
          }
        }
      }
      // The corners are picked independently from -8 to 71, so they can be reversed; -1 is an
      // accepted answer for them.
      std::int32_t rect[4] = {in.pick(80) - 8, in.pick(80) - 8, in.pick(80) - 8, in.pick(80) - 8};
      int mapped = PexMapRect(group, in.pick(2), &rect[0], &rect[1], &rect[2], &rect[3]);
      Require(mapped == 0 || mapped == -1);
    }
  }
  PexDestroyGroup(group);
  PexDestroy(engine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  // Takes the allocation count before Run and compares it on leaving, when Run's own objects are
  // already destroyed.
  fuzzing::LeakCheck leaks;
  Run(in, GetModuleHandleA(nullptr));
  return 0;
}
