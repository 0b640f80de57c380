// The application object's watermark: its picture and its drawing over the
// placement rectangles of the current page.
#include <algorithm>

#include "app/preview_app.h"
#include "layout/watermark_geometry.h"
#include "platform/framework/gdi.h"
#include "watermark/watermark_bitmap.h"

namespace peekview {

BOOL CPreviewApp::LoadWatermarkPicture(const char* path) {
  // The old picture goes before the new one loads, so a failed load leaves an object without
  // pixels, which DrawWatermark skips, and not the former picture.
  watermark_picture_.reset();
  auto picture = std::make_unique<CWatermarkBitmap>();
  picture->Create(path);
  watermark_picture_ = std::move(picture);
  return watermark_picture_->Loaded() ? TRUE : FALSE;
}

void CPreviewApp::DrawWatermark(CDC* dc, int /*scroll_y*/, int /*scroll_x*/) {
  CWatermarkBitmap* picture = watermark_picture_.get();
  if (picture == nullptr || watermark.entry_index < 0 || !picture->Loaded()) return;
  const PREVIEWJOBINFO job = pages.JobInfo();
  const bool colour_mode = job.colour_mode != 0;
  const BOOL apply_colour = (watermark.untinted == 0 && watermark.kind == 1) ? FALSE : TRUE;
  picture->Tint(watermark.density, colour_mode ? 0 : watermark.colour, apply_colour, colour_mode ? TRUE : FALSE);
  const int bw = picture->Width();
  // A DIB's height may be negative to mark top-down rows; the placement and the stretch need the
  // plain row count.
  const int bh = std::abs(static_cast<int>(picture->Height()));
  const bool mirrored = job.mirrored != 0;
  const CPreviewPage* page = pages.FindPage(current_page);
  if (page == nullptr || picture->Bits() == nullptr) return;
  const int per_sheet = std::min<int>(4, static_cast<int>(job.pages_per_sheet));
  // Zoom is atomic and may change, so one copy serves every placement and its clip.
  const int z = zoom;
  for (int i = 0; i < per_sheet; ++i) {
    SetStretchBltMode(*dc, COLORONCOLOR);
    const auto place = PlaceWatermark(page->PlacementRect(i), z, page_origin, bw, bh, watermark, mirrored);
    if (!place) {
      // An empty rectangle keeps the position of an earlier draw from standing for a placement
      // that now shows nothing.
      watermark_rects[i] = RECT{};
      continue;
    }
    watermark_rects[i] = RECT{place->x, place->y, place->x + place->width, place->y + place->height};
    HPALETTE old_palette = nullptr;
    const bool palette_device =
        dc->GetDeviceCaps(BITSPIXEL) <= 8 && (dc->GetDeviceCaps(RASTERCAPS) & RC_PALETTE) != 0;
    if (palette_device) {
      if (HPALETTE own = picture->Palette()) {
        old_palette = SelectPalette(*dc, own, TRUE);
        RealizePalette(*dc);
      }
    }
    // The clip: image rectangle ∩ placement rectangle, zoomed, on the page.
    const RECT image = page->ImageRect(i);
    const RECT placement = page->PlacementRect(i);
    // The product is formed in 64 bits so that a large coordinate times the zoom cannot overflow
    // LONG. At zoom 50 with origin 10, a left edge of 120 becomes 120 * 50 / 100 + 10 = 70.
    auto zoomed = [z](LONG v) { return static_cast<LONG>(static_cast<std::int64_t>(v) * z / 100); };
    const RECT clip{zoomed(std::max(image.left, placement.left)) + page_origin.x,
                    zoomed(std::max(image.top, placement.top)) + page_origin.y,
                    zoomed(std::min(image.right, placement.right)) + page_origin.x - 1,
                    zoomed(std::min(image.bottom, placement.bottom)) + page_origin.y - 1};
    // Clipping only ever narrows, so each placement starts from the saved clip; without the
    // restore, the second of two separate placements would be clipped away entirely.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(&clip);
    if (mirrored) {
      // A negative width flips the picture, so drawing starts at the right edge: x 100 and width
      // 50 give a start of 150 and a width of -50.
      StretchDIBits(*dc, place->x + place->width, place->y, -place->width, place->height, 0, 0, bw, bh,
                    picture->Bits(), picture->Info(), DIB_RGB_COLORS, SRCAND);
    } else {
      StretchDIBits(*dc, place->x, place->y, place->width, place->height, 0, 0, bw, bh, picture->Bits(),
                    picture->Info(), DIB_RGB_COLORS, SRCAND);
    }
    dc->RestoreDC(saved);
    // Puts the former palette back so that the DC does not go on holding one that belongs to the
    // picture.
    if (old_palette != nullptr) SelectPalette(*dc, old_palette, TRUE);
  }
}

}  // namespace peekview
