// Speed of the replay engine's hot paths beside their plain baselines, in one
// run: run decoding against memcpy of the decoded bytes, indexing a page of a
// million small records against a bare loop over their size fields, and
// building a 2000 x 3000 24-bit stretched DIB against memcpy of its bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drawfix/dib_images.h"
#include "drawfix/draw_command_writer.h"
#include "drawfix/run_coding.h"
#include "drawfix/samples.h"
#include "elements/row_decoders.h"
#include "files/record_format.h"
#include "platform/exports.h"
#include "platform/machine_root.h"
#include "status/thread_status.h"
#include "elements/payloads.h"
#include "store/draw_element_store.h"

namespace {

using drawfix::Bytes;

// The function-local static runs its lambda once per process, so later calls do no setup and the
// benchmarks share one machine root. The root is set before its layout is created, and both come
// before the DLL_PROCESS_ATTACH call. The random suffix keeps separate runs in separate folders.
void Prepare() {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("replaycore-bench-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    replaycore::ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    return true;
  }();
  (void)ready;
}

// Both callers run Prepare first, so the machine root is set before DriveFolder is asked for its
// folder. The stream is a temporary that closes at the end of its statement, so the data is out of
// its buffer before the path is returned. The path is in the form the store is given: "million.dc"
// comes back as "C:\million.dc".
std::string Write(const std::string& name, const Bytes& bytes) {
  std::ofstream(platform::DriveFolder('c') / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return "C:\\" + name;
}

// A row of 6000 bytes is 2000 pixels of 3 bytes and already a multiple of 4, so 24-bit DIB rows
// need no padding. With 200 rows an image is 1,200,000 bytes.
constexpr std::uint32_t kRowBytes = 6000, kRows = 200;

// Photo-like rows: drawfix's photo (flat sky above, textured ground below). Text-like rows:
// white with short dark strokes and many rows like the one above.
Bytes Image(bool photo) {
  if (photo) return drawfix::PhotoDib(kRowBytes / 3, kRows).bits;
  std::mt19937 random(7);
  Bytes image(static_cast<std::size_t>(kRowBytes) * kRows, 0xFF);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    std::uint8_t* row = image.data() + static_cast<std::size_t>(r) * kRowBytes;
    if (photo) {
      for (std::uint32_t x = 0; x < kRowBytes; ++x) row[x] = static_cast<std::uint8_t>((x / 3 + r) / 4 + (random() & 7));
    } else if (r % 4 != 0 && r > 0) {
      // Rows 1 to 3 repeat row 0, rows 5 to 7 repeat row 4, and so on. Rows must be filled in
      // rising order, because the source is the row just finished.
      std::memcpy(row, row - kRowBytes, kRowBytes);
    } else {
      // A stroke is 12 bytes, or 4 dark pixels, at the start of a 90-byte step. The last one
      // starts at 5940 and ends before 5952, inside the 6000-byte row.
      for (std::uint32_t x = 0; x < kRowBytes; x += 90) std::memset(row + x, 0x10, 12);
    }
  }
  return image;
}

// Encoding and the output allocation happen before the loop, so only decoding is timed.
void DecodeRuns(benchmark::State& state, bool pixels, bool photo) {
  const Bytes image = Image(photo);
  const Bytes coded = pixels ? drawfix::EncodePixelRuns(image, kRowBytes, kRows) : drawfix::EncodeByteRuns(image, kRowBytes, kRows);
  Bytes out(image.size());
  for (auto _ : state) {
    // The decoders take the coded data from byte 8 on, and the size passed shrinks by the same 8;
    // the two must change together.
    if (pixels)
      replaycore::DecodePixelRuns(coded.data() + 8, coded.size() - 8, kRowBytes, kRows, out.data());
    else
      replaycore::DecodeByteRuns(coded.data() + 8, coded.size() - 8, kRowBytes, kRows, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts decoded bytes rather than coded ones, so the rate can be set beside that of
  // BM_MemcpyDecodedRows.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// The flags are pixels, then photo: false, true means byte runs over the photo image.
void BM_ByteRunsPhoto(benchmark::State& state) { DecodeRuns(state, false, true); }
void BM_ByteRunsText(benchmark::State& state) { DecodeRuns(state, false, false); }
void BM_PixelRunsPhoto(benchmark::State& state) { DecodeRuns(state, true, true); }
void BM_PixelRunsText(benchmark::State& state) { DecodeRuns(state, true, false); }

void BM_MemcpyDecodedRows(benchmark::State& state) {
  const Bytes image = Image(true);
  Bytes out(image.size());
  for (auto _ : state) {
    std::memcpy(out.data(), image.data(), image.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

BENCHMARK(BM_ByteRunsPhoto);
BENCHMARK(BM_ByteRunsText);
BENCHMARK(BM_PixelRunsPhoto);
BENCHMARK(BM_PixelRunsText);
BENCHMARK(BM_MemcpyDecodedRows);

constexpr int kSmallRecords = 1000000;

// A million small records of mixed fixed and variable sizes.
const Bytes& MillionRecordPage() {
  // Built on the first call and kept, so the index benchmark and the bare loop work on the same
  // bytes, and building stays outside both timed loops.
  static const Bytes page = [] {
    drawfix::DrawCommandWriter writer;
    for (int i = 0; i < kSmallRecords; ++i) {
      switch (i % 4) {
        case 0:
          // The mask keeps the value in 0..1023, which fits int16_t although i runs up to 999,999.
          writer.Add(drawfix::Pixel{static_cast<std::int16_t>(i & 0x3FF), 5, 13, 0});
          break;
        case 1:
          writer.Add(drawfix::PixelRect{1, 2, 3, 4, 13, 0});
          break;
        case 2: {
          drawfix::StateFigure figure;
          // Point data is 0 to 12 bytes long: i = 2 gives 4, i = 6 gives 12 and i = 14 gives none.
          figure.points = Bytes(static_cast<std::size_t>(i % 7) * 2, 1);
          writer.Add(figure);
          break;
        }
        default:
          writer.ResetState();
      }
    }
    return writer.Take();
  }();
  return page;
}

void BM_IndexMillionRecords(benchmark::State& state) {
  Prepare();
  const std::string path = Write("million.dc", MillionRecordPage());
  replaycore::DrawElementStore store(nullptr, path.c_str());
  for (auto _ : state) {
    // Index runs again and again on one store, so writing the page and constructing the store are
    // not timed.
    store.Index();
    benchmark::DoNotOptimize(store.Count());
  }
  state.counters["records"] = store.Count();
  state.counters["index_bytes"] = static_cast<double>(store.IndexBytes());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * store.Count());
}

// The bare loop: the same records' size fields walked in memory.
void BM_BareSizeLoop(benchmark::State& state) {
  const Bytes& page = MillionRecordPage();
  std::vector<std::uint32_t> offsets(kSmallRecords);
  for (auto _ : state) {
    std::size_t offset = 12, count = 0;
    while (offset + 2 <= page.size()) {
      // The size table fits the record mix of MillionRecordPage. A kind added there needs its size
      // here too, since one wrong size shifts the offsets after it. The last branch takes variable
      // records: a length field of 4 gives 16 + 4 = 20 bytes.
      const std::uint16_t type = replaycore::record::U16(page.data() + offset);
      std::uint32_t size;
      if (type == 0x0002)
        size = 12;
      else if (type == 0x0102)
        size = 16;
      else if (type == 0x0201)
        size = 2;
      else
        size = 16 + replaycore::record::U32(page.data() + offset + 12);
      offsets[count++] = static_cast<std::uint32_t>(offset);
      offset += size;
    }
    benchmark::DoNotOptimize(offsets.data());
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallRecords);
}

BENCHMARK(BM_IndexMillionRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSizeLoop)->Unit(benchmark::kMillisecond);

// The 2000 x 3000 24-bit photo of drawfix's bench page.
struct BenchPage {
  std::string path;
  // Index of the first record of kind 0x0004; it stays 0 when none is found.
  DWORD photo = 0;
};
const BenchPage& BenchPagePath() {
  static const BenchPage page = [] {
    Prepare();
    BenchPage p;
    p.path = Write("bench.dc", drawfix::BenchPageJob().page);
    // This store serves only to find the photo. The benchmark opens its own on the same path and
    // uses the index found here.
    replaycore::DrawElementStore store(nullptr, p.path.c_str());
    store.Index();
    for (DWORD i = 0; i < store.Count(); ++i)
      if (store.Kind(i) == 0x0004) {
        p.photo = i;
        break;
      }
    return p;
  }();
  return page;
}

void BM_BuildPhotoElement(benchmark::State& state) {
  const BenchPage& page = BenchPagePath();
  replaycore::DrawElementStore store(nullptr, page.path.c_str());
  store.Index();
  std::size_t bits = 0;
  for (auto _ : state) {
    store.SetReadMode(1);  // drops the cached element, so every lock builds
    store.SetReadMode(0);
    store.Lock(page.photo);
    int kind;
    // The cast relies on page.photo naming a 0x0004 record. The size is copied out before Unlock,
    // so the payload pointer is not used after the lock ends.
    bits = static_cast<const replaycore::StretchDibPayload*>(store.Get(page.photo, kind))->bitsSize;
    store.Unlock(page.photo);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bits));
  // Locked in 100 consecutive bands, the element is decoded once.
  const auto before = store.ElementsBuilt();
  // The cache is dropped once before the bands and not between them, so the counter reads 1 if the
  // element outlives Unlock and 100 if each Lock builds it again. The timed loop is already over.
  store.SetReadMode(1);
  store.SetReadMode(0);
  for (int band = 0; band < 100; ++band) {
    store.Lock(page.photo);
    store.Unlock(page.photo);
  }
  state.counters["decodes_in_100_bands"] = static_cast<double>(store.ElementsBuilt() - before);
}

void BM_MemcpyPhotoBits(benchmark::State& state) {
  // 6000 bytes a row times 3000 rows is 18,000,000 bytes.
  const std::size_t size = 2000ull * 3 * 3000;
  Bytes from(size, 0x5A), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(BM_BuildPhotoElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPhotoBits)->Unit(benchmark::kMillisecond);

}  // namespace
