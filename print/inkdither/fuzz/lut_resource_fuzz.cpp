// The lookup-table resource parser and the table rebuild on arbitrary bytes of
// exact length, after a valid index.
#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "halftone/halftone_setup.h"
#include "testdriver/driver.h"

using namespace inkdither;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k) fuzzing::StandardSetUp(static_cast<KernelId>(k), {.width = 64});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  const testdriver::Configuration& standard = fuzzing::StandardSetUp(kernel, {.width = 64});
  fuzzing::LeakCheck leaks;
  testdriver::Configuration c;
  c.cm = standard.cm;
  c.ht = standard.ht;
  c.cm.brightness = in.range(-50, 50);
  c.cm.contrast = in.range(-50, 50);
  c.cm.saturation = in.range(-50, 50);
  c.cm.variant = in.pick(2) ? 2 : 0;
  // Either arbitrary bytes, or the standard table with its length changed and
  // some bytes patched, which reaches the deeper checks more often.
  std::vector<std::uint8_t> lut;
  if (in.pick(2)) {
    lut = in.rest();
  } else {
    lut = standard.colour.at(testdriver::kStandardRow);
    lut.resize(in.word() % (lut.size() + 64));
    if (lut.empty()) lut.push_back(0);
    const int patches = in.pick(16);
    for (int i = 0; i < patches; ++i) {
      const std::size_t at = in.word() % lut.size();
      lut[at] = in.byte();
    }
  }
  HGLOBAL h = nullptr;
  int next = 0;
  if (CmNewContext(&c.cm, &c.ht, &next, &h) != CM_OK) return 0;
  const auto& index = standard.colour.at(0);
  if (CmConsumeResource(h, Bytes(index.data(), index.size()), &next) == CM_OK &&
      CmConsumeResource(h, Bytes(lut.data(), lut.size()), &next) == CM_OK) {
    // The parsed table must serve a halftone set-up as well.
    HGLOBAL ht = nullptr;
    if (HalftoneNewContext(&c.ht, CmGetLut(h), nullptr, &next, &ht) == CM_OK) {
      for (int step = 0; step < 4 && next != -1; ++step) {
        auto it = standard.halftone.find(next);
        if (it == standard.halftone.end()) break;
        if (HalftoneConsumeResource(ht, Bytes(it->second.data(), it->second.size()), &next) != CM_OK) break;
      }
      HalftoneDeleteContext(ht);
    }
  }
  CmDeleteContext(h);
  return 0;
}
