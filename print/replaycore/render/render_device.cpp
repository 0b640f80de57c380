/*
 * Owns the pixel buffers of one band and replays recorded elements into them through the band
 * rasteriser. Attach must come first: it sizes the buffers from the plan, opens the rasteriser
 * over them and binds the realized objects to its handle. For each band RenderBand passes the band
 * rectangle, then each page's origin, and sends that page's active elements through DrawElement in
 * drawing order. Pens and brushes travel as requests set in objects_ and fetched as realized
 * objects, and a state group's requests and draw mode carry over from one DrawElement call to the
 * next.
 */
#include "render/render_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "elements/payloads.h"
#include "plan/band_assignment.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return IsEmptyRect(r) ? RECT{} : r;
}

// The page rectangle in the page's own coordinates. The placement comes from
// the journal: its differences are taken wide and a page whose edges fall
// outside the coordinate range is refused.
RECT PageClip(const PlacementView& placement) {
  // The reverse of the shift made when bands were assigned: the rasteriser is given the origin
  // separately, so clips stay in page coordinates. Origin 100 with a page from 100 to 900 gives a
  // clip from 0 to 800.
  const std::int64_t x = placement.origin_x, y = placement.origin_y;
  const std::int64_t edges[] = {placement.page.left - x, placement.page.top - y, placement.page.right - x,
                                placement.page.bottom - y};
  for (const std::int64_t edge : edges)
    if (edge < std::numeric_limits<LONG>::min() || edge > std::numeric_limits<LONG>::max()) throw OutOfRange();
  return RECT{static_cast<LONG>(edges[0]), static_cast<LONG>(edges[1]), static_cast<LONG>(edges[2]),
              static_cast<LONG>(edges[3])};
}

void CheckShort(SHORT result) {
  if (result == 0) throw BrsError();
}
void CheckLong(LONG result) {
  // Only this value counts as failure here, so a 0, which CheckShort refuses, passes.
  if (result == bandrast::BRS_FAILURE_32) throw BrsError();
}

}  // namespace

RenderDevice::RenderDevice(int surface_count, std::vector<SurfaceSpec> surfaces, WORD type, WORD depth)
    : surface_count_(surface_count), specs_(std::move(surfaces)), type_(type), depth_(depth) {
  objects_.Reset();
}

// The rasteriser was enabled over the buffers, so it is shut down before their memory goes.
RenderDevice::~RenderDevice() {
  Disable();
  FreeSurfaces();
}

// The order matters: the buffers must exist before Enable passes their addresses, and objects_
// needs the handle Enable returns. The plan must be set up already, as its band size and
// resolutions are read here; it is kept by pointer and has to outlive the device's use of it.
void RenderDevice::Attach(ObjectStore* store, const BandPlan* plan) {
  if (!store || !plan) throw InvalidArg();
  store_ = store;
  plan_ = plan;
  AllocateSurfaces();
  Enable();
  objects_.Attach(store_, handle_);
}

void RenderDevice::AllocateSurfaces() {
  FreeSurfaces();
  try {
    const RECT& band = plan_->band_size();
    for (int i = 0; i < surface_count_; ++i) {
      BITMAPINFOHEADER h{};
      h.biSize = 40;
      // One column and one row more than the band, whose right and bottom are exclusive.
      h.biWidth = band.right - band.left + 1;
      h.biHeight = band.bottom - band.top + 1;
      h.biPlanes = 1;
      h.biBitCount = specs_[static_cast<std::size_t>(i)].bits;
      h.biCompression = 0;
      // Rows are padded to 4 bytes: a 24-bit band 4800 wide has 4801 columns, so 14403 bytes
      // become a stride of 14404. The arithmetic is 64-bit so that the test below sees the true
      // size before it is cut to the 32-bit header field.
      const std::uint64_t stride = ((static_cast<std::uint64_t>(h.biBitCount) / 8 * h.biWidth + 3) / 4) * 4;
      const std::uint64_t size = stride * static_cast<std::uint64_t>(h.biHeight);
      if (size > 0xFFFFFFFFu) throw OutOfRange();
      h.biSizeImage = static_cast<DWORD>(size);
      headers_.push_back(h);
      buffers_.push_back(std::make_unique<BYTE[]>(h.biSizeImage));
    }
  } catch (...) {
    // A failure at the second surface also drops the first, so headers_ and buffers_ never stay
    // half filled.
    FreeSurfaces();
    throw;
  }
}

