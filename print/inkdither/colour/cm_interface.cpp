/*
 * Drives a colour context through its resources one at a time. CmNewContext leaves it waiting for
 * an index; for each stage CmMeasureResource sizes the data and CmConsumeResource parses it, moves
 * the stage on and reports the id of the next resource. The index leads to the lookup table, and
 * from there either straight to the end or through curve map, measured values, a second index and
 * a curve set. The stage in the context is the only record of progress, so resources must arrive
 * in that order.
 */
#include "colour/cm_interface.h"

#include <cstring>

#include "colour/index_table.h"
#include "colour/lut_build.h"
#include "colour/lut_resource.h"
#include "support/blocks.h"

namespace inkdither {

const void* CmLookupKey(const CmKeyedList* list, std::int32_t key) {
  if (!list) return nullptr;
  auto pairs = reinterpret_cast<const CmKeyedPair*>(reinterpret_cast<const char*>(list) + offsetof(CmKeyedList, pairs));
  // With duplicate keys the first pair wins.
  for (std::int32_t i = 0; i < list->count; ++i)
    if (pairs[i].key == key) return pairs[i].pointer;
  return nullptr;
}

bool NodeListIsSound(const std::uint8_t* values, std::uint32_t count) {
  // The count test comes first, since a count of 0 would make count - 1 wrap. Equal neighbours
  // fail below: 0, 128, 128, 255 is refused.
  if (count < kMinNodes || values[0] != 0 || values[count - 1] != 255) return false;
  for (std::uint32_t i = 1; i < count; ++i)
    if (values[i] <= values[i - 1]) return false;
  return true;
}

bool LutShapeIsSound(const CmLut& lut) {
  const std::uint32_t n = lut.node_counts[0];
  if (n < kMinNodes || n > kMaxNodes || lut.node_counts[1] != n || lut.node_counts[2] != n) return false;
  // The fourth count may be 1, unlike the three axes, and its node list is not checked here.
  if (lut.node_counts[3] < 1 || lut.node_counts[3] > kMaxNodes) return false;
  if (lut.channels < 1 || lut.channels > kMaxChannels) return false;
  for (int axis = 0; axis < 3; ++axis)
    if (!NodeListIsSound(lut.node_values[axis], n)) return false;
  return true;
}

namespace {

// Holds a context locked for the length of one call.
class LockedContext {
 public:
  // When the lock fails ctx_ is null, and the destructor then skips the unlock, so locks and
  // unlocks stay paired.
  explicit LockedContext(HGLOBAL handle) : handle_(handle), ctx_(static_cast<CmContext*>(LockHandle(handle))) {}
  ~LockedContext() {
    if (ctx_) UnlockHandle(handle_);
  }
  CmContext* get() const { return ctx_; }

