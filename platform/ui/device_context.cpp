// Device contexts: window and memory contexts, selected objects, modes, saved
// states, clipping, device capabilities and the recording log.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/ui/dc_factory.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/internal/gdi_objects.h"
#include "platform/ui/internal/raster_surface.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

// A recorded call as kept: its name is the drawing call's own literal and its
// arguments fit in place, so that recording allocates nothing but the
// characters of text calls. RecordedCalls() hands out full records.
struct KeptCall {
  // Calls with up to this many arguments use the array; longer lists go whole into more_arguments.
  static constexpr std::size_t kArgumentsInPlace = 12;
  HDC dc;
  HWND window;
  // Only the pointer is kept, so the name must outlive the log; a string literal does.
  const char* call;
  std::array<long long, kArgumentsInPlace> arguments;
  std::size_t argument_count;
  std::vector<long long> more_arguments;  // all of them, when they do not fit in place
  std::string text;
  RECT clip;
  HGDIOBJ pen, brush, font, bitmap, palette;
  COLORREF text_colour, background;
  int background_mode, rop2;

  RecordedCall Record() const {
    // argument_count tells which store is valid. Slots past it may hold leftovers from an
    // overwritten call and are not copied.
    std::vector<long long> args = argument_count <= kArgumentsInPlace
                                      ? std::vector<long long>(arguments.begin(), arguments.begin() + argument_count)
                                      : more_arguments;
    return RecordedCall{dc,   window, call,   std::move(args), text,        clip,       pen,
                        brush, font,  bitmap, palette,         text_colour, background, background_mode,
                        rop2};
  }
};

// The latest kMaxRecordedCalls calls, oldest at `oldest` once the log is full.
// The calls are kept in blocks that never move: a growing vector would copy
// the whole log into fresh memory each time it doubled.
struct Recorder {
  // A full log of 100000 calls takes 391 blocks, the last one partly used.
  static constexpr std::size_t kBlock = 256;
  std::mutex lock;
  std::vector<std::unique_ptr<KeptCall[]>> blocks;
  // Grows to kMaxRecordedCalls and then stays there; from that point new calls overwrite old ones.
  std::size_t count = 0;
  // Stays 0 until the log is full, then moves on by one with each overwritten call.
  std::size_t oldest = 0;
  // The display depth is not part of the log, but it shares this lock.
  int depth = 24;

  // Index 300 is block 1, slot 44. The caller holds the lock and passes an index below the
  // allocated capacity.
  KeptCall& at(std::size_t index) { return blocks[index / kBlock][index % kBlock]; }
  // The place of one more call while the log is not full.
  KeptCall& added() {
    // Equality means the existing blocks are full, which is also true at the start, with no blocks
    // and a count of 0.
    if (count == blocks.size() * kBlock) blocks.push_back(std::make_unique<KeptCall[]>(kBlock));
    return at(count++);
  }
};

// Created on first use and never destroyed, so calls made during static destruction at exit still
// find it.
Recorder& recorder() {
  static auto* r = new Recorder();
  return *r;
}

// Each selected object is held twice, as a shared pointer for use and as the handle given back to
// callers; the two must change together. No bitmap is set here: CreateCompatibleDC adds one for
// memory contexts.
void default_state(DcState& state) {
  state.pen = FindGdiAs<PenObject>(GetStockObject(BLACK_PEN));
  state.pen_handle = GetStockObject(BLACK_PEN);
  state.brush = FindGdiAs<BrushObject>(GetStockObject(WHITE_BRUSH));
  state.brush_handle = GetStockObject(WHITE_BRUSH);
  state.font = FindGdiAs<FontObject>(GetStockObject(SYSTEM_FONT));
  state.font_handle = GetStockObject(SYSTEM_FONT);
  state.palette = FindGdiAs<PaletteObject>(GetStockObject(DEFAULT_PALETTE));
  state.palette_handle = GetStockObject(DEFAULT_PALETTE);
}

int region_kind(const RECT& clip) { return IsEmpty(clip) ? NULLREGION : SIMPLEREGION; }

}  // namespace

// Inverted rectangles count as empty too.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // An empty result becomes all zeros instead of an inverted rectangle: {0, 0, 10, 10} with {20,
  // 0, 30, 10} would otherwise give left 20 and right 10.
  return IsEmpty(r) ? RECT{} : r;
}

