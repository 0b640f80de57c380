// The halftone resources (id list, grid, threshold matrix, dot-split table)
// on arbitrary bytes of exact length, then a few lines through the kernel.
#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "testdriver/driver.h"

using namespace inkdither;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::LeakCheck leaks;
  fuzzing::FuzzInput in(data, size);
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  testdriver::StandardOptions o{.width = 48, .pair_mode = in.pick(4) == 0, .extra_kind = 1 + in.pick(2)};
  testdriver::Configuration c = testdriver::StandardConfiguration(kernel, o);
  std::vector<std::uint8_t> parts[4];
  for (auto& p : parts) p = in.chunk();
  HGLOBAL ht = nullptr;
  int next = 0;
  testdriver::Session s(c);
  if (s.SetUpColour() != CM_OK) return 0;
  if (HalftoneNewContext(&c.ht, CmGetLut(s.colour()), nullptr, &next, &ht) != CM_OK) return 0;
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
