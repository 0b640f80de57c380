// Speed of grouping a page's tiles and of an unchanged sheet set-up, beside
// a plain pass over the same tiles and a 52-byte comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "photo_layer.h"
#include "tile_set.h"

namespace replaycore::photo {
namespace {

// 1,000 tiles: 40 photographs of 25 bands each, side by side across the page.
std::vector<PexTile> PageTiles() {
  std::vector<PexTile> tiles;
  for (int photo = 0; photo < 40; ++photo) {
    for (int band = 0; band < 25; ++band) {
      PexTile tile{};
      tile.element = static_cast<std::int32_t>(tiles.size());
      tile.group = -1;
      tile.source_width = 100;
      tile.source_height = 8;
      tile.left = photo * 200;
      tile.top = band * 8;
      tile.right = tile.left + 100;
      tile.bottom = tile.top + 8;
      tile.format = 24;
      tile.kind = kKindDibToDevice;
      tiles.push_back(tile);
    }
  }
  return tiles;
}

void BM_GroupThousandTiles(benchmark::State& state) {
  const std::vector<PexTile> tiles = PageTiles();
  PexParams params{};
  params.size = 52;
  PexTileSet set;  // a page journal's, reused from sheet to sheet
  for (auto _ : state) {
    set.Clear();
    for (const PexTile& tile : tiles) set.AddTile(&tile);
    set.BuildGroups(params);
    set.PlaceTiles();
    benchmark::DoNotOptimize(set.groups().data());
  }
}
BENCHMARK(BM_GroupThousandTiles);

// Baseline: copying the tiles and one pass over them.
void BM_CopyAndScanThousandTiles(benchmark::State& state) {
  const std::vector<PexTile> tiles = PageTiles();
  std::vector<PexTile> copy;
  for (auto _ : state) {
    copy.assign(tiles.begin(), tiles.end());
    std::int64_t area = 0;
    for (const PexTile& tile : copy) area += static_cast<std::int64_t>(tile.right - tile.left) * (tile.bottom - tile.top);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_CopyAndScanThousandTiles);

class NoPhotoStore : public PhotoElementStore {
 public:
  DWORD Count() override { return 0; }
  WORD Kind(DWORD) override { return 0; }
  void SetReadMode(int) override {}
  LONG Lock(DWORD) override { return 1; }
  void Unlock(DWORD) override {}
  const void* Get(DWORD, int&) override { return nullptr; }
  void SetConvertTo24(bool) override {}
};

class FixedOptions : public PhotoOptions {
 public:
  DWORD PexEnable() override { return 1; }
  void PexParams24(void* buffer) override { std::memcpy(buffer, option13, sizeof(option13)); }
  void Geometry32(void* buffer) override { std::memset(buffer, 0, 32); }
  const char* DataLibraryName() override { return "PEXDATA"; }
  std::int32_t option13[6] = {1, 0, 0, 5, 1, 7};
};

void BM_UnchangedSheetSetUp(benchmark::State& state) {
  NoPhotoStore store;
  PhotoLayer layer(store);
  FixedOptions options;
  layer.SetupSheet(options, 0);
  for (auto _ : state) benchmark::DoNotOptimize(layer.SetupSheet(options, 0));
}
BENCHMARK(BM_UnchangedSheetSetUp);

// Baseline: reading the option into a block and comparing 52 bytes.
void BM_CompareParameterBlocks(benchmark::State& state) {
  FixedOptions options;
  PexParams kept{};
  for (auto _ : state) {
    PexParams fresh{};
    options.PexParams24(&fresh.version);
    benchmark::DoNotOptimize(std::memcmp(&fresh, &kept, sizeof(PexParams)));
  }
}
BENCHMARK(BM_CompareParameterBlocks);

}  // namespace
}  // namespace replaycore::photo