// Puts the corners in order, then adds the viewport origin; there is no scaling. With origin (5,
// 5), {10, 10, 2, 4} becomes {2, 4, 10, 10} and then {7, 9, 15, 15}.
RECT ToDevice(const DcObject& dc, const RECT& logical) {
  RECT r{std::min(logical.left, logical.right), std::min(logical.top, logical.bottom),
         std::max(logical.left, logical.right), std::max(logical.top, logical.bottom)};
  return RECT{r.left + dc.state.origin.x, r.top + dc.state.origin.y, r.right + dc.state.origin.x,
              r.bottom + dc.state.origin.y};
}

// `touched` is in device pixels and is cut to the current clip before it is logged. Calls that
// draw nothing pass RECT{}, which logs an empty clip. The state is read as it stands now, so a
// caller that changes a selection records after the change to log the new one.
void Record(HDC handle, const DcObject& dc, const char* call, std::initializer_list<long long> args,
            const RECT& touched, std::string text) {
  if (dc.surface && !dc.memory) return;  // raster window contexts draw instead of recording
  const DcState& s = dc.state;
  // The entry may be a recycled one, so each field is assigned and more_arguments is emptied when
  // the array is used. The text is moved, so this may run only once per call.
  auto fill = [&](KeptCall& entry) {
    entry.dc = handle;
    entry.window = dc.window;
    entry.call = call;
    entry.argument_count = args.size();
    if (args.size() <= KeptCall::kArgumentsInPlace) {
      std::copy(args.begin(), args.end(), entry.arguments.begin());
      entry.more_arguments.clear();
    } else {
      entry.more_arguments.assign(args.begin(), args.end());
    }
    entry.text = std::move(text);
    entry.clip = Intersect(touched, s.clip);
    entry.pen = s.pen_handle;
    entry.brush = s.brush_handle;
    entry.font = s.font_handle;
    entry.bitmap = s.bitmap_handle;
    entry.palette = s.palette_handle;
    entry.text_colour = s.text_colour;
    entry.background = s.background;
    entry.background_mode = s.background_mode;
    entry.rop2 = s.rop2;
  };
  auto& r = recorder();
  std::lock_guard guard(r.lock);
  if (r.count < kMaxRecordedCalls) {
    fill(r.added());
    return;
  }
  fill(r.at(r.oldest));  // the oldest call gives way
  // The log is full here, so r.count equals kMaxRecordedCalls and the index wraps from 99999 to 0.
  r.oldest = (r.oldest + 1) % r.count;
}

std::vector<RecordedCall> RecordedCalls() {
  auto& r = recorder();
  std::lock_guard guard(r.lock);
  std::vector<RecordedCall> calls;
  calls.reserve(r.count);
  // Starts at the oldest call and wraps: with a full log and oldest at 3, the order is 3 to 99999,
  // then 0 to 2. An empty log skips the loop, so there is no division by zero.
  for (std::size_t i = 0; i < r.count; ++i) calls.push_back(r.at((r.oldest + i) % r.count).Record());
  return calls;
}

// Frees the blocks as well as resetting the indexes; both must go together, since added() compares
// count with the number of blocks. The display depth is kept.
void ClearRecordedCalls() {
  auto& r = recorder();
  std::lock_guard guard(r.lock);
  r.blocks.clear();
  r.count = 0;
  r.oldest = 0;
}

// Contexts copy the depth when they are made, so a change affects only those opened later.
bool SetDisplayDepth(int bits) {
  if (bits != 8 && bits != 24) return false;
  auto& r = recorder();
  std::lock_guard guard(r.lock);
  r.depth = bits;
  return true;
}

int DisplayDepth() {
  auto& r = recorder();
  std::lock_guard guard(r.lock);
  return r.depth;
}

