/*
 * Runs a page's picture as a timed cycle of bitmap resources with consecutive ids. StartAnimation
 * counts the frames and sets the timer, NextFrame moves to the next id and paints it, and
 * StopAnimation ends the timer. They share the page's INKWIZSTATE: PaintFrame draws whatever
 * current_picture_id names, and an owner-draw call stores the origin that timer ticks reuse.
 */
#include <algorithm>
#include <vector>

#include "drawing/frame_bitmap.h"
#include "drawing/page_drawing.h"
#include "platform/resources.h"
#include "platform/ui/painting.h"
#include "platform/ui/user.h"
#include "platform/ui/window.h"

namespace inkwizard {
namespace {

// Null when the library has no bitmap of that id, which is how StartAnimation finds the end of the
// run.
HGLOBAL load_frame(HMODULE library, LONG id) {
  HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(id), RT_BITMAP);
  return found ? LoadResource(library, found) : nullptr;
}

// Holds a palette selected in the device context for the life of the object. Without colours, or
// when the palette cannot be made, it does nothing and the destructor has nothing to undo. The
// device context must outlive it.
class PaletteSelection {
 public:
  PaletteSelection(HDC dc, const std::vector<RGBQUAD>& colours) : dc_(dc) {
    if (colours.empty()) return;
    // LOGPALETTE already contains one entry, so the block has room for one more than needed.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
      palette->palPalEntry[i] = PALETTEENTRY{colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
    palette_ = CreatePalette(palette);
    if (!palette_) return;
    previous_ = SelectPalette(dc_, palette_, FALSE);
    RealizePalette(dc_);
  }
  ~PaletteSelection() {
    if (!palette_) return;
    // The old palette goes back first, because a palette still selected in a device context must
    // not be deleted.
    SelectPalette(dc_, previous_, FALSE);
    DeleteObject(palette_);
  }
  PaletteSelection(const PaletteSelection&) = delete;
  PaletteSelection& operator=(const PaletteSelection&) = delete;

 private:
  HDC dc_;
  HPALETTE palette_ = nullptr;
  HPALETTE previous_ = nullptr;
};

}  // namespace

void StartAnimation(HWND page, INKWIZSTATE* state, LONG first_id) {
  state->current_picture_id = first_id;
  state->frame_index = 0;
  state->frame_count = 0;
  // The frame table holds 16 frames; a longer run of ids is cut there.
  while (state->frame_count < kMaxFrames) {
    // The first missing id ends the run, so frames after a gap are not counted.
    HGLOBAL frame = load_frame(state->picture_library, first_id + state->frame_count);
    if (!frame) break;
    state->frame_table[state->frame_count++] = frame;
  }
  // The timer starts even with no frames; its ticks then draw nothing.
  SetTimer(page, kAnimationTimer, kFrameIntervalMs, nullptr);
  state->timer_running = 1;
}

void NextFrame(HWND page, INKWIZSTATE* state, LONG first_id) {
  // With 3 frames the index runs 0, 1, 2, 0. With one frame or none it stays 0.
  state->frame_index = state->frame_index >= state->frame_count - 1 ? 0 : static_cast<SHORT>(state->frame_index + 1);
  state->current_picture_id = first_id + state->frame_index;
  PaintFrame(page, nullptr, state);
}

void StopAnimation(HWND page, INKWIZSTATE* state) {
  // Makes a second stop harmless. The frame data stays, so the current picture can still be
  // repainted.
  if (!state->timer_running) return;
  KillTimer(page, kAnimationTimer);
  state->timer_running = 0;
}

void PaintFrame(HWND page, const DRAWITEMSTRUCT* item, INKWIZSTATE* state) {
  if (state->frame_count <= 0) return;
  HRSRC found = FindResourceA(state->picture_library, MAKEINTRESOURCEA(state->current_picture_id),
                              RT_BITMAP);
  if (!found) return;
  HGLOBAL loaded = LoadResource(state->picture_library, found);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
  DWORD size = SizeofResource(state->picture_library, found);
  if (!data || size == 0) return;
  std::vector<std::uint8_t> copy(data, data + size);
  auto frame = ReadFrameBitmap(copy);
  if (!frame) return;  // a damaged picture is not drawn
  // A top-down bitmap stores a negative height; centring and the row count need its size.
  LONG height = frame->height < 0 ? -frame->height : frame->height;

  HWND target = item ? item->hwndItem : GetDlgItem(page, kPictureControl);
  HDC dc = item ? item->hDC : GetDC(target);
  if (!dc) return;
  if (item) {
    LONG item_width = item->rcItem.right - item->rcItem.left;
    LONG item_height = item->rcItem.bottom - item->rcItem.top;
    // A 120-wide frame in a 200-wide item starts at 40. A frame larger than the item starts at 0,
    // keeping its top left corner visible.
    state->picture_x = std::max<LONG>(0, (item_width - frame->width) / 2);
    state->picture_y = std::max<LONG>(0, (item_height - height) / 2);
  }
  {
    // The inner block ends the palette selection before the device context is released.
    PaletteSelection palette(dc, frame->colours);
    SetDIBitsToDevice(dc, state->picture_x, state->picture_y, static_cast<DWORD>(frame->width),
                      static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), copy.data() + frame->bits_offset,
                      reinterpret_cast<const BITMAPINFO*>(copy.data()), DIB_RGB_COLORS);
  }
  // Only a context obtained here is released; the drawn item's belongs to the caller.
  if (!item) ReleaseDC(target, dc);
}

}  // namespace inkwizard