void RenderDevice::FreeSurfaces() {
  headers_.clear();
  buffers_.clear();
}

void RenderDevice::Enable() {
  bandrast::BrsSurfaceDesc desc{};
  desc.type = type_;
  desc.depth = depth_;
  desc.sourceDpi = static_cast<WORD>(plan_->source().x);
  desc.width = headers_[0].biWidth;
  desc.height = headers_[0].biHeight;
  desc.targetDpi = static_cast<WORD>(plan_->target().x);
  // A scaled surface whose sheet has other vertical than horizontal
  // resolutions gets its vertical pair too.
  bandrast::BrsVerticalResolution vertical{static_cast<WORD>(plan_->source().y),
                                           static_cast<WORD>(plan_->target().y)};
  // The descriptor holds one source and one target resolution, both horizontal. The vertical pair
  // is passed only for the scaled type and only if it differs: 600 x 600 to 150 x 150 passes null,
  // 1200 x 600 to 150 x 150 passes 600 and 150.
  const bool separate_vertical = type_ == bandrast::BRS_TYPE_SCALED &&
                                 (plan_->source().y != plan_->source().x || plan_->target().y != plan_->target().x);
  const RECT zero{};
  handle_ = BRSEnable(&desc, &zero, buffers_[0].get(), surface_count_ > 1 ? buffers_[1].get() : nullptr,
                      separate_vertical ? &vertical : nullptr);
  if (!handle_) throw BrsError();
}

void RenderDevice::Disable() {
  if (handle_) BRSDisable(handle_);
  // Clearing the handle lets Disable run again without closing it twice.
  handle_ = nullptr;
}

void RenderDevice::ClearBand() { CheckShort(BRSControl(handle_, bandrast::BRS_CLEARBAND, nullptr, nullptr)); }

const BITMAPINFOHEADER* RenderDevice::SurfaceHeader(int index) const {
  return index >= 0 && index < static_cast<int>(headers_.size()) ? &headers_[static_cast<std::size_t>(index)] : nullptr;
}

// The pointer belongs to the device and ends with the next AllocateSurfaces or the destructor; an
// index without a surface gives null.
BYTE* RenderDevice::SurfaceBits(int index) const {
  return index >= 0 && index < static_cast<int>(buffers_.size()) ? buffers_[static_cast<std::size_t>(index)].get()
                                                                   : nullptr;
}

DWORD RenderDevice::SurfaceStride(int index) const {
  const BITMAPINFOHEADER* h = SurfaceHeader(index);
  // Must stay the same rule as in AllocateSurfaces, or callers would step through the buffer with
  // the wrong row length.
  return h ? ((h->biBitCount / 8 * static_cast<DWORD>(h->biWidth) + 3) / 4) * 4 : 0;
}

// Draws whatever band the plan stands on, so the caller must have moved the plan with Next and
// each page's list with NextBand to the same band. The lists decide which elements are drawn,
// while the band rectangle tells the rasteriser which part of the sheet the buffers hold.
void RenderDevice::RenderBand(Journal* const* journals, BandElementLists* lists, int n, const BYTE* placements) {
  if (!journals || !lists || n < 1 || !placements) throw InvalidArg();
  const RECT band = plan_->current_rect();
  CheckShort(BRSControl(handle_, bandrast::BRS_SETBANDRECT, &band, nullptr));
  for (int p = 0; p < n; ++p) {
    Journal* journal = journals[p];
    BandElementLists& list = lists[p];
    const PlacementView placement = ReadPlacement(placements + static_cast<std::size_t>(p) * kPlacementEntrySize);
    const POINT origin{placement.origin_x, placement.origin_y};
    CheckShort(BRSControl(handle_, bandrast::BRS_SETORIGIN, &origin, nullptr));
    const RECT page_clip = PageClip(placement);
    journal->SetReadMode(0);
    // An element is locked in the band where it starts and unlocked after it is drawn in the band
    // where it ends, so one that spans several bands stays locked between them.
    for (DWORD index : list.starting()) journal->Lock(index);
    const std::vector<DWORD>& ending = list.ending();
    // Both lists ascend, so one cursor walks the ending list alongside the active one. With active
    // 2, 5, 9 and ending 5, 9, it waits at 5 while 2 is drawn, unlocks 5, then moves on and
    // unlocks 9.
    std::size_t cursor = 0;
    for (DWORD index : list.active()) {
      int kind = -1;
      const void* payload = journal->Get(index, kind);
      DrawElement(kind, payload, page_clip);
      while (cursor < ending.size() && ending[cursor] < index) ++cursor;
      if (cursor < ending.size() && ending[cursor] == index) journal->Unlock(index);
    }
  }
}