// Device coordinates start at the corner of `area`, so the clip is shifted by it and then cut to
// its size. With area {100, 100, 300, 200} and clip {50, 120, 200, 400}, the shifted clip {-50,
// 20, 100, 300} is cut to {0, 20, 100, 100}.
HDC OpenWindowDc(HWND window, const RECT& area, const RECT& clip) {
  auto dc = std::make_shared<DcObject>();
  dc->window = window;
  dc->area = area;
  dc->depth = DisplayDepth();
  dc->visible = Intersect(RECT{clip.left - area.left, clip.top - area.top, clip.right - area.left,
                               clip.bottom - area.top},
                          RECT{0, 0, area.right - area.left, area.bottom - area.top});
  default_state(dc->state);
  dc->state.clip = dc->visible;
  return static_cast<HDC>(RegisterGdi(dc));
}

bool CloseWindowDc(HDC handle) {
  auto dc = FindGdiAs<DcObject>(handle);
  // Memory contexts are refused here and go through DeleteDC, which also releases their initial
  // bitmap.
  if (!dc || dc->memory) return false;
  return UnregisterGdi(handle);
}

namespace {

// The default factory: recording device contexts.
class RecordingFactory final : public DeviceContextFactory {
 public:
  HDC Open(const DeviceContextRequest& request) override {
    return OpenWindowDc(request.window, request.area, request.clip);
  }
  bool Close(HDC dc) override { return CloseWindowDc(dc); }
};

}  // namespace

DeviceContextFactory& DefaultDeviceContextFactory() {
  static auto* factory = new RecordingFactory();
  return *factory;
}

}  // namespace platform::ui

using namespace platform::ui;

// With a null dc the new context takes the display's current depth; otherwise it takes the depth
// of the given context, which may differ if the display was changed since.
HDC CreateCompatibleDC(HDC dc) {
  int depth = DisplayDepth();
  if (dc) {
    auto base = FindGdiAs<DcObject>(dc);
    if (!base) return static_cast<HDC>(fail_null(ERROR_INVALID_HANDLE));
    depth = base->depth;
  }
  auto memory = std::make_shared<DcObject>();
  memory->memory = true;
  memory->depth = depth;
  default_state(memory->state);
  // A new memory context holds a 1 x 1 monochrome bitmap.
  auto mono = NewBitmap(1, 1, 1, true);
  // A 0 bit is black and a 1 bit is white.
  mono->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  memory->state.bitmap = mono;
  // Registered so that the first SelectObject of a bitmap can return a usable handle. own_bitmap
  // remembers it for DeleteDC even after another bitmap has been selected.
  memory->own_bitmap = RegisterGdi(mono);
  memory->state.bitmap_handle = memory->own_bitmap;
  memory->visible = RECT{0, 0, 1, 1};
  memory->state.clip = memory->visible;
  return static_cast<HDC>(RegisterGdi(memory));
}

// Releases the context and the 1 x 1 bitmap it was born with. A bitmap the caller selected keeps
// its registration and stays the caller's to delete. Window contexts are refused.
BOOL DeleteDC(HDC dc) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context || !context->memory) return platform::Fail(ERROR_INVALID_HANDLE);
  UnregisterGdi(context->own_bitmap);
  return UnregisterGdi(dc);
}

// Returns the handle that was selected before, which the caller can select again to undo the
// change. The object's own kind decides which slot it replaces.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto context = FindGdiAs<DcObject>(dc);
  auto found = FindGdi(object);
  if (!context || !found) return fail_null(ERROR_INVALID_HANDLE);
  DcState& s = context->state;
  HGDIOBJ previous = nullptr;
  switch (found->kind()) {
    case GdiKind::kPen:
      previous = s.pen_handle;
      s.pen = std::static_pointer_cast<PenObject>(found);
      s.pen_handle = object;
      break;
    case GdiKind::kBrush:
      previous = s.brush_handle;
      s.brush = std::static_pointer_cast<BrushObject>(found);
      s.brush_handle = object;
      break;
    case GdiKind::kFont:
      previous = s.font_handle;
      s.font = std::static_pointer_cast<FontObject>(found);
      s.font_handle = object;
      break;
    case GdiKind::kBitmap: {
      // Only memory contexts draw into a selectable bitmap.
      if (!context->memory) return fail_null(ERROR_INVALID_PARAMETER);
      auto bitmap = std::static_pointer_cast<BitmapObject>(found);
      previous = s.bitmap_handle;
      s.bitmap = bitmap;
      s.bitmap_handle = object;
      // The drawable area becomes the new bitmap's size and the clip is reset to it, so earlier
      // clipping is lost. The surface is bound last, once the bitmap, visible area and clip agree.
      context->visible = RECT{0, 0, bitmap->layout.width, bitmap->layout.height};
      s.clip = context->visible;
      BindMemorySurface(*context);
      return previous;
    }
    // Palettes are selected through SelectPalette instead.
    case GdiKind::kPalette:
    case GdiKind::kDc:
      return fail_null(ERROR_INVALID_PARAMETER);
  }
  return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) return fail_null(ERROR_INVALID_HANDLE);
  switch (type) {
    case OBJ_PEN: return context->state.pen_handle;
    case OBJ_BRUSH: return context->state.brush_handle;
    case OBJ_FONT: return context->state.font_handle;
    case OBJ_BITMAP: return context->state.bitmap_handle;
    case OBJ_PAL: return context->state.palette_handle;
    default: return fail_null(ERROR_INVALID_PARAMETER);
  }
}

