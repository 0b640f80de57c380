// The curve stage's four resources (curve map, measured values, curve index,
// curve set) on arbitrary bytes of exact length.
#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "testdriver/driver.h"

using namespace inkdither;

// A lookup table of five nodes per axis: every run rebuilds it, and its size
// adds nothing to what the curve stage's parsers see.
constexpr testdriver::StandardOptions kSetUp{.width = 64, .lut_nodes = 5};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::StandardSetUp(KernelId::kColour1Bit, kSetUp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const testdriver::Configuration& c = fuzzing::StandardSetUp(KernelId::kColour1Bit, kSetUp);
  fuzzing::LeakCheck leaks;
  fuzzing::FuzzInput in(data, size);
  auto keyed = std::make_shared<testdriver::KeyedList>();
  keyed->add(CM_KEY_REFERENCE, testdriver::ReferenceRecord(in.byte(), {50, 40, 60, 30, 70, 55}));
  CmParams cm = c.cm;
  cm.keyed_list = keyed->get();
  std::vector<std::uint8_t> parts[4];
  for (auto& p : parts) p = in.chunk();
  HGLOBAL h = nullptr;
  int next = 0;
  HalftoneParams ht = c.ht;
  if (CmNewContext(&cm, &ht, &next, &h) != CM_OK) return 0;
  const auto& index = c.colour.at(0);
  const auto& lut = c.colour.at(testdriver::kStandardRow);
  if (CmConsumeResource(h, Bytes(index.data(), index.size()), &next) == CM_OK &&
      CmConsumeResource(h, Bytes(lut.data(), lut.size()), &next) == CM_OK) {
    for (auto& p : parts) {
      if (next == -1) break;
      if (CmConsumeResource(h, Bytes(p.data(), p.size()), &next) != CM_OK) break;
    }
  }
  CmDeleteContext(h);
  return 0;
}
