/*
 * Builds a halftone context step by step and picks the kernel that serves it. HalftoneNewContext
 * checks the parameters, copies the colour grid and the extra block, and gives the id of the first
 * resource to fetch. HalftoneConsumeResource then takes the resources one at a time: ctx.state
 * decides how the bytes are read, and the matching step fills table slots and gives the next id,
 * or -1. The order is id list, grid, matrix and, where the extra block names one, dot split. Later
 * steps build on earlier ones, as the grid step's nodes and grey curve feed the matrix step's
 * tables. HalftoneDeleteContext releases the blocks, also after a failed step.
 */
#include "halftone/halftone_setup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour/cm_context.h"
#include "halftone/table_builders.h"
#include "kernels/kernels.h"
#include "platform/byte_order.h"
#include "support/blocks.h"

namespace inkdither {
namespace {

// Scan limit for the id list with its end mark counted, so a list holds at most 14 ids and -1
// always follows them in the 16 entries of ids.
constexpr std::size_t kIdListWords = 15;
// The one node count a grid resource may carry. With six inks the resampled grid then takes 6 * 32
// * 32 * 32 = 196608 bytes.
constexpr std::int32_t kInkGridNodes = 32;

// Keeps a table that follows in the same block on a 4-byte boundary: a matrix of 9 cells needs 18
// bytes and is given 20.
std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

bool KindClass(std::int32_t kind) { return kind == 0 || kind == 2 || kind == 3; }

// A slot that points into another slot's block has a null handle, so a shared block is released
// once. Clearing the slots keeps HalftoneDeleteContext from releasing them a second time.
void FreeSlots(HalftoneContext& ctx) {
  for (TableSlot& slot : ctx.slots) {
    ReleaseBlock(slot.block);
    slot = TableSlot{};
  }
}

// A failure is final, because no step runs from kFailed. With free_slots false the tables built so
// far stay in their slots until HalftoneDeleteContext releases them.
DWORD Fail(HalftoneContext& ctx, DWORD code, bool free_slots) {
  if (free_slots) FreeSlots(ctx);
  ctx.state = HalftoneState::kFailed;
  return code;
}

// Gives each error line its width plus a margin at both ends, in 4-byte entries. Lines that
// together fit in 65535 bytes share one block: three lines do so up to a width of 5401, where 5461
// * 4 * 3 = 65532.
DWORD CreateErrorLines(HalftoneContext& ctx) {
  const std::size_t entries = static_cast<std::size_t>(ctx.params.line_width) + 2 * kErrorMargin;
  const std::size_t size = entries * 4;
  const int lines = ctx.error_lines;
  if (lines > 0 && size * lines <= 65535) {
    Block block;
    if (DWORD code = ObtainBlock(size * lines, true, block); code != CM_OK) return code;
    // The first slot alone owns the shared block; a handle in the others would have it released
    // more than once.
    for (int k = 0; k < lines; ++k)
      ctx.slots[1 + k] = {static_cast<std::int32_t>(size), static_cast<std::uint8_t*>(block.data) + k * size,
                          k == 0 ? block.handle : nullptr};
  } else {
    for (int k = 0; k < lines; ++k) {
      Block block;
      if (DWORD code = ObtainBlock(size, true, block); code != CM_OK) return code;
      ctx.slots[1 + k] = {static_cast<std::int32_t>(size), block.data, block.handle};
    }
  }
  return CM_OK;
}

// Splits a replication of 2 or more into a repeat factor for the source pixels and a rest of 0 or
// 1 that stays in the parameters: 3 becomes factor 2 and rest 1, 4 becomes factor 5 and rest 0.
// Such contexts also get a buffer for one line of repeated source pixels. Lower values, -1
// included, stay as they are with factor 1.
DWORD SetUpReplication(HalftoneContext& ctx) {
  const std::int32_t r = ctx.params.replication;
  if (r < 2) {
    ctx.repeat_factor = 1;
    return CM_OK;
  }
  if (r % 2 == 1) {
    ctx.repeat_factor = (r + 1) / 2;
    ctx.params.replication = 1;
  } else {
    ctx.repeat_factor = r + 1;
    ctx.params.replication = 0;
  }
  const std::size_t bytes = static_cast<std::size_t>(ctx.bytes_per_source_pixel) * ctx.params.line_width;
  Block block;
  if (DWORD code = ObtainBlock(bytes, false, block); code != CM_OK) return code;
  ctx.slots[kSlotReplicated] = {static_cast<std::int32_t>(bytes), block.data, block.handle};
  return CM_OK;
}

// An absent block gives an empty span, whatever extra_size holds.
std::span<const std::uint8_t> ExtraBlock(const HalftoneContext& ctx) {
  return {ctx.lut.extra_block, ctx.lut.extra_block ? static_cast<std::size_t>(ctx.extra_size) : 0};
}

// Reads the id list, classifies the extra block and creates the buffers that depend on the
// parameters alone. The first id in the list names the grid resource; StepGrid picks the matrix
// from the later ones.
DWORD StepIdList(HalftoneContext& ctx, Bytes r, int* next_id) {
  const HalftoneParams& p = ctx.params;
  // Kinds 0 and 3 need one error line at most, and that for colour with sub-kind 0 or 2. The other
  // kinds take one line for grey and three for colour.
  ctx.error_lines = KindClass(p.kind) ? (((p.sub_kind == 0 || p.sub_kind == 2) && p.ink_set != 0) ? 1 : 0)
                                      : (p.ink_set == 0 ? 1 : 3);
  std::size_t words = 0;
  bool ended = false;
  for (; words < kIdListWords && 2 * words + 2 <= r.size(); ++words) {
    const std::uint16_t id = platform::load_le16(r.data() + 2 * words);
    ctx.ids[words] = static_cast<std::int16_t>(id);
    if (id == 0xFFFF) {
      ended = true;
      break;
    }
  }
  // A list cut short, or one without its end mark in the first 15 words, is refused rather than
  // used in part.
  if (!ended) return Fail(ctx, CM_ERR_RESOURCE, true);
  for (std::size_t i = words; i < 16; ++i) ctx.ids[i] = -1;

  // The extra block's first bytes tell where the dot-split records come from: kind 1 has
  // StepMatrix compute them for 2-bit work, kind 2 names one more resource to read. Without the
  // block there is no source for them, so 2-bit work is refused.
  auto extra = ExtraBlock(ctx);
  static constexpr std::uint8_t kKind1[6] = {4, 0, 0, 0, 0xFE, 0xFF};
  static constexpr std::uint8_t kKind2[12] = {4, 0, 0, 0, 1, 0, 0, 0, 0xFB, 0x69, 0xF7, 0xDC};
  if (extra.empty()) {
    if (p.bits_per_pixel == 2) return Fail(ctx, CM_ERR_RESOURCE, true);
    ctx.extra_kind = 0;
  } else if (extra.size() >= 6 && std::memcmp(extra.data(), kKind1, 6) == 0) {
    ctx.extra_kind = 1;
  } else if (extra.size() >= 12 && std::memcmp(extra.data(), kKind2, 12) == 0) {
    ctx.extra_kind = 2;
  } else {
    return Fail(ctx, CM_ERR_RESOURCE, true);
  }
  *next_id = ctx.ids[0];
  if (DWORD code = CreateErrorLines(ctx); code != CM_OK) return Fail(ctx, code, true);
  if (DWORD code = SetUpReplication(ctx); code != CM_OK) return Fail(ctx, code, true);
  ctx.state = HalftoneState::kGrid;
  return CM_OK;
}

// Picks the matrix id for the resolution, then builds the grey curve or the resampled ink grid.
// The resource is read for colour work of a kind other than 0, so it may be empty otherwise.
DWORD StepGrid(HalftoneContext& ctx, Bytes r, int* next_id) {
  const HalftoneParams& p = ctx.params;
  int entry;
  // 1440 x 720 also meets the two-to-one test below, so it has to be tested first.
  if (p.x_resolution == 1440 && p.y_resolution == 720)
    entry = 3;
  else if (p.x_resolution == 2 * p.y_resolution)
    entry = 2;
  else if (2 * p.x_resolution == p.y_resolution)
    entry = 4;
  else
    entry = 1;
  // Entries behind the list's end read as -1 too.
  if (ctx.ids[entry] == -1) return Fail(ctx, CM_ERR_RESOURCE, true);
  *next_id = ctx.ids[entry];

  if (!ctx.lut.data) return Fail(ctx, CM_ERR_PARAM, true);
  // An unsound grid was not copied, and lut.data still points at the colour context's memory;
  // refusing here keeps it from being read.
  if (!ctx.lut_sound) return Fail(ctx, CM_ERR_RESOURCE, true);
  if (p.ink_set == 0) {
    Block block;
    if (DWORD code = ObtainBlock(512, false, block); code != CM_OK) return Fail(ctx, code, true);
    ctx.slots[kSlotCurveOrGrid] = {512, block.data, block.handle};
    BuildGreyCurve(ctx.lut, ctx.grey_curve());
  } else {
    // Colour work needs the six inks of the kernels.
    if (ctx.lut.channels != 6) return Fail(ctx, CM_ERR_RESOURCE, true);
    const CmLut source = ctx.lut;
    std::uint8_t nodes[kInkGridNodes];
    std::uint32_t n;
    if (p.kind == 0) {
      n = 2;
      nodes[0] = 0;
      nodes[1] = 255;
    } else {
      // The resource is a 16-bit count, which must be 32, and then one byte per node. A wrong
      // count and a bad node list give different error codes.
      if (r.size() < 2 || platform::load_le16(r.data()) != 32) return Fail(ctx, CM_ERR_PARAM2, true);
      if (r.size() < 2 + kInkGridNodes || !NodeListIsSound(r.data() + 2, kInkGridNodes))
        return Fail(ctx, CM_ERR_RESOURCE, true);
      n = kInkGridNodes;
      std::memcpy(nodes, r.data() + 2, n);
    }
    const std::size_t bytes = RoundUp4(std::size_t{source.channels} * n * n * n);
    Block block;
    if (DWORD code = ObtainBlock(bytes, false, block); code != CM_OK) return Fail(ctx, code, true);
    ctx.slots[kSlotCurveOrGrid] = {static_cast<std::int32_t>(bytes), block.data, block.handle};
    // Light ink is limited where no error line is in use and the resolution is not 720 x 360.
    ResampleInkGrid(source, nodes, n, ctx.error_lines == 0 && ctx.flag_720x360 == 0, ctx.ink_grid());
    // From here on the context's grid is the resampled one, so the axes must describe its nodes:
    // StepMatrix builds the grid node table from axis 0.
    for (int axis = 0; axis < 3; ++axis) {
      std::memset(ctx.lut.node_values[axis], 0, sizeof ctx.lut.node_values[axis]);
      std::memcpy(ctx.lut.node_values[axis], nodes, n);
      ctx.lut.node_counts[axis] = n;
    }
    ctx.lut.node_counts[3] = 1;
    ctx.lut.data = ctx.ink_grid();
    // The slot owns the new grid, so the record carries no handle for it.
    ctx.lut.data_block = nullptr;
    ctx.lut.data_size = std::size_t{source.channels} * n * n * n;
  }
  ctx.state = HalftoneState::kMatrix;
  return CM_OK;
}

// Copies the threshold matrix and derives from it, the parameters and the grid step's results the
// tables the kernels read. Without a dot-split resource to follow, the context is ready
// afterwards.
DWORD StepMatrix(HalftoneContext& ctx, Bytes r, int* next_id) {
  HalftoneParams& p = ctx.params;
  *next_id = -1;
  if (r.size() < 4) return Fail(ctx, CM_ERR_RESOURCE, true);
  // A side is stored in one byte, with 255 standing for 256; a side of 255 cells cannot be
  // expressed.
  const std::int32_t w = r[0] == 255 ? 256 : r[0];
  const std::int32_t h = r[1] == 255 ? 256 : r[1];
  if (w == 0 || h == 0) return Fail(ctx, CM_ERR_RESOURCE, true);
  const std::int32_t cells = w * h;
  if (r.size() < 4 + 2 * static_cast<std::size_t>(cells)) return Fail(ctx, CM_ERR_RESOURCE, true);
  ctx.matrix_width = w;
  ctx.matrix_height = h;
  ctx.matrix_cells = cells;

  const bool grey = p.ink_set == 0;
  // Grey work with an error line looks levels up through the grey curve. Its level table has 512
  // entries: the composed levels first, the plain ones behind them.
  const bool composed = grey && ctx.error_lines != 0;
  const std::size_t matrix_bytes = RoundUp4(2 * static_cast<std::size_t>(cells));
  const std::size_t level_entries = composed ? 512 : 256;
  // The colour 2-bit threshold kernel reads the matrix as tone ranks.
  const std::size_t rank_bytes = !grey && p.bits_per_pixel == 2 ? matrix_bytes : 0;
  Block tables;
  // One block holds the matrix, the levels and, for 2-bit colour, the ranks, in that order. The
  // matrix slot owns it.
  if (DWORD code = ObtainBlock(matrix_bytes + 4 * level_entries + rank_bytes, false, tables); code != CM_OK)
    return Fail(ctx, code, true);
  auto* table_bytes = static_cast<std::uint8_t*>(tables.data);
  ctx.slots[kSlotMatrix] = {static_cast<std::int32_t>(matrix_bytes), tables.data, tables.handle};
  ctx.slots[kSlotLevels] = {static_cast<std::int32_t>(4 * level_entries), table_bytes + matrix_bytes, nullptr};
  ctx.matrix_ranks =
      rank_bytes ? reinterpret_cast<std::uint16_t*>(table_bytes + matrix_bytes + 4 * level_entries) : nullptr;
  for (std::int32_t i = 0; i < cells; ++i) ctx.matrix()[i] = platform::load_le16(r.data() + 4 + 2 * i);

  const bool two_bit = p.bits_per_pixel == 2;
  const std::int32_t levels_per_ink = (p.ink_set == 0 && two_bit) ? 1 : 2;
  ctx.dot_split_count = grey ? 256 : 512;
  // Room for the dot-split records whenever a step can fill them.
  const bool split_room = two_bit || ctx.extra_kind == 2;
  // The records are stored twice in a row, so 512 colour records of 8 bytes take 8192 bytes. Both
  // values of levels_per_ink come to that size.
  const std::size_t split_bytes = split_room ? std::max<std::size_t>(levels_per_ink * 4096, 16 * std::size_t{512}) : 0;
  Block values;
  if (DWORD code = ObtainBlock(kBlockOffsetDotSplit + split_bytes, true, values); code != CM_OK)
    return Fail(ctx, code, true);
  auto* base = static_cast<std::uint8_t*>(values.data);
  ctx.slots[kSlotDotValues] = {1024, base, values.handle};
  ctx.slots[kSlotThresholds] = {1024, base + kBlockOffsetThresholds, nullptr};
  ctx.slots[kSlotGridNodes] = {512, base + kBlockOffsetGridNodes, nullptr};
  ctx.slots[kSlotDotSplit] = {static_cast<std::int32_t>(split_bytes), split_room ? base + kBlockOffsetDotSplit : nullptr,
                              nullptr};

  BuildGridNodeTable(ctx.lut.node_values[0], ctx.lut.node_counts[0], ctx.grid_nodes());
  std::int32_t h_density = ctx.lut.density_values[0], g_density = ctx.lut.density_values[1];
  // This must see the density from the colour data, before the next lines replace it with 100.
  // From here on a failure leaves the slots for HalftoneDeleteContext.
  if (DWORD code = SelectToneBandLimits(p, h_density, ctx.tone_limits); code != CM_OK) return Fail(ctx, code, false);
  // The densities count for 1-bit grey alone. With 100 for both, the dot value table is 255
  // throughout.
  if (!(grey && !two_bit)) {
    h_density = g_density = 100;
  } else if (g_density < 1) {
    return Fail(ctx, CM_ERR_RESOURCE, false);
  }
  BuildDotValueTable(h_density, g_density, ctx.dot_values());
  BuildLevelTable(ctx.dot_values(), cells, composed ? ctx.grey_curve() : nullptr, ctx.levels());
  // Checks the first 256 entries, which are the composed levels where there is a curve.
  ctx.levels_monotone = std::is_sorted(ctx.levels(), ctx.levels() + 256);

  if (ctx.extra_kind == 1 && two_bit) {
    if (DWORD code = DotSizeCurve(p, ExtraBlock(ctx), levels_per_ink, ctx.dot_split()); code != CM_OK)
      return Fail(ctx, code, false);
  } else if (ctx.extra_kind == 2) {
    auto extra = ExtraBlock(ctx);
    if (extra.size() < 18) return Fail(ctx, CM_ERR_RESOURCE, false);
    *next_id = static_cast<std::int16_t>(platform::load_le16(extra.data() + 16));
  }
  BuildDiffusionThresholds(p, ctx.dot_values(), ctx.thresholds());
  // Ink set 3 halves its dot values from 255 to 127. This has to follow BuildLevelTable, which
  // divides by the full values.
  if (p.ink_set == 3)
    for (int k = 0; k < 256; ++k) ctx.dot_values()[k] = ctx.dot_values()[k] * 100 / 200;
  // An id of -1 in the extra block ends the set-up here as well.
  ctx.state = *next_id == -1 ? HalftoneState::kReady : HalftoneState::kDotSplit;
  if (ctx.state == HalftoneState::kReady) PrepareSplitLevels(ctx);
  return CM_OK;
}

// Reached when a kind-2 extra block named a resource; StepMatrix has already made room for two
// copies of the records.
DWORD StepDotSplit(HalftoneContext& ctx, Bytes r, int* next_id) {
  *next_id = -1;
  if (DWORD code = ReadDotSplitTable(r, ctx.dot_split_count, ctx.dot_split()); code != CM_OK)
    return Fail(ctx, code, false);
  ctx.state = HalftoneState::kReady;
  PrepareSplitLevels(ctx);
  return CM_OK;
}

// Holds the lock on a context for one scope. A handle that could not be locked gives null from
// get() and is not unlocked.
class LockedHalftone {
 public:
  explicit LockedHalftone(HGLOBAL handle)
      : handle_(handle), ctx_(static_cast<HalftoneContext*>(LockHandle(handle))) {}
  ~LockedHalftone() {
    if (ctx_) UnlockHandle(handle_);
  }
  HalftoneContext* get() const { return ctx_; }