// The third argument, unnamed here, has no effect. The call is recorded after the switch, so the
// log shows the new palette.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  auto context = FindGdiAs<DcObject>(dc);
  auto object = FindGdiAs<PaletteObject>(palette);
  if (!context || !object) return static_cast<HPALETTE>(fail_null(ERROR_INVALID_HANDLE));
  HGDIOBJ previous = context->state.palette_handle;
  context->state.palette = object;
  context->state.palette_handle = palette;
  Record(dc, *context, "SelectPalette", {static_cast<long long>(object->entries.size())}, RECT{});
  return static_cast<HPALETTE>(previous);
}

UINT RealizePalette(HDC dc) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) {
    SetLastError(ERROR_INVALID_HANDLE);
    // Failure is the largest UINT, because 0 is an ordinary result.
    return static_cast<UINT>(-1);
  }
  UINT entries = context->state.palette ? static_cast<UINT>(context->state.palette->entries.size()) : 0;
  Record(dc, *context, "RealizePalette", {entries}, RECT{});
  // Palettes are recorded only: a 24-bit surface maps no entries.
  return context->depth == 8 ? entries : 0;
}

// Pushes a copy of the whole state and returns its level, counted from 1, so 0 can mean failure.
// The visible area is not part of that state.
int SaveDC(HDC dc) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) return 0;
  context->saved.push_back(context->state);
  return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) return platform::Fail(ERROR_INVALID_HANDLE);
  int count = static_cast<int>(context->saved.size());
  // With three saved states, -1 gives index 2, the latest, and 1 gives index 0, the first. Zero
  // and levels outside the stack are rejected before anything changes.
  int index = saved < 0 ? count + saved : saved - 1;  // -1: the latest
  if (saved == 0 || index < 0 || index >= count) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Selected bitmaps keep their clip; the visible area stays the one of now.
  context->state = context->saved[static_cast<std::size_t>(index)];
  // The restored level and those above it are dropped, so restoring level 1 of 3 empties the
  // stack.
  context->saved.resize(static_cast<std::size_t>(index));
  // The visible area is recomputed from the restored bitmap, which may differ in size from the one
  // just replaced. The clip is then cut to it and the surface bound again, in that order.
  if (context->memory && context->state.bitmap)
    context->visible = RECT{0, 0, context->state.bitmap->layout.width, context->state.bitmap->layout.height};
  context->state.clip = Intersect(context->state.clip, context->visible);
  BindMemorySurface(*context);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  auto context = FindGdiAs<DcObject>(dc);
  if (!context) return 0;
  bool palette = context->depth == 8;
  switch (index) {
    // A memory context reports the size of its bitmap, a window context that of the whole screen.
    // Right and bottom serve as width and height because a memory context's visible area starts at
    // 0.
    case HORZRES: return context->memory ? context->visible.right : kScreenWidth;
    case VERTRES: return context->memory ? context->visible.bottom : kScreenHeight;
    case BITSPIXEL: return context->depth;
    case PLANES: return 1;
    case NUMCOLORS: return palette ? 20 : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return palette ? 256 : 0;
    default: return 0;
  }
}

