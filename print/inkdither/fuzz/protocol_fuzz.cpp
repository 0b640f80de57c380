// Whole protocol runs with arbitrary parameters and resources: the colour
// protocol, the halftone protocol and lines in segments, every resource a view
// of exactly its bytes.
#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "testdriver/driver.h"

using namespace inkdither;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::LeakCheck leaks;
  fuzzing::FuzzInput in(data, size);
  // Start from a standard set-up so runs get deep, then let the input change
  // parameters and replace resources.
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  testdriver::Configuration c = testdriver::StandardConfiguration(kernel, {.width = 40, .pair_mode = in.pick(3) == 0});
  const int resolutions[] = {360, 720, 1440};
  if (in.pick(2)) {
    c.ht.kind = in.pick(4);
    c.ht.sub_kind = in.pick(3);
    c.ht.pixel_layout = in.pick(8);
    c.ht.ink_set = in.pick(4);
    c.ht.x_resolution = resolutions[in.pick(3)];
    c.ht.y_resolution = resolutions[in.pick(3)];
    c.ht.bits_per_pixel = 1 + in.pick(2);
    c.ht.replication = in.range(-1, 5);
    c.ht.line_width = in.range(0, 64);
    c.ht.halftone_variant = in.pick(2);
    c.cm.colour_mode = in.pick(5);
    c.cm.variant = in.pick(3);
    c.cm.brightness = in.range(-55, 55);
    c.cm.saturation = in.range(-55, 55);
  }
  const int replaced = in.pick(4);
  for (int i = 0; i < replaced; ++i) {
    const bool colour = in.pick(2);
    const int id = in.range(-1, 1300);
    (colour ? c.colour : c.halftone)[id] = in.chunk();
  }
  HGLOBAL cm = nullptr, ht = nullptr;
  int next = 0;
  if (CmNewContext(&c.cm, &c.ht, &next, &cm) != CM_OK) return 0;
  auto feed = [](testdriver::ResourceMap& map, int id, auto consume) {
    auto it = map.find(id);
    static const std::uint8_t kNothing[1] = {};
    return it == map.end() ? consume(Bytes(kNothing, 0)) : consume(Bytes(it->second.data(), it->second.size()));
  };
  DWORD code = CM_OK;
  for (int step = 0; step < 8 && code == CM_OK && next != -1; ++step)
    code = feed(c.colour, next, [&](Bytes b) { return CmConsumeResource(cm, b, &next); });
  if (HalftoneNewContext(&c.ht, CmGetLut(cm), nullptr, &next, &ht) == CM_OK) {
    if (in.pick(2)) CmDeleteContext(cm), cm = nullptr;
    code = CM_OK;
    for (int step = 0; step < 6 && code == CM_OK && next != -1; ++step)
      code = feed(c.halftone, next, [&](Bytes b) { return HalftoneConsumeResource(ht, b, &next); });
    const int width = c.ht.line_width;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(2 * width + 2) * 6);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(width + 8) * 6);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (auto& b : source) b = in.byte();
      const unsigned segment = 1 + in.pick(width + 1);
      for (unsigned x = 0; x < static_cast<unsigned>(width); x += segment) {
        const unsigned count = std::min<unsigned>(segment, width - x);
        HalftoneLine(ht, source.data(), planes.data(), width + 8, 0, count, x, 1, static_cast<int>(y + in.pick(3)),
                     0);
      }
    }
    HalftoneDeleteContext(ht);
  }
  if (cm) CmDeleteContext(cm);
  return 0;
}
