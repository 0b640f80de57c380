// Whole protocol runs with arbitrary parameters and resources: the colour
// protocol, the halftone protocol and lines in segments, every resource a view
// of exactly its bytes. Every segment runs by the plain and the fast kernel
// from the same state, which must agree whatever the set-up.
#include "fuzz/kernel_state.h"
#include "fuzz/protocol_input.h"
#include "halftone/dispatcher.h"

using namespace inkdither;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::BuildStandardSetUps();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::LeakCheck leaks;
  fuzzing::FuzzInput in(data, size);
  testdriver::Configuration c = fuzzing::ConfigurationFrom(in);
  HGLOBAL cm = nullptr, ht = nullptr;
  int next = 0;
  if (CmNewContext(&c.cm, &c.ht, &next, &cm) != CM_OK) return 0;
  fuzzing::FeedColour(c, cm, next);
  if (HalftoneNewContext(&c.ht, CmGetLut(cm), nullptr, &next, &ht) == CM_OK) {
    if (in.pick(2)) CmDeleteContext(cm), cm = nullptr;
    fuzzing::FeedHalftone(c, ht, next);
    const int width = c.ht.line_width;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(2 * width + 2) * 6);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(width + 8) * 6);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (auto& b : source) b = in.byte();
      const unsigned segment = 1 + in.pick(width + 1);
      for (unsigned x = 0; x < static_cast<unsigned>(width); x += segment) {
        const unsigned count = std::min<unsigned>(segment, width - x);
        const int line = static_cast<int>(y + in.pick(3));
        const bool agree = fuzzing::BothFormsAgree(ht, planes.data(), planes.size(), [&](std::uint8_t* out) {
          return HalftoneLine(ht, source.data(), out, width + 8, 0, count, x, 1, line, 0);
        });
        if (!agree) std::abort();
      }
    }
    HalftoneDeleteContext(ht);
  }
  if (cm) CmDeleteContext(cm);
  return 0;
}
