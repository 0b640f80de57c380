// The halftone context behind a HalftoneNew handle: the parameter copy, the
// copied table record, and the table slots that the set-up fills and the
// kernels read.
#pragma once

#include <cstdint>
#include <span>

#include "common/inkdither/inkdither.h"

namespace inkdither {

constexpr int kErrorMargin = 30;  // entries of margin on each side of an error line
constexpr int kSlotCount = 20;
// Layout of the block that holds the dot values, diffusion thresholds, grid
// nodes and dot-split records.
constexpr std::size_t kBlockOffsetThresholds = 1024;
constexpr std::size_t kBlockOffsetGridNodes = 2048;
constexpr std::size_t kBlockOffsetDotSplit = 2560;

enum Slot : int {
  kSlotCurveOrGrid = 0,
  kSlotErrorLine1 = 1,
  kSlotMatrix = 4,
  kSlotLevels = 5,
  kSlotDotValues = 6,
  kSlotThresholds = 7,
  kSlotGridNodes = 8,
  kSlotDotSplit = 9,
  kSlotReplicated = 10,
};

// Where the set-up stands; the protocol refuses anything out of order.
enum class HalftoneState : std::int32_t {
  kIdList = 1,
  kGrid = 2,
  kMatrix = 3,
  kDotSplit = 4,
  kReady = 5,
  kFailed = 6,    // a set-up step failed: only HalftoneDelete remains
  kNoTables = 7,  // the table record named no halftone set
};

enum class KernelId : std::int32_t {
  kThresholdGrey,
  kThreshold1BitColour,
  kThreshold2BitColour,
  kGrey1Bit,
  kGrey1BitWide,
  kGrey2Bit,
  kGrey2BitWide,
  kGrey2BitCompact,
  kColour1Bit,
  kColour1Bit720x360,
  kColour1BitWide,
  kColour2Bit,
  kColour2BitMode,
  kColour2BitWide,
  kCount,
};

struct TableSlot {
  std::int32_t size;
  void* data;
  HGLOBAL block;  // null for a slot that points into another slot's block
};

struct DotSplit {
  std::int16_t small, medium, large, total;
};

struct GridNode {
  std::uint8_t node, fraction;
};

// A dot-split record beside the matrix levels its dot sizes compare with:
// L(large), L(large + medium) and L(total), each raised to at least the one
// before, so that the dot size is the sum of three comparisons whether or not
// the level table rises; and L(total) as it stands. Sixteen bytes, so that the
// records stay in the first-level cache beside the ink grid.
struct alignas(16) SplitLevels {
  std::int16_t small, medium, large, total;
  std::uint16_t large_level, medium_level, any_level;
  std::uint16_t total_level;
};

struct HalftoneContext {
  HalftoneParams params;
  std::int16_t ids[16];
  CmLut lut;
  TableSlot slots[kSlotCount];
  std::int32_t error_lines;
  std::uint32_t previous_line;
  std::uint32_t previous_segment_end;
  std::int32_t step;
  std::int32_t matrix_width, matrix_height, matrix_cells;
  std::int32_t tone_limits[4];
  std::int32_t extra_kind;
  std::int32_t repeat_factor;
  std::int32_t mode;
  std::int32_t flag_720x360;

  HalftoneState state;
  bool levels_monotone;  // the level table never decreases
  std::int32_t bytes_per_source_pixel;
  std::int32_t dot_split_count;
  // Own copies of the colour context's grid and extra block, so that the
  // colour context may go at any time.
  HGLOBAL grid_copy_block;
  HGLOBAL extra_copy_block;
  std::uint64_t extra_size;
  bool lut_sound;
  // The process asked for the plain kernels (INKDITHER_REFERENCE_KERNELS).
  bool reference_kernels;
  // The widest vector form of the kernels this processor runs
  // (VectorLevel); the tests lower it to run each form.
  std::int32_t vector_level;
  // Levels, matrix values and the cell count are small enough for the colour
  // 1-bit threshold kernel's 16-bit lanes: a sum of three levels, and the cell
  // count, stay below 32768.
  bool threshold_lanes_fit;
  // The dot-split records with their levels, filled when the set-up completes.
  SplitLevels split_levels[512];
  bool split_levels_fit;  // every level is below 65536, as the split levels need
  // The grid node table for the kernels' ink-grid look-up (InkGridSteps): per
  // source channel and value, the node's key along the channel's axis, and
  // 255 + the fraction, which lies below d + 256 exactly when a dither d
  // reaches the fraction and takes the next node.
  std::uint64_t grid_keys[3][256];
  std::uint32_t grid_fractions[3][256];
  // The tone rank of each matrix cell: how many of the 256 levels lie at or
  // below its value. With levels that never decrease, m < L(t) exactly when
  // t >= rank(m), so a dot-size test needs no level at all. Kept behind the
  // levels in the matrix block of 2-bit colour contexts (null otherwise);
  // filled, with the records as tones, when the set-up completes.
  std::uint16_t* matrix_ranks;
  // The dot-split records as the tones of their dot sizes, in lanes of 16
  // bits: large, large + medium, total, 0. At a cell of rank r a record gives a
  // large dot when large >= r, medium when large + medium >= r, small when
  // total >= r. Beside them each record's total and 255 - total in all four
  // lanes.
  std::uint64_t tone_split[512];
  std::uint64_t tone_totals[512];
  std::uint64_t tone_rooms[512];
  bool tone_ranks_fit;  // ranks and tone records filled: the levels never decrease

  // Typed views of the slots.
  std::int16_t* grey_curve() const { return static_cast<std::int16_t*>(slots[kSlotCurveOrGrid].data); }
  std::uint8_t* ink_grid() const { return static_cast<std::uint8_t*>(slots[kSlotCurveOrGrid].data); }
  std::int32_t* error_line(int k) const { return static_cast<std::int32_t*>(slots[k].data) + kErrorMargin; }
  std::uint16_t* matrix() const { return static_cast<std::uint16_t*>(slots[kSlotMatrix].data); }
  std::uint32_t* levels() const { return static_cast<std::uint32_t*>(slots[kSlotLevels].data); }
  std::int32_t* dot_values() const { return static_cast<std::int32_t*>(slots[kSlotDotValues].data); }
  std::int16_t* thresholds() const { return static_cast<std::int16_t*>(slots[kSlotThresholds].data); }
  GridNode* grid_nodes() const { return static_cast<GridNode*>(slots[kSlotGridNodes].data); }
  DotSplit* dot_split() const { return static_cast<DotSplit*>(slots[kSlotDotSplit].data); }
  std::uint8_t* replicated() const { return static_cast<std::uint8_t*>(slots[kSlotReplicated].data); }
};

// Bytes per source pixel by pixel layout.
inline std::int32_t BytesPerSourcePixel(std::int32_t layout) {
  switch (layout) {
    case 0: return 1;
    case 3: case 4: case 7: return 4;
    case 6: return 6;
    default: return 3;
  }
}

// Arguments every kernel receives.
struct KernelArgs {
  HalftoneContext* ctx;
  const std::uint8_t* source;
  std::uint8_t* destination;
  std::ptrdiff_t plane_stride;
  std::int32_t bit_position;
  std::uint32_t count;
  std::uint32_t start_x;
  std::int32_t enable;
  std::uint32_t line_y;
  std::int32_t mode_flag;
  std::int32_t option;
};

}  // namespace inkdither