 private:
  HGLOBAL handle_;
  HalftoneContext* ctx_;
};

}  // namespace

// Creates the context and stores its handle in *out on success alone; a refusal after the
// allocation goes through fail, which releases what was obtained. Mode and sizes are settled here
// from the caller's parameters, before SetUpReplication rewrites the replication in the context's
// copy.
DWORD HalftoneNewContext(const HalftoneParams* ht, const CmLut* lut, void* reserved, int* next_id, HGLOBAL* out) {
  if (reserved) return CM_ERR_PARAM3;
  if (!ht || !next_id || !out) return CM_ERR_PARAM;
  if (!lut) return CM_ERR_PARAM2;
  if (ht->ink_set == 1 || ht->ink_set == 2 || ht->kind == 2 || (ht->ink_set == 3 && ht->kind == 0))
    return CM_ERR_PARAM;
  if (ht->version != HT_PARAMS_VERSION) return CM_ERR_MODE;
  *next_id = lut->halftone_set_id;
  // A negative line width cannot size an error line.
  if (ht->line_width < 0) return CM_ERR_PARAM;

  Block context;
  if (DWORD code = ObtainBlock(sizeof(HalftoneContext), true, context); code != CM_OK) return code;
  HalftoneContext& ctx = *static_cast<HalftoneContext*>(context.data);
  auto fail = [&](DWORD code) {
    ReleaseBlock(ctx.grid_copy_block);
    ReleaseBlock(ctx.extra_copy_block);
    ReleaseBlock(context.handle);
    return code;
  };
  ctx.params = *ht;
  ctx.lut = *lut;
  // The copied record must not keep the colour context's handles, since those blocks are not this
  // context's to release.
  ctx.lut.data_block = ctx.lut.extra_block_handle = ctx.lut.own_block = nullptr;
  ctx.lut_sound = LutShapeIsSound(ctx.lut);
  ctx.bytes_per_source_pixel = BytesPerSourcePixel(ht->pixel_layout);
  const char* plain = std::getenv("INKDITHER_REFERENCE_KERNELS");
  ctx.reference_kernels = plain && *plain && std::strcmp(plain, "0") != 0;
  // INKDITHER_VECTOR_LEVEL lowers the vector forms the kernels use: 0 the
  // portable forms, 1 SSE2 alone.
  ctx.vector_level = static_cast<std::int32_t>(ProcessorVectorLevel());
  // Accepts exactly one digit and can lower the level but not raise it: 9 leaves the processor's
  // own level in force.
  if (const char* level = std::getenv("INKDITHER_VECTOR_LEVEL"); level && *level >= '0' && *level <= '9' && !level[1])
    ctx.vector_level = std::min(ctx.vector_level, *level - '0');
  for (auto& id : ctx.ids) id = -1;
  if ((ht->pixel_layout == 0) != (ht->ink_set == 0)) return fail(CM_ERR_PARAM);

  const HalftoneParams& p = *ht;
  const bool colour = p.ink_set != 0;
  // Modes 1 to 6 belong to 2-bit work with twice as many lines down as across, such as 360 x 720;
  // ChooseKernel maps each to a kernel. Mode 0 leaves the choice to the other parameters, and a
  // combination that stays at -1 is refused.
  ctx.mode = -1;
  if (2 * p.x_resolution == p.y_resolution && p.bits_per_pixel == 2) {
    if (p.halftone_variant == 0) {
      if (p.kind == 1) ctx.mode = colour ? 4 : 6;
      else if (p.kind == 3 && colour) ctx.mode = 5;
    } else if (p.halftone_variant == 1 && p.replication == -1) {
      if (p.kind == 1) ctx.mode = colour ? 1 : 3;
      else if (p.kind == 3 && colour) ctx.mode = 2;
    }
  } else if (p.halftone_variant != 1) {
    ctx.mode = 0;
  }
  if (ctx.mode < 0) return fail(CM_ERR_MODE);
  ctx.flag_720x360 = (p.x_resolution == 720 && p.y_resolution == 360) ? 1 : 0;

  // Own copies of the grid and the extra block: the colour context may be
  // deleted before this one is set up.
  if (lut->data && ctx.lut_sound) {
    const std::size_t bytes = GridBytes(*lut);
    Block grid;
    if (DWORD code = ObtainBlock(bytes, false, grid); code != CM_OK) return fail(code);
    std::memcpy(grid.data, lut->data, bytes);
    ctx.grid_copy_block = grid.handle;
    ctx.lut.data = static_cast<std::uint8_t*>(grid.data);
  }
  if (lut->extra_block && lut->extra_block_size > 0) {
    Block extra;
    if (DWORD code = ObtainBlock(lut->extra_block_size, false, extra); code != CM_OK) return fail(code);
    std::memcpy(extra.data, lut->extra_block, lut->extra_block_size);
    ctx.extra_copy_block = extra.handle;
    ctx.lut.extra_block = static_cast<std::uint8_t*>(extra.data);
    ctx.extra_size = lut->extra_block_size;
  } else {
    // The null pointer matters, because the record copied from the caller may hold a block of
    // length zero.
    ctx.lut.extra_block = nullptr;
  }
  // Without a halftone set the call still succeeds, but HalftoneConsumeResource refuses every
  // resource.
  ctx.state = *next_id == -1 ? HalftoneState::kNoTables : HalftoneState::kIdList;
  *out = context.handle;
  return CM_OK;
}

// Counts the end mark and stops after 15 words, so the result lies between 2 and 30 bytes. The
// memory at p must be readable that far.
std::size_t MeasureIdList(const unsigned char* p) {
  std::size_t words = 0;
  while (words < kIdListWords) {
    ++words;
    if (platform::load_le16(p + 2 * (words - 1)) == 0xFFFF) break;
  }
  return 2 * words;
}

// For a count other than 32 just the count itself is measured, which is enough for StepGrid to
// refuse it.
std::size_t MeasureGridResource(const unsigned char* p) {
  return platform::load_le16(p) == 32 ? 2 + kInkGridNodes : 2;
}

// Reads the sides as StepMatrix does, 255 as 256: a 16 x 16 matrix takes 4 + 2 * 256 = 516 bytes.
std::size_t MeasureThresholdMatrix(const unsigned char* p) {
  const std::size_t w = p[0] == 255 ? 256 : p[0], h = p[1] == 255 ? 256 : p[1];
  return 4 + 2 * w * h;
}

std::size_t DotSplitResourceBytes(std::int32_t count) { return kDotSplitHeaderBytes + 3 * std::size_t(count); }

// Measures the resource the current state expects and changes nothing, so it has to be asked
// before the resource is consumed. Zero means that no bytes are needed, as for a grey grid step,
// or that none can be taken.
std::size_t HalftoneMeasureResource(HGLOBAL handle, const unsigned char* p) {
  LockedHalftone locked(handle);
  HalftoneContext* ctx = locked.get();
  if (!ctx || !p) return 0;
  switch (ctx->state) {
    case HalftoneState::kIdList: return MeasureIdList(p);
    case HalftoneState::kGrid: return ctx->params.ink_set == 0 || ctx->params.kind == 0 ? 0 : MeasureGridResource(p);
    case HalftoneState::kMatrix: return MeasureThresholdMatrix(p);
    case HalftoneState::kDotSplit: return DotSplitResourceBytes(ctx->dot_split_count);
    default: return 0;
  }
}

// Runs the one step that fits the state. The grid step alone accepts a null resource, since grey
// work needs none there.
DWORD HalftoneConsumeResource(HGLOBAL handle, Bytes resource, int* next_id) {
  LockedHalftone locked(handle);
  HalftoneContext* ctx = locked.get();
  if (!ctx) return CM_ERR_LOCK;
  if (!next_id) return CM_ERR_PARAM;
  ++ctx->step;
  *next_id = -1;
  switch (ctx->state) {
    case HalftoneState::kIdList: return resource.data() ? StepIdList(*ctx, resource, next_id) : Fail(*ctx, CM_ERR_RESOURCE, true);
    case HalftoneState::kGrid: return StepGrid(*ctx, resource, next_id);
    case HalftoneState::kMatrix: return resource.data() ? StepMatrix(*ctx, resource, next_id) : Fail(*ctx, CM_ERR_RESOURCE, true);
    case HalftoneState::kDotSplit: return resource.data() ? StepDotSplit(*ctx, resource, next_id) : Fail(*ctx, CM_ERR_RESOURCE, false);
    // A ready context that is offered another resource reports an error but stays ready.
    default: return CM_ERR_RESOURCE;
  }
}

// Releases the blocks the context names before its own block, which holds their handles. If one of
// them cannot be released, the context block is kept and CM_ERR_FREE returned.
DWORD HalftoneDeleteContext(HGLOBAL handle) {
  auto* ctx = static_cast<HalftoneContext*>(LockHandle(handle));
  if (!ctx) return CM_ERR_LOCK;
  UnlockHandle(handle);
  DWORD result = CM_OK;
  for (TableSlot& slot : ctx->slots)
    if (slot.block && ReleaseBlock(slot.block) != CM_OK) result = CM_ERR_FREE;
  if (ReleaseBlock(ctx->grid_copy_block) != CM_OK) result = CM_ERR_FREE;
  if (ReleaseBlock(ctx->extra_copy_block) != CM_OK) result = CM_ERR_FREE;
  if (result != CM_OK) return result;
  return ReleaseBlock(handle) == CM_OK ? CM_OK : CM_ERR_FREE;
}

// Maps the mode, or for mode 0 the kind, ink set, depth and resolution, to a kernel. mode_flag is
// 1 for modes 1 to 3, which share their kernels with 4 to 6 and differ by this flag.
KernelId ChooseKernel(const HalftoneContext& ctx, std::int32_t& mode_flag) {
  mode_flag = 0;
  switch (ctx.mode) {
    case 1: mode_flag = 1; return KernelId::kColour2BitMode;
    case 2: mode_flag = 1; return KernelId::kThreshold2BitColour;
    case 3: mode_flag = 1; return KernelId::kGrey2BitCompact;
    case 4: return KernelId::kColour2BitMode;
    case 5: return KernelId::kThreshold2BitColour;
    case 6: return KernelId::kGrey2BitCompact;
    default: break;
  }
  const HalftoneParams& p = ctx.params;
  const bool colour = p.ink_set != 0;
  const bool wide = p.x_resolution == 1440 && p.y_resolution == 720;
  const bool two_bit = p.bits_per_pixel == 2;
  // Kind 3 takes the threshold kernels and has none for 2-bit grey outside the special modes;
  // kCount reports that, as it does for kind 0.
  if (p.kind == 3) {
    if (colour) return two_bit ? KernelId::kThreshold2BitColour : KernelId::kThreshold1BitColour;
    return two_bit ? KernelId::kCount : KernelId::kThresholdGrey;
  }
  if (p.kind == 0) return KernelId::kCount;
  if (colour) {
    if (wide) return two_bit ? KernelId::kColour2BitWide : KernelId::kColour1BitWide;
    if (two_bit) return KernelId::kColour2Bit;
    return ctx.flag_720x360 ? KernelId::kColour1Bit720x360 : KernelId::kColour1Bit;
  }
  if (wide) return two_bit ? KernelId::kGrey2BitWide : KernelId::kGrey1BitWide;
  return two_bit ? KernelId::kGrey2Bit : KernelId::kGrey1Bit;
}

}  // namespace inkdither