void RenderDevice::FillOpaqueRect(const RECT& opaque, UINT options, bandrast::DRAWMODE& mode, const RECT& clip) {
  // Text without a font paints its opaque rectangle as text with a font
  // does: only with ETO_OPAQUE, within the clip, from caller x and y 0 on.
  if (!(options & bandrast::ETO_OPAQUE)) return;
  // An opaque rectangle from -10 to 50 under a clip from -20 to 40 is cut to -10..40 and then
  // starts at 0, so 0..40 is filled.
  RECT fill = Intersect(opaque, clip);
  fill.left = std::max<LONG>(fill.left, 0);
  fill.top = std::max<LONG>(fill.top, 0);
  if (IsEmptyRect(fill)) return;
  bandrast::LOGBRUSH solid{};
  solid.lbStyle = bandrast::BS_SOLID;
  solid.lbColor = mode.bkColor;
  // This brush is realized into a local and not through objects_, so the pen and brush requests of
  // a surrounding state group are left alone.
  bandrast::BrsPhysBrush brush{};
  if (!BRSRealizeObject(handle_, 2, &solid, &brush, nullptr)) throw BrsError();
  BRSDevBitBlt(handle_, fill.left, fill.top, nullptr, 0, 0, fill.right - fill.left, fill.bottom - fill.top,
               bandrast::PATCOPY, &brush, &mode, &clip);
}