// Declares `context` in the calling function, so it can be used once per scope, and the lines
// after it rely on that name. On a bad handle it sets the error and returns `fail` from the
// caller.
#define DC_OR(dc, fail)                    \
  auto context = FindGdiAs<DcObject>(dc); \
  if (!context) {                          \
    SetLastError(ERROR_INVALID_HANDLE);    \
    return fail;                           \
  }

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  // The top byte is dropped before storing: 0x02112233 is kept as 0x00112233. The previous colour
  // is returned.
  DC_OR(dc, CLR_INVALID)
  return std::exchange(context->state.text_colour, colour & 0x00FFFFFF);
}
COLORREF GetTextColor(HDC dc) {
  DC_OR(dc, CLR_INVALID)
  return context->state.text_colour;
}
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  DC_OR(dc, CLR_INVALID)
  return std::exchange(context->state.background, colour & 0x00FFFFFF);
}
COLORREF GetBkColor(HDC dc) {
  DC_OR(dc, CLR_INVALID)
  return context->state.background;
}
int SetBkMode(HDC dc, int mode) {
  // Valid modes are nonzero, so a return of 0 always means failure; a rejected mode leaves the old
  // one in place.
  DC_OR(dc, 0)
  if (mode != OPAQUE && mode != TRANSPARENT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(context->state.background_mode, mode);
}
int GetBkMode(HDC dc) {
  DC_OR(dc, 0)
  return context->state.background_mode;
}
int SetROP2(HDC dc, int mode) {
  DC_OR(dc, 0)
  if (mode < R2_BLACK || mode > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(context->state.rop2, mode);
}
int SetStretchBltMode(HDC dc, int mode) {
  DC_OR(dc, 0)
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The stretch mode has no field of its own in a recorded call, so its changes are logged as
  // calls.
  Record(dc, *context, "SetStretchBltMode", {mode}, RECT{});
  return std::exchange(context->state.stretch_mode, mode);
}
int GetStretchBltMode(HDC dc) {
  DC_OR(dc, 0)
  return context->state.stretch_mode;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  DC_OR(dc, FALSE)
  if (previous) *previous = context->state.origin;
  // The new origin replaces the old one and does not add to it. The clip is stored in device
  // pixels, so it stays where it is on the surface.
  context->state.origin = POINT{x, y};
  return TRUE;
}

// Can only shrink the clip. To widen it again, a caller restores a saved state or, in a memory
// context, selects a bitmap.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DC_OR(dc, ERROR_REGION)
  context->state.clip = Intersect(context->state.clip, ToDevice(*context, RECT{left, top, right, bottom}));
  return region_kind(context->state.clip);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  DC_OR(dc, ERROR_REGION)
  // The clip is kept as one rectangle: a cut that spans it on one axis trims
  // it; any other cut leaves it whole (drawing there stays allowed).
  RECT& clip = context->state.clip;
  RECT cut = Intersect(clip, ToDevice(*context, RECT{left, top, right, bottom}));
  if (!IsEmpty(cut)) {
    // For a clip of {0, 0, 100, 100}, cutting {0, 0, 100, 30} moves the top to 30. Cutting {0, 40,
    // 100, 60} spans the width but touches neither edge, so the clip stays whole.
    if (cut.left == clip.left && cut.right == clip.right) {
      if (cut.top == clip.top) clip.top = cut.bottom;
      else if (cut.bottom == clip.bottom) clip.bottom = cut.top;
    } else if (cut.top == clip.top && cut.bottom == clip.bottom) {
      if (cut.left == clip.left) clip.left = cut.right;
      else if (cut.right == clip.right) clip.right = cut.left;
    }
    // A cut that covers the whole clip moves one edge onto the opposite one; the result is then
    // stored as all zeros, the same form Intersect gives.
    if (IsEmpty(clip)) clip = RECT{};
  }
  return region_kind(clip);
}

int GetClipBox(HDC dc, LPRECT rect) {
  DC_OR(dc, ERROR_REGION)
  const RECT& clip = context->state.clip;
  // Subtracts the origin that ToDevice adds, so the box comes back in logical coordinates. With a
  // null rect only the kind of region is returned.
  if (rect)
    *rect = RECT{clip.left - context->state.origin.x, clip.top - context->state.origin.y,
                 clip.right - context->state.origin.x, clip.bottom - context->state.origin.y};
  return region_kind(clip);
}
