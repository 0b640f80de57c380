/*
 * Prepares derived tables in a HalftoneContext and dispatches each kernel call to its fast or its
 * plain form. PrepareSplitLevels turns the context's levels, matrix, dot splits and grid nodes
 * into packed records and sets flags saying which of them are usable. RunKernel reads two of those
 * flags, so the preparation has to run before it and again whenever the source tables change. When
 * a needed flag is false, the call goes to the plain form with the same arguments.
 */
#include "kernels/kernels.h"

#include <algorithm>

#include "kernels/kernel_frame.h"

namespace inkdither {
namespace {

struct KernelEntry {
  DWORD (*run)(const KernelArgs&);
  const char* name;
  DWORD (*plain)(const KernelArgs&);  // the plain form
};

// RunKernel and KernelName index this by the numeric value of KernelId, so the entries must stand
// in the enum's order; the assert below checks only their number.
constexpr KernelEntry kKernels[] = {
    {ThresholdDitherGrey, "ThresholdDitherGrey", reference::ThresholdDitherGrey},
    {ThresholdDither1BitColour, "ThresholdDither1BitColour", reference::ThresholdDither1BitColour},
    {ThresholdDither2BitColour, "ThresholdDither2BitColour", reference::ThresholdDither2BitColour},
    {DiffuseGrey1Bit, "DiffuseGrey1Bit", reference::DiffuseGrey1Bit},
    {DiffuseGrey1BitWide, "DiffuseGrey1BitWide", reference::DiffuseGrey1BitWide},
    {DiffuseGrey2Bit, "DiffuseGrey2Bit", reference::DiffuseGrey2Bit},
    {DiffuseGrey2BitWide, "DiffuseGrey2BitWide", reference::DiffuseGrey2BitWide},
    {DiffuseGrey2BitCompact, "DiffuseGrey2BitCompact", reference::DiffuseGrey2BitCompact},
    {DiffuseColour1Bit, "DiffuseColour1Bit", reference::DiffuseColour1Bit},
    {DiffuseColour1Bit720x360, "DiffuseColour1Bit720x360", reference::DiffuseColour1Bit720x360},
    {DiffuseColour1BitWide, "DiffuseColour1BitWide", reference::DiffuseColour1BitWide},
    {DiffuseColour2Bit, "DiffuseColour2Bit", reference::DiffuseColour2Bit},
    {DiffuseColour2BitMode, "DiffuseColour2BitMode", reference::DiffuseColour2BitMode},
    {DiffuseColour2BitWide, "DiffuseColour2BitWide", reference::DiffuseColour2BitWide},
};
static_assert(sizeof kKernels / sizeof kKernels[0] == static_cast<std::size_t>(KernelId::kCount));

// The matrix as tone ranks and the records as tones, for the colour 2-bit
// threshold kernel; left unfit when the levels ever decrease, where ranks
// cannot stand for them, or a record's parts do not rise within 0..255.
void PrepareToneRanks(HalftoneContext& ctx) {
  const std::uint32_t* L = ctx.levels();
  // Returning here or in the loop leaves tone_ranks_fit false, as PrepareSplitLevels set it, so
  // partly filled arrays are not used by RunKernel's choice.
  if (!ctx.matrix_ranks || !ctx.levels_monotone) return;
  const DotSplit* split = ctx.dot_split();
  const std::int32_t count = std::min<std::int32_t>(ctx.dot_split_count, 512);
  for (std::int32_t i = 0; i < 512; ++i) {
    const DotSplit r = i < count ? split[i] : DotSplit{};
    const std::int32_t large_medium = r.large + r.medium;
    if (r.large < 0 || r.medium < 0 || r.small < 0 || r.total != large_medium + r.small || r.total > 255) return;
    constexpr std::uint64_t kLanes = 0x0001000100010001;
    // Running sums in 16-bit lanes: large 10, medium 20, small 30 give 10, 30, 60. The next two
    // lines copy 60 and 195 into four lanes each.
    ctx.tone_split[i] = std::uint64_t(r.large) | std::uint64_t(large_medium) << 16 | std::uint64_t(r.total) << 32;
    ctx.tone_totals[i] = r.total * kLanes;
    ctx.tone_rooms[i] = (255 - r.total) * kLanes;
  }
  const std::uint16_t* matrix = ctx.matrix();
  // The rank is the first tone whose level exceeds the matrix value, so rank <= t means the same
  // as m < L[t]. With levels 0, 4, 9 a value of 4 has rank 2; a value no level exceeds gets 256.
  for (std::int32_t i = 0; i < ctx.matrix_cells; ++i)
    ctx.matrix_ranks[i] = static_cast<std::uint16_t>(std::upper_bound(L, L + 256, std::uint32_t{matrix[i]}) - L);
  ctx.tone_ranks_fit = true;
}

}  // namespace

void PrepareSplitLevels(HalftoneContext& ctx) {
  if (const GridNode* table = ctx.grid_nodes(); table && ctx.params.ink_set != 0) {
    for (int axis = 0; axis < 3; ++axis)
      for (int v = 0; v < 256; ++v) {
        const GridNode g = table[v];
        // With 17 nodes per axis, node 3 on axis 1 gives lane value 3 and byte offset 3 * 102 =
        // 306.
        ctx.grid_keys[axis][v] = g.node * NextNodeKey(ctx, axis);
        // InkGridSteps tests this against d + 256, which equals d >= fraction: 40 against dither
        // 40 gives 295 < 296, so the next node is taken.
        ctx.grid_fractions[axis][v] = 255u + g.fraction;
      }
  }
  // Cleared before any test, so a flag from an earlier set-up cannot outlive its tables.
  ctx.threshold_lanes_fit = false;
  if (const std::uint32_t* L = ctx.levels(); L && ctx.matrix() && ctx.grid_nodes() && ctx.params.ink_set != 0 &&
                                             ctx.matrix_cells > 0 && ctx.matrix_cells < 32768) {
    const std::uint16_t* matrix = ctx.matrix();
    // A level of at most 10922 can be tripled and still fit a signed 16-bit lane. The matrix_cells
    // > 0 test above keeps max_element from being dereferenced on an empty range.
    ctx.threshold_lanes_fit = *std::max_element(L, L + 256) <= 32767 / 3 &&
                              *std::max_element(matrix, matrix + ctx.matrix_cells) <= 32767;
  }
  ctx.split_levels_fit = false;
  ctx.tone_ranks_fit = false;
  const DotSplit* split = ctx.dot_split();
  const std::uint32_t* L = ctx.levels();
  if (!split || !L) return;
  PrepareToneRanks(ctx);
  // Levels reach 65536 only with a matrix of 65536 cells; such a context keeps
  // the plain 2-bit kernels.
  if (*std::max_element(L, L + 256) > 0xFFFF) return;
  const std::int32_t count = std::min<std::int32_t>(ctx.dot_split_count, 512);
  for (std::int32_t i = 0; i < count; ++i) {
    const DotSplit r = split[i];
    SplitLevels& out = ctx.split_levels[i];
    out.small = r.small;
    out.medium = r.medium;
    out.large = r.large;
    out.total = r.total;
    out.large_level = static_cast<std::uint16_t>(L[r.large]);
    // Raising each bound to the one before lets SplitDot add its tests. With raw levels 50 for
    // large and 40 for medium, m = 45 must be large; unraised, LargeOrMedium would return 1
    // instead of 3.
    out.medium_level = std::max<std::uint16_t>(out.large_level, static_cast<std::uint16_t>(L[r.large + r.medium]));
    out.total_level = static_cast<std::uint16_t>(L[r.total]);
    out.any_level = std::max(out.medium_level, out.total_level);
  }
  ctx.split_levels_fit = true;
}

namespace {

// A kernel whose fast form reads ctx.split_levels must be listed here, or RunKernel would run it
// on records that were not filled.
bool NeedsSplitLevels(KernelId id) {
  switch (id) {
    case KernelId::kGrey2Bit:
    case KernelId::kGrey2BitWide:
    case KernelId::kGrey2BitCompact:
    case KernelId::kColour2Bit:
    case KernelId::kColour2BitMode:
    case KernelId::kColour2BitWide: return true;
    default: return false;
  }
}

}  // namespace

// The id must be below kCount, as it indexes the table directly.
DWORD RunKernel(KernelId id, const KernelArgs& a) {
  const KernelEntry& k = kKernels[static_cast<int>(id)];
  const bool plain = a.ctx->reference_kernels || (NeedsSplitLevels(id) && !a.ctx->split_levels_fit) ||
                     (id == KernelId::kThreshold2BitColour && !(a.ctx->tone_ranks_fit && a.ctx->levels_monotone));
  return plain ? k.plain(a) : k.run(a);
}

const char* KernelName(KernelId id) {
  return id < KernelId::kCount ? kKernels[static_cast<int>(id)].name : "refused";
}

}  // namespace inkdither
