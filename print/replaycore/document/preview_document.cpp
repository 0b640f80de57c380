/*
 * Renders one sheet band by band and packs the rows into a single 24-bit picture owned by the
 * caller. Setup runs in the constructor and writes the picture's dimensions through the block's
 * geometry pointer, so the caller can size its buffer before PrintSheet checks it. PrintSheet then
 * moves the plan, page lists and mark lists forward together, asking the job control before each
 * band whether to go on. Mirroring is done while rows are copied, not by the plan.
 */
#include "document/preview_document.h"

#include <cstring>

#include "platform/mul_div.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

PreviewDocument::PreviewDocument(const PreviewBlock& block, FlnHandle* catalogue, JobControl* control, HGLOBAL props,
                                 DocPropModule* binding, ObjectStore* store, const ReplayInitBlock* init)
    : Document(catalogue, control, props, binding, init) {
  try {
    Setup(store, block);
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

void PreviewDocument::Setup(ObjectStore* store, const PreviewBlock& block) {
  if (!block.request || !block.geometry) throw InvalidArg();
  const DWORD type = binding_->GetOutputType(props_);
  const PageGeometry g = ReadGeometry();
  const DWORD r = block.request->resolution;
  // The device resolutions divide below, and a zero page size would turn into -1 in the scaling,
  // so zeros are refused before the caller's geometry is touched.
  if (r == 0 || g.x_resolution == 0 || g.y_resolution == 0 || g.width == 0 || g.height == 0) throw OutOfRange();
  PreviewGeometry& out = *block.geometry;
  out.page_width = g.width;
  out.page_height = g.height;
  out.device_resolution = static_cast<WORD>(g.x_resolution);
  // Scales the index of the last pixel, then adds 1, so a page one pixel wide still gives one
  // pixel. A width of 4961 at 600 shown at 75 gives 4960 * 75 / 600 + 1 = 621.
  out.preview_width = static_cast<DWORD>(
      MulDiv(static_cast<int>(g.width) - 1, static_cast<int>(r), static_cast<int>(g.x_resolution)) + 1);
  out.preview_height = static_cast<DWORD>(
      MulDiv(static_cast<int>(g.height) - 1, static_cast<int>(r), static_cast<int>(g.y_resolution)) + 1);
  out.preview_resolution = static_cast<WORD>(r);
  preview_height_ = out.preview_height;
  // The returned plan is dropped at once; the bands come from the BandPlanFixed32 below.
  CreatePrintPlan(type);  // refuses output types other than 1, 2 and 257
  plan_ = std::make_unique<BandPlanFixed32>();
  plan_->Setup(0, {out.preview_width, out.preview_height}, {g.x_resolution, g.y_resolution}, {r, r});
  LoadPlacements();
  if (type == 2) device_ = std::make_unique<PreviewDeviceGray24>();
  else device_ = std::make_unique<PreviewDevice24>();
  AttachDevice(store);
}

int PreviewDocument::PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer,
                                DWORD buffer_size) {
  if (!journals || n < 1 || !sheet) throw InvalidArg();
  if (!Ready()) throw InvalidArg();
  const DWORD code = binding_->GetMirrorCode(props_);
  const bool mirror = code == 1 || code == 2;
  const BYTE* first = FirstPlacement(sheet, n);
  const BITMAPINFOHEADER* header = device_->SurfaceHeader(0);
  if (!header || (header->biBitCount & ~7) != 24) throw OutOfRange();
  // Rounds three bytes per pixel up to a multiple of four: width 5 needs 15 bytes and gets 18 / 4
  // * 4 = 16. The surface and the picture have separate strides because the surface's width need
  // not equal the band's.
  const std::size_t source_row = static_cast<std::size_t>((header->biWidth + 1) * 3) / 4 * 4;
  const RECT& size = plan_->band_size();
  const LONG band_width = size.right - size.left;
  const std::size_t destination_row = static_cast<std::size_t>((band_width + 1) * 3) / 4 * 4;
  // The caller's picture must hold every row the preview writes.
  if (!buffer || static_cast<std::uint64_t>(buffer_size) < destination_row * preview_height_) throw InvalidArg();

  SheetLists lists;
  BuildSheet(lists, journals, n, first, 1, nullptr);
  ResetLists(lists.page_lists);
  ResetLists(lists.mark_lists);
  plan_->Reset();
  plan_->Next();
  int result = 1;
  BYTE* destination = buffer;
  while (plan_->current() < plan_->count()) {
    if (control_->Wait() == JobControl::kCancelled) {
      result = 0;
      break;
    }
    device_->ClearBand();
    device_->RenderBand(journals, lists.page_lists.data(), n, first);
    device_->RenderBand(lists.mark_pointers.data(), lists.mark_lists.data(), n, first);
    const RECT& band = plan_->current_rect();
    const BYTE* source = device_->SurfaceBits(0);
    // The row count comes from the band itself, so a shorter band moves destination on by just its
    // own rows and the next band follows without a gap.
    for (LONG row = 0; row < band.bottom - band.top; ++row) {
      if (!mirror) {
        std::memcpy(destination, source, destination_row);
      } else {
        // Whole 3-byte pixels change places, keeping their byte order: in a band 5 wide, source
        // pixel 0 lands at index 4. The padding at the row's end is not written.
        for (LONG k = 0; k < band_width; ++k)
          std::memcpy(destination + 3 * static_cast<std::size_t>(band_width - 1 - k), source + 3 * k, 3);
      }
      source += source_row;
      destination += destination_row;
    }
    plan_->Next();
    AdvanceLists(lists.page_lists);
    AdvanceLists(lists.mark_lists);
  }
  // Reached after a cancel too, so the journals set up in BuildSheet are ended whether the loop
  // ran out or was broken off.
  EndSheets(journals, n);
  EndSheets(lists.mark_pointers.data(), n);
  return result;
}

}  // namespace replaycore
