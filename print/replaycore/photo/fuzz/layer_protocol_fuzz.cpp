// The photo layer over a fake store of small arbitrary bitmaps (short or
// missing pixels, odd headers) under arbitrary sequences of sheet set-up,
// lock, fetch, unlock and unlock-all: only the engine's exceptions, no
// sanitizer report, and every lock a fetch takes given back to the store.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "fuzz_bytes.h"
#include "photo_layer.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/replay_exception.h"

using namespace replaycore;
using namespace replaycore::photo;
using replaycore::photo::fuzzing::FuzzBytes;

namespace {

// Drives a PhotoLayer through up to 24 arbitrary steps over a fake element store and checks the
// lock counts after each one. ReadRecord builds the elements, FuzzStore hands them out and counts
// locks, and FuzzOptions supplies the sheet settings. The harness keeps its own tally of the locks
// it took as the renderer, and the store's counts must equal that tally whether the step succeeded
// or was refused. A lock that the layer takes during a fetch and keeps therefore aborts the run at
// that step.
#define Check(condition)                                                             \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "layer protocol: line %d: %s\n", __LINE__, #condition);   \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

// One element with the memory its payloads point to. FuzzStore::Get writes addresses of header and
// bits into dib and stretch, so a record must not move or resize its bits while a fetched payload
// is in use.
struct Record {
  WORD record_class = 3;
  int kind = kKindDibToDevice;
  int recorded_bits = 24;
  BITMAPINFOHEADER header{};
  std::size_t info_size = sizeof(BITMAPINFOHEADER);
  std::vector<BYTE> bits;
  bool no_bits = false;
  DibToDevicePayload dib{};
  StretchDibPayload stretch{};
};

class FuzzStore : public PhotoElementStore {
 public:
  std::vector<Record> records;
  std::map<DWORD, LONG> locks;
  int read_mode = 0;
  bool convert = false;

  DWORD Count() override { return static_cast<DWORD>(records.size()); }
  WORD Kind(DWORD index) override { return records.at(index).record_class; }
  void SetReadMode(int mode) override { read_mode = mode; }
  LONG Lock(DWORD index) override {
    if (index >= records.size()) throw ReplayException::InvalidArg();
    return ++locks[index];
  }
  // Surplus unlocks are ignored and the count stops at zero. The renderer's tally in the entry
  // function uses the same floor; the two must change together or the final comparison fails.
  void Unlock(DWORD index) override {
    auto it = locks.find(index);
    if (it != locks.end() && it->second > 0) --it->second;
  }
  const void* Get(DWORD index, int& kind) override {
    // A fetch needs a held lock. The index test comes first, so an index past the end adds no
    // entry to locks, while an unlocked valid one adds a zero that the later check accepts.
    if (index >= records.size() || locks[index] <= 0) throw ReplayException::InvalidArg();
    Record& r = records[index];
    // Conversion applies only in read mode 0 and only to 16 and 32 bits. It changes the depth the
    // header reports, not the bytes: a 32-bit record then says 24 over the same bits.
    const bool converted = read_mode == 0 && convert && (r.recorded_bits == 16 || r.recorded_bits == 32);
    r.header.biBitCount = static_cast<WORD>(converted ? 24 : r.recorded_bits);
    const void* bits = read_mode == 0 && !r.no_bits ? r.bits.data() : nullptr;
    const std::size_t size = bits ? r.bits.size() : 0;
    kind = r.kind;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&r.header);
    // Both payloads are refilled on each call, since read mode, conversion and bits may have
    // changed. The caller gets a pointer into the record, and the next Get of the same index
    // overwrites what it shows.
    r.dib.info = r.stretch.info = info;
    r.dib.infoSize = r.stretch.infoSize = r.info_size;
    r.dib.bits = r.stretch.bits = bits;
    r.dib.bitsSize = r.stretch.bitsSize = size;
    return r.kind == kKindDibToDevice ? static_cast<const void*>(&r.dib) : static_cast<const void*>(&r.stretch);
  }
  void SetConvertTo24(bool on) override { convert = on; }
};

class FuzzOptions : public PhotoOptions {
 public:
  DWORD enable = 1;
  std::int32_t option13[6] = {1, 0, 0, 5, 1, 0};
  std::int32_t dpi = 360;
  DWORD PexEnable() override { return enable; }
  void PexParams24(void* buffer) override { std::memcpy(buffer, option13, sizeof(option13)); }
  void Geometry32(void* buffer) override {
    std::int32_t geometry[8] = {dpi};
    std::memcpy(buffer, geometry, sizeof(geometry));
  }
  const char* DataLibraryName() override { return "PEXDATA"; }
};

// The photo data library in a machine root of the run's own.
struct Machine {
  // The root member is constructed before this body runs, although it is declared below, so the
  // modules are installed with the root already in place.
  Machine() { platform::testing::InstallBuiltModules(); }
  platform::testing::ScopedMachineRoot root;
};

