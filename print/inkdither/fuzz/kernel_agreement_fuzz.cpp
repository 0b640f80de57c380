// The fast kernels against the plain ones: for each kernel, replication, pair
// mode and matrix size a halftone context is set up once per process, and each
// input drives it from a cleared state through lines of arbitrary pixels,
// segments, bit positions, options and line numbers, every segment once by
// the fast and once by the plain kernel from the same state. Result codes,
// planes, error lines and the remembered line must agree. Arbitrary
// parameters and resources are the protocol target's.
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "colour/cm_interface.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/kernel_state.h"
#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "support/blocks.h"

using namespace inkdither;

namespace {

constexpr int kReplications[] = {0, 1, -1, 3};
constexpr int kMatrixSides[] = {16, 128};

// The large matrix (whose node dither takes a shift) with one replication
// only, which keeps the set-ups few.
int MatrixSide(int pick, int replication) { return replication == 0 ? kMatrixSides[pick] : kMatrixSides[0]; }

bool MergesPairsByMode(KernelId kernel) {
  return kernel == KernelId::kThreshold2BitColour || kernel == KernelId::kGrey2BitCompact ||
         kernel == KernelId::kColour2BitMode;
}

// The colour half of a standard set-up, once per kernel and pair mode: the
// halftone contexts of every replication and matrix size read its table.
const testdriver::Session* ColourFor(KernelId kernel, bool pairMode) {
  static std::map<std::pair<int, bool>, std::unique_ptr<testdriver::Session>> built;
  auto& slot = built[{static_cast<int>(kernel), pairMode}];
  if (!slot) {
    slot = std::make_unique<testdriver::Session>(testdriver::StandardConfiguration(kernel, {.width = 64, .pair_mode = pairMode}));
    if (slot->SetUpColour() != CM_OK) slot->DeleteColour();
  }
  return slot->colour() ? slot.get() : nullptr;
}

struct SetUpContext {
  testdriver::Configuration config;
  HGLOBAL halftone = nullptr;
};

// A set-up halftone context, or null when the standard set-up failed.
const SetUpContext* ContextFor(KernelId kernel, int replication, bool pairMode, int matrixSide) {
  static std::map<std::tuple<int, int, bool, int>, std::unique_ptr<SetUpContext>> built;
  auto& slot = built[std::make_tuple(static_cast<int>(kernel), pairMode ? -1 : replication, pairMode, matrixSide)];
  if (!slot) {
    slot = std::make_unique<SetUpContext>();
    const testdriver::Session* colour = ColourFor(kernel, pairMode);
    if (!colour) return nullptr;
    testdriver::Configuration& c = slot->config;
    c = testdriver::StandardConfiguration(kernel, {.width = 64, .pair_mode = pairMode, .matrix_side = matrixSide});
    if (!pairMode) c.ht.replication = replication;
    int next = 0;
    DWORD code = HalftoneNewContext(&c.ht, CmGetLut(colour->colour()), nullptr, &next, &slot->halftone);
    while (code == CM_OK && next != -1) {
      auto it = c.halftone.find(next);
      code = it == c.halftone.end() ? CM_ERR_RESOURCE
                                    : HalftoneConsumeResource(slot->halftone, Bytes(it->second.data(), it->second.size()), &next);
    }
    if (code != CM_OK && slot->halftone) {
      HalftoneDeleteContext(slot->halftone);
      slot->halftone = nullptr;
    }
  }
  return slot->halftone ? slot.get() : nullptr;
}

}  // namespace

// Every set-up is made before the first input: a run that allocates and keeps
// memory would make the fuzzer search for leaks after it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k)
    for (int replication : kReplications)
      for (int pick : {0, 1}) {
        const int side = MatrixSide(pick, replication);
        ContextFor(static_cast<KernelId>(k), replication, false, side);
        if (MergesPairsByMode(static_cast<KernelId>(k)))
          ContextFor(static_cast<KernelId>(k), -1, true, MatrixSide(pick, -1));
      }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  const KernelId kernel = static_cast<KernelId>(in.pick(static_cast<int>(KernelId::kCount)));
  const int replication = kReplications[in.pick(4)];
  const bool pairMode = MergesPairsByMode(kernel) && in.pick(2) == 0;
  const int matrixSide = MatrixSide(in.pick(2), pairMode ? -1 : replication);
  const SetUpContext* context = ContextFor(kernel, replication, pairMode, matrixSide);
  if (!context) return 0;
  fuzzing::LeakCheck leaks;
  const HGLOBAL ht = context->halftone;
  // Every run starts from cleared error lines and no previous line, so that it
  // depends on its input alone.
  {
    fuzzing::KernelState cleared = fuzzing::SaveKernelState(ht);
    for (auto& line : cleared.lines) std::fill(line.begin(), line.end(), 0);
    cleared.previousLine = cleared.previousEnd = 0;
    fuzzing::RestoreKernelState(ht, cleared);
  }
  const int width = context->config.ht.line_width;
  constexpr int kStride = 80;
  // Buffers kept from run to run: clearing fresh ones would cost more than a run.
  static std::vector<std::uint8_t> source, plainPlanes, fastPlanes;
  source.resize(static_cast<std::size_t>(2 * width + 2) * 6);
  struct Segment {
    unsigned x, count;
    int bit;
    std::uint8_t fill;
    DWORD code;
  };
  constexpr std::size_t kPlaneBytes = kStride * 6;
  // The plain kernels' planes of every segment of a line, and the fast ones'.
  plainPlanes.resize(static_cast<std::size_t>(width + 1) * kPlaneBytes);
  fastPlanes.resize(kPlaneBytes);
  static std::vector<Segment> segments;
  segments.reserve(static_cast<std::size_t>(width) + 1);
  // A few lines of a few segments each keep a run short; the corpus grows
  // the longer runs that reach further.
  const int lines = 1 + in.pick(6);
  for (int line = 0; line < lines; ++line) {
    for (auto& b : source) b = in.byte();
    const int y = in.range(0, 300);
    const int option = in.pick(3) == 0 ? 1 : 0;
    const unsigned pick = static_cast<unsigned>(in.pick(width + 1));
    const unsigned step = pick == 0 ? static_cast<unsigned>(width) : pick;
    segments.clear();
    for (unsigned x = 0; x < static_cast<unsigned>(width); x += step)
      segments.push_back({x, std::min<unsigned>(step, width - x), in.pick(8), in.byte(), 0});
    // The line by the plain kernels, then from the same state by the fast ones.
    const fuzzing::KernelState before = fuzzing::SaveKernelState(ht);
    fuzzing::UsePlainKernels(ht, true);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      Segment& g = segments[i];
      std::uint8_t* planes = plainPlanes.data() + i * kPlaneBytes;
      std::memset(planes, g.fill, kPlaneBytes);
      g.code = HalftoneLine(ht, source.data(), planes, kStride, g.bit, g.count, g.x, 1, y, option);
    }
    const fuzzing::KernelState afterPlain = fuzzing::SaveKernelState(ht);
    fuzzing::RestoreKernelState(ht, before);
    fuzzing::UsePlainKernels(ht, false);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& g = segments[i];
      std::memset(fastPlanes.data(), g.fill, kPlaneBytes);
      const DWORD code = HalftoneLine(ht, source.data(), fastPlanes.data(), kStride, g.bit, g.count, g.x, 1, y, option);
      if (code != g.code || std::memcmp(fastPlanes.data(), plainPlanes.data() + i * kPlaneBytes, kPlaneBytes) != 0)
        std::abort();
    }
    if (!(fuzzing::SaveKernelState(ht) == afterPlain)) std::abort();
  }
  return 0;
}
