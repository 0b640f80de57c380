/*
 * Derives rectangles from the stored record and looks areas up by kind and id together, so a
 * reported area and a watermark target may share an id.
 */
#include "store/preview_page.h"

namespace peekview {

RECT CPreviewPage::Paper() const {
  return RECT{0, 0, static_cast<LONG>(record_.paper_width), static_cast<LONG>(record_.paper_height)};
}

RECT CPreviewPage::ImageRect(int i) const { return i >= 0 && i < 4 ? record_.images[i] : RECT{}; }

RECT CPreviewPage::PlacementRect(int i) const { return i >= 0 && i < 4 ? record_.placements[i] : RECT{}; }

const CPreviewArea* CPreviewPage::FindArea(int kind, int id) const {
  for (const auto& area : areas_) {
    if (area->Kind() == kind && area->Id() == id) return area.get();
  }
  return nullptr;
}

}  // namespace peekview