Record ReadRecord(FuzzBytes& in) {
  Record r;
  r.record_class = static_cast<WORD>(in.one_of({3, 4, 4, 3, 1}));
  r.kind = r.record_class == 3 ? kKindDibToDevice : r.record_class == 4 ? kKindStretchDib : kKindText;
  r.recorded_bits = in.one_of({24, 24, 32, 16, 8});
  r.header.biSize = sizeof(BITMAPINFOHEADER);
  r.header.biWidth = in.pick(24) - 2;
  r.header.biHeight = in.pick(40) - 20;
  r.header.biCompression = static_cast<DWORD>(in.one_of({0, 0, 3, 1}));
  // About one record in eight claims an info size of 0 to 39 bytes, less than a whole header,
  // though the header behind it is complete.
  if (in.pick(8) == 0) r.info_size = in.pick(sizeof(BITMAPINFOHEADER));
  const LONG height = r.header.biHeight < 0 ? -r.header.biHeight : r.header.biHeight;
  // Rows are rounded up to four bytes: 5 pixels give 15, stored as 16. Three bytes a pixel are
  // used whatever the recorded depth, so an unconverted 32-bit record can be short of pixels, 20
  // bytes a row being needed here. Negative widths count as 0.
  const std::size_t full = static_cast<std::size_t>(((3 * std::max<LONG>(r.header.biWidth, 0) + 3) & ~3) * height);
  r.bits.resize(in.pick(4) == 0 ? in.pick_wide(2048) : full);
  // The pixels come from the index and not from the input, which leaves the input's bytes for the
  // settings and steps.
  for (std::size_t i = 0; i < r.bits.size(); ++i) r.bits[i] = static_cast<BYTE>(i * 37 + (i >> 5) * 11);
  r.no_bits = in.pick(10) == 0;
  const LONG x = 10 * in.pick(6), y = 10 * in.pick(6);
  r.dib.x = x, r.dib.y = y;
  r.dib.firstScan = in.pick(3);
  r.dib.scanCount = in.pick(22);
  r.dib.clip = RECT{x - in.pick(4), y - in.pick(4), x + in.pick(30), y + in.pick(30)};
  r.stretch.dstX = x, r.stretch.dstY = y;
  r.stretch.dstWidth = in.pick(80) - 20, r.stretch.dstHeight = in.pick(80) - 20;
  r.stretch.srcX = in.pick(3), r.stretch.srcY = in.pick(3);
  r.stretch.srcWidth = in.pick(20), r.stretch.srcHeight = in.pick(20);
  r.stretch.rop = in.pick(6) == 0 ? 0x8800C6 : bandrast::SRCCOPY;
  r.stretch.clip = RECT{in.pick(40), in.pick(40), 40 + in.pick(80), 40 + in.pick(80)};
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine machine;
  FuzzBytes in(data, size);
  FuzzStore store;
  const int count = in.pick(7);
  for (int i = 0; i < count; ++i) store.records.push_back(ReadRecord(in));
  FuzzOptions options;
  // Declared after the store it refers to, so it is destroyed first and can still reach the store
  // while it goes.
  PhotoLayer layer(store);
  std::map<DWORD, LONG> renderer_locks;
  for (int step = 0; step < 24 && !in.empty(); ++step) {
    try {
      switch (in.pick(6)) {
        case 0:
          options.enable = in.pick(4) != 0;
          options.option13[2] = in.one_of({-1, 0, 1, 3});
          options.dpi = in.one_of({360, 720, 72});
          layer.SetupSheet(options, in.pick(2));
          break;
        case 1: {
          // The pick can equal count, one past the last element, so the store's refusal is
          // exercised as well.
          const DWORD index = static_cast<DWORD>(in.pick(count + 1));
          store.SetReadMode(0);
          // Lock throws for a bad index before the tally below is raised, so a refused lock leaves
          // both sides unchanged.
          store.Lock(index);
          ++renderer_locks[index];
          break;
        }
        case 2: case 3: {
          const DWORD index = static_cast<DWORD>(in.pick(count + 1));
          int kind = -1;
          // Throws when the element is not locked, so Substitute is reached only for elements the
          // renderer holds.
          const void* payload = store.Get(index, kind);
          const void* drawn = layer.Substitute(index, kind, payload);
          Check(drawn != nullptr);
          break;
        }
        case 4: {
          const DWORD index = static_cast<DWORD>(in.pick(count + 1));
          layer.DropCopy(index);
          store.Unlock(index);
          if (renderer_locks[index] > 0) --renderer_locks[index];
          break;
        }
        default:
          // One unlock per element, as the journal's unlock-all gives.
          for (DWORD index = 0; index < store.Count(); ++index) {
            layer.DropCopy(index);
            store.Unlock(index);
            if (renderer_locks[index] > 0) --renderer_locks[index];
          }
          break;
      }
    } catch (const ReplayException::RepExp&) {
      // Refusals of the engine or the store end the step, never the run.
    }
    // Only the renderer's own locks remain held.
    for (const auto& [index, held] : store.locks) {
      auto it = renderer_locks.find(index);
      // If the renderer holds element 2 once and a fetch also locks elements 2 and 3, the counts
      // must be back at 1 and 0 here, even after an exception.
      Check(held == (it == renderer_locks.end() ? 0 : it->second));
    }
  }
  return 0;
}