 private:
  HGLOBAL handle_;
  CmContext* ctx_;
};

// The variant is passed separately because the context's working variant can differ from
// cm.variant; see CmNewContext.
IndexKeys KeysFor(const CmParams& cm, const HalftoneParams& ht, std::int32_t variant) {
  return IndexKeys{ht.kind, variant, cm.index_second_name, cm.index_number, ht.x_resolution, ht.y_resolution,
                   ht.bits_per_pixel};
}

void DropCurveStage(CmContext& ctx) {
  ReleaseBlock(ctx.curve_block);
  // CmConsumeResource tests this pointer to learn whether a curve stage exists, so it is cleared
  // together with the block.
  ctx.curve = nullptr;
}

DWORD ConsumeIndex(CmContext& ctx, Bytes text, int* next_id) {
  IndexSelection sel = SelectIndexRow(text, KeysFor(ctx.cm, ctx.ht, ctx.variant));
  // Stored before the result is checked, so the version is kept even when no row is selected.
  ctx.index_version = sel.version;
  if (sel.code != CM_OK) return sel.code;
  ctx.row_id = sel.row_id;
  ctx.halftone_set_id = sel.halftone_set_id;
  // Integer division drops the last three digits: row 12345 gives 12000, from which the
  // measured-values stage later asks for 12900.
  ctx.row_thousands = sel.row_id / 1000 * 1000;
  *next_id = sel.row_id;
  ctx.stage = CmStage::kLut;
  return CM_OK;
}

DWORD ConsumeLut(CmContext& ctx, Bytes resource, int* next_id) {
  if (DWORD code = ParseLutResource(ctx, resource); code != CM_OK) return code;
  ctx.pixel_stride = 4;
  ctx.component_position[0] = 1;
  ctx.component_position[1] = 2;
  ctx.component_position[2] = 3;
  if (ctx.lut_type != 128)
    if (DWORD code = RebuildGrid(ctx); code != CM_OK) return code;
  // Tests the set id held in the table, which starts at -1 and so stays out of range until it is
  // set, not the id taken from the index row.
  if (ctx.lut->halftone_set_id >= 300 && ctx.lut->halftone_set_id <= 399 && ctx.ht.sub_kind < 2 && ctx.ht.kind == 3)
    if (DWORD code = CorrectDensity(ctx); code != CM_OK) return code;
  BuildLutGreyCurve(ctx);
  bool present = false;
  if (DWORD code = CreateCurveStage(ctx, present); code != CM_OK) return code;
  if (present) {
    *next_id = 980;
    ctx.stage = CmStage::kCurveMap;
  } else {
    // next_id keeps the -1 that CmConsumeResource stored, which tells the caller that nothing more
    // is wanted.
    ctx.stage = CmStage::kDone;
  }
  return CM_OK;
}

DWORD ConsumeCurveResource(CmContext& ctx, Bytes resource, int* next_id) {
  // Needs a live curve stage; the stages handled here are entered only after CreateCurveStage
  // reported one present.
  CmCurveStage& s = *ctx.curve;
  switch (ctx.stage) {
    case CmStage::kCurveMap:
      if (DWORD code = ReadCurveMap(ctx, resource); code != CM_OK) return code;
      *next_id = 990;
      ctx.stage = CmStage::kMeasured;
      return CM_OK;
    case CmStage::kMeasured:
      if (DWORD code = ReadMeasuredValues(ctx, resource); code != CM_OK) return code;
      *next_id = ctx.row_thousands + 900;
      ctx.stage = CmStage::kCurveIndex;
      return CM_OK;
    case CmStage::kCurveIndex: {
      // The second index is searched with the curve stage's own parameters, which replace the
      // context's from here on, and with variant 0.
      ctx.cm = s.cm;
      ctx.ht = s.ht;
      ctx.variant = 0;
      IndexSelection sel = SelectIndexRow(resource, KeysFor(ctx.cm, ctx.ht, 0));
      if (sel.code != CM_OK) return sel.code;
      *next_id = sel.row_id;
      ctx.stage = CmStage::kCurveSet;
      return CM_OK;
    }
    case CmStage::kCurveSet:
      if (DWORD code = ApplyCurveSet(ctx, resource); code != CM_OK) return code;
      // The stage's storage is dropped only after ApplyCurveSet has succeeded; on failure the
      // caller drops it.
      DropCurveStage(ctx);
      ctx.stage = CmStage::kDone;
      return CM_OK;
    default:
      return CM_ERR_RESOURCE;
  }
}

}  // namespace

DWORD CmNewContext(const CmParams* cm, const HalftoneParams* ht, int* next_id, HGLOBAL* out) {
  // Cleared before the other arguments are checked, so the caller reads 0 after a failure too.
  if (next_id) *next_id = 0;
  if (!cm || !ht || !next_id || !out) return CM_ERR_PARAM;
  Block context, lut;
  if (DWORD code = ObtainBlock(sizeof(CmContext), true, context); code != CM_OK) return code;
  if (DWORD code = ObtainBlock(sizeof(CmLut), true, lut); code != CM_OK) {
    ReleaseBlock(context.handle);
    return code;
  }
  CmContext& ctx = *static_cast<CmContext*>(context.data);
  ctx.cm = *cm;
  ctx.ht = *ht;
  ctx.lut_block = lut.handle;
  ctx.lut = static_cast<CmLut*>(lut.data);
  ctx.lut->own_block = lut.handle;
  ctx.lut->halftone_set_id = -1;
  ctx.index_version = 200;

  // Kind 0 is handled as kind 3 with variant 2, which the next step maps to working variant 4
  // unless the colour mode or pixel layout overrides it.
  if (ctx.ht.kind == 0) {
    ctx.ht.kind = 3;
    ctx.cm.variant = 2;
  }
  ctx.variant = ctx.cm.variant == 2 ? 4 : static_cast<std::int16_t>(ctx.cm.variant & 0xFFFF);
  // Colour mode outranks pixel layout: mode 1 gives 4 even with layout 0. Mode 4 clears the
  // variant in both places, layout 0 only the working one.
  if (ctx.cm.colour_mode == 1) {
    ctx.variant = 4;
  } else if (ctx.cm.colour_mode == 4) {
    ctx.variant = 0;
    ctx.cm.variant = 0;
  } else if (ctx.ht.pixel_layout == 0) {
    ctx.variant = 0;
  }
  ctx.stage = CmStage::kIndex;
  // The context stays locked until CmDelete; each call locks it once more.
  *out = context.handle;
  return CM_OK;
}

// Returns 0 for a null pointer, a failed lock or a finished context. The stage is only read, so
// measuring does not advance the protocol.
std::size_t CmMeasureResource(HGLOBAL handle, const unsigned char* p) {
  LockedContext locked(handle);
  CmContext* ctx = locked.get();
  if (!ctx || !p) return 0;
  switch (ctx->stage) {
    case CmStage::kIndex:
    case CmStage::kCurveIndex:
      return MeasureIndexText(p);
    case CmStage::kLut:
      return MeasureLutResource(p);
    case CmStage::kCurveMap:
      return MeasureCurveMap(p, ctx->curve->reference_key, ctx->lut->channels);
    case CmStage::kMeasured:
      return MeasureMeasuredValues(p, ctx->lut->channels);
    case CmStage::kCurveSet:
      return CurveSetBytes(ctx->curve->mode);
    default:
      return 0;
  }
}

DWORD CmConsumeResource(HGLOBAL handle, Bytes resource, int* next_id) {
  LockedContext locked(handle);
  CmContext* ctx = locked.get();
  if (!ctx) return CM_ERR_LOCK;
  if (!next_id) return CM_ERR_PARAM;
  *next_id = -1;
  // Checked before the data, so a call on a finished context changes nothing in it.
  if (ctx->stage == CmStage::kDone) return CM_ERR_RESOURCE;
  // A null pointer ends the protocol for good. An empty span with a non-null pointer passes this
  // test and goes on to the parser.
  if (!resource.data()) {
    if (ctx->curve) DropCurveStage(*ctx);
    ctx->stage = CmStage::kDone;
    return CM_ERR_RESOURCE;
  }
  DWORD code;
  switch (ctx->stage) {
    case CmStage::kIndex:
      code = ConsumeIndex(*ctx, resource, next_id);
      break;
    case CmStage::kLut:
      code = ConsumeLut(*ctx, resource, next_id);
      break;
    default:
      code = ConsumeCurveResource(*ctx, resource, next_id);
      // A failing curve stage leaves a usable table without the curves.
      if (code != CM_OK) DropCurveStage(*ctx);
      break;
  }
  if (code != CM_OK) {
    *next_id = -1;
    // Failure is final: later resources are refused, and the caller cannot retry the stage.
    ctx->stage = CmStage::kDone;
  }
  return code;
}

CmLut* CmContextLut(HGLOBAL handle) {
  LockedContext locked(handle);
  // The pointer outlives the lock taken here and relies on the table's block staying in place
  // until CmDeleteContext releases it.
  return locked.get() ? locked.get()->lut : nullptr;
}

DWORD CmDeleteContext(HGLOBAL handle) {
  auto* ctx = static_cast<CmContext*>(LockHandle(handle));
  if (!ctx) return CM_ERR_LOCK;
  // Undoes only the lock taken above; ctx is still read below under the lock held since
  // CmNewContext.
  UnlockHandle(handle);
  DWORD result = CM_OK;
  // Keeps the first error but goes on, so one failing block does not stop the release of the rest.
  auto release = [&](HGLOBAL& block) {
    if (DWORD code = ReleaseBlock(block); code != CM_OK && result == CM_OK) result = code;
  };
  release(ctx->curve_block);
  // Inner blocks go first, because their handles are stored in the table, and the table's handle
  // in the context.
  if (ctx->lut) {
    release(ctx->lut->data_block);
    release(ctx->lut->extra_block_handle);
  }
  release(ctx->lut_block);
  release(handle);
  return result;
}

}  // namespace inkdither
