// The engine's protocol with arbitrary parameter blocks, set-up arguments,
// tile descriptions and small images: only the engine's codes, no leak.
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "fuzz_bytes.h"
#include "group_context.h"
#include "pex_engine.h"
#include "platform/modules.h"
#include "weight_tables.h"

using namespace replaycore::photo;
using replaycore::photo::fuzzing::FuzzBytes;

namespace {

void Expect(int code, std::initializer_list<int> allowed) {
  for (int a : allowed) {
    if (code == a) return;
  }
  std::abort();
}

PexParams ReadParams(FuzzBytes& in) {
  PexParams params{};
  params.size = 52;
  params.version = in.one_of({0, 1});
  params.scene_mode = in.one_of({-1, 0, 1, 2, 3, 4});
  params.effect_selector = in.one_of({-1, 0, 1, 2, 3});
  params.effect_level = in.one_of({0, 5, 10});
  params.noise_flag = in.one_of({0, 1});
  params.colour_type = in.one_of({0, 1, 2, 3, 4, 5, 6, 7});
  return params;
}

PexImageInfo ReadImage(FuzzBytes& in, int max_side) {
  PexImageInfo info{};
  info.width = in.pick(9) == 0 ? in.word32() : in.pick_wide(max_side + 2) - 1;
  info.height = in.pick(9) == 0 ? in.word32() : in.pick_wide(max_side + 2) - 1;
  info.bits_per_pixel = in.one_of({24, 32});
  info.format = in.one_of({1, 2, 4, 8, 2 | 0x80000, 8 | 0x80000});
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  fuzzing::LeakCheck leaks;
  // The program itself stands in for the data library: it has no patterns,
  // so the texture effects fail with 22.
  HMODULE module = in.pick(8) == 0 ? nullptr : GetModuleHandleA(nullptr);
  int correction = in.one_of({0, 1});
  int enlargement = in.one_of({0, 1});
  PexParams params = ReadParams(in);
  platform::FailNthAllocation(in.pick(4) == 0 ? in.pick(60) + 1 : 0);

  PexEngine* engine = nullptr;
  int code = PexCreate(correction, enlargement, &params, &engine, module);
  Expect(code, {0, 7, 11, 12, 22});
  if (code != 0) {
    platform::FailNthAllocation(0);
    return 0;
  }
  PexParams group_params = ReadParams(in);
  PexGroupContext* group = nullptr;
  code = PexCreateGroup(engine, in.pick(2) ? &group_params : nullptr, &group);
  Expect(code, {0, 7, 11});
  if (code == 0) {
    bool set_up_first = in.pick(4) != 0;
    // A group set up for pictures of many megapixels builds rings of that
    // width at its last tile: a real allocation of gigabytes, not a fault, so
    // such a group is never given its last tile here.
    bool huge = false;
    auto megapixels = [](const PexImageInfo& image) {
      return static_cast<std::int64_t>(image.width) * image.height > (std::int64_t{1} << 22) ||
             image.width > (1 << 16) || image.height > (1 << 16);
    };
    auto set_up = [&] {
      PexImageInfo source = ReadImage(in, 200);
      PexImageInfo destination = in.pick(2) ? source : ReadImage(in, 800);
      std::int32_t resolution = in.one_of({120 << 16, 180 << 16, 300 << 16, 360 << 16, 600 << 16, 720 << 16});
      std::int32_t margins[4], scale;
      int mode = in.one_of({0, 1, 2});
      int must_be_one = in.one_of({1});
      int selector = in.one_of({0, 1});
      int preview = in.one_of({0, 1});
      int set_up_code = PexSetupGroup(group, mode, &source, &destination, &resolution, must_be_one, &margins[0],
                                      &margins[1], &margins[2], &margins[3], &scale, selector, preview);
      Expect(set_up_code, {0, 4, 6, 7, 11, 14, 15, 16, 17, 18});
      if (set_up_code == 0 && (megapixels(source) || megapixels(destination))) huge = true;
    };
    if (set_up_first) set_up();
    int tiles = in.pick(5);
    for (int t = 0; t < tiles && !in.empty(); ++t) {
      PexImageInfo tile = ReadImage(in, 48);
      int bytes_per_pixel = (tile.format & 0xFFFF) == 4 || (tile.format & 0xFFFF) == 8 ? 4 : 3;
      std::int64_t row = static_cast<std::int64_t>(tile.width) * bytes_per_pixel;
      tile.bytes_per_line = static_cast<std::int32_t>(in.pick(4) == 0 ? row - in.pick(4) : row + in.pick(8));
      // Pixels for every tile the engine would sample; a tile too large to
      // hold here goes without pixels (not sampled), and an unsound one gets
      // a single byte, which the engine must refuse before reading.
      bool sound = tile.width > 0 && tile.height > 0 && tile.bytes_per_line >= row;
      bool small = tile.width <= 48 && tile.height <= 48;
      std::vector<std::uint8_t> pixels(1);
      if (sound && small) {
        pixels.resize(static_cast<std::size_t>(tile.bytes_per_line) * tile.height);
        for (std::uint8_t& b : pixels) b = in.byte();
      }
      const void* tile_pixels = sound && !small ? nullptr : pixels.data();
      int last = t == tiles - 1 ? in.one_of({1}) : in.one_of({0});
      if (huge) last = 0;
      int x = in.pick(4) == 0 ? in.word32() : in.pick(256);
      int y = in.pick(4) == 0 ? in.word32() : in.pick(256);
      Expect(PexAnalyzeTile(group, x, y, in.pick(8) ? &tile : nullptr, tile_pixels, last),
             {0, 7, 10, 11, 14, 20});
    }
    if (!set_up_first) set_up();
    // A group whose last tile was analysed after its set-up is ready: it maps
    // (a source rectangle the stages cannot map gives -1) and releases; any
    // other group answers with its state's code.
    // Rectangles anywhere in the coordinate range, the ends included.
    auto coordinate = [&](std::int32_t usual) { return in.pick(4) == 0 ? in.word32() : usual; };
    std::int32_t x0 = coordinate(0), y0 = coordinate(0), x1 = coordinate(1), y1 = coordinate(1);
    Expect(PexMapRect(group, in.pick(3), &x0, &y0, &x1, &y1), {0, -1, 10, 11, 19});
    Expect(PexReleaseRegion(group, 0, 0, 1, 1), {0, 10, 19});
    Expect(PexDestroyGroup(group), {0});
  }
  const std::int32_t* tables = nullptr;
  Expect(PexRequestWeightSet(engine, in.pick(6), &tables), {0, 7, -1});
  platform::FailNthAllocation(0);
  Expect(PexDestroy(engine), {0});
  return 0;
}
