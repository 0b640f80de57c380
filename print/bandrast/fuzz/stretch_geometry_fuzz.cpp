// Stretch geometry and resampling maps with arbitrary numbers: no division by
// zero, no out-of-range conversion (the sanitizers watch), and every plan stays
// inside the bitmap, the clip and the band.
#include <cstdint>
#include <vector>

#include "dib/dib_reader.h"
#include "dib/stretch_map.h"
#include "platform/byte_order.h"
#include "resample/sample_map.h"

namespace {

void Check(bool condition) {
  // A trap stops the run in every build type, where an assert would vanish under NDEBUG, and the
  // fuzzer keeps the input that caused it.
  if (!condition) __builtin_trap();
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bandrast;
  constexpr std::size_t kValues = 19;
  // Nineteen 32-bit values and one flag byte, 77 bytes in all; shorter inputs are ignored.
  if (size < kValues * 4 + 1) return 0;
  std::int32_t v[kValues];
  for (std::size_t i = 0; i < kValues; ++i) v[i] = static_cast<std::int32_t>(platform::load_le32(data + 4 * i));

  DibStretchRequest r;
  r.dstX = v[0];
  r.dstY = v[1];
  r.dstW = v[2];
  r.dstH = v[3];
  r.srcX = v[4];
  r.srcY = v[5];
  r.srcW = v[6];
  r.srcH = v[7];
  r.clip = RECT{v[8], v[9], v[10], v[11]};
  r.band = RECT{v[12], v[13], v[14], v[15]};
  // Unsigned remainders give 0 to kMaxDibSide + 1, so an empty bitmap and one just over the limit
  // are both tried.
  r.sourceWidth = static_cast<int>(static_cast<std::uint32_t>(v[16]) % (kMaxDibSide + 2));
  r.sourceHeight = static_cast<int>(static_cast<std::uint32_t>(v[17]) % (kMaxDibSide + 2));
  r.topDown = data[kValues * 4] & 1;

  DibStretchPlan plan;
  if (MapDibRects(r, plan) == DibStretchOutcome::kReady) {
    Check(plan.srcWidth > 0 && plan.srcHeight > 0);
    Check(plan.srcX0 >= 0 && plan.srcX0 + plan.srcWidth <= r.sourceWidth);
    Check(plan.srcY0 >= 0 && plan.srcY0 + plan.srcHeight <= r.sourceHeight);
    Check(plan.visibleWidth > 0 && plan.visibleHeight > 0);
    Check(Inside(plan.visible, r.clip) && Inside(plan.visible, r.band));
    // Mirroring is carried by the plan's flags, not by a negative step; the walk below relies on
    // this for runs that are never negative.
    Check(plan.xStep >= 0 && plan.yStep >= 0);
    std::vector<std::int32_t> runs;
    BuildColumnRuns(plan, runs);
    std::int64_t columns = 0;
    // The added half rounds each edge to the nearest column. With xStart 0 and xStep 0x18000 the
    // ends are 2 and 3, so the runs are 2 and 1.
    std::int64_t acc = plan.xStart + 0x8000;
    for (std::int32_t run : runs) {
      Check(run >= 0);
      // The runs equal the plain 16.16 walk, fast path or not.
      acc += plan.xStep;
      std::int64_t end = acc / 65536;
      end = end < 0 ? 0 : (end > plan.visibleWidth ? plan.visibleWidth : end);
      Check(run == end - columns);
      columns += run;
    }
    Check(columns <= plan.visibleWidth);
    DibRowStepper stepper(plan);
    std::int64_t rows = 0;
    // One call per source row, as a transfer makes them; the total must not pass the visible
    // height, or rows would be written below the visible rectangle.
    for (int i = 0; i < plan.srcHeight; ++i) {
      const int n = stepper.Next();
      Check(n >= 0);
      rows += n;
    }
    Check(rows <= plan.visibleHeight);
  }

  // One resampling axis from two resolutions up to 5760 dpi, in any ratio.
  const std::uint32_t dpi = static_cast<std::uint32_t>(v[18]);
  // The low half gives the source resolution and the high half the target, each 0 to 5760; a 0 on
  // either side builds an axis that samples nothing.
  const SampleAxis axis(static_cast<WORD>((dpi & 0xFFFF) % 5761), static_cast<WORD>((dpi >> 16) % 5761));
  for (int i = 0; i < 4; ++i) {
    const LONG value = v[i];
    const LONG sample = axis.SampleTarget(value);
    // The table only decides whether a unit is sampled; the pixel itself must agree with the plain
    // conversion, for negative and very large values too.
    Check(sample == -1 || sample == axis.ToTarget(value));
    (void)axis.TableTarget(value);
    (void)axis.ToSource(value);
  }
  return 0;
}
