// The layout of one preview page: paper, printable frame, image and
// placement rectangles of a sheet's layout entries, in dots of the sheet's
// higher resolution, with mirroring, orientation flags and continuous paper.
#pragma once

#include <array>

#include "common/preview/preview_interface.h"
#include "preview/preview_job.h"

namespace jobkeep {

// The replay options of one sheet that its page layout reads.
struct SheetLayout {
  RECT margins{};           // at the higher resolution
  SIZE printable{};         // at the higher resolution
  std::array<DWORD, kGeometryBlockWords> geometry{};
  int rotation = 0;
  int auto_rotate = 0;
  int mirrored = 0;
  bool copy_document = false;
  std::array<BYTE, kPreviewLayoutTableSize> layout{};
  int layout_bytes = 0;     // bytes of `layout` that were read
};

// Reads sheet `sheet`'s options through the job.
SheetLayout ReadSheetLayout(PreviewJob& job, int sheet);

// The record of page `page` (from 1) with `pages_per_sheet` pages and
// `positions` positions (poster tiles) per sheet.
PREVIEWPAGEINFO ComputePageInfo(const SheetLayout& sheet, int page, int pages_per_sheet, int positions);

}  // namespace jobkeep