// Each kind casts the payload to its own struct, so the kind and payload must come from the same
// journal record. The reset record is the one kind that may arrive without a payload, since it
// only clears the requests.
void RenderDevice::DrawElement(int kind, const void* payload, const RECT& page_clip) {
  if (!payload && kind != kKindResetDrawState) throw OutOfRange();
  switch (kind) {
    case kKindBitmapBlit: {
      auto& e = *static_cast<const BitmapBlitPayload*>(payload);
      // A 24-bit device reads three bytes per pixel of any colour source,
      // whatever depth the bitmap states: only 24-bit rows hold them.
      const bool monochrome = e.bitmap.bmPlanes == 1 && e.bitmap.bmBitsPixel == 1;
      if (depth_ == 24 && !monochrome && e.bitmap.bmBitsPixel != 24) throw OutOfRange();
      objects_.penRequest = -1;
      objects_.brushRequest = e.brush;
      // Mode and clip are copied because the rasteriser is handed their addresses, and the
      // journal's record must stay as it was for the next band that replays it.
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = page_clip;
      const bandrast::BrsPhysBrush* brush = objects_.RealizedBrush();
      SHORT r = BRSDevBitBlt(handle_, e.x, e.y, &e.bitmap, e.srcX, e.srcY, e.cx, e.cy, e.rop, brush, &mode, &clip);
      // The request is withdrawn before the result is checked, so a throw does not leave this
      // element's brush requested for a later one.
      objects_.brushRequest = -1;
      CheckShort(r);
      break;
    }
    case kKindPatternBlit: {
      auto& e = *static_cast<const PatternBlitPayload*>(payload);
      objects_.penRequest = -1;
      objects_.brushRequest = e.brush;
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = page_clip;
      const bandrast::BrsPhysBrush* brush = objects_.RealizedBrush();
      SHORT r = BRSDevBitBlt(handle_, e.x, e.y, nullptr, 0, 0, e.cx, e.cy, e.rop, brush, &mode, &clip);
      objects_.brushRequest = -1;
      CheckShort(r);
      break;
    }
    case kKindOwnFigure: {
      auto& e = *static_cast<const OwnFigurePayload*>(payload);
      objects_.penRequest = e.pen;
      objects_.brushRequest = e.brush;
      bandrast::DRAWMODE mode = e.drawMode;
      // The figure's own clip can only narrow the page clip, never widen it; without the flag the
      // page clip stands alone.
      RECT clip = e.clip ? Intersect(page_clip, e.clipRect) : page_clip;
      const bandrast::BrsPhysPen* pen = objects_.RealizedPen();
      const bandrast::BrsPhysBrush* brush = objects_.RealizedBrush();
      SHORT r = BRSOutput(handle_, e.style, e.count, e.points, pen, brush, &mode, &clip, e.pointsSize);
      objects_.penRequest = objects_.brushRequest = -1;
      CheckShort(r);
      break;
    }
    case kKindSetDrawState: {
      auto& e = *static_cast<const DrawStatePayload*>(payload);
      // Nothing is drawn here: the requests and the mode stay in the device for the state figures
      // that follow. This works in every band because AssignBands files the set and reset records
      // under the union of the group, so they are replayed wherever a member is.
      objects_.penRequest = e.pen;
      objects_.brushRequest = e.brush;
      state_mode_ = e.drawMode;
      break;
    }
    case kKindResetDrawState:
      objects_.penRequest = objects_.brushRequest = -1;
      break;
    case kKindStateFigure: {
      auto& e = *static_cast<const StateFigurePayload*>(payload);
      bandrast::DRAWMODE mode = state_mode_;
      RECT clip = Intersect(page_clip, e.clip);
      // Pen and brush come from the requests of the set record and are not withdrawn afterwards,
      // since the next figure of the group needs them too.
      const bandrast::BrsPhysPen* pen = objects_.RealizedPen();
      const bandrast::BrsPhysBrush* brush = objects_.RealizedBrush();
      CheckShort(BRSOutput(handle_, e.style, e.count, e.points, pen, brush, &mode, &clip, e.pointsSize));
      break;
    }
    case kKindPixel: {
      auto& e = *static_cast<const PixelPayload*>(payload);
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = page_clip;
      // Pixel calls report failure through the 32-bit value, so they go through CheckLong.
      CheckLong(BRSPixel(handle_, e.x, e.y, e.colour, &mode, &clip));
      break;
    }
    case kKindPixelRect: {
      auto& e = *static_cast<const PixelRectPayload*>(payload);
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = page_clip;
      CheckLong(BRSPolyPixel(handle_, e.x1, e.y1, e.x2, e.y2, e.colour, &mode, &clip));
      break;
    }
    case kKindDibToDevice: {
      auto& e = *static_cast<const DibToDevicePayload*>(payload);
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = Intersect(page_clip, e.clip);
      // The rasteriser's 0 cannot tell a refused picture from an invisible one.
      BRSDevSetDIBitsToDevice(handle_, e.x, e.y, e.firstScan, e.scanCount, &clip, &mode, e.bits, e.info, nullptr,
                              e.infoSize, e.bitsSize);
      break;
    }
    case kKindStretchDib: {
      auto& e = *static_cast<const StretchDibPayload*>(payload);
      // The raster operation may involve a brush, so one is requested as for a blit and withdrawn
      // after the call; as with the unstretched picture, the result is not tested.
      objects_.penRequest = -1;
      objects_.brushRequest = e.brush;
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = Intersect(page_clip, e.clip);
      const bandrast::BrsPhysBrush* brush = objects_.RealizedBrush();
      BRSStretchDIBits(handle_, 0, e.dstX, e.dstY, e.dstWidth, e.dstHeight, e.srcX, e.srcY, e.srcWidth, e.srcHeight,
                       e.bits, e.info, nullptr, e.rop, brush, &mode, &clip, e.infoSize, e.bitsSize);
      objects_.brushRequest = -1;
      break;
    }
    case kKindText: {
      auto& e = *static_cast<const TextPayload*>(payload);
      bandrast::DRAWMODE mode = e.drawMode;
      RECT clip = Intersect(page_clip, e.clip);
      // Without a font no characters are drawn, and the element is done once its opaque rectangle,
      // if it has one, is filled.
      if (!e.font) {
        if (e.opaque) FillOpaqueRect(*e.opaque, e.options, mode, clip);
        break;
      }
      // The rasteriser reads one width per character without a count of its own.
      if (e.widths && e.widthCount < static_cast<std::size_t>(std::abs(static_cast<int>(e.count)))) throw OutOfRange();
      // The font is passed as its offset within the font image together with the image's base and
      // size. A negative count is passed on unchanged, but the test above needs as many widths as
      // its absolute value: count -5 needs 5.
      CheckLong(BRSDevExtTextOut(handle_, e.x, e.y, &clip, e.string, e.count, e.font - e.fontBase, e.fontBase, &mode,
                                 e.textXform, e.widths, e.opaque, e.options, e.fontImageSize));
      break;
    }
    default:
      // An unknown kind ends the band with an error instead of leaving a gap in the output.
      throw OutOfRange();
  }
}

}  // namespace replaycore
