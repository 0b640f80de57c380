// The fast kernels against the straightforward ones: two halftone contexts set
// up from the same arbitrary parameters and resources, one forced onto the
// plain kernels, must give the same result codes and planes line after line,
// whatever the segments, bit positions, options and line numbers.
#include <cstring>

#include "fuzz/protocol_input.h"
#include "halftone/dispatcher.h"
#include "support/blocks.h"

using namespace inkdither;

namespace {

void UsePlainKernels(HGLOBAL ht) {
  static_cast<HalftoneContext*>(LockHandle(ht))->reference_kernels = true;
  UnlockHandle(ht);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::LeakCheck leaks;
  fuzzing::FuzzInput in(data, size);
  testdriver::Configuration c = fuzzing::ConfigurationFrom(in);
  HGLOBAL cm = nullptr;
  int next = 0;
  if (CmNewContext(&c.cm, &c.ht, &next, &cm) != CM_OK) return 0;
  fuzzing::FeedColour(c, cm, next);
  HGLOBAL fast = nullptr, plain = nullptr;
  int fast_next = 0, plain_next = 0;
  const DWORD fast_made = HalftoneNewContext(&c.ht, CmGetLut(cm), nullptr, &fast_next, &fast);
  const DWORD plain_made = HalftoneNewContext(&c.ht, CmGetLut(cm), nullptr, &plain_next, &plain);
  if (fast_made != plain_made || fast_next != plain_next) std::abort();
  if (fast_made == CM_OK) {
    fuzzing::FeedHalftone(c, fast, fast_next);
    fuzzing::FeedHalftone(c, plain, plain_next);
    UsePlainKernels(plain);
    const int width = c.ht.line_width;
    constexpr int kStride = 80;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(2 * width + 2) * 6);
    std::vector<std::uint8_t> fast_planes(kStride * 6), plain_planes(kStride * 6);
    for (int line = 0; line < 6; ++line) {
      for (auto& b : source) b = in.byte();
      const int y = in.range(0, 300);
      const int option = in.pick(3);
      const unsigned segment = 1 + in.pick(width + 1);
      for (unsigned x = 0; x < static_cast<unsigned>(width); x += segment) {
        const unsigned count = std::min<unsigned>(segment, width - x);
        const int bit = in.pick(8);
        const std::uint8_t fill = in.byte();
        std::memset(fast_planes.data(), fill, fast_planes.size());
        std::memset(plain_planes.data(), fill, plain_planes.size());
        const DWORD a = HalftoneLine(fast, source.data(), fast_planes.data(), kStride, bit, count, x, 1, y, option);
        const DWORD b = HalftoneLine(plain, source.data(), plain_planes.data(), kStride, bit, count, x, 1, y, option);
        if (a != b || fast_planes != plain_planes) std::abort();
      }
    }
  }
  if (fast) HalftoneDeleteContext(fast);
  if (plain) HalftoneDeleteContext(plain);
  CmDeleteContext(cm);
  return 0;
}
