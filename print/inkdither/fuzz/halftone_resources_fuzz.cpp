// The halftone resources (id list, grid, threshold matrix, dot-split table)
// on arbitrary bytes of exact length, then a few lines through the kernel.
#include <map>
#include <memory>
#include <tuple>

#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "testdriver/driver.h"

using namespace inkdither;

namespace {

// The colour half of a standard set-up, done once per process for each
// kernel and option set: the halftone half reads only its lookup table.
const testdriver::Session* ColourFor(KernelId kernel, const testdriver::StandardOptions& o) {
  static std::map<std::tuple<int, bool, int>, std::unique_ptr<testdriver::Session>> built;
  auto& slot = built[std::make_tuple(static_cast<int>(kernel), o.pair_mode, o.extra_kind)];
  if (!slot) {
    slot = std::make_unique<testdriver::Session>(fuzzing::StandardSetUp(kernel, o));
    if (slot->SetUpColour() != CM_OK) slot->DeleteColour();
  }
  return slot->colour() ? slot.get() : nullptr;
}

}  // namespace

// Every colour set-up is made before the first input: a run that allocates
// and keeps memory would make the fuzzer search for leaks after it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    for (bool pairMode : {false, true})
      for (int extra : {1, 2}) ColourFor(static_cast<KernelId>(k), {.width = 48, .pair_mode = pairMode, .extra_kind = extra});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  testdriver::StandardOptions o{.width = 48, .pair_mode = in.pick(4) == 0, .extra_kind = 1 + in.pick(2)};
  const testdriver::Session* colour = ColourFor(kernel, o);
  if (!colour) return 0;
  const testdriver::Configuration& c = colour->config();
  fuzzing::LeakCheck leaks;
  std::vector<std::uint8_t> parts[4];
  for (auto& p : parts) p = in.chunk();
  HGLOBAL ht = nullptr;
  int next = 0;
  if (HalftoneNewContext(&c.ht, CmGetLut(colour->colour()), nullptr, &next, &ht) != CM_OK) return 0;
  bool ready = false;
  for (auto& p : parts) {
    if (HalftoneConsumeResource(ht, Bytes(p.data(), p.size()), &next) != CM_OK) break;
    if (next == -1) {
      ready = true;
      break;
    }
  }
  if (ready) {
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * c.source_bytes_per_pixel());
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.plane_stride()) * 6);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (auto& b : source) b = in.byte();
      HalftoneLine(ht, source.data(), planes.data(), c.plane_stride(), 0, 48, 0, 1, static_cast<int>(y), 0);
    }
  }
  HalftoneDeleteContext(ht);
  return 0;
}
